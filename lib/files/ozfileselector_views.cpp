/*
 * Keeps two views, a list and an icon view, in step with one listing that owns the entries. Only
 * one view is filled at a time; switching empties one, fills the other and carries the selection
 * over by path. While the icon view is current but hidden, changes to it are noted as a single
 * pending action, which runPendingIconAction() carries out later. Queries and deletions therefore
 * have to consider the pending action as well as the cells. An entry must leave the view before it
 * is deleted, because rows and cells point at it.
 */
#include "oz/ozfileselector.h"

#include "oz/ozfileiconview.h"
#include "oz/ozfilelistview.h"
#include "ozfileicons_p.h"
#include "ozfileselector_p.h"

#include <qpe/mimetype.h>

#include <QFile>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <type_traits>

// Both views get the order, also the one not shown, so that a later switch keeps it.
void OzFileSelector::setSorting(int column, bool ascending)
{
    d->sortColumn = column;
    d->ascending = ascending;
    d->listView->setSorting(column, ascending);
    d->iconView->setSorting(column, ascending);
}

int OzFileSelector::sortColumn() const
{
    return d->sortColumn;
}

bool OzFileSelector::ascending() const
{
    return d->ascending;
}

void OzFileSelector::headerClicked(int column)
{
    // The list view sorts itself on the tap by the same rule.
    if (column == d->sortColumn) {
        // A tap on the sorted column reverses it, and another column starts ascending: from column
        // 0 ascending, taps on 0 and then 2 give 0 descending and 2 ascending.
        d->ascending = !d->ascending;
    } else {
        d->ascending = true;
        d->sortColumn = column;
    }
    d->iconView->setSorting(d->sortColumn, d->ascending);
}

// Searches the listing, not a view, so it also finds entries whose cell has not been made yet. The
// path must match exactly; null when there is none.
OzFileListItem *OzFileSelector::searchItem(const QString &path)
{
    for (OzFileListItem *entry : std::as_const(d->fileList)) {
        if (entry->file().filePath() == path)
            return entry;
    }
    return nullptr;
}

namespace {

OzFileListItem *entryOf(QTreeWidgetItem *row)
{
    // A null row passes through the cast as null, so callers need not test for an empty selection
    // first.
    auto *fileRow = dynamic_cast<OzFileListViewItem *>(row);
    return fileRow ? fileRow->fItem() : nullptr;
}

OzFileListItem *entryOf(QListWidgetItem *cell)
{
    auto *fileCell = dynamic_cast<OzFileIconViewItem *>(cell);
    return fileCell ? fileCell->fItem() : nullptr;
}

QTreeWidgetItem *selectedRow(const QTreeWidget &view)
{
    const QList<QTreeWidgetItem *> rows = view.selectedItems();
    return rows.isEmpty() ? nullptr : rows.constFirst();
}

} // namespace

OzFileListItem *OzFileSelector::selectedItem()
{
    if (!d->iconViewCurrent())
        return entryOf(selectedRow(*d->listView));
    // Hidden cells may lag behind the listing, so the pending action answers first. Without one,
    // the cells are up to date and the current cell counts.
    if (!d->iconView->isVisible()) {
        switch (d->pendingIconAction) {
        case OzFileSelectorPrivate::Refill:
            return searchItem(d->pendingPath);
        case OzFileSelectorPrivate::RebuildCell:
            return d->pendingCell->fItem();
        case OzFileSelectorPrivate::AddCell:
            return d->pendingItem;
        default:
            break;
        }
    }
    return entryOf(d->iconView->currentItem());
}

// Unlike selectedItem(), this ignores pending work and reports only what the view itself holds.
QString OzFileSelectorPrivate::shownSelectionPath() const
{
    const OzFileListItem *entry =
        iconViewCurrent() ? entryOf(iconView->currentItem()) : entryOf(selectedRow(*listView));
    return entry ? entry->file().filePath() : QString();
}

void OzFileSelector::setSelected()
{
    if (d->iconViewCurrent()) {
        // An empty view has no first item, and the selection is then left alone.
        if (QListWidgetItem *first = d->iconView->item(0)) {
            d->iconView->setCurrentItem(first);
            d->iconView->scrollToTop();
        }
    } else if (QTreeWidgetItem *first = d->listView->topLevelItem(0)) {
        d->listView->setCurrentItem(first);
        d->listView->scrollToTop();
    }
}

