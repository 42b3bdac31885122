#include "oz/ozfilelistview.h"

#include "ozfilelistitem_p.h"
#include "ozfilelistview_p.h"
#include "ozfilesortkey_p.h"

class OzFileListViewItemPrivate : public OzFileSortKey::Entry
{
public:
    using Entry::Entry;
};

namespace {

QString columnText(const OzFileListItem &item, OzFileListItem::ColumnItem kind, const DateFormat &dateFormat)
{
    switch (kind) {
    case OzFileListItem::Type:
        return item.typeString();
    case OzFileListItem::Date:
        return OzFileListItemTexts::dateString(item, dateFormat);
    case OzFileListItem::Size:
        return item.bytesString();
    default:
        return item.name();
    }
}

} // namespace

OzFileListViewItem::OzFileListViewItem(OzFileListView *view, OzFileListItem *item)
    : QTreeWidgetItem(UserType), d(std::make_unique<OzFileListViewItemPrivate>(item))
{
    setData(0, Qt::DecorationRole, item->pixmap());
    const QList<OzFileListItem::ColumnItem> &conf = view->d->columnConf;
    const QTreeWidgetItem *header = view->headerItem();
    for (int i = 0; i < conf.size(); ++i) {
        setText(i, columnText(*item, conf.at(i), view->d->dateFormat));
        const QVariant alignment = header->data(i, Qt::TextAlignmentRole);
        if (alignment.isValid())
            setData(i, Qt::TextAlignmentRole, alignment);
    }
    d->setTitleText(text(0));
    view->addTopLevelItem(this);
}

OzFileListViewItem::~OzFileListViewItem() = default;

QString OzFileListViewItem::key(int column, bool ascending) const
{
    Q_UNUSED(ascending)
    const auto *view = static_cast<const OzFileListView *>(treeWidget());
    const int kind = view ? view->columnKind(column) : OzFileListItem::Title;
    return d->key(kind);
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
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return key(column, true) < row->key(column, true);
}
