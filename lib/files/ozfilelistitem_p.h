#ifndef OZ_OZFILELISTITEM_P_H
#define OZ_OZFILELISTITEM_P_H

#include <QString>

class DateFormat;
class OzFileListItem;

namespace OzFileListItemTexts {

// The Date text in a given format, for views that write many rows with the format they
// read once.
QString dateString(const OzFileListItem &item, const DateFormat &format);

} // namespace OzFileListItemTexts

#endif
