/*
 * Carries out the edit commands on the selected entry: rename, new folder, delete, duplicate, and
 * the clipboard commands cut, copy and paste. A command on an entry takes it from commandEntry(),
 * changes the disk first, then brings the shown list up to date and announces the change with
 * sendFileUpdateMessage(). cut() and copy() meet in takeIntoClipboard(), which stores a copy in
 * the clipboard folder and fills two parallel lists, clipboard and cutSources. paste() reads both
 * by one index and leaves each entry to pasteEntry(), the place where a cut finally removes the
 * original.
 */
#include "oz/ozfileselector.h"
#include "ozfileslogging_p.h"

#include "oz/ozfileselectorrenamedialog.h"
#include "ozfileoperations_p.h"
#include "ozfileselector_p.h"

#include <oz/ozdlgwait.h>
#include <oz/ozmisc.h>
#include <qpe/modal.h>
#include <qpe/qpemessagebox.h>

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <cstdio>

using OzFileOperations::occupied;

namespace {

// The longest name a file system of the device takes.
constexpr int maxNameLength = 255;

// The one clipboard folder of the device, shared by every selector.
QString getTmpFolderPath()
{
    return QFile::decodeName(OzMisc::getTmpPath(OzMisc::LargeFile)) + QLatin1String("/qpefiles");
}

// Asked of the folder above the clipboard folder, in the kilobytes that hasRoom() takes.
qint64 getTmpFolderFree()
{
    return OzFileSelector::fileFree(QFile::decodeName(OzMisc::getTmpPath(OzMisc::LargeFile)));
}

// Whether bytes fit into freeKilobytes; exactly equal fits.
bool hasRoom(quint64 bytes, qint64 freeKilobytes)
{
    // A negative free size means no room, and it has to be tested first, as the cast to quint64
    // would turn it into a huge number. With 2 kilobytes free, 2048 bytes fit and 2049 do not.
    return freeKilobytes >= 0 && bytes <= quint64(freeKilobytes) * 1024;
}

// Measures the last part of the path only, however long the folders before it are: a name of 255
// passes, one of 256 is too long.
bool nameTooLong(const QString &path)
{
    return QFileInfo(path).fileName().size() > maxNameLength;
}

// A wait notice painted before long file work; it goes when the command returns.
class WaitNotice
{
public:
    explicit WaitNotice(QWidget *parent) : m_notice(parent, OzFileSelector::tr("Please wait..."), true, true)
    {
        m_notice.exec();
    }

private:
    OzDlgWait m_notice;
};

// A name the user gave: not empty, and nothing file names may not hold, so no "/" or "."
// that could lead out of the folder.
bool isUsableName(const QString &name)
{
    return !name.isEmpty() && !OzMisc::invalidFileName(name);
}

} // namespace

// Shows the text as an error and gives back false, so that a command can report and end in one
// return statement.
bool OzFileSelectorPrivate::refuse(const QString &text)
{
    warn(OzFileSelector::tr("Error"), text);
    return false;
}

// No is the default button, and an answer other than Yes counts as No, so closing the box deletes
// nothing.
bool OzFileSelectorPrivate::askToDelete(const QString &question)
{
    return OzPlatform::warning(q, OzFileSelector::tr("Delete"), question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No)
        == QMessageBox::Yes;
}

void OzFileSelectorPrivate::addEntryKeepingSelection(const QString &path)
{
    // The views select an entry they are given.
    const QString kept = shownSelectionPath();
    q->createItem(path);
    // With nothing selected before, kept is null and the selection stays as createItem() left it.
    if (!kept.isNull())
        q->setSelected(kept);
}

// Null stands for both no selection and a selected storage, which the commands must not touch.
// Callers take it as nothing to do and return false without a message.
OzFileListItem *OzFileSelectorPrivate::commandEntry()
{
    OzFileListItem *entry = q->selectedItem();
    return entry && !entry->isDevice() ? entry : nullptr;
}

