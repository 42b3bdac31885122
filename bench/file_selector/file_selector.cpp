// Opening folders of 1,000, 10,000 and 50,000 entries in the file selector's list view, and a
// folder of 1,000 pictures in its icon view with the first screen painted, against the time
// Qt's own file dialog takes to list the same folders.

#include <benchsupport.h>
#include <benchtiming.h>
#include <oz/ozfileselector.h>
#include <qpe/mimetype.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// makeWorkspace(), the listing benchmarks and printRatios() share these sizes. The benchmarks are
// registered by index, so a further size also needs an Arg() in both registrations.
constexpr int Sizes[] = {1000, 10000, 50000};
constexpr int PictureCount = 1000;

// The temporary folder tree that the benchmarks list. documents stays empty until makeWorkspace()
// sets it, and the path helpers below build on it.
struct Workspace
{
    QTemporaryDir root;
    QString documents;
};

Workspace &workspace()
{
    // Made on the first call and destroyed at program exit, after main()'s QApplication; the
    // QTemporaryDir then removes the whole tree.
    static Workspace w;
    return w;
}

QString folderOf(int count)
{
    return workspace().documents + QStringLiteral("/n%1").arg(count);
}

QString picturesFolder()
{
    return workspace().documents + QLatin1String("/pictures");
}

QByteArray jpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Red grows from left to right, green from top to bottom, and the exclusive or puts a fine
        // pattern in blue. At x = 320 of 640, red is 320 * 255 / 640 = 127.
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 0xff));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure, while an empty array succeeds, since 0 bytes written
    // equals its size. makeWorkspace() relies on that for entries such as number 61, where 61 % 61
    // gives an empty file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Folders of count entries: a twentieth of them folders, the rest files of mixed types; and a
// folder of photographs.
bool makeWorkspace(Workspace &w)
{
    if (!w.root.isValid())
        return false;
    qputenv("OZ_SYSROOT", QFile::encodeName(w.root.filePath(QStringLiteral("sys"))));
    QDir().mkpath(w.root.filePath(QStringLiteral("sys/home")));
    if (!OzBench::makeInstall(w.root.path(), "image/jpeg jpg jpeg\nimage/png png\ntext/plain txt\napplication/pdf pdf\n",
                              w.root.filePath(QStringLiteral("home"))))
        return false;
    // Must be set before the first folderOf() call: with documents empty, the paths would begin at
    // the root of the file system, as in /n1000.
    w.documents = w.root.filePath(QStringLiteral("home/Documents"));

    // The type list given to makeInstall() above has no line for doc, so the mix includes a suffix
    // without an entry there.
    static const char *const suffixes[] = {"txt", "jpg", "pdf", "png", "doc"};
    for (const int count : Sizes) {
        const QString folder = folderOf(count);
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            // Five digits with leading zeros make the order by name the same as the order by
            // number.
            const QString name = folder + QStringLiteral("/entry%1").arg(i, 5, 10, QLatin1Char('0'));
            // Of 1000 entries, 50 become folders and 950 files. Entry 20 is the folder entry00020;
            // entry 21 is entry00021.jpg with 21 bytes of filler, since 21 % 5 picks the second
            // suffix.
            if (i % 20 == 0) {
                QDir().mkdir(name);
                continue;
            }
            if (!writeFile(name + QLatin1Char('.') + QLatin1String(suffixes[i % 5]), QByteArray(i % 61, 'x')))
                return false;
        }
    }
    QDir().mkpath(picturesFolder());
    // Encoded once and written under every name, so the pictures differ only in their names.
    const QByteArray photo = jpegBytes(640, 480);
    for (int i = 0; i < PictureCount; ++i) {
        if (!writeFile(picturesFolder() + QStringLiteral("/photo%1.jpg").arg(i, 4, 10, QLatin1Char('0')), photo))
            return false;
    }
    return true;
}

// A selector as an application shows it: list view, the columns Title, Type and Date.
std::unique_ptr<OzFileSelector> shownSelector()
{
    auto selector = std::make_unique<OzFileSelector>(QString(), QString());
    selector->resize(480, 640);
    selector->show();
    // Handles the events that showing the window has queued, so that they do not fall into the
    // first timed pass.
    QCoreApplication::processEvents();
    return selector;
}

