#include "oz/ozfilelistview.h"

#include "ozfilelistview_p.h"
#include "ozfileviews_p.h"

#include <qpe/config.h>
#include <qpe/timestring.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

namespace {

// Keeps a sorted view from sorting on every row while rows come and go; it sorts once when
// the scope ends.
class SortingPause
{
public:
    explicit SortingPause(QTreeWidget *view) : m_view(view), m_sorting(view->isSortingEnabled())
    {
        if (m_sorting)
            m_view->setSortingEnabled(false);
    }
    ~SortingPause()
    {
        if (m_sorting)
            m_view->setSortingEnabled(true);
    }
    SortingPause(const SortingPause &) = delete;
    SortingPause &operator=(const SortingPause &) = delete;

private:
    QTreeWidget *m_view;
    bool m_sorting;
};

bool isColumnKind(int kind)
{
    return kind >= OzFileListItem::Title && kind <= OzFileListItem::Size;
}

} // namespace

OzFileListView::OzFileListView(QWidget *parent, const char *name)
    : QTreeWidget(parent), d(std::make_unique<OzFileListViewPrivate>())
{
    if (name)
        setObjectName(QLatin1String(name));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(SingleSelection);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    setColumnCount(0);
    updateColumn();
    header()->setSectionsMovable(false);
    header()->setSortIndicatorShown(true);
}

OzFileListView::~OzFileListView() = default;

void OzFileListView::updateColumn()
{
    QTreeWidgetItem *headerRow = headerItem();
    for (const OzFileListItem::ColumnItem kind : std::as_const(d->columnConf)) {
        if (!isColumnKind(kind))
            continue;
        const int column = columnCount();
        setColumnCount(column + 1);
        headerRow->setText(column, columnItemName(kind));
        // A tap on another column's header starts it ascending.
        headerRow->setData(column, Qt::InitialSortOrderRole, static_cast<int>(Qt::AscendingOrder));
        if (kind == OzFileListItem::Date)
            headerRow->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
        else if (kind == OzFileListItem::Size)
            headerRow->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        header()->setSectionResizeMode(column, QHeaderView::Interactive);
    }
    Config widths(QStringLiteral("Dummy"));
    OzMisc::setListColumnsWidth(this, columnWidthInfos(), widths);
}

OzMisc::ColumnList OzFileListView::columnWidthInfos() const
{
    OzMisc::ColumnList infos;
    for (const OzFileListItem::ColumnItem kind : std::as_const(d->columnConf)) {
        switch (kind) {
        case OzFileListItem::Title:
            infos.append({OzMisc::ShareOfRest, QString(), 1});
            break;
        case OzFileListItem::Type:
            infos.append({OzMisc::TextWidth, columnItemName(kind), 0});
            break;
        case OzFileListItem::Date:
            infos.append({OzMisc::TextWidth,
                          TimeString::numberDateString(QDate(2000, 12, 30), TimeString::currentDateFormat()), 0});
            break;
        case OzFileListItem::Size:
            infos.append({OzMisc::TextWidth, tr("00000KB"), 0});
            break;
        default:
            break;
        }
    }
    return infos;
}

QString OzFileListView::columnItemName(OzFileListItem::ColumnItem item)
{
    switch (item) {
    case OzFileListItem::Title:
        return tr("Title");
    case OzFileListItem::Type:
        return tr("Type");
    case OzFileListItem::Date:
        return tr("Date");
    case OzFileListItem::Size:
        return tr("Size");
    default:
        return QString();
    }
}

QList<OzFileListItem::ColumnItem> OzFileListView::columnItemList()
{
    return {OzFileListItem::Title, OzFileListItem::Type, OzFileListItem::Date, OzFileListItem::Size};
}

QList<OzFileListItem::ColumnItem> OzFileListView::columnConf() const
{
    return d->columnConf;
}

void OzFileListView::setColumnConf(const QList<OzFileListItem::ColumnItem> &conf)
{
    setColumnCount(0);
    d->columnConf = conf;
    updateColumn();
}

void OzFileListView::setSorting(int column, bool ascending)
{
    const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (isSortingEnabled()) {
        sortByColumn(column, order);
    } else {
        header()->setSortIndicator(column, order);
        setSortingEnabled(true);
    }
}

int OzFileListView::columnKind(int position) const
{
    if (position < 0 || position >= d->columnConf.size())
        return OzFileListItem::Title;
    return d->columnConf.at(position);
}

void OzFileListView::createFileList(const QList<OzFileListItem *> &items)
{
    d->dateFormat = TimeString::currentDateFormat();
    {
        const SortingPause pause(this);
        clear();
        for (OzFileListItem *item : items)
            new OzFileListViewItem(this, item);
    }
    if (QTreeWidgetItem *first = topLevelItem(0))
        setCurrentItem(first);
}

void OzFileListView::createItem(OzFileListItem *item)
{
    OzFileViews::select(*this, addRow(item, nullptr));
}

void OzFileListView::updateItem(OzFileListViewItem *row)
{
    if (row)
        OzFileViews::select(*this, addRow(row->fItem(), row));
}

OzFileListViewItem *OzFileListView::addRow(OzFileListItem *item, OzFileListViewItem *replaced)
{
    d->dateFormat = TimeString::currentDateFormat();
    const SortingPause pause(this);
    auto *row = new OzFileListViewItem(this, item);
    if (replaced)
        takeItem(replaced);
    return row;
}

void OzFileListView::deleteItem(OzFileListViewItem *row)
{
    OzFileViews::remove(*this, row);
}

void OzFileListView::deleteItem(const QString &path)
{
    deleteItem(searchItem(path));
}

OzFileListViewItem *OzFileListView::searchItem(const QString &path) const
{
    return OzFileViews::search<OzFileListViewItem>(*this, path);
}

void OzFileListView::takeItem(OzFileListViewItem *row)
{
    if (row)
        delete takeTopLevelItem(indexOfTopLevelItem(row));
}

int OzFileListView::fileCount() const
{
    return topLevelItemCount();
}

void OzFileListView::keyPressEvent(QKeyEvent *event)
{
    if (OzFileViews::offerKey(*this, event))
        QTreeWidget::keyPressEvent(event);
}

void OzFileListView::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        d->held = true;
        const QPoint at = event->position().toPoint();
        Q_EMIT rightButtonPressed(itemAt(at), event->globalPosition().toPoint(), columnAt(at.x()));
    }
}

void OzFileListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(d->held, false) && event->button() == Qt::LeftButton) {
        QMouseEvent release = OzFileViews::holdRelease(*event);
        QTreeWidget::mouseReleaseEvent(&release);
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}