bool OzFileSelector::rename()
{
    OzFileListItem *entry = d->commandEntry();
    if (!entry)
        return false;
    // A copy, so that the path and suffix stay usable while the dialog is open and after
    // deleteItem() below.
    const QFileInfo file = entry->file();
    OzFileSelectorRenameDialog dialog(this, nullptr, true);
    // baseName() ends at the first full stop and completeSuffix() starts behind it, so for
    // notes.tar.gz the dialog offers notes and tar.gz is put back afterwards.
    dialog.set(file.baseName());
    if (dialog.exec() != QDialog::Accepted || !dialog.edited())
        return false;
    const QString name = dialog.get();
    if (!isUsableName(name))
        return false;
    QString renamed = file.path() + QLatin1Char('/') + name;
    // The extension stays; a file without one gets no full stop.
    if (!file.isDir() && !file.completeSuffix().isEmpty())
        renamed += QLatin1Char('.') + file.completeSuffix();
    // On POSIX systems std::rename() replaces an existing file without asking, so this check has
    // to come before it.
    if (occupied(renamed))
        return d->refuse(tr("A file with the name you specified\n already exists."));
    const QString old = file.filePath();
    if (std::rename(QFile::encodeName(old).constData(), QFile::encodeName(renamed).constData()) != 0)
        return d->refuse(tr("Could not rename the file."));
    // The list changes only after the disk has, so a failed rename leaves the shown entry as it
    // was.
    deleteItem(old);
    createItem(renamed);
    sendFileUpdateMessage(renamed);
    setSelected(renamed);
    return true;
}

bool OzFileSelector::newfolder()
{
    // The top page lists storages and a recursive listing mixes many folders, so neither is a
    // place to make a folder in. paste() has the same rule.
    if (isTopDir() || d->recursive)
        return false;
    OzFileSelectorRenameDialog dialog(this, nullptr, true);
    dialog.setWindowTitle(tr("New folder"));
    dialog.setLabel(tr("Folder name"));
    // getCopyDirName() works on a whole path, while the dialog wants a name, hence the dirName().
    // Unlike rename(), the suggestion may be accepted unedited.
    dialog.set(QDir(getCopyDirName(currentDir() + QLatin1Char('/') + tr("NewFolder"))).dirName());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString name = dialog.get();
    if (!isUsableName(name))
        return false;
    const QString target = currentDir() + QLatin1Char('/') + name;
    // Finds folders only. A file of that name makes mkdir() fail instead and leads to the message
    // below.
    if (QDir(target).exists())
        return d->refuse(tr("A file with the name you specified\n already exists."));
    if (!QDir().mkdir(QFileInfo(target).absoluteFilePath()))
        return d->refuse(tr("Could not make the folder."));
    d->addEntryKeepingSelection(target);
    sendFileUpdateMessage(target);
    return true;
}

bool OzFileSelector::del()
{
    // delFile() tells null from empty: an empty but not null text would count as a question of the
    // caller's.
    return delFile(QString());
}

// Returns true only when the entry was removed from the disk. A declined question, a folder
// together with a caller's text, a failed removal and an entry that was already gone all give
// false.
bool OzFileSelector::delFile(const QString &text)
{
    // A null text is del(): the platform's question for a file, and folders may go too.
    const bool plain = text.isNull();
    OzFileListItem *entry = d->commandEntry();
    if (!entry)
        return false;
    const QFileInfo file = entry->file();
    const QString path = file.filePath();
    // The entry has left the disk since it was listed, so the list is corrected and no question is
    // asked.
    if (!occupied(path)) {
        deleteItem(path);
        sendFileUpdateMessage(QString());
        return false;
    }
    // A link to a folder counts as a file: QFile::remove() then takes away the link and leaves the
    // folder it points to, and deleteDir() is given real folders only.
    const bool folder = file.isDir() && !file.isSymLink();
    if (folder && !plain)
        return false;
    ensureItemVisible();
    if (!folder) {
        bool confirmed = false;
        if (plain) {
            confirmed = QPEMessageBox::confirmDelete(this, tr("Delete"), file.fileName());
        } else {
            // Only the first "%1" names the file; the text is taken as it stands otherwise.
            QString question = text;
            const qsizetype at = question.indexOf(QLatin1String("%1"));
            // The two characters of the placeholder make way for the name: "Drop %1, %2?" with
            // a.txt becomes "Drop a.txt, %2?".
            if (at >= 0)
                question.replace(at, 2, file.fileName());
            confirmed = d->askToDelete(question);
        }
        if (!confirmed)
            return false;
        if (!QFile::remove(path))
            return d->refuse(tr("Could not delete the file."));
    } else {
        const QString question =
            QObject::tr("Are you sure you want to delete\nall files inside the folder\n\"%1\" and the folder?")
                .arg(file.fileName());
        if (!d->askToDelete(question))
            return false;
        if (!deleteDir(QDir(path)))
            return d->refuse(tr("Could not delete the file."));
    }
    deleteItem(path);
    sendFileUpdateMessage(path);
    return true;
}

