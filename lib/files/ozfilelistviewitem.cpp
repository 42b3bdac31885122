/*
 * Makes one row for a file entry: its icon and cheap texts at once, its Date and Size texts when
 * data is first asked for them. The public constructor builds the row through the private one and
 * then has the view insert it; a fill uses the private one alone and adds the rows itself. Sorting
 * compares keys by column kind, so it needs none of the late texts.
 */
#include "oz/ozfilelistview.h"

#include "ozfilelistitem_p.h"
#include "ozfilelistview_p.h"

#include <utility>

namespace {

bool isMadeWhenShown(int kind)
{
    return kind == OzFileListItem::Date || kind == OzFileListItem::Size;
}

QString columnText(const OzFileListItem &item, int kind, const QString &typeText, OzFileListItemBatch &batch)
{
    switch (kind) {
    case OzFileListItem::Type:
        return typeText;
    case OzFileListItem::Date:
        return batch.dateString(item);
    case OzFileListItem::Size:
        return item.bytesString();
    default:
        return item.name();
    }
}

} // namespace

OzFileListViewItem::OzFileListViewItem(OzFileListView *view, OzFileListItem *item)
    : OzFileListViewItem(item, *view)
{
    // Comes last because the view places the row by its key, which needs the title set by the
    // other constructor.
    view->insertRow(this);
}

OzFileListViewItem::OzFileListViewItem(OzFileListItem *item, OzFileListView &view)
    : QTreeWidgetItem(UserType), d(std::make_unique<OzFileListViewItemPrivate>(item))
{
    OzFileListItemBatch &batch = view.d->batch;
    setData(0, Qt::DecorationRole, batch.pixmap(*item));
    d->columnConf = view.d->columnConf;
    // Column 0's text is made at once in any case: the Title key is built from it.
    for (int i = 0; i < d->columnConf.size(); ++i) {
        const int kind = d->columnConf.at(i);
        if (i == 0 || !isMadeWhenShown(kind))
            setText(i, columnText(*item, kind, d->typeText(), batch));
    }
    // Must follow the loop, which sets the text read here.
    d->setTitleText(text(0));
}

OzFileListViewItem::~OzFileListViewItem() = default;

QString OzFileListViewItem::key(int column, bool ascending) const
{
    // The order is applied by whoever sorts, so the key is the same either way.
    Q_UNUSED(ascending)
    const auto *view = static_cast<const OzFileListView *>(treeWidget());
    const int kind = view ? view->columnKind(column) : OzFileListItem::Title;
    return d->key(kind);
}

QVariant OzFileListViewItem::data(int column, int role) const
{
    // Every row aligns a column as its header does; kept once in the header, not in each row.
    if (role == Qt::TextAlignmentRole) {
        // A row outside a view has no header to ask and answers from its own data.
        if (const QTreeWidget *view = treeWidget())
            return view->headerItem()->data(column, role);
    }
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < d->columnConf.size()
        && isMadeWhenShown(d->columnConf.at(column))) {
        // A text that was set wins over a late one; this is how a Date or Size in column 0, made
        // by the constructor, comes back.
        const QVariant set = QTreeWidgetItem::data(column, role);
        return set.isValid() ? set : QVariant(shownText(d->columnConf.at(column)));
    }
    return QTreeWidgetItem::data(column, role);
}

const QString &OzFileListViewItem::shownText(int kind) const
{
    const bool size = kind == OzFileListItem::Size;
    QString &text = size ? d->sizeText : d->dateText;
    // A flag tells whether the text was made, as an empty text is a valid result: a folder's size
    // is empty and would otherwise be worked out on every call.
    if (!std::exchange(size ? d->sizeMade : d->dateMade, true)) {
        const auto *view = static_cast<const OzFileListView *>(treeWidget());
        // Outside a view there is no shared batch, so a temporary one serves this single text.
        OzFileListItemBatch unshared;
        text = columnText(*d->fileItem(), kind, d->typeText(), view ? view->d->batch : unshared);
    }
    return text;
}

const QFileInfo &OzFileListViewItem::file() const
{
    return d->fileItem()->file();
}

OzFileListItem *OzFileListViewItem::fItem() const
{
    return d->fileItem();
}

bool OzFileListViewItem::operator<(const QTreeWidgetItem &other) const
{
    const auto *row = dynamic_cast<const OzFileListViewItem *>(&other);
    if (!row)
        return QTreeWidgetItem::operator<(other);
    // Outside a view the column does not matter, as key then uses Title.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return key(column, true) < row->key(column, true);
}
