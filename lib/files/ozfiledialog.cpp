/*
 * Asks for a file to open or a name to save under, with a file selector above a name field. In
 * Open the field is read-only and the choice travels from the selector through fileSelected() into
 * filePath; in Save the text of the field counts. Either way accept() hands over to chooseName(),
 * which joins the selector's current folder and the name, and the dialog closes only when that
 * returns true. The name and path getters therefore give the final result only once the dialog was
 * accepted.
 */
#include "oz/ozfiledialog.h"

#include "ozfileoperations_p.h"

#include "oz/ozfilenamevalidator.h"
#include "oz/ozfileselector.h"

#include <qpe/dialogaccept.h>
#include <qpe/modal.h>
#include <qpe/qpeapplication.h>
#include <qpe/resource.h>
#include <qpe/timestring.h>

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The longest name the field takes.
constexpr int MaxNameLength = 245;
constexpr int NameRowSpacing = 4;

} // namespace

class OzFileDialogPrivate
{
public:
    explicit OzFileDialogPrivate(bool save) : save(save) {}

    // The check of accept() that stops it; false when the dialog is to stay open.
    bool chooseName(OzFileDialog *q);
    void warn(OzFileDialog *q, const QString &text) const;

    OzFileSelector *selector = nullptr;
    QLabel *label = nullptr;
    QLineEdit *nameEdit = nullptr;
    QToolButton *newDirButton = nullptr;
    QString fileName;
    // In Open this holds the chosen file before accept(), set by setDefaultFile() or
    // fileSelected(); chooseName() then builds it anew from the current folder.
    QString filePath;
    // Kept without a leading full stop, because chooseName() puts one in front.
    QString complementExt;
    bool save;
    OzFileNameValidator *validator = nullptr;
};

void OzFileDialogPrivate::warn(OzFileDialog *q, const QString &text) const
{
    OzPlatform::warning(q, OzFileDialog::tr("Error"), text);
}

bool OzFileDialogPrivate::chooseName(OzFileDialog *q)
{
    const QString typed = nameEdit->text();
    if (typed.isEmpty()) {
        warn(q, OzFileDialog::tr("Enter file name"));
        return false;
    }
    const QString folder = selector->currentDir();
    // With "." as the current folder the dialog just stays open, without a message, and no path is
    // built from it.
    if (folder == QLatin1String("."))
        return false;
    if (save) {
        if (!OzFileOperations::isWritable(folder)) {
            warn(q, QCoreApplication::translate("OzFileSelector", "<p>This file is not writable. <p>"));
            return false;
        }
        // A preset name never passed the field's validator.
        if (OzMisc::invalidFileName(typed)) {
            warn(q, OzFileDialog::tr("<p>This file name is not valid.<p>"));
            return false;
        }
        fileName = typed;
    } else {
        // The field shows only the base name, so the full name has to come from filePath: for
        // notes.txt the field holds "notes".
        fileName = QFileInfo(filePath).fileName();
        if (fileName.isEmpty())
            return false;
    }
    // With "txt" set, "report" becomes "report.txt", while "report.v2" already has a suffix and
    // stays as it is.
    if (!complementExt.isEmpty() && QFileInfo(fileName).completeSuffix().isEmpty())
        fileName += QLatin1Char('.') + complementExt;
    filePath = folder + QLatin1Char('/') + fileName;
    if (!save)
        return QFileInfo(filePath).isFile();
    if (!QFile::exists(filePath))
        return true;
    const QString question = OzFileDialog::tr("'") + fileName
        + OzFileDialog::tr("'\nThis file already exists. Replace\nexisting file?");
    // Yes is the default button; with No the result is false and the dialog stays open for another
    // name.
    return OzPlatform::warning(q, q->windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

OzFileDialog::OzFileDialog(bool save, QWidget *parent, const char *name, bool modal, Qt::WindowFlags f)
    : QDialog(parent, f), d(std::make_unique<OzFileDialogPrivate>(save))
{
    setObjectName(QLatin1String(name));
    setModal(modal);
    setWindowTitle(save ? tr("Save As") : tr("Open"));
    const int s = qMax(1, OzMisc::getResolutionScale());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->selector = new OzFileSelector(QString(), QString(), this);
    d->selector->setRecentEnabled(false);
    d->selector->showUpDirBtn(true);
    d->selector->setFocusMode(OzFileSelector::FocusAll);
    // The order must match the entries of getDefaultColumnWidth(), which gives one width for each
    // of these three columns.
    d->selector->setColumnConf({OzFileListItem::Title, OzFileListItem::Type, OzFileListItem::Date});
    OzMisc::ColumnList columns;
    getDefaultColumnWidth(columns);
    OzMisc::setListColumnsWidth(d->selector, columns, nullptr);
    layout->addWidget(d->selector);
    connect(d->selector, &OzFileSelector::fileSelected, this, &OzFileDialog::fileSelected);
    connect(d->selector, &OzFileSelector::keyPressed, this, &OzFileDialog::keyPressed);

    auto *row = new QHBoxLayout;
    row->setSpacing(NameRowSpacing * s);
    d->label = new QLabel(tr(" File Name "), this);
    d->nameEdit = new QLineEdit(this);
    d->nameEdit->setMaxLength(MaxNameLength);
    if (save) {
        d->nameEdit->setFocus();
    } else {
        d->nameEdit->setReadOnly(true);
        d->nameEdit->setFocusPolicy(Qt::NoFocus);
    }
    d->newDirButton = new QToolButton(this);
    d->newDirButton->setIcon(QIcon(Resource::loadPixmap(QStringLiteral("foldernew"))));
    d->newDirButton->setAutoRaise(true);
    row->addWidget(d->label);
    row->addWidget(d->nameEdit);
    row->addWidget(d->newDirButton);
    layout->addLayout(row);
    connect(d->newDirButton, &QToolButton::clicked, this, &OzFileDialog::slotNewDir);

    d->validator = new OzFileNameValidator(this);
    if (save)
        d->nameEdit->setValidator(d->validator);

    // The cast gives null when the application object is of another class; the dialog then works,
    // but its columns do not follow a rotation.
    if (auto *app = qobject_cast<QPEApplication *>(QCoreApplication::instance()))
        connect(app, &QPEApplication::rotateChanged, this, &OzFileDialog::rotateChanged);
    OzPlatform::installDialogAccept(this);
}

OzFileDialog::~OzFileDialog()
{
    // The children outlive the private object: nothing may reach the slots meanwhile.
    disconnect(d->selector, nullptr, this, nullptr);
    if (QCoreApplication *app = QCoreApplication::instance())
        disconnect(app, nullptr, this, nullptr);
}

int OzFileDialog::exec()
{
    // Done on every run and before the window shows, so that the list is already set for saving or
    // opening when it appears.
    d->selector->showWritableFile(d->save);
    showMaximized();
    return QDialog::exec();
}

void OzFileDialog::setDefaultFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        // setCurrentFile() is given a file path, so a made-up name is added to stand for one
        // inside the folder: docs becomes docs/_. The field is cleared so that this name is not
        // offered.
        d->selector->setCurrentFile(path + QLatin1String("/_"));
        d->nameEdit->clear();
        return;
    }
    d->nameEdit->setText(info.baseName());
    // The file an Open dialog accepts until another one is chosen.
    if (info.isFile())
        d->filePath = info.filePath();
    d->selector->setCurrentFile(path);
}

