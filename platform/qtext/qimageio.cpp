/*
 * Opens an image file and, by its parameter string, answers a probe, reports the image's size and
 * depth, or decodes it whole, in part or reduced. QImageIO::read() opens the file and hands a
 * QImageReader to QImageIOPrivate::read(), which picks one of the three paths. These return false
 * on failure and set status only where they know the reason; the outer read() fills in the rest
 * from the reader. That is why status must be 0 before they run.
 */
#include "qtext/qimageio.h"

#include "qtext/qimageextinfo.h"
#include "qtext/qimageextparams.h"
#include "qtext/regularfile.h"

#include <QFile>
#include <QImageReader>
#include <QPixelFormat>

#include <cerrno>
#include <limits>

namespace {

const char ProbeParameters[] = "[QIMAGEIOEXTAVAILABLE]";

// The status of a request the reader was never given: a bad region or parameter string.
const int InvalidRequest = QImageReader::InvalidDataError;

int bitsPerPixel(QImage::Format format)
{
    // A reader that cannot name its format before decoding is counted as 32 bits per pixel.
    return format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
}

// The size that num/den gives, never larger than size and never empty.
QSize reducedSize(const QSize &size, int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0 || numerator >= denominator)
        return size;
    // 1024x768 at 1/4 gives 256x192. Division rounds down, so 3 pixels at 1/8 would give 0 and are
    // raised to 1. The product is 64-bit because width times numerator can exceed an int.
    return QSize(qMax(1, int(qint64(size.width()) * numerator / denominator)),
                 qMax(1, int(qint64(size.height()) * numerator / denominator)));
}

// The rectangle the parameters ask for; an invalid one when its edges would leave the int range.
QRect wantedRegion(const QImageExtParams &params)
{
    // QRect keeps inclusive edges: x 10 and width 20 end at 29. Summing in 64 bits catches x
    // 2147483647 with width 2, whose edge does not fit an int.
    const qint64 right = qint64(params.x()) + params.width() - 1;
    const qint64 bottom = qint64(params.y()) + params.height() - 1;
    const auto fits = [](qint64 edge) {
        return edge >= std::numeric_limits<int>::min() && edge <= std::numeric_limits<int>::max();
    };
    if (!fits(right) || !fits(bottom))
        return QRect();
    return QRect(QPoint(params.x(), params.y()), QPoint(int(right), int(bottom)));
}

} // namespace

class QImageIOPrivate
{
public:
    bool readProbe(QImageReader &reader) const;
    bool readInfo(QImageReader &reader);
    bool readImage(QImageReader &reader, const QImageExtParams &params);
    bool read(QImageReader &reader);

    QImage image;
    int status = 0;
    QByteArray format;
    QString fileName;
    QByteArray parameters;
};

bool QImageIOPrivate::readProbe(QImageReader &reader) const
{
    // Looks only at what the reader reports; no pixels are decoded.
    return reader.canRead() && reader.size().isValid() && reader.supportsOption(QImageIOHandler::ClipRect)
        && reader.supportsOption(QImageIOHandler::ScaledSize);
}

bool QImageIOPrivate::readInfo(QImageReader &reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return false;
    // The answer takes the place of the request. Its tag is not one the parameter parser accepts,
    // so another read() needs setParameters() first.
    parameters = QImageExtInfo::buildInfoString(size.width(), size.height(),
                                                bitsPerPixel(reader.imageFormat()));
    return true;
}

bool QImageIOPrivate::readImage(QImageReader &reader, const QImageExtParams &params)
{
    const bool scaled = params.scaleNumerator() > 0 && params.scaleDenominator() > 0;
    if (params.hasRegion() || scaled) {
        // The full size is needed before decoding, to clip the region and work out the target; a
        // plain full read skips this and works without it.
        const QSize full = reader.size();
        if (!full.isValid())
            return false;
        QRect region(QPoint(0, 0), full);
        if (params.hasRegion()) {
            const QRect wanted = wantedRegion(params);
            // Validity is tested before intersecting, because QRect's intersection can turn a
            // rectangle of negative width into a real area. In a 100x100 image, 80,80,50,50 is cut
            // to 20x20 at 80,80.
            region = wanted.isValid() ? region & wanted : QRect();
            if (region.isEmpty()) {
                status = InvalidRequest;
                return false;
            }
            reader.setClipRect(region);
        }
        // The scale applies to the clipped region, since QImageReader clips first and then scales
        // the clip to the set size. Unset scale values are 0 and give the size back unchanged.
        const QSize target = reducedSize(region.size(), params.scaleNumerator(), params.scaleDenominator());
        if (target != region.size())
            reader.setScaledSize(target);
    }
    QImage decoded;
    // Decodes into a local image so that a failed read leaves the previous one in place.
    if (!reader.read(&decoded))
        return false;
    // A 16-bit request halves the memory of opaque images; transparency is kept.
    if (params.decode() == 16 && decoded.depth() > 16 && !decoded.hasAlphaChannel())
        decoded.convertTo(QImage::Format_RGB16);
    image = decoded;
    return true;
}

bool QImageIOPrivate::read(QImageReader &reader)
{
    // Must come before parsing, which would refuse the probe string for its different tag.
    if (parameters == ProbeParameters)
        return readProbe(reader);
    QImageExtParams params;
    if (!parameters.isEmpty() && !params.parseParamString(parameters)) {
        status = InvalidRequest;
        return false;
    }
    // A request for information wins over a region or scale in the same string, which are then
    // ignored.
    return params.isReadInfo() ? readInfo(reader) : readImage(reader, params);
}

QImageIO::QImageIO()
    : d(std::make_unique<QImageIOPrivate>())
{
}

QImageIO::QImageIO(const QString &fileName, const char *format)
    : QImageIO()
{
    d->fileName = fileName;
    d->format = format;
}

QImageIO::~QImageIO() = default;

const QImage &QImageIO::image() const { return d->image; }
int QImageIO::status() const { return d->status; }
const char *QImageIO::format() const { return d->format.constData(); }
QString QImageIO::fileName() const { return d->fileName; }
// The pointer holds only until the parameters change, and a successful information read changes
// them.
const char *QImageIO::parameters() const { return d->parameters.constData(); }

void QImageIO::setImage(const QImage &image) { d->image = image; }
void QImageIO::setStatus(int status) { d->status = status; }
void QImageIO::setFormat(const char *format) { d->format = format; }
void QImageIO::setFileName(const QString &fileName) { d->fileName = fileName; }
void QImageIO::setParameters(const char *parameters) { d->parameters = parameters; }

bool QImageIO::read()
{
    d->status = 0;
    // A picture's name comes from the user or a card: a FIFO or a device under it is refused
    // rather than waited on or read without end.
    QFile file;
    if (!OzPlatform::openRegularFile(file, d->fileName)) {
        // errno is read straight after the failed open, before another call can overwrite it.
        d->status = errno == ENOENT ? QImageReader::FileNotFoundError : QImageReader::DeviceError;
        return false;
    }
    // The reader uses the file by pointer, so file is declared first and outlives it.
    QImageReader reader(&file, d->format);
    if (d->read(reader))
        return true;
    // A status set on the way down is kept. UnknownError has the value 0 and would look like
    // success, so it is replaced; a probe answered false can end here without any reader error.
    if (d->status == 0)
        d->status = reader.error() == QImageReader::UnknownError ? InvalidRequest : int(reader.error());
    return false;
}
