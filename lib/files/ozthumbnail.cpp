#include "ozthumbnail_p.h"

#include <oz/ozimage.h>
#include <qpe/safefile.h>
#include <qtext/qimageextinfo.h>

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

// The decode arguments of OzImage: 16 bits per pixel, the size as 1/factor (0, 0: full size).
constexpr int decodeDepth = 16;

bool fitsIn(const QSize &size, const QSize &box)
{
    return size.width() <= box.width() && size.height() <= box.height();
}

// Only a regular file holding a picture that fits the box is a thumbnail: a pipe would block
// the paint, and a large picture put there would be decoded at every paint.
QPixmap cachedThumbnail(const QFileInfo &picture, const QString &cachePath, const QSize &box)
{
    const QFileInfo cache(cachePath);
    if (!cache.isFile() || cache.lastModified() < picture.lastModified())
        return QPixmap();
    QImageReader reader(cachePath);
    if (reader.size().isValid() && !fitsIn(reader.size(), box))
        return QPixmap();
    const QImage image = reader.read();
    if (image.isNull() || !fitsIn(image.size(), box))
        return QPixmap();
    return QPixmap::fromImage(image);
}

QImage decodePicture(const QFileInfo &picture)
{
    const QString path = picture.filePath();
    // A pipe or a device named like a picture would block the paint: only regular files are read.
    const bool regular = picture.isFile();
    OzImage image;
    QImageExtInfo info;
    if (regular && OzImage::imageInfo(path, info) && info.requiredMemory() >= OzThumbnail::largePictureBytes) {
        image.load(path, decodeDepth, 1, OzThumbnail::reductionFactor(info.width(), info.height()));
    } else if (!regular || !image.load(path, decodeDepth, 0, 0)) {
        qDebug("load failed in getItemPixmap %s", path.toLatin1().constData());
    }
    return image;
}

void writeCache(const QPixmap &thumbnail, const QFileInfo &picture, const QString &cachePath)
{
    QDir().mkdir(QFileInfo(cachePath).path());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&buffer, "JPEG") || !OzPlatform::SafeFileWriter::writeFile(cachePath, bytes))
        return;
    // A picture dated after the clock (a camera set ahead, a device whose clock was reset)
    // would leave its cache file older than itself and be decoded again at every paint.
    QFile cache(cachePath);
    if (picture.lastModified() > QFileInfo(cachePath).lastModified() && cache.open(QIODevice::ReadOnly))
        cache.setFileTime(picture.lastModified(), QFileDevice::FileModificationTime);
}

} // namespace

namespace OzThumbnail {

QSize scaledSize(const QSize &picture, const QSize &box)
{
    if (picture.isEmpty() || box.isEmpty())
        return QSize();
    // In whole numbers: with a factor in floating point the side that meets the box could come
    // out one pixel short (a 200 x 350 picture gave 25 x 44 in a 60 x 45 box).
    const qint64 iw = picture.width();
    const qint64 ih = picture.height();
    const qint64 tw = box.width();
    const qint64 th = box.height();
    if (tw * ih < th * iw)
        return QSize(int(tw), int(qMax<qint64>(1, ih * tw / iw)));
    return QSize(int(qMax<qint64>(1, iw * th / ih)), int(th));
}

int reductionFactor(int width, int height)
{
    const int byWidth = width / 640;
    const int byHeight = height / 480;
    return qMax(1, byWidth > byHeight ? byWidth : byHeight);
}

QPixmap load(const QString &picturePath, const QString &cachePath, const QSize &box)
{
    const QFileInfo picture(picturePath);
    QPixmap thumbnail = cachedThumbnail(picture, cachePath, box);
    if (!thumbnail.isNull())
        return thumbnail;

    const QImage image = decodePicture(picture);
    const QSize size = scaledSize(image.size(), box);
    if (!size.isEmpty())
        thumbnail = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (thumbnail.isNull()) {
        qDebug("convert failed in getItemPixmap %s", picturePath.toLatin1().constData());
        thumbnail = QPixmap(box);
        thumbnail.fill(Qt::black);
        return thumbnail;
    }
    writeCache(thumbnail, picture, cachePath);
    return thumbnail;
}

} // namespace OzThumbnail
