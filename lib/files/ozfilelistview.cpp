/*
 * Shows a folder's entries as rows under a configurable set of columns, sorted by the view's own
 * code. The header's sort indicator is the one record of sort column and order: setSorting and a
 * tap on a header change it, and every sort or insertion reads it back. A fill sorts the rows
 * before adding them together, while createItem and updateItem go through addRow, whose new row
 * finds its place by insertRow. columnKind maps a header position to the kind of key to compare.
 * As in the icon view, the batch is renewed before rows are made, since their constructor draws on
 * it.
 */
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

// The range test relies on the enum keeping the four column kinds together, from Title to Size.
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
    // A stretched last section would override the width worked out for that column.
    header()->setStretchLastSection(false);
    // A new tree widget has one column; starting from none lets updateColumn append from position
    // 0.
    setColumnCount(0);
    updateColumn();
    header()->setSectionsMovable(false);
    header()->setSortIndicatorShown(true);
    // A tap on a header moves the indicator; the rows follow it once setSorting asked for sorting.
    connect(header(), &QHeaderView::sortIndicatorChanged, this, [this] {
        if (d->sorting)
            sortRows();
    });
}

OzFileListView::~OzFileListView() = default;

// Appends columns and removes none, so the caller must first set the column count to 0.
void OzFileListView::updateColumn()
{
    QTreeWidgetItem *headerRow = headerItem();
    for (const OzFileListItem::ColumnItem kind : std::as_const(d->columnConf)) {
        if (!isColumnKind(kind))
            continue;
        // The count before growing is the index of the new column.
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

// Gives one entry per shown column, in the same order; a kind that updateColumn skips must be
// skipped here as well, or the widths would go to the wrong columns.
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
            // The sample day has a two-digit month and a two-digit day, so the width also suits
            // dates with both.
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

// Rows already in the view keep the texts made for the old configuration; a new fill or an update
// of the row makes new ones.
void OzFileListView::setColumnConf(const QList<OzFileListItem::ColumnItem> &conf)
{
    // Removing the columns drops the header's indicator; the sort column is a position in
    // whatever configuration is shown, so it stays as it was.
    const int sortSection = header()->sortIndicatorSection();
    const Qt::SortOrder sortOrder = header()->sortIndicatorOrder();
    setColumnCount(0);
    d->columnConf = conf;
    updateColumn();
    {
        // Unblocked, the restored indicator would sort the rows through the constructor's
        // connection, and the sort below would repeat it.
        const QSignalBlocker quiet(header());
        header()->setSortIndicator(sortSection, sortOrder);
    }
    // The kind at the sort column may have changed; rows left in the view follow it, so that
    // an added row finds its place among them.
    if (d->sorting)
        sortRows();
}

void OzFileListView::setSorting(int column, bool ascending)
{
    d->sorting = true;
    // From here on a tap on a header can move the indicator.
    header()->setSectionsClickable(true);
    {
        // The signal is held back because it would come only if the indicator changed; the direct
        // call below sorts once in either case.
        const QSignalBlocker quiet(header());
        header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    sortRows();
}

const QString &OzFileListView::sortKeyOf(const QTreeWidgetItem *row) const
{
    // Static, so that the reference returned for a row of another class stays valid after the
    // call.
    static const QString none;
    const auto *fileRow = dynamic_cast<const OzFileListViewItem *>(row);
    return fileRow ? fileRow->d->key(columnKind(header()->sortIndicatorSection())) : none;
}

void OzFileListView::sortList(QList<QTreeWidgetItem *> &rows) const
{
    // These rows are not in the view yet, and their own key() would fall back to Title; sortKeyOf
    // takes the kind from this view instead.
    OzFileViews::sortByKey(rows, header()->sortIndicatorOrder(),
                           [this](const QTreeWidgetItem *row) -> const QString & { return sortKeyOf(row); });
}

void OzFileListView::sortRows()
{
    // The model's own sort keeps the current row, the selection and the scroll position, and
    // compares rows by the keys of the column it is given, past the configuration too.
    invisibleRootItem()->sortChildren(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
}

void OzFileListView::insertRow(OzFileListViewItem *row)
{
    // The search counts on the present rows being in order, which is why a change of sorting or
    // columns sorts them at once. Without sorting the row goes to the end.
    const int position = !d->sorting ? topLevelItemCount()
                                     : OzFileViews::sortedPosition(*this, sortKeyOf(row), header()->sortIndicatorOrder(),
                                                                   [this](const QTreeWidgetItem *other) -> const QString & {
                                                                       return sortKeyOf(other);
                                                                   });
    insertTopLevelItem(position, row);
}

int OzFileListView::columnKind(int position) const
{
    // With Title and Size configured, position 1 gives Size, while 2 or -1 gives Title.
    if (position < 0 || position >= d->columnConf.size())
        return OzFileListItem::Title;
    return d->columnConf.at(position);
}

void OzFileListView::createFileList(const QList<OzFileListItem *> &items)
{
    clear();
    d->batch = OzFileListItemBatch();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(items.size());
    for (OzFileListItem *item : items)
        rows.append(new OzFileListViewItem(item, *this)); // owned by the view once added
    // Sorting the loose rows first lets the view take them in one insertion, already in their
    // final order.
    if (d->sorting)
        sortList(rows);
    addTopLevelItems(rows);
    if (QTreeWidgetItem *first = topLevelItem(0))
        setCurrentItem(first);
}

void OzFileListView::createItem(OzFileListItem *item)
{
    OzFileViews::select(*this, addRow(item, nullptr));
}

void OzFileListView::updateItem(OzFileListViewItem *row)
{
    // Another view's row is not this view's to replace.
    if (OzFileViews::holds(*this, row))
        OzFileViews::select(*this, addRow(row->fItem(), row));
}

OzFileListViewItem *OzFileListView::addRow(OzFileListItem *item, OzFileListViewItem *replaced)
{
    d->batch = OzFileListItemBatch();
    // This constructor also inserts the row, through insertRow.
    auto *row = new OzFileListViewItem(this, item);
    // The old row goes last, as the caller may have taken item from it; its pointer is dead after
    // this.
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
    // takeTopLevelItem hands the row over to the caller, so it has to be deleted here.
    if (OzFileViews::holds(*this, row))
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
    // The base class goes first, so that the selection is up to date when the signal is sent.
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        d->held = true;
        const QPoint at = event->position().toPoint();
        // The item is null below the last row, and the column is -1 beside the last column.
        Q_EMIT rightButtonPressed(itemAt(at), event->globalPosition().toPoint(), columnAt(at.x()));
    }
}

void OzFileListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is cleared by the first release of either button, so it cannot linger into a later
    // tap.
    if (std::exchange(d->held, false) && event->button() == Qt::LeftButton) {
        QMouseEvent release = OzFileViews::holdRelease(*event);
        QTreeWidget::mouseReleaseEvent(&release);
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}
