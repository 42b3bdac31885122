#ifndef OZ_OZFILELISTVIEW_P_H
#define OZ_OZFILELISTVIEW_P_H

#include "oz/ozfilelistitem.h"

#include <qpe/dateformat.h>
#include <qpe/timestring.h>

#include <QList>

class OzFileListViewPrivate
{
public:
    QList<OzFileListItem::ColumnItem> columnConf;
    // The user's date format, read once for all the rows an operation makes.
    DateFormat dateFormat = TimeString::currentDateFormat();
    // A pen hold became a right press; the left release that ends it is no tap.
    bool held = false;
};

#endif