void OzFileSelector::setSelected(const QString &path)
{
    if (d->iconViewCurrent()) {
        // The cells are about to be replaced, so the path is only noted; the refill selects it. A
        // path missing by then selects nothing, without the fallback to the first entry used
        // below.
        if (d->pendingIconAction == OzFileSelectorPrivate::Refill) {
            d->pendingPath = path;
            return;
        }
        if (OzFileIconViewItem *cell = d->iconView->searchItem(path)) {
            d->iconView->setCurrentItem(cell);
            d->iconView->scrollToItem(cell);
            return;
        }
    } else if (OzFileListViewItem *row = d->listView->searchItem(path)) {
        d->listView->setCurrentItem(row);
        d->listView->scrollToItem(row);
        return;
    }
    setSelected();
}

namespace {

// Moves the current entry of a view one step by offset; false when there is no such
// neighbour or it is a folder not allowed.
template <class View>
bool stepSelection(View &view, int offset, bool allowFolders)
{
    // View has to be named as the Qt base class by the callers: deduced from the argument it would
    // be the derived class, and the tests for QTreeWidget would choose the wrong branch for the
    // list view.
    auto *current = view.currentItem();
    if (!current)
        return false;
    int position = 0;
    if constexpr (std::is_same_v<View, QTreeWidget>)
        position = view.indexOfTopLevelItem(current);
    else
        position = view.row(current);
    auto *neighbour = [&] {
        if constexpr (std::is_same_v<View, QTreeWidget>)
            return view.topLevelItem(position + offset);
        else
            return view.item(position + offset);
    }();
    // Past either end Qt returns null, as for position 0 and offset -1, and entryOf() passes that
    // on, so the selection stays. A folder that is not allowed stops the step; it is not skipped
    // to reach a file behind it.
    const OzFileListItem *entry = entryOf(neighbour);
    if (!entry || (!allowFolders && entry->file().isDir()))
        return false;
    view.setCurrentItem(neighbour);
    view.scrollToItem(neighbour);
    return true;
}

} // namespace

bool OzFileSelector::setSelectedNext(bool allowFolders)
{
    if (d->iconViewCurrent())
        return stepSelection<QListWidget>(*d->iconView, 1, allowFolders);
    return stepSelection<QTreeWidget>(*d->listView, 1, allowFolders);
}

bool OzFileSelector::setSelectedPrev(bool allowFolders)
{
    if (d->iconViewCurrent())
        return stepSelection<QListWidget>(*d->iconView, -1, allowFolders);
    return stepSelection<QTreeWidget>(*d->listView, -1, allowFolders);
}

void OzFileSelector::ensureItemVisible()
{
    if (d->iconViewCurrent()) {
        if (QListWidgetItem *cell = d->iconView->currentItem())
            d->iconView->scrollToItem(cell);
    } else if (QTreeWidgetItem *row = selectedRow(*d->listView)) {
        d->listView->scrollToItem(row);
    }
}

void OzFileSelector::createItem(const QString &path)
{
    OzFileListItem *entry = nullptr;
    {
        // The scope ends with the inner block, so it covers the making of the entry and its MIME
        // type but not the work of the views below.
        const OzFileIcons::BigIconSizeScope iconSize;
        const QFileInfo file(path);
        entry = new OzFileListItem(file, MimeType(file.fileName()));
    }
    // The listing takes ownership before any view sees the entry, and a refill that is already
    // waiting will pick it up from here.
    d->fileList.append(entry);
    if (!d->iconViewCurrent()) {
        d->listView->createItem(entry);
        return;
    }
    if (isVisible()) {
        d->iconView->createItem(entry);
        return;
    }
    switch (d->pendingIconAction) {
    case OzFileSelectorPrivate::NoAction:
        d->pendingIconAction = OzFileSelectorPrivate::AddCell;
        d->pendingItem = entry;
        break;
    case OzFileSelectorPrivate::Refill:
        // The path already noted for selection is kept.
        break;
    default:
        // One action waits at a time: a second one becomes a refill that loses nothing.
        d->pendingIconAction = OzFileSelectorPrivate::Refill;
        // Two files made while hidden: the first waits as AddCell, the second turns that into a
        // refill, which finds both in the listing and selects the second.
        d->pendingPath = path;
        break;
    }
}

