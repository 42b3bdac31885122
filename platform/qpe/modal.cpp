/*
 * Shows message boxes through a single point where a replacement can answer them. The four
 * functions named after a kind of message differ only in the icon they pass to showMessageBox(),
 * which builds the box and gives it to execMessageBox(). That calls the installed answerer if
 * there is one, and otherwise runs the box modally.
 */
#include "qpe/modal.h"

namespace OzPlatform {

namespace {

ModalAnswerer &currentAnswerer()
{
    static ModalAnswerer answerer;
    return answerer;
}

} // namespace

// An installed answerer takes the place of exec(): its result is returned as the user's choice,
// and the box is not shown from here.
int execMessageBox(QMessageBox &box)
{
    if (const ModalAnswerer &answer = currentAnswerer())
        return answer(box);
    return box.exec();
}

// Hand the returned answerer back to this function to restore it; an empty one makes boxes run
// with exec() again.
ModalAnswerer setModalAnswerer(ModalAnswerer answerer)
{
    ModalAnswerer previous = std::move(currentAnswerer());
    currentAnswerer() = std::move(answerer);
    return previous;
}

QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // NoButton means the caller has no preference, and QMessageBox picks the default itself.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // For standard buttons exec() returns the button's own value as an int, which makes the cast
    // valid. An answerer has to return such a value too.
    return QMessageBox::StandardButton(execMessageBox(box));
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

} // namespace OzPlatform