// Copies the entry under a name from getCopyDirName() or getCopyFileName(). Name length and free
// space are both checked before anything is written.
bool OzFileSelector::duplicate()
{
    OzFileListItem *entry = d->commandEntry();
    if (!entry)
        return false;
    const QFileInfo file = entry->file();
    const QString path = file.filePath();
    if (!occupied(path))
        return d->refuse(tr("Could not duplicate the file."));
    // From here on only file and path are used, not entry, which a relisting during the notice
    // could delete.
    const WaitNotice wait(this);
    ensureItemVisible();
    const quint64 bytes = size(path);
    const bool folder = file.isDir() && !file.isSymLink();
    const QString copyPath = folder ? getCopyDirName(path) : getCopyFileName(path);
    if (nameTooLong(copyPath)) {
        d->critical(tr("Could not duplicate"),
                    folder ? tr("Folder name which you want to\nduplicate is too long.\n\nPlease rename this folder "
                                "to shorter\nname and try again.")
                           : tr("File name which you want to\nduplicate is too long.\n\nPlease rename this file to "
                                "shorter\nname and try again."));
        return false;
    }
    const qint64 available = fileFree(folder ? file.path() : copyPath);
    qCDebug(lcOzFiles, "size(duplicate):%llu", bytes);
    qCDebug(lcOzFiles, "free(duplicate):%lld", available);
    if (!hasRoom(bytes, available)) {
        d->critical(tr("Out of space"),
                    tr("Could not duplicate the file.") + tr("\n\nPlease free up some space and\ntry again."));
        return false;
    }
    if (!OzFileOperations::copyEntry(path, copyPath)) {
        // Asked only once the copy has failed, to choose the message: if the file cannot be
        // created at all, a name differing only in case is assumed to be in the way.
        if (!folder && !OzMisc::canCreateTheFile(copyPath))
            return d->refuse(tr("Could not duplicate the file\nbecause of existing\nthe same filename.\nIt is "
                                "assumed that\nlowercase letter and\ncapital letter is the same."));
        return d->refuse(tr("Could not duplicate the file."));
    }
    d->addEntryKeepingSelection(copyPath);
    sendFileUpdateMessage(copyPath);
    return true;
}

// cutFrom is the entry's own path for a cut and null for a copy. It chooses the messages and goes
// into cutSources, where paste() finds it. The result says whether the clipboard now holds the
// entry.
bool OzFileSelectorPrivate::takeIntoClipboard(const QFileInfo file, const QString &cutFrom, const QString &failure)
{
    const WaitNotice wait(q);
    // The old contents go first, from the disk and from both lists, so the space they took counts
    // as free below. A failure after this point leaves an empty clipboard, not the former one.
    q->clearTmpFolder();
    clipboard.clear();
    cutSources.clear();
    const QString path = file.filePath();
    const bool cut = !cutFrom.isNull();
    if (occupied(path)) {
        const quint64 bytes = OzFileSelector::size(path);
        const qint64 available = getTmpFolderFree();
        qCDebug(lcOzFiles, cut ? "size(cut):%llu" : "size(copy):%llu", bytes);
        qCDebug(lcOzFiles, cut ? "free(cut):%lld" : "free(copy):%lld", available);
        if (!hasRoom(bytes, available)) {
            critical(OzFileSelector::tr("Out of space"),
                     failure
                         + (cut ? OzFileSelector::tr("\n\nPlease free up some space\nin the internal storage and\ntry again.")
                                : OzFileSelector::tr("\n\nPlease free up some space and\ntry again.")));
            Q_EMIT q->enabledPaste(false);
            return false;
        }
        // The entry keeps its own name here, because pasteEntry() takes the name of the pasted
        // entry from this path.
        const QString held = getTmpFolderPath() + QLatin1Char('/') + file.fileName();
        if (OzFileOperations::copyEntry(path, held)) {
            // Both lists must grow together, as one index is used for the two. A copy appends a
            // null string to cutSources.
            clipboard.append(held);
            cutSources.append(cutFrom);
        }
    }
    // A source that was gone and a copy that failed end alike: an empty clipboard, an error
    // message and paste switched off.
    if (clipboard.isEmpty())
        warn(OzFileSelector::tr("Error"), failure);
    else if (cut)
        q->sendFileUpdateMessage(QString());
    Q_EMIT q->enabledPaste(!clipboard.isEmpty());
    return !clipboard.isEmpty();
}

bool OzFileSelector::cut()
{
    OzFileListItem *entry = d->commandEntry();
    if (!entry)
        return false;
    const QFileInfo file = entry->file();
    if (!occupied(file.filePath())) {
        deleteItem(file.filePath());
        sendFileUpdateMessage(QString());
        return false;
    }
    // The entry stays where it is until a paste has put it elsewhere, so a cut that is never
    // pasted, or whose clipboard copy another selector clears, loses nothing.
    return d->takeIntoClipboard(file, file.filePath(), tr("Could not cut the file."));
}

