#include "qpe/dialogaccept.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>

namespace {

const char acceptTag[] = "qpe_dialog_accept";

// The device's OK key, which stands for the OK of a dialog's title bar.
constexpr int deviceOkKey = Qt::Key_F33;

class DialogAccept : public QObject
{
public:
    explicit DialogAccept(QDialog *dialog) : QObject(dialog), m_dialog(dialog)
    {
        setObjectName(QLatin1String(acceptTag));
        for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter})
            connect(new QShortcut(QKeySequence(keys), dialog), &QShortcut::activated, dialog, &QDialog::accept);
        dialog->installEventFilter(this);
        clearAutoDefaults();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return false;
        // QDialog makes its first auto-default button the default one as it is shown: buttons
        // added since the dialog was given its accept lose the property first.
        if (event->type() == QEvent::Show)
            clearAutoDefaults();
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != deviceOkKey)
            return false;
        m_dialog->accept();
        return true;
    }

private:
    void clearAutoDefaults()
    {
        for (QPushButton *button : m_dialog->findChildren<QPushButton *>()) {
            // A message box over the dialog has buttons of its own.
            if (button->window() == m_dialog && button->autoDefault() && !button->isDefault())
                button->setAutoDefault(false);
        }
    }

    QDialog *m_dialog;
};

} // namespace

namespace OzPlatform {

void installDialogAccept(QDialog *dialog)
{
    if (dialog && !dialog->findChild<QObject *>(QLatin1String(acceptTag), Qt::FindDirectChildrenOnly))
        new DialogAccept(dialog); // owned by the dialog
}

} // namespace OzPlatform
