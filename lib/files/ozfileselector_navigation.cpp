/*
 * Moves the selector between folders, whether by an opened entry, the folder box, a step up or a
 * recent file, and keeps the box in step with the listing. dirComboPaths mirrors the rows of
 * dirCombo: the storages, with the breadcrumb of the open one inserted behind its row. rootIndex
 * is the row of that storage, curIndex the row of the folder shown and lastIndex the end of the
 * breadcrumb. The moves end in createFileList(), which replaces the entries, so data needed
 * afterwards has to be copied out of them first.
 */
#include "oz/ozfileselector.h"

#include "oz/ozfileiconview.h"
#include "oz/ozfilelistview.h"
#include "ozfileoperations_p.h"
#include "ozfileselector_p.h"

#include <oz/ozmisc.h>
#include <qpe/qcopenvelope.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>

namespace {

const QDir::SortFlags folderSort = QDir::Name | QDir::IgnoreCase;

// The level of indentation of the breadcrumb behind a storage's entry.
constexpr int breadcrumbIndent = 4;

QDir folderDir(const QString &path)
{
    return QDir(path, QString(), folderSort, QDir::AllEntries);
}

} // namespace

void OzFileSelectorPrivate::addBreadcrumb(const QDir &dir)
{
    // The first folder below a storage gets 4 + 0 + 1 = 5 spaces, the next one 6.
    const QString text = QString(breadcrumbIndent + curIndex - rootIndex + 1, QLatin1Char(' ')) + dir.dirName();
    // Goes in right behind curIndex, so curIndex has to be the end of the breadcrumb; storages
    // further down move by one row.
    dirCombo->insertItem(curIndex + 1, text);
    dirComboPaths.insert(curIndex + 1, dir.path());
    ++curIndex;
    lastIndex = curIndex;
}

// The rows behind move up with each removal, so index + 1 is removed again and again: with index 2
// and lastIndex 5, row 3 goes three times. curIndex is not adjusted, which is left to the caller.
void OzFileSelectorPrivate::cutBreadcrumb(int index)
{
    for (; lastIndex > index; --lastIndex) {
        dirCombo->removeItem(index + 1);
        dirComboPaths.removeAt(index + 1);
    }
}

void OzFileSelector::fileClicked(QTreeWidgetItem *row)
{
    // The cast gives null for no row or a row of another kind, and the click is then ignored.
    if (auto *fileRow = dynamic_cast<OzFileListViewItem *>(row))
        d->activate(fileRow->fItem());
}

void OzFileSelector::fileClicked(QListWidgetItem *cell)
{
    if (auto *fileCell = dynamic_cast<OzFileIconViewItem *>(cell))
        d->activate(fileCell->fItem());
}

void OzFileSelectorPrivate::activate(OzFileListItem *entry)
{
    // Copies, as the relisting below deletes the entry while its path is still in use.
    const QFileInfo file = entry->file();
    const QString path = file.filePath();
    const bool refused = showWritable && !OzFileOperations::isWritable(path);
    if (entry->isDevice()) {
        if (refused) {
            warn(OzFileSelector::tr("Error"),
                 OzFileSelector::tr("<p>This card is not writable. Please check card lock switch.<p>"));
            return;
        }
        pushHistory(currentPath);
        q->setCurrentFile(path + QLatin1String("/*"));
        Q_EMIT q->dirOpened(QDir(path));
        return;
    }
    if (!file.isDir()) {
        if (refused) {
            warn(OzFileSelector::tr("Error"), OzFileSelector::tr("<p>This file is not writable. <p>"));
            return;
        }
        addRecent(file);
        Q_EMIT q->fileSelected(file);
        return;
    }
    if (refused) {
        warn(OzFileSelector::tr("Error"), OzFileSelector::tr("<p>This folder is not writable.<p>"));
        return;
    }
    QDir dir = folderDir(path);
    // The folder has gone since it was listed, so the selector stays where it is and only
    // announces a change.
    if (!dir.exists()) {
        q->sendFileUpdateMessage(QString());
        return;
    }
    addBreadcrumb(dir);
    dirCombo->setCurrentIndex(curIndex);
    // Has to come before createFileList(), which overwrites currentPath with the new folder.
    pushHistory(currentPath);
    q->createFileList(dir);
    focusShownView(OzFileSelector::FocusAll);
    q->repaint();
    Q_EMIT q->dirOpened(dir);
}