// Times one change into a folder of count entries together with the events it queues. The check
// and the way back out run with the timer stopped.
void BM_SelectorOpenFolder(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto selector = shownSelector();
    for (auto _ : state) {
        selector->setCurrentFile(folderOf(count) + QLatin1String("/*"));
        QCoreApplication::processEvents();
        state.PauseTiming();
        // The expected count takes in the folders too, one entry in twenty.
        if (selector->fileCount() != count)
            state.SkipWithError("the selector did not list the whole folder");
        // Moves away from the folder, so that the next pass has to open it again.
        selector->setCurrentFile(QStringLiteral("./*"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Gives the library the size that belongs to this time; the linear fit asked for in the
    // registration needs it.
    state.SetComplexityN(count);
}
BENCHMARK(BM_SelectorOpenFolder)->Arg(Sizes[0])->Arg(Sizes[1])->Arg(Sizes[2])->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The icon view opens the folder of photographs and paints its first screen; cold: no
// thumbnail is cached yet, warm: the cache has them from the run before.
void iconViewFirstScreen(benchmark::State &state, bool cold)
{
    const auto selector = shownSelector();
    selector->setViewType(OzFileSelector::IconView);
    // Found by object name and used below without a null check, so the name here has to match the
    // one the selector gives its icon view.
    auto *view = selector->findChild<QListWidget *>(QStringLiteral("iconview"));
    const QString cache = picturesFolder() + QLatin1String("/.icons");
    for (auto _ : state) {
        state.PauseTiming();
        // Removed before each cold pass, not just the first, because the pass before may have
        // filled it again.
        if (cold)
            QDir(cache).removeRecursively();
        selector->setCurrentFile(QStringLiteral("./*"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        selector->setCurrentFile(picturesFolder() + QLatin1String("/*"));
        // repaint() paints at once instead of queuing a paint event, so the first screen is drawn
        // within the timed part; the call after it handles what is still queued.
        view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    // Counts the files in the cache after the last pass; a missing cache folder gives 0.
    state.counters["thumbnails"] = double(QDir(cache).entryList(QDir::Files).size());
}

void BM_SelectorIconViewPicturesCold(benchmark::State &state)
{
    iconViewFirstScreen(state, true);
}
BENCHMARK(BM_SelectorIconViewPicturesCold)->Unit(benchmark::kMillisecond);

// Benchmarks run in the order they are registered, so this one has to stay after the cold one to
// find its thumbnails. If a filter leaves the cold one out, the first pass starts without a cache,
// as the workspace is new in each run.
void BM_SelectorIconViewPicturesWarm(benchmark::State &state)
{
    iconViewFirstScreen(state, false);
}
BENCHMARK(BM_SelectorIconViewPicturesWarm)->Unit(benchmark::kMillisecond);

// Qt's own (non-native) file dialog listing the same folder until its model has it all.
void BM_QtFileDialogListing(benchmark::State &state)
{
    const int count = int(state.range(0));
    OzBench::runFileDialogListing(state, workspace().documents, folderOf(count), count);
    state.SetComplexityN(count);
}
// Manual time reports what the body hands over as each pass's time instead of the loop's own
// duration, and the number of passes is fixed at three for each size.
BENCHMARK(BM_QtFileDialogListing)->Arg(Sizes[0])->Arg(Sizes[1])->Arg(Sizes[2])->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The selector's times against the file dialog's from the same run.
void printRatios(const OzBench::TimesReporter &times)
{
    std::printf("\n%8s %14s %14s %8s %18s\n", "entries", "selector ms", "QFileDialog ms", "ratio",
                "selector us/entry");
    for (const int count : Sizes) {
        const double ours = times.find("BM_SelectorOpenFolder/" + std::to_string(count));
        const double dialog = times.find("BM_QtFileDialogListing/" + std::to_string(count));
        // A row needs two positive times, which also keeps the ratio from dividing by zero.
        if (ours <= 0 || dialog <= 0)
            continue;
        // The times are in milliseconds, as registered: 50 ms for 10000 entries is 50 * 1000 /
        // 10000 = 5 us an entry. A ratio below 1 means the selector was faster.
        std::printf("%8d %14.1f %14.1f %8.2f %18.2f\n", count, ours, dialog, ours / dialog, ours * 1000.0 / count);
    }
    const double cold = times.find("BM_SelectorIconViewPicturesCold");
    const double warm = times.find("BM_SelectorIconViewPicturesWarm");
    if (cold > 0)
        std::printf("icon view, %d pictures, first screen: %.1f ms making thumbnails, %.1f ms from the cache\n",
                    PictureCount, cold, warm);
    // Fixed text that depends on no measured figure; compare it with the ratio in the row for
    // 10000 entries.
    std::printf("goal: the selector at most 0.5 of QFileDialog for 10000 entries, linear in the entries\n");
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, whose constructor picks the platform plugin. A value
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!makeWorkspace(workspace())) {
        std::fprintf(stderr, "could not make the folders to list\n");
        return 1;
    }
    return OzBench::runAndPrint(argc, argv, printRatios);
}
