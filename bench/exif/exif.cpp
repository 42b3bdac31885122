// Reading the thumbnail of camera-style JPEG files (0.75 MiB and 5 MiB: an Exif block with IFD0,
// an Exif sub-directory and the thumbnail in IFD1, then the photo): OzExif beside libexif on the
// same files, warm (one process, read after read) and cold (each read the first of a fresh
// process, on files written before the run; the median of many such reads).

#include <oz/ozexif.h>

#include <benchsupport.h>
#include <benchtiming.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pairs of fresh processes, one of each reader, per file.
const int ColdPairs = 40;
const double Goal = 2.0;

// A file to read, its path as each reader takes it, and the thumbnail it holds.
struct CameraFile
{
    const char *label;
    qint64 targetBytes;
    QString path;
    QByteArray nativePath;
    QByteArray thumbnail;
};

CameraFile g_files[] = {{"0.75MiB", 768 * 1024, {}, {}, {}}, {"5MiB", 5 * 1024 * 1024, {}, {}, {}}};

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
    // lies, and where each entry's value field lies in valueFields, for patching.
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

// The APP1 segment a camera writes for a photo of width x height with thumbnail.
QByteArray exifSegment(const QByteArray &thumbnail, int width, int height)
{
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
                Tiff::longValue(0xA002, quint32(width)), Tiff::longValue(0xA003, quint32(height)),
                Tiff::shortValue(0xA402, 0), Tiff::shortValue(0xA403, 0), Tiff::shortValue(0xA406, 0)});
    tiff.patch(ifd0Next, quint32(tiff.bytes.size()));
    QList<quint32> ifd1Fields;
    tiff.write({Tiff::shortValue(0x0103, 6), Tiff::rational(0x011A, 72, 1), Tiff::rational(0x011B, 72, 1),
                Tiff::shortValue(0x0128, 2), Tiff::longValue(0x0201, 0),
                Tiff::longValue(0x0202, quint32(thumbnail.size()))},
               &ifd1Fields);
    tiff.patch(ifd1Fields.at(4), quint32(tiff.bytes.size()));
    tiff.bytes += thumbnail;

    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff.bytes;
    const quint16 length = quint16(body.size() + 2);
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    return app1 + body;
}

// A camera-style JPEG of about targetBytes: the Exif segment right after FF D8, then the photo.
QByteArray cameraJpeg(qint64 targetBytes, QByteArray *thumbnail)
{
    const int quality = 92;
    // Sized in two steps: a first photo shows how many bytes a pixel takes.
    int width = 1600;
    int height = 1200;
    QImage photo = OzBench::makePhoto(width, height);
    QByteArray picture = jpegOf(photo, quality);
    const double grow = std::sqrt(double(targetBytes) / double(picture.size()));
    width = int(width * grow) / 16 * 16;
    height = width * 3 / 4;
    photo = OzBench::makePhoto(width, height);
    picture = jpegOf(photo, quality);
    *thumbnail = jpegOf(photo.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 75);
    return QByteArray("\xFF\xD8", 2) + exifSegment(*thumbnail, width, height) + picture.mid(2);
}

bool sameThumbnail(const unsigned char *data, qint64 size, const QByteArray &thumbnail)
{
    return data && size == thumbnail.size() && std::memcmp(data, thumbnail.constData(), size_t(size)) == 0;
}

bool readOurs(const CameraFile &file)
{
    OzExif exif(file.path);
    return sameThumbnail(exif.getThumbnail(), exif.getThumbnailLength(), file.thumbnail);
}

bool readAnchor(const CameraFile &file)
{
    ExifData *exif = exif_data_new_from_file(file.nativePath.constData());
    const bool ok = exif && sameThumbnail(exif->data, qint64(exif->size), file.thumbnail);
    if (exif)
        exif_data_unref(exif);
    return ok;
}

using Reader = bool (*)(const CameraFile &);

void warm(benchmark::State &state, Reader read, const CameraFile *file)
{
    for (auto _ : state) {
        if (!read(*file)) {
            state.SkipWithError("the thumbnail was not found");
            break;
        }
    }
}

// Microseconds a fresh process of this program takes for one read of the file, without the
// process's own start; negative when it did not find the thumbnail.
double coldReadMicroseconds(const QStringList &arguments)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    bool timed = false;
    const double microseconds = child.waitForFinished(60000) && child.exitCode() == 0
                                    ? child.readAllStandardOutput().trimmed().toDouble(&timed)
                                    : 0;
    return timed ? microseconds : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Cold reads of one file, each reader's in microseconds.
struct ColdReads
{
    std::vector<double> ours;
    std::vector<double> anchor;
};

