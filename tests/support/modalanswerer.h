#ifndef OZTEST_MODALANSWERER_H
#define OZTEST_MODALANSWERER_H

#include <qpe/modal.h>

#include <QList>
#include <QMessageBox>
#include <QString>

namespace OzTest {

// Answers every message box shown through the modal seam while it lives, and records them.
class ModalAnswerer
{
public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    // answer: what each box returns unless answers were queued (by default its default
    // button, or its first button when it has none). An answerer made while another lives
    // takes over until it goes, then hands back.
    explicit ModalAnswerer(int answer = -1);
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer &) = delete;
    ModalAnswerer &operator=(const ModalAnswerer &) = delete;

    // The next boxes return these answers, in order.
    void enqueue(int answer) { m_queue.append(answer); }
    void setAnswer(int answer) { m_answer = answer; }

    const QList<Box> &boxes() const { return m_boxes; }
    void clear() { m_boxes.clear(); }

private:
    int answer(QMessageBox &box);

    int m_answer;
    // The answerer this one took over from, if any.
    OzPlatform::ModalAnswerer m_previous;
    QList<int> m_queue;
    QList<Box> m_boxes;
};

} // namespace OzTest

#endif
