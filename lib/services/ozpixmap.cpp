/*
 * Loads a picture file, or a region of it, through OzImageIO into the pixmap itself. Conversion
 * runs only after a successful load, so a file that fails to load leaves the old picture in place.
 */
#include "oz/ozpixmap.h"

#include "oz/ozimageio.h"

namespace {

bool convertInto(QPixmap &pixmap, const QImage &image)
{
    pixmap.detach();
    return pixmap.convertFromImage(image, Qt::ColorOnly);
}

} // namespace

OzPixmap::OzPixmap() = default;

OzPixmap::~OzPixmap() = default;

bool OzPixmap::load(const QString &file, int decode, int scale1, int scale2)
{
    OzImageIO io(file);
    return io.load(decode, scale1, scale2) && convertInto(*this, io.image());
}

bool OzPixmap::load(const QString &file, const QRect &region, int decode, int scale1, int scale2)
{
    OzImageIO io(file);
    return io.load(region, decode, scale1, scale2) && convertInto(*this, io.image());
}
