/*
 * Asks for a file name in a one-field dialog and refuses, while it is typed, whatever
 * OzMisc::invalidFileName() rejects. The base class builds the label and the line edit; the
 * derived dialog adds the validator and the ways to accept. A caller fills the field with set(),
 * runs the dialog, then reads get(), with edited() to tell whether the text was changed.
 */
#include "oz/ozfileselectorrenamebase.h"
#include "oz/ozfileselectorrenamedialog.h"
#include "oz/ozfileselectorrenamevalidator.h"

#include <oz/ozmisc.h>
#include <qpe/dialogaccept.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// Counts UTF-16 units, not bytes. The line edit also cuts text given to set(): a name of 300 units
// keeps its first 245.
constexpr int maxNameLength = 245;

} // namespace

OzFileSelectorRenameBase::OzFileSelectorRenameBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setObjectName(name ? QLatin1String(name) : QLatin1String("OzFileSelectorRenameBase"));
    setModal(modal);
    resize(196, 100);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setMinimumSize(0, 0);
    setMaximumSize(32767, 32767);
    setWindowTitle(tr("Rename"));

    OzFileSelectorRenameBaseLayout = new QGridLayout(this);
    OzFileSelectorRenameBaseLayout->setSpacing(6);
    OzFileSelectorRenameBaseLayout->setContentsMargins(11, 11, 11, 11);
    Title = new QLabel(tr("Name:"), this);
    Title->setObjectName(QStringLiteral("Title"));
    OzFileSelectorRenameBaseLayout->addWidget(Title, 0, 0);
    Editor = new QLineEdit(this);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setMaxLength(maxNameLength);
    OzFileSelectorRenameBaseLayout->addWidget(Editor, 1, 0);
}

OzFileSelectorRenameBase::~OzFileSelectorRenameBase() = default;

OzFileSelectorRenameValidator::OzFileSelectorRenameValidator(QObject *parent, const char *name) : QValidator(parent)
{
    if (name)
        setObjectName(QLatin1String(name));
}

OzFileSelectorRenameValidator::~OzFileSelectorRenameValidator() = default;

QValidator::State OzFileSelectorRenameValidator::validate(QString &input, int &) const
{
    // Invalid, not Intermediate: the line edit then undoes the keystroke or paste at once.
    return OzMisc::invalidFileName(input) ? Invalid : Acceptable;
}

void OzFileSelectorRenameValidator::fixup(QString &) const {}

OzFileSelectorRenameDialog::OzFileSelectorRenameDialog(QWidget *parent, const char *name, bool modal,
                                                       Qt::WindowFlags fl)
    : OzFileSelectorRenameBase(parent, name, modal, fl), m_validator(std::make_unique<OzFileSelectorRenameValidator>())
{
    // The line edit does not take ownership; m_validator keeps the object alive.
    Editor->setValidator(m_validator.get());
    // A one-line question: Return in the field accepts it, as the title bar's OK does.
    connect(Editor, &QLineEdit::returnPressed, this, &QDialog::accept);
    OzPlatform::installDialogAccept(this);
}

OzFileSelectorRenameDialog::~OzFileSelectorRenameDialog()
{
    // The line edit must not keep a validator that is about to go.
    Editor->setValidator(nullptr);
}

QString OzFileSelectorRenameDialog::get()
{
    return Editor->text();
}

void OzFileSelectorRenameDialog::clear()
{
    Editor->clear();
}

void OzFileSelectorRenameDialog::set(QString text)
{
    // An empty text leaves the field as it is; clear() is the way to empty it.
    if (text.isEmpty())
        return;
    // setText() resets the modified flag, so edited() reports changes made after this call. With
    // everything selected, the first key typed replaces the old name.
    Editor->setText(text);
    Editor->selectAll();
}

void OzFileSelectorRenameDialog::setLabel(QString text)
{
    if (!text.isEmpty())
        Title->setText(text);
}

bool OzFileSelectorRenameDialog::edited()
{
    return Editor->isModified();
}