std::map<std::string, ColdReads> g_coldReads;

// Each iteration a fresh process of each reader reads the file once, one right after the other
// and each first in turn, so that both meet the shared machine alike; the figures are the
// medians over the iterations.
void coldPair(benchmark::State &state, const CameraFile *file)
{
    const QString thumbnail = QString::fromLatin1(file->thumbnail.toBase64());
    const auto arguments = [&](const char *reader) {
        return QStringList{QStringLiteral("--cold-read"), QLatin1String(reader), file->path, thumbnail};
    };
    ColdReads &reads = g_coldReads[file->label];
    reads = {};
    bool oursFirst = true;
    for (auto _ : state) {
        const double first = coldReadMicroseconds(arguments(oursFirst ? "ours" : "anchor"));
        const double second = coldReadMicroseconds(arguments(oursFirst ? "anchor" : "ours"));
        const double ours = oursFirst ? first : second;
        const double anchor = oursFirst ? second : first;
        if (ours < 0 || anchor < 0) {
            state.SkipWithError("a child did not read the thumbnail");
            break;
        }
        reads.ours.push_back(ours);
        reads.anchor.push_back(anchor);
        state.SetIterationTime((ours + anchor) / 1e6);
        oursFirst = !oursFirst;
    }
    state.counters["OzExif_us"] = median(reads.ours);
    state.counters["libexif_us"] = median(reads.anchor);
}

// The child's side of a cold read: one read, its time in microseconds on standard output.
int coldRead(const char *reader, const char *path, const char *thumbnail)
{
    const Reader read = std::strcmp(reader, "ours") == 0 ? readOurs : readAnchor;
    const CameraFile file{"", 0, QFile::decodeName(path), path, QByteArray::fromBase64(thumbnail)};
    QElapsedTimer timer;
    timer.start();
    const bool found = read(file);
    const double microseconds = timer.nsecsElapsed() / 1e3;
    if (!found)
        return 1;
    std::printf("%.3f\n", microseconds);
    return 0;
}

bool writeFiles(const QTemporaryDir &dir)
{
    for (CameraFile &file : g_files) {
        file.path = dir.filePath(QStringLiteral("camera-%1.jpg").arg(QLatin1String(file.label)));
        file.nativePath = QFile::encodeName(file.path);
        QFile out(file.path);
        if (!out.open(QIODevice::WriteOnly) || out.write(cameraJpeg(file.targetBytes, &file.thumbnail)) < 0)
            return false;
    }
    return true;
}

void registerBenchmarks()
{
    for (const CameraFile &file : g_files) {
        const std::string size = file.label;
        benchmark::RegisterBenchmark(("BM_OzExifWarm/" + size).c_str(), warm, readOurs, &file)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_LibexifWarm/" + size).c_str(), warm, readAnchor, &file)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_ExifColdPair/" + size).c_str(), coldPair, &file)
            ->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(ColdPairs);
    }
}

void printRatios(const OzBench::TimesReporter &times)
{
    std::printf("\n%-8s %-5s %10s %10s %8s\n", "file", "run", "OzExif us", "libexif us", "ratio");
    bool met = true;
    for (const CameraFile &file : g_files) {
        std::printf("%-8s (%lld bytes, thumbnail of %lld bytes in IFD1)\n", file.label,
                    QFileInfo(file.path).size(), qint64(file.thumbnail.size()));
        const std::string size = std::string("/") + file.label;
        const ColdReads &cold = g_coldReads[file.label];
        const std::pair<double, double> runs[] = {
            {times.find("BM_OzExifWarm" + size), times.find("BM_LibexifWarm" + size)},
            {median(cold.ours), median(cold.anchor)},
        };
        for (int run = 0; run < 2; ++run) {
            const auto [ours, anchor] = runs[run];
            if (ours <= 0 || anchor <= 0) {
                met = false;
                continue;
            }
            const double ratio = anchor / ours;
            met = met && ratio >= Goal;
            std::printf("%-8s %-5s %10.2f %10.2f %7.2fx\n", "", run == 0 ? "warm" : "cold", ours, anchor, ratio);
        }
    }
    std::printf("goal: OzExif at least %.0fx as fast as libexif for both files, warm and cold: goal %s\n", Goal,
                met ? "met" : "missed");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--cold-read") == 0)
        return coldRead(argv[2], argv[3], argv[4]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !writeFiles(dir)) {
        std::fprintf(stderr, "exif: cannot write the camera files\n");
        return 1;
    }
    registerBenchmarks();
    return OzBench::runAndPrint(argc, argv, printRatios);
}
