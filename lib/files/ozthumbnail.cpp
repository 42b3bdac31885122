#include "ozthumbnail_p.h"
#include "ozfileslogging_p.h"

#include <oz/ozimage.h>
#include <qpe/ozplatform.h>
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

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The decode arguments of OzImage: 16 bits per pixel, the size as 1/factor (0, 0: full size).
constexpr int decodeDepth = 16;

bool fitsIn(const QSize &size, const QSize &box)
{
    return size.width() <= box.width() && size.height() <= box.height();
}

// The cache file notes the picture it was made from: its size and the latest of its
// modification and status-change times. A replacement that kept an older modification time
// (cp -p, a camera import, a restored backup) still changes the status time, or the size.
const QString pictureSizeKey = QStringLiteral("PictureSize");
const QString pictureChangedKey = QStringLiteral("PictureChanged");

QString changeStamp(const QFileInfo &picture)
{
    return QString::number(qMax(picture.lastModified(), picture.metadataChangeTime()).toMSecsSinceEpoch());
}

// Whether a cache file's thumbnail shows the picture as it is. Files written by other programs
// carry no notes; they are taken as at least as new as the picture, as their time says.
bool showsPicture(const QImage &thumbnail, const QFileInfo &picture)
{
    const QString size = thumbnail.text(pictureSizeKey);
    const QString changed = thumbnail.text(pictureChangedKey);
    return (size.isEmpty() && changed.isEmpty())
        || (size == QString::number(picture.size()) && changed == changeStamp(picture));
}

// Only a regular file holding a picture that fits the box, made from the picture as it is now,
// is its thumbnail: a pipe would block the paint, and a large picture put there would be
// decoded at every paint.
QPixmap cachedThumbnail(const QFileInfo &picture, const QString &cachePath, const QSize &box)
{
    QFile cache;
    if (!OzPlatform::openRegularFile(cache, cachePath)
        || cache.fileTime(QFileDevice::FileModificationTime) < picture.lastModified())
        return QPixmap();
    QImageReader reader(&cache);
    if (reader.size().isValid() && !fitsIn(reader.size(), box))
        return QPixmap();
    const QImage image = reader.read();
    if (image.isNull() || !fitsIn(image.size(), box) || !showsPicture(image, picture))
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
        qCDebug(lcOzFiles, "load failed in getItemPixmap %s", path.toLatin1().constData());
    }
    return image;
}

// The cache is made again whenever it is missing or unreadable, so it is replaced through a
// rename but not flushed: a thumbnail per painted cell must not wait for the disk.
void writeCache(QImage thumbnail, const QFileInfo &picture, const QString &cachePath)
{
    QDir().mkdir(QFileInfo(cachePath).path());
    thumbnail.setText(pictureSizeKey, QString::number(picture.size()));
    thumbnail.setText(pictureChangedKey, changeStamp(picture));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&buffer, "JPEG")
        || !OzPlatform::SafeFileWriter::writeFile(cachePath, bytes, nullptr, OzPlatform::SafeFileWriter::Rebuildable))
        return;
    // A picture dated after the clock (a camera set ahead, a device whose clock was reset)
    // would leave its cache file older than itself and be decoded again at every paint. The
    // time is set on the name, without opening what may have taken the file's place since.
    const QDateTime modified = picture.lastModified();
    if (modified <= QFileInfo(cachePath).lastModified())
        return;
    const qint64 ms = modified.toMSecsSinceEpoch();
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(cachePath).constData(), times, AT_SYMLINK_NOFOLLOW);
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
    const QImage scaled = size.isEmpty() ? QImage() : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    thumbnail = QPixmap::fromImage(scaled);
    if (thumbnail.isNull()) {
        qCDebug(lcOzFiles, "convert failed in getItemPixmap %s", picturePath.toLatin1().constData());
        QImage blackBox(box, QImage::Format_RGB32);
        blackBox.fill(Qt::black);
        // Cached like any thumbnail, so that a damaged picture is not decoded at every paint;
        // the notes of its size and times make it again once the picture is replaced.
        if (picture.isFile())
            writeCache(blackBox, picture, cachePath);
        return QPixmap::fromImage(blackBox);
    }
    writeCache(scaled, picture, cachePath);
    return thumbnail;
}

} // namespace OzThumbnail