void OzFileDialog::setDefaultName(const QString &name)
{
    // In Open this changes only the text shown and the test for an empty field; the file itself
    // still comes from filePath.
    d->nameEdit->setText(name);
}

void OzFileDialog::setMimeType(const QString &filter)
{
    d->selector->setMimeFilter(filter);
}

void OzFileDialog::setComplementExt(const QString &extension)
{
    d->complementExt = extension;
}

void OzFileDialog::setIconViewType(bool icon)
{
    d->selector->setViewType(icon ? OzFileSelector::IconView : OzFileSelector::ListView);
}

void OzFileDialog::setNewDirEnabled(bool on)
{
    d->newDirButton->setVisible(on);
}

const QString &OzFileDialog::getFileName() const
{
    // The reference points into the private object, so a caller that outlives the dialog needs a
    // copy.
    return d->fileName;
}

const QString &OzFileDialog::getFilePath() const
{
    return d->filePath;
}

void OzFileDialog::getDefaultColumnWidth(OzMisc::ColumnList &columns)
{
    // Title, type and date, in that order: the title takes the width left over, the type gets room
    // for five wide letters, and the date is measured on 30 December 2000, whose day and month
    // both have two digits.
    columns.append({OzMisc::ShareOfRest, QString(), 1});
    columns.append({OzMisc::TextWidth, QStringLiteral("WWWWW"), 1});
    columns.append({OzMisc::TextWidth, TimeString::numberDateString(QDate(2000, 12, 30), TimeString::currentDateFormat()), 1});
}

void OzFileDialog::accept()
{
    // Leaving out the base call is what keeps the dialog open after a failed check.
    if (d->chooseName(this))
        QDialog::accept();
}

void OzFileDialog::fileSelected(const QFileInfo &file)
{
    d->filePath = file.filePath();
    // The extension is dropped from the field. Picking note.txt in Save shows "note", and
    // chooseName() adds "txt" again only if it was set as the complement.
    d->nameEdit->setText(file.baseName());
}

void OzFileDialog::slotNewDir()
{
    d->selector->newfolder();
}

void OzFileDialog::rotateChanged()
{
    OzMisc::ColumnList columns;
    getDefaultColumnWidth(columns);
    // The widths are worked out again here, as the constructor's list was not kept.
    OzMisc::rotateListColumnsWidth(d->selector, columns, nullptr);
}

void OzFileDialog::keyPressed(QKeyEvent *event, bool &handled)
{
    switch (OzMisc::appCommandFromKey(*event)) {
    case OzMisc::NewFolderCommand:
        // Hiding the button with setNewDirEnabled(false) thus switches off the key as well;
        // handled then keeps the value it came with.
        if (!d->newDirButton->isHidden() && d->newDirButton->isEnabled()) {
            slotNewDir();
            handled = true;
        }
        break;
    case OzMisc::DeleteCommand:
        d->selector->del();
        handled = true;
        break;
    default:
        break;
    }
}
