#ifndef OZ_OZFILELISTVIEW_P_H
#define OZ_OZFILELISTVIEW_P_H

#include "oz/ozfilelistitem.h"
#include "ozfilelistitem_p.h"
#include "ozfilesortkey_p.h"

#include <QList>

class OzFileListViewItemPrivate : public OzFileSortKey::Entry
{
public:
    using Entry::Entry;

    // The column kinds when the row was made.
    QList<OzFileListItem::ColumnItem> columnConf;
    // The Date and Size texts need the file's status and the Date one a time-zone conversion:
    // they are made when first asked for, as most rows of a long list are never shown.
    mutable QString dateText;
    mutable QString sizeText;
    mutable bool dateMade = false;
    mutable bool sizeMade = false;
};

class OzFileListViewPrivate
{
public:
    QList<OzFileListItem::ColumnItem> columnConf;
    // Whether setSorting has asked for sorted rows. The view sorts them itself, by the column
    // and order of the header's indicator, so that a column past the configuration sorts by
    // Title and a new row goes to its place without the others being sorted again.
    bool sorting = false;
    // What the rows made by one operation share.
    OzFileListItemBatch batch;
    // A pen hold became a right press; the left release that ends it is no tap.
    bool held = false;
};

#endif