void OzFileSelector::updateItem(const QString &path)
{
    // The stored icon goes first, so that redrawing the entry cannot use the old picture.
    if (const OzFileListItem *entry = searchItem(path))
        QFile::remove(entry->getItemIconFilePath());
    if (!d->iconViewCurrent()) {
        if (OzFileListViewItem *row = d->listView->searchItem(path))
            d->listView->updateItem(row);
        return;
    }
    OzFileIconViewItem *cell = d->iconView->searchItem(path);
    // An entry without a cell needs no work here; a waiting refill or AddCell will make its cell.
    if (!cell)
        return;
    if (isVisible()) {
        d->iconView->updateItem(cell);
        return;
    }
    // Repeated updates of the same cell stay a single rebuild. A second cell, or an entry waiting
    // to be added, needs a refill, since only one cell or entry can be remembered.
    if (d->pendingIconAction == OzFileSelectorPrivate::NoAction
        || (d->pendingIconAction == OzFileSelectorPrivate::RebuildCell && d->pendingCell == cell)) {
        d->pendingIconAction = OzFileSelectorPrivate::RebuildCell;
        d->pendingCell = cell;
    } else {
        d->pendingIconAction = OzFileSelectorPrivate::Refill;
        d->pendingPath = path;
    }
}

void OzFileSelectorPrivate::dropPendingFor(OzFileIconViewItem *cell, OzFileListItem *entry)
{
    // The cell may be null for an entry still waiting for one. A refill is left standing, because
    // it holds a path and no pointer.
    if ((pendingIconAction == RebuildCell && cell && pendingCell == cell)
        || (pendingIconAction == AddCell && pendingItem == entry)) {
        pendingIconAction = NoAction;
        pendingCell = nullptr;
        pendingItem = nullptr;
    }
}

void OzFileSelectorPrivate::forgetEntry(OzFileListItem *entry)
{
    // The entry must be out of the view by now. Its paths are read for the recent files and the
    // icon before the delete, which has to stay last.
    fileList.removeAll(entry);
    removeRecent(entry->file().filePath());
    QFile::remove(entry->getItemIconFilePath());
    delete entry;
}

void OzFileSelector::deleteItem()
{
    OzFileListItem *entry = nullptr;
    if (d->iconViewCurrent()) {
        auto *cell = dynamic_cast<OzFileIconViewItem *>(d->iconView->currentItem());
        if (!cell)
            return;
        // Taken before the cell is removed, since the cell is the only way to the entry here.
        entry = cell->fItem();
        d->dropPendingFor(cell, entry);
        d->removeFromView(cell);
    } else {
        auto *row = dynamic_cast<OzFileListViewItem *>(selectedRow(*d->listView));
        if (!row)
            return;
        entry = row->fItem();
        d->removeFromView(row);
    }
    d->forgetEntry(entry);
    // Sent after the entry is gone, so a receiver that looks at the listing no longer finds it.
    d->announceSelectionAfterRemoval(true);
}

void OzFileSelector::deleteItem(const QString &path)
{
    OzFileListItem *entry = nullptr;
    bool shownRemoved = true;
    if (!d->iconViewCurrent()) {
        OzFileListViewItem *row = d->listView->searchItem(path);
        if (!row)
            return;
        entry = row->fItem();
        d->removeFromView(row);
    } else {
        OzFileIconViewItem *cell = d->iconView->searchItem(path);
        // While work is pending the entry may be in the listing without a cell. It is still
        // deleted, but the visible selection has not changed then, so no selectionChanged()
        // follows.
        entry = cell ? cell->fItem() : searchItem(path);
        if (!entry)
            return;
        d->dropPendingFor(cell, entry);
        shownRemoved = cell != nullptr;
        if (cell)
            d->removeFromView(cell);
        // The waiting refill would look for a path that no longer exists; it now takes the one the
        // view has selected after the removal.
        if (d->pendingIconAction == OzFileSelectorPrivate::Refill && d->pendingPath == path)
            d->pendingPath = d->shownSelectionPath();
    }
    d->forgetEntry(entry);
    d->announceSelectionAfterRemoval(shownRemoved);
}

void OzFileSelectorPrivate::removeFromView(OzFileListViewItem *row)
{
    // The view's own notices would report the removal before the entry has left the listing.
    const QSignalBlocker blocker(listView);
    listView->deleteItem(row);
}

void OzFileSelectorPrivate::removeFromView(OzFileIconViewItem *cell)
{
    const QSignalBlocker blocker(iconView);
    iconView->deleteItem(cell);
}

void OzFileSelectorPrivate::announceSelectionAfterRemoval(bool shownRemoved)
{
    const OzFileListItem *entry = q->selectedItem();
    if (!entry)
        Q_EMIT q->selectionLost();
    else if (shownRemoved)
        Q_EMIT q->selectionChanged(entry->file(), entry->isDevice());
}

