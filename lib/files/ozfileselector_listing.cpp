/*
 * Builds the list of entries that the list view and the icon view show. createFileList() with a
 * folder empties the old list, records the folder in currentPath, fills fileList and hands it to
 * the view in use. The source is the folder itself, with its subfolders in recursive mode, or for
 * the path "." either the contents of the storages or the storages as entries. Each entry found by
 * a folder walk has to pass the name rules and then keeps().
 */
#include "oz/ozfileselector.h"

#include "oz/ozfileiconview.h"
#include "oz/ozfilelistview.h"
#include "oz/ozfileselectorfilter.h"
#include "ozfileicons_p.h"
#include "ozfileselector_p.h"
#include "ozmimepatterns_p.h"

#include <qpe/mimetype.h>
#include <qpe/qpeapplication.h>
#include <qpe/storageinfo.h>

#include <QPushButton>

namespace {

const QDir::SortFlags walkSort = QDir::Name | QDir::IgnoreCase;

// Record-store boxes and indexes, link files and backups: no documents of a recursive listing.
bool isSkippedWhenRecursive(const QFileInfo &entry)
{
    // The case does not matter and only the last suffix counts: A.BOX is skipped, and so is
    // x.backup2.
    const QString suffix = entry.suffix().toLower();
    return suffix == QLatin1String("box") || suffix == QLatin1String("idx") || suffix == QLatin1String("tdx")
        || suffix == QLatin1String("url") || suffix.startsWith(QLatin1String("backup"));
}

} // namespace

OzFileSelectorFilter::OzFileSelectorFilter(QWidget *parent, const char *name) : QObject(parent)
{
    if (name)
        setObjectName(QLatin1String(name));
}

OzFileSelectorFilter::~OzFileSelectorFilter() = default;

void OzFileSelectorPrivate::clearFileList()
{
    // The views go first, as their rows and cells point to the items deleted below.
    clearListView();
    clearIconView();
    qDeleteAll(fileList);
    fileList.clear();
}

// Folders skip the mime patterns, so they stay open to browsing whatever the patterns are. The
// filter object, if there is one, decides on files and folders alike.
bool OzFileSelectorPrivate::keeps(const QFileInfo &entry, const MimeType &type,
                                  const QList<QRegularExpression> &patterns)
{
    if (!entry.isDir() && !OzMimePatterns::matches(patterns, type.id()))
        return false;
    return !filter || filter->accept(entry);
}

// Appends to fileList without clearing it, so that several storages can be collected one after the
// other.
void OzFileSelectorPrivate::addFileListFromDir(QDir &dir, const QList<QRegularExpression> &patterns, bool recursive)
{
    // Returns before depth is raised, so no decrement is owed. The first folder runs at depth 0,
    // so a maxDepth of 2 would allow three levels.
    if (depth > maxDepth)
        return;
    ++depth;
    dir.setFilter(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo &entry : entries) {
        const QString extension = entry.completeSuffix();
        if (desktopMode == OzFileSelector::HideDesktopFiles && extension == QLatin1String("desktop"))
            continue;
        // The complete suffix of a.desktop is desktop, without a full stop, and passes this test.
        // That of a.b.desktop is b.desktop, which is left out whatever desktopMode says.
        if (extension.contains(QLatin1String(".desktop")))
            continue;
        // Stands before the folder test, so a folder named x.box is left out with all it holds.
        if (recursive && isSkippedWhenRecursive(entry))
            continue;
        // A recursive listing walks through folders but does not list them, so it holds files
        // only.
        if (recursive && entry.isDir()) {
            // A link to a folder could lead out of the tree or round in a loop.
            if (!entry.isSymLink()) {
                QDir below(entry.filePath(), QString(), walkSort, QDir::AllEntries);
                addFileListFromDir(below, patterns, true);
            }
            continue;
        }
        const MimeType type(entry.fileName());
        if (keeps(entry, type, patterns))
            fileList.append(new OzFileListItem(entry, type));
    }
    --depth;
}

void OzFileSelector::createFileList(QDir &dir)
{
    const OzFileIcons::BigIconSizeScope iconSize;
    const QList<QRegularExpression> patterns = OzMimePatterns::parse(d->mimeFilter);
    d->depth = 0;
    d->clearFileList();
    d->currentPath = dir.path();
    if (d->currentPath == QLatin1String(".")) {
        if (d->recursive) {
            // Entry 0 is the top page itself, so the storages start at 1.
            for (int i = 1; i < d->dirComboPaths.size(); ++i) {
                QDir storageRoot(d->folderOfEntry(i), QString(), walkSort, QDir::AllEntries);
                d->addFileListFromDir(storageRoot, patterns, true);
            }
        } else {
            createMyPda();
        }
    } else {
        d->addFileListFromDir(dir, patterns, d->recursive);
    }
    if (d->iconViewCurrent()) {
        if (d->iconView->isVisible()) {
            d->fillIconView(QString());
        } else {
            // A hidden icon view is not filled now; the refill is only noted, with no path to
            // select.
            d->pendingIconAction = OzFileSelectorPrivate::Refill;
            d->pendingPath = QString();
        }
    } else {
        d->listView->createFileList(d->fileList);
    }
    d->upButton->setEnabled(!isTopDir());
}

void OzFileSelector::createFileList()
{
    QDir documents(QPEApplication::documentDir(), QString(), walkSort, QDir::AllEntries);
    createFileList(documents);
}

void OzFileSelector::createMyPda()
{
    for (int i = 1; i < d->dirComboPaths.size(); ++i) {
        const QString path = d->folderOfEntry(i);
        auto *item = new OzFileListItem(QFileInfo(path), MimeType(path));
        d->fileList.append(item);
        // A path without a known file system keeps the name its item was made with.
        if (const FileSystem *fs = d->storage.fileSystemOfThePath(d->dirComboPaths.at(i)))
            item->setName(fs->uiName());
        item->setSortKey(QString::number(i));
        // The mark makes commandEntry() refuse the item and activate() open it as a storage.
        item->setDevice();
    }
}

void OzFileSelector::setMimeFilter(const QString &filter)
{
    d->mimeFilter = filter;
    // The patterns are read only while a list is built, so the shown folder is listed again at
    // once.
    QDir shown(currentDir(), QString(), walkSort, QDir::AllEntries);
    createFileList(shown);
}
