/*
 * Installs a callback that records each box and picks its answer: a queued one first, then the
 * fixed one, then one of the box's own buttons.
 */
#include "modalanswerer.h"

#include <qpe/modal.h>

#include <QPushButton>

namespace OzTest {

ModalAnswerer::ModalAnswerer(int answer)
    : m_answer(answer)
{
    m_previous = OzPlatform::setModalAnswerer([this](QMessageBox &box) { return this->answer(box); });
}

ModalAnswerer::~ModalAnswerer()
{
    OzPlatform::setModalAnswerer(std::move(m_previous));
}

int ModalAnswerer::answer(QMessageBox &box)
{
    m_boxes.append(Box{box.icon(), box.windowTitle(), box.text(), box.standardButtons()});
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    // -1 stands for no fixed answer, so the default or first button decides; a box without buttons
    // gets Ok.
    if (m_answer != -1)
        return m_answer;
    if (QPushButton *button = box.defaultButton())
        return box.standardButton(button);
    const QList<QAbstractButton *> buttons = box.buttons();
    return buttons.isEmpty() ? int(QMessageBox::Ok) : int(box.standardButton(buttons.first()));
}

} // namespace OzTest