void OzFileSelector::setViewType(OzFileSelectorViewType type)
{
    if (type == IconView)
        setIconView();
    else
        setListView();
    d->focusShownView(FocusViews);
}

void OzFileSelector::setListView()
{
    if (d->iconViewCurrent()) {
        // Read before the view is emptied, which loses the selection.
        const QString path = d->shownSelectionPath();
        d->clearIconView();
        d->viewStack->setCurrentWidget(d->listView);
        d->listView->createFileList(d->fileList);
        d->currentView = d->listView;
        if (!path.isEmpty()) {
            if (OzFileListViewItem *row = d->listView->searchItem(path)) {
                d->listView->setCurrentItem(row);
                d->listView->scrollToItem(row);
            }
        }
    }
    d->viewType = ListView;
}

void OzFileSelector::setIconView()
{
    if (!d->iconViewCurrent()) {
        const QString path = d->shownSelectionPath();
        d->clearListView();
        d->viewStack->setCurrentWidget(d->iconView);
        // Tested after the switch, because a page of the stack that is not raised is never
        // visible. When the selector itself is hidden, filling waits until it is shown.
        if (d->iconView->isVisible()) {
            d->fillIconView(path);
        } else {
            d->pendingIconAction = OzFileSelectorPrivate::Refill;
            d->pendingPath = path;
        }
        d->currentView = d->iconView;
    }
    d->viewType = IconView;
}

int OzFileSelector::viewType()
{
    return d->viewType;
}

void OzFileSelectorPrivate::clearListView()
{
    // Emptying a view for a new listing or the other view is no loss of the selection.
    const QSignalBlocker blocker(listView);
    listView->clear();
}

void OzFileSelectorPrivate::clearIconView()
{
    {
        const QSignalBlocker blocker(iconView);
        iconView->clear();
    }
    // The pointers would name cells that are gone. pendingPath is left alone on purpose:
    // fillIconView() may have received it by reference and reads it after this call.
    pendingIconAction = NoAction;
    pendingCell = nullptr;
    pendingItem = nullptr;
}

void OzFileSelectorPrivate::fillIconView(const QString &path)
{
    clearIconView();
    iconView->createFileList(fileList);
    if (path.isEmpty())
        return;
    if (OzFileIconViewItem *cell = iconView->searchItem(path)) {
        iconView->setCurrentItem(cell);
        iconView->scrollToItem(cell);
    }
}

void OzFileSelectorPrivate::runPendingIconAction()
{
    // With the list view raised the action stays noted.
    if (shownView() != iconView)
        return;
    const int action = pendingIconAction;
    // Reset before the work, so that a call arriving while it runs finds nothing pending; the
    // pointers are still needed and are cleared at the end.
    pendingIconAction = NoAction;
    switch (action) {
    case Refill:
        fillIconView(pendingPath);
        break;
    case RebuildCell:
        iconView->updateItem(pendingCell);
        break;
    case AddCell:
        iconView->createItem(pendingItem);
        break;
    default:
        break;
    }
    pendingCell = nullptr;
    pendingItem = nullptr;
}

void OzFileSelector::setColumnConf(const QList<OzFileListItem::ColumnItem> &columns)
{
    d->columnConf = columns;
    // Rows and cells made for the old columns go before the columns change; the new listing then
    // builds them afresh.
    d->clearListView();
    d->clearIconView();
    d->listView->setColumnConf(d->columnConf);
    d->iconView->setColumnConf(d->columnConf);
    QDir shown(currentDir(), QString(), QDir::Name | QDir::IgnoreCase, QDir::AllEntries);
    createFileList(shown);
}

QString OzFileSelector::columnItemName(OzFileListItem::ColumnItem item)
{
    return OzFileListView::columnItemName(item);
}

QList<OzFileListItem::ColumnItem> OzFileSelector::columnItemList()
{
    return OzFileListView::columnItemList();
}

bool OzFileSelector::isTopDir()
{
    // Index 0 is the top page, and a negative index counts as the top page too.
    return d->curIndex <= 0;
}

int OzFileSelector::columns() const
{
    return d->listView->columnCount();
}

int OzFileSelector::columnWidth(int column)
{
    return d->listView->columnWidth(column);
}

void OzFileSelector::setColumnWidth(int column, int width)
{
    d->listView->setColumnWidth(column, width);
}

void OzFileSelector::adjustContentsSize()
{
    // Scrolls the list back to its left edge and lays the icons out at once instead of at the next
    // event.
    d->listView->horizontalScrollBar()->setValue(0);
    d->iconView->doItemsLayout();
}
