// Whole, reduced and region decodes of a large camera-sized JPEG: time and peak memory.

#include <oz/ozimage.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include <malloc.h>

namespace {

const int PhotoWidth = 4000;
const int PhotoHeight = 3000;

QString &photoPath()
{
    static QString path;
    return path;
}

// A photo-like picture: smooth gradients and soft shapes with a little grain, so the JPEG
// has the size and detail of a camera picture rather than of noise.
QImage makePhoto()
{
    QImage image(PhotoWidth, PhotoHeight, QImage::Format_RGB32);
    for (int y = 0; y < PhotoHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < PhotoWidth; ++x) {
            const int grain = ((x * 7919) ^ (y * 104729)) % 9;
            const int ring = int(std::hypot(x - 1700, y - 1300)) / 40 % 2 * 40;
            line[x] = qRgb(qMin(255, x * 200 / PhotoWidth + ring + grain), y * 220 / PhotoHeight + grain,
                           qMin(255, 120 + ring + grain));
        }
    }
    return image;
}

// A memory figure of /proc/self/status ("VmRSS", "VmHWM"), in bytes; -1 when unreadable.
qint64 memoryStatus(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Resets the kernel's high-water mark of resident memory (VmHWM) to the current size.
void resetResidentPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs decode in the benchmark loop and reports the memory one decode adds at its peak.
void measure(benchmark::State &state, const std::function<bool(OzImage &)> &decode)
{
    QSize size;
    resetResidentPeak();
    const qint64 before = memoryStatus("VmRSS");
    for (auto _ : state) {
        OzImage image;
        if (!decode(image)) {
            state.SkipWithError("decode failed");
            return;
        }
        size = image.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    const qint64 peak = memoryStatus("VmHWM");
    state.counters["peak_MiB"] = before >= 0 && peak >= 0 ? double(peak - before) / (1024.0 * 1024.0) : -1.0;
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}

void BM_DecodeWhole(benchmark::State &state)
{
    measure(state, [](OzImage &image) { return image.load(photoPath(), 16, 0, 0); });
}

void BM_DecodeReducedQuarter(benchmark::State &state)
{
    measure(state, [](OzImage &image) { return image.load(photoPath(), 16, 1, 4); });
}

void BM_DecodeRegionTopLeft(benchmark::State &state)
{
    measure(state, [](OzImage &image) { return image.load(photoPath(), QRect(0, 0, 1024, 768), 16, 0, 0); });
}

void BM_DecodeRegionCentre(benchmark::State &state)
{
    const QRect centre(QPoint((PhotoWidth - 1024) / 2, (PhotoHeight - 768) / 2), QSize(1024, 768));
    measure(state, [centre](OzImage &image) { return image.load(photoPath(), centre, 16, 0, 0); });
}

BENCHMARK(BM_DecodeWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReducedQuarter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRegionTopLeft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRegionCentre)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Large buffers always come from and go back to the kernel, so each decode's peak shows
    // in the resident size instead of hiding in memory the allocator kept from the last one.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    photoPath() = dir.filePath(QStringLiteral("photo.jpg"));
    if (!makePhoto().save(photoPath(), "JPEG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(photoPath()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
