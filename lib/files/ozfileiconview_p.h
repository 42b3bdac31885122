#ifndef OZ_OZFILEICONVIEW_P_H
#define OZ_OZFILEICONVIEW_P_H

#include "oz/ozfilelistitem.h"
#include "ozfilelistitem_p.h"

#include <QList>

class OzFileIconViewPrivate
{
public:
    int sortColumn = 0;
    // Whether setSorting has asked for sorted cells; a filling sorts in any case.
    bool sorting = false;
    Qt::SortOrder order = Qt::AscendingOrder;
    QList<OzFileListItem::ColumnItem> columnConf;
    // Whether the cells are in the order the sorting asks for now.
    bool inOrder = false;
    // What the cells made by one operation share.
    OzFileListItemBatch batch;
    // A pen hold became a right press; the left release that ends it is no tap.
    bool held = false;
};

#endif