void OzFileSelector::rightPressed(QTreeWidgetItem *row, const QPoint &position, int)
{
    if (auto *fileRow = dynamic_cast<OzFileListViewItem *>(row))
        Q_EMIT itemRightPressed(fileRow->file(), position);
}

void OzFileSelector::rightPressed(QListWidgetItem *cell, const QPoint &position)
{
    if (auto *fileCell = dynamic_cast<OzFileIconViewItem *>(cell))
        Q_EMIT itemRightPressed(fileCell->file(), position);
}

void OzFileSelector::viewSelectionChanged(QTreeWidgetItem *row)
{
    if (auto *fileRow = dynamic_cast<OzFileListViewItem *>(row))
        Q_EMIT selectionChanged(fileRow->file(), fileRow->fItem()->isDevice());
    else
        Q_EMIT selectionLost();
}

void OzFileSelector::viewSelectionChanged(QListWidgetItem *cell)
{
    if (auto *fileCell = dynamic_cast<OzFileIconViewItem *>(cell))
        Q_EMIT selectionChanged(fileCell->file(), fileCell->fItem()->isDevice());
    else
        Q_EMIT selectionLost();
}

// The pointer leads into the entry itself and is valid only until the list is built again.
const QFileInfo *OzFileSelector::selected()
{
    const OzFileListItem *entry = selectedItem();
    return entry ? &entry->file() : nullptr;
}

void OzFileSelector::dMenuChanged(int index)
{
    changeDirectory(index, false);
}

// With sync the change is complete on return; otherwise it runs from the event loop, and only the
// last index asked for counts.
void OzFileSelector::changeDirectory(int index, bool sync)
{
    d->requestedIndex = index;
    if (sync)
        asyncDMenuChanged();
    else
        QTimer::singleShot(0, this, &OzFileSelector::asyncDMenuChanged);
}

void OzFileSelector::asyncDMenuChanged()
{
    const int j = d->requestedIndex;
    // A choice made programmatically may name an entry that a later change removed.
    if (j == d->curIndex || j < 0 || j >= d->dirComboPaths.size())
        return;
    // j counts the breadcrumb rows that are about to go. With rootIndex 1, lastIndex 3 and j 5,
    // the chosen storage ends up in row 1 + (5 - 3) = 3. A storage before rootIndex keeps its row.
    int root = d->rootIndex;
    if (j < d->rootIndex)
        root = j;
    else if (j > d->lastIndex)
        root = d->rootIndex + (j - d->lastIndex);
    // The choice is the open storage or a row of its breadcrumb, so only the rows behind it go.
    if (root == d->rootIndex) {
        d->cutBreadcrumb(j);
        d->curIndex = j;
        d->dirCombo->setCurrentIndex(j);
    } else {
        d->cutBreadcrumb(d->rootIndex);
        d->curIndex = d->rootIndex = d->lastIndex = root;
        d->dirCombo->setCurrentIndex(root);
    }
    d->pushHistory(d->currentPath);
    const QString folder = d->folderOfEntry(d->curIndex);
    if (d->showWritable && d->curIndex != 0 && !OzFileOperations::isWritable(folder)) {
        d->warn(tr("Error"), tr("<p>This card is not writable. Please check card lock switch.<p>"));
        // The folder box already stands on the refused storage, so a second change takes box and
        // listing to the top page.
        dMenuChanged(0);
        return;
    }
    QDir dir = folderDir(folder);
    createFileList(dir);
    d->focusShownView(FocusAll);
    repaint();
    Q_EMIT dirOpened(dir);
}

