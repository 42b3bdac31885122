#ifndef OZ_OZFILELISTITEM_P_H
#define OZ_OZFILELISTITEM_P_H

#include <qpe/dateformat.h>

#include <QHash>
#include <QPixmap>
#include <QString>

#include <optional>

class OzFileListItem;

// What the many entries a view shows at once share: the user's date format, read once, a Date
// text per day and an icon per document type, as a folder of thousands of entries has few of
// each. Good for one operation: the date format and the icons may change between two.
class OzFileListItemBatch
{
public:
    QString dateString(const OzFileListItem &item);
    QPixmap pixmap(const OzFileListItem &item);
    QPixmap bigPixmap(const OzFileListItem &item);

private:
    std::optional<DateFormat> m_dateFormat;
    QHash<qint64, QString> m_days;
    // Small and big icons by type id, fallbacks included; the small one of folders too.
    QHash<QString, QPixmap> m_icons;
    QHash<QString, QPixmap> m_bigIcons;
};

#endif
