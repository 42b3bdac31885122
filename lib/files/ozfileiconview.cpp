#include "oz/ozfileiconview.h"

#include "ozfileiconviewdelegate_p.h"
#include "ozfileviewkeys_p.h"

#include <QKeyEvent>

class OzFileIconViewPrivate
{
public:
    int sortColumn = 0;
    // Whether setSorting has asked for sorted cells; a filling sorts in any case.
    bool sorting = false;
    Qt::SortOrder order = Qt::AscendingOrder;
    QList<OzFileListItem::ColumnItem> columnConf;
};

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
    setItemDelegate(new OzFileIconViewDelegate(this));
}

OzFileIconView::~OzFileIconView() = default;

void OzFileIconView::setSorting(int column, bool ascending)
{
    d->sortColumn = column;
    d->order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    d->sorting = true;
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
}

int OzFileIconView::sortKind() const
{
    if (d->sortColumn < 0 || d->sortColumn >= d->columnConf.size())
        return OzFileListItem::Title;
    return d->columnConf.at(d->sortColumn);
}

void OzFileIconView::sortIfSorting()
{
    if (d->sorting)
        sortItems(d->order);
}

void OzFileIconView::createFileList(const QList<OzFileListItem *> &items)
{
    viewport()->setUpdatesEnabled(false);
    clear();
    for (OzFileListItem *item : items)
        new OzFileIconViewItem(this, item);
    sortItems(d->order);
    if (count() > 0)
        setCurrentItem(item(0));
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
}

void OzFileIconView::createItem(OzFileListItem *item)
{
    auto *cell = new OzFileIconViewItem(this, item);
    sortIfSorting();
    setCurrentItem(cell);
    scrollToItem(cell);
}

void OzFileIconView::updateItem(OzFileIconViewItem *cell)
{
    if (!cell)
        return;
    auto *fresh = new OzFileIconViewItem(this, cell->fItem());
    takeItem(cell);
    sortIfSorting();
    fresh->recreateIcon();
    setCurrentItem(fresh);
    scrollToItem(fresh);
}

void OzFileIconView::deleteItem(OzFileIconViewItem *cell)
{
    if (!cell)
        return;
    const int position = row(cell);
    QListWidgetItem *neighbour = item(position + 1);
    if (!neighbour)
        neighbour = item(position - 1);
    takeItem(cell);
    if (neighbour) {
        setCurrentItem(neighbour);
        scrollToItem(neighbour);
    }
}

void OzFileIconView::deleteItem(const QString &path)
{
    deleteItem(searchItem(path));
}

OzFileIconViewItem *OzFileIconView::searchItem(const QString &path) const
{
    for (int i = 0, n = count(); i < n; ++i) {
        auto *cell = dynamic_cast<OzFileIconViewItem *>(item(i));
        if (cell && cell->file().filePath() == path)
            return cell;
    }
    return nullptr;
}

void OzFileIconView::takeItem(OzFileIconViewItem *cell)
{
    delete cell;
}

void OzFileIconView::repaintItemsForce()
{
    viewport()->update();
}

int OzFileIconView::fileCount() const
{
    return count();
}

void OzFileIconView::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    Q_EMIT keyPressed(event, handled);
    if (handled)
        return;
    if (OzFileViewKeys::isActivationKey(*event))
        Q_EMIT returnPressed(currentItem());
    else
        QListWidget::keyPressEvent(event);
}
