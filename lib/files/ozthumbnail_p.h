#ifndef OZ_OZTHUMBNAIL_P_H
#define OZ_OZTHUMBNAIL_P_H

#include <QPixmap>
#include <QSize>
#include <QString>

// Thumbnails of pictures, cached as small JPEG files that other programs share.
namespace OzThumbnail {

// Pictures whose decoded form needs this many bytes or more are decoded at reduced size.
constexpr qint64 largePictureBytes = 1500000;

// The size a picture takes when fitted into box with its aspect ratio kept (smaller pictures
// are enlarged); never below 1 x 1 for a picture and a box that are not empty.
QSize scaledSize(const QSize &picture, const QSize &box);
// The reduction by which a large picture is decoded: max(width / 640, height / 480), at least 1.
int reductionFactor(int width, int height);

// The thumbnail of picturePath fitted into box: read from cachePath when that is a regular
// file holding a picture that fits the box, at least as new as the picture and, when it notes
// them, made from a picture of the same size and modification and status-change times; else
// made and written there with those notes (the cache folder is made when missing). A picture
// that cannot be decoded gives a black box, cached the same way; anything but a regular file
// gives it uncached.
QPixmap load(const QString &picturePath, const QString &cachePath, const QSize &box);

} // namespace OzThumbnail

#endif