void OzFileSelector::hMenuSelected(int id)
{
    d->requestedRecentId = id;
    QTimer::singleShot(0, this, &OzFileSelector::asyncHMenuSelected);
}

void OzFileSelector::asyncHMenuSelected()
{
    const QList<QAction *> actions = d->recentMenu->actions();
    // The position of the id in the menu is also the index into recent, as both are kept in the
    // same order. The id is used because positions shift when files are added.
    int i = 0;
    while (i < actions.size() && actions.at(i)->data().toInt() != d->requestedRecentId)
        ++i;
    // The entry may have left the menu since it was chosen.
    if (i >= actions.size() || i >= d->recent.size())
        return;
    const QString path = d->recent.at(i);
    if (!QFile::exists(path)) {
        d->warn(tr("File is not found"), tr("the file was not found."));
        return;
    }
    // Lists the file's folder first, so that searchItem() can find the entry.
    setCurrentFile(path);
    if (OzFileListItem *entry = searchItem(path)) {
        const QFileInfo file = entry->file();
        d->addRecent(file);
        Q_EMIT fileSelected(file);
    }
}

// A breadcrumb row leads to the row above it and a storage to the top page, where the result is
// false. The change is made synchronously, because the folder just left can only be selected once
// its parent is listed.
bool OzFileSelector::upDir()
{
    if (d->curIndex == d->rootIndex && d->curIndex < 1)
        return false;
    const QString left = currentDir();
    const int parent = d->curIndex == d->rootIndex ? 0 : d->curIndex - 1;
    d->dirCombo->setCurrentIndex(parent);
    changeDirectory(parent, true);
    setSelected(left);
    return true;
}

void OzFileSelector::setCurrentFile(const QString &path)
{
    const bool topPage = path.startsWith(QLatin1Char('.'));
    // A link keeps its own path, as the canonical one would lead to the folder of its target.
    const QString s = topPage || QFileInfo(path).isSymLink() ? path : OzMisc::getCanonicalPath(path);
    if (d->recursive) {
        setSelected(s);
        return;
    }
    d->cutBreadcrumb(d->rootIndex);
    const int i = d->storageIndexOf(s);
    if (i < 0)
        return;
    d->curIndex = d->rootIndex = d->lastIndex = i;
    QString root = d->folderOfEntry(i);
    QString rest = s.mid(root.size());
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        d->dirCombo->setCurrentIndex(d->curIndex);
        return;
    }
    QDir dir = folderDir(root);
    if (!root.startsWith(QLatin1Char('.'))) {
        for (int level = 0; level + 1 < parts.size(); ++level) {
            root += QLatin1Char('/') + parts.at(level);
            // The walk stops at the first folder that is missing, so the nearest existing one
            // above it is shown.
            if (!QFile::exists(root))
                break;
            dir.setPath(root);
            d->addBreadcrumb(dir);
        }
    }
    d->dirCombo->setCurrentIndex(d->curIndex);
    createFileList(dir);
    setSelected(topPage ? s.mid(1) : s);
}

QString OzFileSelector::currentFile(bool selectedPath)
{
    const OzFileListItem *entry = selectedItem();
    if (!entry)
        return selectedPath ? currentDir() : currentDir() + QLatin1String("/*");
    const QString path = entry->file().filePath();
    // The full stop tells setCurrentFile() to return to the top page and select the storage there,
    // not to open it; it is cut off again before the selection.
    if (!selectedPath && d->curIndex == 0)
        return QLatin1Char('.') + path;
    return path;
}

// The envelope sends its message when it is destroyed at the end of the function, after the path
// has been put in. The callers here pass a null path when the change is not about one particular
// entry.
void OzFileSelector::sendFileUpdateMessage(const QString &path)
{
    QCopEnvelope e("QPE/System", "linkChanged(QString)");
    e << path;
}
