#include "qpe/qpemessagebox.h"

#include "qpe/modal.h"

bool QPEMessageBox::confirmDelete(QWidget *parent, const QString &caption, const QString &object)
{
    QMessageBox box(QMessageBox::Warning, caption, tr("Are you sure you want to delete\n%1?").arg(object),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // A file name such as "<b>.txt" must show as written, not as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return OzPlatform::execMessageBox(box) == QMessageBox::Yes;
}
