#ifndef QPE_RESOURCE_H
#define QPE_RESOURCE_H

#include "qpe/qpeglobal.h"

#include <QPixmap>
#include <QString>

// The system's pictures: files under $QPEDIR/pics named by resource ("wait",
// "wallpaper/default"), as PNG or XPM. Drawings for a higher dpi live in $QPEDIR/pics<dpi>
// (pics144 for 144 dpi) under the same names.
class QPE_EXPORT Resource
{
public:
    // The picture for the screen's dpi; a null pixmap when there is none.
    static QPixmap loadPixmap(const QString &name);
    // The file of the picture for the screen's dpi; "" when there is none.
    static QString findPixmap(const QString &name);
    // The file of the picture drawn for dpi; with fallback, the ordinary picture when no
    // drawing for that dpi exists. "" when there is none.
    static QString findPixmapDpi(const QString &name, int dpi, bool fallback);
};

#endif
