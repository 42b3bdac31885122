// The image viewer on a camera-sized JPEG: the first screen through a window decode, the fitted
// view through a reduced decode, scrolling window by window, and rotating a 1024 x 768 picture;
// beside a plain QImage load of the whole file in the same run. Times and peak memory.

#include <oz/ozimageedit.h>
#include <oz/ozscrollimageedit.h>

#include <benchsupport.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Runs a fixed series of viewer operations through one OzScrollImageEdit and prints a line of
// figures for each. main writes two JPEGs into a temporary folder and passes their paths to run(),
// which gives measure() a pair of callables per operation: one that restores the starting state
// untimed, and one that does the work. The operations share the viewer, so each depends on what
// the one before left in it. A check after most steps stops the program with an error when the
// viewer did not take the path that was meant to be measured.
const int PhotoWidth = 4000;
const int PhotoHeight = 3000;
const int Repeats = 9;

struct Figures
{
    double milliseconds = 0; // median of the repeats
    double peakMiB = 0;      // memory one run adds at its peak
};

// Times run (median of the repeats, after one warm-up), then measures one more run's peak.
// prepare runs untimed before each run.
Figures measure(const std::function<void()> &prepare, const std::function<void()> &run)
{
    // The work runs 11 times in all: one warm-up, nine timed runs and one for memory. A callable
    // that keeps state between calls must allow for that.
    std::vector<double> times;
    prepare();
    run();
    for (int i = 0; i < Repeats; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // Memory gets a run of its own, so resetting and reading the process figures never falls
    // inside a timed run. The baseline is read after prepare, so whatever prepare leaves in place
    // is not counted as added.
    prepare();
    OzBench::resetResidentPeak();
    const qint64 before = OzBench::memoryStatus("VmRSS");
    run();
    const qint64 peak = OzBench::memoryStatus("VmHWM");
    Figures figures;
    // With nine sorted times this is index 4, with four times on either side, so a single slow run
    // hardly moves it.
    figures.milliseconds = times[times.size() / 2];
    figures.peakMiB = before >= 0 && peak >= 0 ? double(peak - before) / (1024.0 * 1024.0) : -1.0;
    return figures;
}

void print(const char *what, const Figures &figures)
{
    std::printf("%-44s %9.2f ms %9.2f MiB peak\n", what, figures.milliseconds, figures.peakMiB);
}

bool fail(const char *what)
{
    std::fprintf(stderr, "image_viewer: %s\n", what);
    return false;
}

bool run(const QString &photo, const QString &picture)
{
    OzScrollImageEdit viewer;
    viewer.setDialogMode(false);
    viewer.resize(480, 640);
    viewer.show();
    const auto empty = [&] { viewer.clearImage(); };

    QImage whole;
    // The old image is dropped in the untimed step; otherwise its pixels would still be held when
    // the memory baseline is read.
    const Figures anchor = measure([&] { whole = QImage(); }, [&] { whole = QImageReader(photo).read(); });
    if (whole.size() != QSize(PhotoWidth, PhotoHeight))
        return fail("the whole-image load failed");

    const Figures first = measure(empty, [&] { viewer.loadImage(photo); });
    // Without a partial pixmap the time above would be that of another kind of load, and the
    // comparison with the anchor would mean nothing.
    if (!viewer.image()->isPartialPixmap())
        return fail("the photo did not open as a window");

    // The load is timed together with the scaling, so this figure covers everything from an empty
    // viewer to a picture of 1000 x 750.
    const Figures fitted = measure(empty, [&] {
        viewer.loadImage(photo);
        viewer.scale(PhotoWidth / 4, PhotoHeight / 4);
    });
    if (viewer.image()->pixmap()->size() != QSize(PhotoWidth / 4, PhotoHeight / 4))
        return fail("the reduced view failed");

    // Across the photo in steps of a window: every step decodes a new window.
    int windows = 0;
    // The photo is loaded again in the untimed step, so the first window is not part of the
    // scrolling time. The loops visit y = 0, 768, 1536, 2304 and x = 0, 1024, 2048, 3072, which
    // makes 16 positions.
    const Figures scrolled = measure([&] { viewer.loadImage(photo); }, [&] {
        // Reset in every run, so the count printed below belongs to the last run and not to all of
        // them together.
        windows = 0;
        for (int y = 0; y < PhotoHeight; y += 768) {
            for (int x = 0; x < PhotoWidth; x += 1024) {
                const QRect before = viewer.image()->partialImageRect();
                // The arguments are distances, not positions, so the current scroll bar values are
                // taken off the target. After a row ends, x - value is negative and brings the
                // view back to the left edge.
                viewer.scroll(x - viewer.horizontalScrollBar()->value(), y - viewer.verticalScrollBar()->value());
                // A step counts only when the window rectangle really changed; a position that the
                // current window already serves adds nothing.
                windows += viewer.image()->partialImageRect() != before ? 1 : 0;
            }
        }
    });
    if (windows < 2)
        return fail("scrolling decoded no windows");

    if (!viewer.loadImage(picture))
        return fail("the 1024x768 picture did not load");
    const Figures rotated = measure([] {}, [&] { viewer.xFormPixmap(QTransform().rotate(90)); });
    QImage source(picture);
    // Each run turns the result of the one before, so the source alternates between 1024 x 768 and
    // 768 x 1024. The number of pixels stays the same.
    const Figures rotatedAnchor = measure([] {}, [&] { source = source.transformed(QTransform().rotate(90)); });

    std::printf("4000x3000 JPEG, viewer %dx%d\n", viewer.viewport()->width(), viewer.viewport()->height());
    print("QImage whole load (anchor)", anchor);
    print("viewer first screen (window decode)", first);
    print("viewer fitted view (reduced decode by 4)", fitted);
    std::printf("%-44s %9.2f ms %9.2f MiB peak  (%d windows, %.2f ms each)\n", "viewer scroll across, window by window",
                scrolled.milliseconds, scrolled.peakMiB, windows, scrolled.milliseconds / qMax(1, windows));
    print("viewer rotate 1024x768 by 90 degrees", rotated);
    print("QImage::transformed 1024x768 by 90 degrees", rotatedAnchor);
    // The time ratio is anchor over viewer, so larger is better; the memory ratio is viewer over
    // anchor, so smaller is better.
    std::printf("first screen: %.1fx faster than the whole load (goal 4x), peak memory %.3f of it (goal 0.125)\n",
                anchor.milliseconds / first.milliseconds, first.peakMiB / anchor.peakMiB);
    std::printf("fitted view:  %.1fx faster than the whole load, peak memory %.3f of it\n",
                anchor.milliseconds / fitted.milliseconds, fitted.peakMiB / anchor.peakMiB);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    OzBench::useKernelForLargeBuffers();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    const QString picture = dir.filePath(QStringLiteral("picture.jpg"));
    if (!OzBench::makePhoto(PhotoWidth, PhotoHeight).save(photo, "JPEG", 90)
        || !OzBench::makePhoto(1024, 768).save(picture, "JPEG", 90)) {
        std::fprintf(stderr, "image_viewer: cannot write the pictures\n");
        return 1;
    }
    return run(photo, picture) ? 0 : 1;
}
