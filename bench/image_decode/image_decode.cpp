// Whole, reduced and region decodes of a large camera-sized JPEG: time and peak memory.

#include <oz/ozimage.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <benchsupport.h>

#include <cstdio>
#include <functional>

namespace {

// Four benchmarks load the same generated JPEG in different ways. main writes the photo and stores
// its path in photoPath() before the library runs a benchmark, because the lambdas read the path
// only when they are called. Each benchmark hands measure() one such lambda, and measure() owns
// the loop, the failure handling and the counters, so the benchmarks differ only in their load
// arguments.
const int PhotoWidth = 4000;
const int PhotoHeight = 3000;

QString &photoPath()
{
    static QString path;
    return path;
}

// Runs decode in the benchmark loop and reports the memory one decode adds at its peak.
void measure(benchmark::State &state, const std::function<bool(OzImage &)> &decode)
{
    QSize size;
    OzBench::resetResidentPeak();
    // Read after the peak is reset and before the loop, so the difference below leaves out what
    // the process already held.
    const qint64 before = OzBench::memoryStatus("VmRSS");
    for (auto _ : state) {
        // Made anew in each iteration and destroyed at its end, so no iteration starts with the
        // previous picture still in its image.
        OzImage image;
        if (!decode(image)) {
            state.SkipWithError("decode failed");
            return;
        }
        size = image.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    const qint64 peak = OzBench::memoryStatus("VmHWM");
    // A negative reading on either side gives -1 instead of a meaningless difference.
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
    // (4000 - 1024) / 2 = 1488 and (3000 - 768) / 2 = 1116. The region is as large as the top-left
    // one, so only its place in the photo differs.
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
    OzBench::useKernelForLargeBuffers();
    QGuiApplication app(argc, argv);
    // Deletes the folder when it goes out of scope, so it has to outlive the benchmark run.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    photoPath() = dir.filePath(QStringLiteral("photo.jpg"));
    if (!OzBench::makePhoto(PhotoWidth, PhotoHeight).save(photoPath(), "JPEG", 90)) {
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