bool OzFileSelector::copy()
{
    const OzFileListItem *entry = d->commandEntry();
    if (!entry)
        return false;
    // A copy, as the wait notice lets a relisting replace the entries.
    const QFileInfo file = entry->file();
    return d->takeIntoClipboard(file, QString(), tr("Could not copy the file."));
}

// Works in two passes. The first settles where each entry comes from and adds up the sizes, so
// that the space check covers the whole paste before anything is written; the second pastes. The
// result is true if at least one entry arrived, even when another failed and the error was shown.
bool OzFileSelector::paste()
{
    if (d->clipboard.isEmpty() || isTopDir() || d->recursive)
        return false;
    const QString folder = currentDir();
    // A cut entry comes from the place it was cut from, as it is now (it may have changed
    // since); anything else, or a cut entry gone from its place, from the clipboard folder.
    QStringList sources;
    quint64 bytes = 0;
    for (int i = 0; i < d->clipboard.size(); ++i) {
        const QString &cutFrom = d->cutSources.at(i);
        QString source;
        if (!cutFrom.isNull() && occupied(cutFrom))
            source = cutFrom;
        else if (occupied(d->clipboard.at(i)))
            source = d->clipboard.at(i);
        // A null source is appended too, to keep the indexes equal to those of clipboard and
        // cutSources; the second pass skips it.
        sources.append(source);
        if (!source.isNull())
            bytes += size(source);
    }
    // Cut entries count with their full size, as pasteEntry() copies them before it removes the
    // originals.
    const qint64 available = fileFree(folder);
    qCDebug(lcOzFiles, "size(paste):%llu", bytes);
    qCDebug(lcOzFiles, "free(paste):%lld", available);
    if (!hasRoom(bytes, available)) {
        d->critical(tr("Out of space"),
                    tr("Could not paste the file.") + tr("\n\nPlease free up some space and\ntry again."));
        return false;
    }
    const WaitNotice wait(this);
    int pasted = 0;
    bool failed = false;
    for (int i = 0; i < sources.size(); ++i) {
        if (sources.at(i).isNull())
            continue;
        if (d->pasteEntry(i, sources.at(i), folder))
            ++pasted;
        else
            failed = true;
    }
    sendFileUpdateMessage(QString());
    // When every source has gone, nothing has failed but nothing was pasted either, so the second
    // condition brings up the message.
    if (failed || pasted == 0)
        d->refuse(tr("Could not paste the file."));
    return pasted > 0;
}

bool OzFileSelectorPrivate::pasteEntry(int i, const QString &source, const QString &folder)
{
    // A copy, not a reference, as cutSources[i] is cleared below while the old path is still
    // needed for the removal.
    const QString cutFrom = cutSources.at(i);
    // Equal only if paste() found the entry still at the place it was cut from. One taken from the
    // clipboard folder is handled as a plain copy.
    const bool cut = source == cutFrom;
    if (cut && QFileInfo(cutFrom).path() == folder) {
        // A cut entry pasted back where it was: it is there already.
        cutSources[i] = QString();
        return true;
    }
    const QFileInfo entry(source);
    const QString name = folder + QLatin1Char('/') + entry.fileName();
    const bool isFolder = entry.isDir() && !entry.isSymLink();
    // A folder's name goes through getCopyDirName() in each case, a file's through
    // getCopyFileName() only when it is taken: a.txt stays a.txt where there is none yet.
    const QString target = isFolder ? OzFileSelector::getCopyDirName(name)
                                    : (occupied(name) ? OzFileSelector::getCopyFileName(name) : name);
    if (!OzFileOperations::copyEntry(source, target))
        return false;
    // A cut entry leaves its old place, and the clipboard keeps it as pasted, for the next
    // paste. When the clipboard cannot be brought up to date the entry stays where it was.
    if (cut && !OzFileOperations::replaceEntry(target, clipboard.at(i))) {
        OzFileOperations::removeEntry(target);
        return false;
    }
    q->createItem(target);
    if (!cut)
        return true;
    // Cleared before the removal, so later pastes treat the entry as a copy even if the original
    // could not be removed. That case still returns true, as the target is in place.
    cutSources[i] = QString();
    if (OzFileOperations::removeEntry(cutFrom)) {
        qCDebug(lcOzFiles, "DELETE:%s", qPrintable(cutFrom));
        if (q->searchItem(cutFrom))
            q->deleteItem(cutFrom);
    }
    return true;
}

// Deletes the folder with its contents and makes it anew, ready for the next copy. The lists
// clipboard and cutSources are left alone, so a caller that starts a new clipboard has to clear
// them itself, as takeIntoClipboard() does.
void OzFileSelector::clearTmpFolder()
{
    const QString folder = getTmpFolderPath();
    deleteDir(QDir(folder));
    QDir().mkpath(folder);
}
