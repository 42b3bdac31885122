// Reading the thumbnail of a camera-like JPEG (a few hundred KB, an Exif block with IFD0, an
// Exif sub-directory and the thumbnail in IFD1): OzExif beside libexif on the same file.

#include <oz/ozexif.h>

#include <benchsupport.h>

#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QTemporaryDir>
#include <QtEndian>

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const int Reads = 2000;
const int Batches = 9;

QByteArray jpegOf(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// A little-endian TIFF structure written directory by directory.
class Tiff
{
public:
    struct Entry
    {
        quint16 tag;
        quint16 type;
        quint32 count;
        QByteArray values;
    };

    static QByteArray u16(quint16 v) { char b[2]; qToLittleEndian(v, b); return QByteArray(b, 2); }
    static QByteArray u32(quint32 v) { char b[4]; qToLittleEndian(v, b); return QByteArray(b, 4); }
    static Entry ascii(quint16 tag, const QByteArray &text) { return {tag, 2, quint32(text.size() + 1), text + '\0'}; }
    static Entry shortValue(quint16 tag, quint16 v) { return {tag, 3, 1, u16(v)}; }
    static Entry longValue(quint16 tag, quint32 v) { return {tag, 4, 1, u32(v)}; }
    static Entry rational(quint16 tag, quint32 n, quint32 d) { return {tag, 5, 1, u32(n) + u32(d)}; }

    Tiff() : bytes(QByteArray("II") + u16(42) + u32(8)) {}

    // Writes a directory and its out-of-line values; returns where its next-directory offset
    // and each entry's value field lie, for patching.
    quint32 write(const QList<Entry> &entries, QList<quint32> *valueFields = nullptr)
    {
        const quint32 start = quint32(bytes.size());
        quint32 values = start + 2 + 12 * quint32(entries.size()) + 4;
        QByteArray directory = u16(quint16(entries.size()));
        QByteArray outOfLine;
        for (const Entry &entry : entries) {
            directory += u16(entry.tag) + u16(entry.type) + u32(entry.count);
            if (valueFields)
                valueFields->append(start + quint32(directory.size()));
            if (entry.values.size() <= 4) {
                directory += entry.values + QByteArray(4 - entry.values.size(), '\0');
            } else {
                directory += u32(values + quint32(outOfLine.size()));
                outOfLine += entry.values;
                if (outOfLine.size() % 2)
                    outOfLine += '\0';
            }
        }
        bytes += directory + u32(0) + outOfLine;
        return start + 2 + 12 * quint32(entries.size());
    }

    void patch(quint32 at, quint32 value) { bytes.replace(int(at), 4, u32(value)); }

    QByteArray bytes;
};

// A camera-like picture: the photo, and an Exif block much as a camera writes it.
QByteArray cameraJpeg(QByteArray *thumbnail)
{
    const QImage photo = OzBench::makePhoto(1600, 1200);
    *thumbnail = jpegOf(photo.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 75);
    Tiff tiff;
    QList<quint32> ifd0Fields;
    const quint32 ifd0Next = tiff.write({Tiff::ascii(0x010F, "OzCamera"), Tiff::ascii(0x0110, "Oz C-1000"),
                                         Tiff::shortValue(0x0112, 1), Tiff::rational(0x011A, 72, 1),
                                         Tiff::rational(0x011B, 72, 1), Tiff::shortValue(0x0128, 2),
                                         Tiff::ascii(0x0131, "Oz firmware 1.0"),
                                         Tiff::ascii(0x0132, "2026:12:15 10:00:00"), Tiff::shortValue(0x0213, 1),
                                         Tiff::longValue(0x8769, 0)},
                                        &ifd0Fields);
    tiff.patch(ifd0Fields.last(), quint32(tiff.bytes.size()));
    tiff.write({Tiff::rational(0x829A, 1, 125), Tiff::rational(0x829D, 28, 10), Tiff::shortValue(0x8822, 2),
                Tiff::shortValue(0x8827, 100), {0x9000, 7, 4, "0220"}, Tiff::ascii(0x9003, "2026:12:15 10:00:00"),
                Tiff::ascii(0x9004, "2026:12:15 10:00:00"), {0x9101, 7, 4, QByteArray("\1\2\3\0", 4)},
                Tiff::rational(0x9201, 7, 1), Tiff::rational(0x9202, 3, 1), Tiff::rational(0x9204, 0, 1),
                Tiff::shortValue(0x9207, 5), Tiff::shortValue(0x9209, 16), Tiff::rational(0x920A, 55, 10),
                {0x927C, 7, 64, QByteArray(64, 'm')}, {0xA000, 7, 4, "0100"}, Tiff::shortValue(0xA001, 1),
                Tiff::longValue(0xA002, 1600), Tiff::longValue(0xA003, 1200), Tiff::shortValue(0xA402, 0),
                Tiff::shortValue(0xA403, 0), Tiff::shortValue(0xA406, 0)});
    tiff.patch(ifd0Next, quint32(tiff.bytes.size()));
    QList<quint32> ifd1Fields;
    tiff.write({Tiff::shortValue(0x0103, 6), Tiff::rational(0x011A, 72, 1), Tiff::rational(0x011B, 72, 1),
                Tiff::shortValue(0x0128, 2), Tiff::longValue(0x0201, 0),
                Tiff::longValue(0x0202, quint32(thumbnail->size()))},
               &ifd1Fields);
    tiff.patch(ifd1Fields.at(4), quint32(tiff.bytes.size()));
    tiff.bytes += *thumbnail;

    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff.bytes;
    const quint16 length = quint16(body.size() + 2);
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    return QByteArray("\xFF\xD8", 2) + app1 + body + jpegOf(photo, 92).mid(2);
}

// Microseconds per read: the median of the batches.
double perRead(const std::function<bool()> &read)
{
    std::vector<double> batches;
    for (int batch = 0; batch < Batches; ++batch) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Reads; ++i) {
            if (!read())
                return -1;
        }
        batches.push_back(timer.nsecsElapsed() / 1e3 / Reads);
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.jpg"));
    QByteArray thumbnail;
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(cameraJpeg(&thumbnail)) < 0)
        return 1;
    file.close();
    const QByteArray name = QFile::encodeName(path);

    const auto ours = [&] {
        OzExif exif(path);
        const unsigned char *data = exif.getThumbnail();
        return data && QByteArray::fromRawData(reinterpret_cast<const char *>(data), exif.getThumbnailLength())
                           == thumbnail;
    };
    const auto anchor = [&] {
        ExifData *exif = exif_data_new_from_file(name.constData());
        const bool ok = exif && exif->data
                        && QByteArray::fromRawData(reinterpret_cast<const char *>(exif->data), int(exif->size))
                               == thumbnail;
        if (exif)
            exif_data_unref(exif);
        return ok;
    };
    const double oursUs = perRead(ours);
    const double anchorUs = perRead(anchor);
    if (oursUs < 0 || anchorUs < 0) {
        std::fprintf(stderr, "exif: a reader did not find the thumbnail\n");
        return 1;
    }
    std::printf("camera JPEG of %lld bytes, thumbnail of %lld bytes in IFD1\n", QFileInfo(path).size(),
                qint64(thumbnail.size()));
    std::printf("%-28s %9.2f us per read\n", "OzExif", oursUs);
    std::printf("%-28s %9.2f us per read\n", "libexif (anchor)", anchorUs);
    std::printf("OzExif is %.2fx as fast as libexif (goal 2x)\n", anchorUs / oursUs);
    return 0;
}
