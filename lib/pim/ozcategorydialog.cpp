/*
 * Asks for a category name on one line and lets the dialog close with OK only when the name is not
 * in use. Accepting and rejecting both end in done, which checks an accepted text and stores it
 * for newName to return after exec.
 */
#include "oz/ozcategorydialog.h"
#include "ozcategoryedit_p.h"

#include <oz/ozmisc.h>

#include <qpe/dialogaccept.h>
#include <qpe/modal.h>

#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int maximumNameLength = 48;

} // namespace

class OzCategoryDialogPrivate
{
public:
    QString newName;
    QLineEdit *lineEdit = nullptr;
    // Borrowed from the editor, which must outlive the dialog; when null, only the two fixed names
    // are refused.
    OzCategoryEditPrivate *editPrivate = nullptr;
};

OzCategoryDialog::OzCategoryDialog(QWidget *parent, const QString &caption, const QString &prompt,
                                   const QString &name, OzCategoryEditPrivate *editor)
    : QDialog(parent), d(std::make_unique<OzCategoryDialogPrivate>())
{
    d->editPrivate = editor;
    setModal(true);
    setWindowTitle(caption);
    setObjectName(caption);
    const int s = OzMisc::getResolutionScale();
    auto *label = new QLabel(prompt, this);
    label->setGeometry(10 * s, 10 * s, 180 * s, 20 * s);
    d->lineEdit = new QLineEdit(this);
    d->lineEdit->setGeometry(10 * s, 40 * s, 180 * s, 20 * s);
    // Set before the text, so a longer initial name is cut to the limit.
    d->lineEdit->setMaxLength(maximumNameLength);
    if (!name.isEmpty()) {
        d->lineEdit->setText(name);
        d->lineEdit->selectAll();
    }
    d->lineEdit->setFocus();
    // A one-line question: Return in the field accepts it, as the title bar's OK does.
    connect(d->lineEdit, &QLineEdit::returnPressed, this, &QDialog::accept);
    OzPlatform::installDialogAccept(this);
    setFixedSize(200 * s, 95 * s);
}

OzCategoryDialog::~OzCategoryDialog() = default;

QString OzCategoryDialog::newName() const
{
    return d->newName;
}

// Returning without the base call keeps the dialog open, with the text selected for another try;
// newName stays empty unless a name was accepted.
void OzCategoryDialog::done(int result)
{
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    const QString text = d->lineEdit->text();
    const bool taken = (d->editPrivate && d->editPrivate->store.exists(text)) || text == tr("All")
        || text == tr("Unfiled");
    if (taken) {
        OzPlatform::warning(this, tr("Error"), tr("This category name already exists."), QMessageBox::Ok,
                            QMessageBox::Ok);
        d->lineEdit->selectAll();
        d->lineEdit->setFocus();
        return;
    }
    d->newName = text;
    QDialog::done(result);
}

void OzCategoryDialog::reject()
{
    QDialog::reject();
}
