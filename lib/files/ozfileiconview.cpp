/*
 * Shows a folder's entries as a grid of icon cells and keeps the grid in sort order with as little
 * sorting as it can. createFileList makes and sorts a whole set of cells, while createItem and
 * updateItem go through addCell, which moves one new cell to its place. setSorting and
 * setColumnConf move no cell: they clear inOrder, so the next fill, or the next cell added once
 * sorting is on, sorts the whole view. The batch must be renewed before cells are made, because
 * their constructor takes its icons from it.
 */
#include "oz/ozfileiconview.h"

#include "ozfileiconview_p.h"
#include "ozfileiconviewdelegate_p.h"
#include "ozfileviews_p.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

namespace {

// A cell's key by the view's sort column; a cell of another class sorts first.
QString cellKey(const QListWidgetItem *cell)
{
    const auto *fileCell = dynamic_cast<const OzFileIconViewItem *>(cell);
    return fileCell ? fileCell->key() : QString();
}

} // namespace

OzFileIconView::OzFileIconView(QWidget *parent, const char *name)
    : QListWidget(parent), d(std::make_unique<OzFileIconViewPrivate>())
{
    if (name)
        setObjectName(QLatin1String(name));
    setViewMode(IconMode);
    setMovement(Static);
    setResizeMode(Adjust);
    setWrapping(true);
    setWordWrap(true);
    setSelectionMode(SingleSelection);
    // A view does not own its delegate; this one is freed because the view is also its parent
    // object.
    setItemDelegate(new OzFileIconViewDelegate(this));
}

OzFileIconView::~OzFileIconView() = default;

void OzFileIconView::setSorting(int column, bool ascending)
{
    d->sortColumn = column;
    d->order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    d->sorting = true;
    d->inOrder = false;
}

int OzFileIconView::sortColumn() const
{
    return d->sortColumn;
}

QList<OzFileListItem::ColumnItem> OzFileIconView::columnConf() const
{
    return d->columnConf;
}

void OzFileIconView::setColumnConf(const QList<OzFileListItem::ColumnItem> &conf)
{
    d->columnConf = conf;
    d->inOrder = false;
}

int OzFileIconView::sortKind() const
{
    // With the kinds Title and Date configured, sort column 1 gives Date, while column 2 or -1
    // falls back to Title.
    if (d->sortColumn < 0 || d->sortColumn >= d->columnConf.size())
        return OzFileListItem::Title;
    return d->columnConf.at(d->sortColumn);
}

void OzFileIconView::createFileList(const QList<OzFileListItem *> &items)
{
    viewport()->setUpdatesEnabled(false);
    clear();
    d->batch = OzFileListItemBatch();
    for (OzFileListItem *item : items)
        new OzFileIconViewItem(this, item);
    sortItems(d->order);
    d->inOrder = true;
    if (count() > 0)
        setCurrentItem(item(0));
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
}

void OzFileIconView::createItem(OzFileListItem *item)
{
    OzFileViews::select(*this, addCell(item, nullptr));
}

void OzFileIconView::updateItem(OzFileIconViewItem *cell)
{
    // Another view's cell is not this view's to replace, nor to delete.
    if (!OzFileViews::holds(*this, cell))
        return;
    // addCell deletes the old cell, so from here on only fresh may be used.
    OzFileIconViewItem *fresh = addCell(cell->fItem(), cell);
    fresh->recreateIcon();
    OzFileViews::select(*this, fresh);
}

OzFileIconViewItem *OzFileIconView::addCell(OzFileListItem *item, OzFileIconViewItem *replaced)
{
    d->batch = OzFileListItemBatch();
    auto *cell = new OzFileIconViewItem(this, item);
    if (replaced)
        takeItem(replaced);
    if (!d->sorting)
        return cell;
    if (!d->inOrder) {
        sortItems(d->order);
        d->inOrder = true;
        return cell;
    }
    // The other cells are in order: the new one moves from the end to its place. Its key is
    // taken while it is still in the view, which gives the sort column's kind.
    const QString key = cell->key();
    // The base class's method is named outright: this class's own takeItem would delete the cell
    // instead of handing it back for insertion.
    QListWidget::takeItem(row(cell));
    insertItem(OzFileViews::sortedPosition(*this, key, d->order, &cellKey), cell);
    return cell;
}

void OzFileIconView::deleteItem(OzFileIconViewItem *cell)
{
    OzFileViews::remove(*this, cell);
}

void OzFileIconView::deleteItem(const QString &path)
{
    deleteItem(searchItem(path));
}

OzFileIconViewItem *OzFileIconView::searchItem(const QString &path) const
{
    return OzFileViews::search<OzFileIconViewItem>(*this, path);
}

// Destroying a QListWidgetItem also takes it out of its list, so the delete is all that is needed.
void OzFileIconView::takeItem(OzFileIconViewItem *cell)
{
    // Another view's cell is not this view's to delete.
    if (OzFileViews::holds(*this, cell))
        delete cell;
}

void OzFileIconView::repaintItemsForce()
{
    // Thumbnails are loaded while painting, so a repaint is enough to load the visible ones again.
    viewport()->update();
}

int OzFileIconView::fileCount() const
{
    return count();
}

void OzFileIconView::keyPressEvent(QKeyEvent *event)
{
    if (OzFileViews::offerKey(*this, event))
        QListWidget::keyPressEvent(event);
}

void OzFileIconView::mousePressEvent(QMouseEvent *event)
{
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        d->held = true;
        // Sent after the base class has handled the press, so the selection is already up to date;
        // the item is null for a press on empty space.
        Q_EMIT rightButtonPressed(itemAt(event->position().toPoint()), event->globalPosition().toPoint());
    }
}

void OzFileIconView::mouseReleaseEvent(QMouseEvent *event)
{
    // The exchange comes first so that a release of whichever button clears the flag; a left tap
    // after a right click is then an ordinary one.
    if (std::exchange(d->held, false) && event->button() == Qt::LeftButton) {
        QMouseEvent release = OzFileViews::holdRelease(*event);
        QListWidget::mouseReleaseEvent(&release);
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}
