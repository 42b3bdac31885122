// Filling the file list view and the file icon view with up to 10,000 entries of a generated
// folder, against the time Qt's own file dialog takes to list the same folder.

#include <benchsupport.h>
#include <benchtiming.h>
#include <oz/ozfileiconview.h>
#include <oz/ozfilelistitem.h>
#include <oz/ozfilelistview.h>
#include <qpe/mimetype.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int EntryCount = 10000;
constexpr int FolderCount = 500;
// Files added one by one to a filled view.
constexpr int AddedCount = 100;
// Pictures whose thumbnails one icon-view page paints.
constexpr int PictureCount = 40;

struct Workspace
{
    QTemporaryDir root;
    QString folder;
    QFileInfoList entries;
    QFileInfoList added;
    QString pictureFolder;
    QFileInfoList pictures;
};

Workspace &workspace()
{
    static Workspace w;
    return w;
}

// A small picture in a format, as the file's contents.
QByteArray pictureBytes(const char *format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// 500 folders and 9,500 files of mixed types, two fifths of them valid pictures: a decode
// would leave a cache file, and a filling may make none.
bool makeFolder(Workspace &w)
{
    if (!w.root.isValid())
        return false;
    if (!OzBench::makeInstall(w.root.path(), "image/jpeg jpg jpeg\nimage/png png\ntext/plain txt\napplication/pdf pdf\n",
                              w.root.path()))
        return false;

    w.folder = w.root.filePath(QStringLiteral("listed"));
    QDir().mkpath(w.folder);
    static const char *const suffixes[] = {"txt", "jpg", "pdf", "png", "txt"};
    const QByteArray jpeg = pictureBytes("JPEG");
    const QByteArray png = pictureBytes("PNG");
    for (int i = 0; i < EntryCount; ++i) {
        const QString name = QStringLiteral("entry%1").arg(i, 5, 10, QLatin1Char('0'));
        if (i < FolderCount) {
            QDir().mkdir(w.folder + QLatin1Char('/') + name);
            continue;
        }
        QFile file(w.folder + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(suffixes[i % 5]));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        switch (i % 5) {
        case 1:
            file.write(jpeg);
            break;
        case 3:
            file.write(png);
            break;
        default:
            file.write(QByteArray(i % 97, 'x'));
        }
    }
    w.entries = QDir(w.folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);

    // Names that fall between the listed ones, so each goes somewhere in the middle.
    const QString addedFolder = w.root.filePath(QStringLiteral("added"));
    QDir().mkpath(addedFolder);
    for (int i = 0; i < AddedCount; ++i) {
        QFile file(addedFolder + QStringLiteral("/entry%1a.txt").arg(i * 97 % EntryCount, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    w.added = QDir(addedFolder).entryInfoList(QDir::Files);

    w.pictureFolder = w.root.filePath(QStringLiteral("pictures"));
    QDir().mkpath(w.pictureFolder);
    QImage photo(640, 480, QImage::Format_RGB32);
    for (int i = 0; i < PictureCount; ++i) {
        photo.fill(QColor::fromHsv(i * 9, 200, 200));
        if (!photo.save(w.pictureFolder + QStringLiteral("/photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')), "JPEG"))
            return false;
    }
    w.pictures = QDir(w.pictureFolder).entryInfoList(QDir::Files);
    return w.entries.size() == EntryCount && w.added.size() == AddedCount && w.pictures.size() == PictureCount;
}

// The selector's items for the first count entries, owned here.
class Items
{
public:
    explicit Items(int count, const QFileInfoList &entries = workspace().entries)
    {
        for (int i = 0; i < count; ++i) {
            m_owned.push_back(std::make_unique<OzFileListItem>(entries.at(i), MimeType(entries.at(i).fileName())));
            m_list.append(m_owned.back().get());
        }
    }
    const QList<OzFileListItem *> &list() const { return m_list; }

private:
    std::vector<std::unique_ptr<OzFileListItem>> m_owned;
    QList<OzFileListItem *> m_list;
};

int thumbnailsMade()
{
    return QDir(workspace().folder + QLatin1String("/.icons")).entryList(QDir::Files).size();
}

// Set when an icon view filling left thumbnails behind. Reported once all benchmarks ran:
// skipping a run with an error breaks the library's complexity fit.
bool fillingDecoded = false;

// A view as the selector shows it: every column, sorted by Title, on screen.
template <class View>
void showSorted(View &view)
{
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Type, OzFileListItem::Date, OzFileListItem::Size});
    view.setSorting(0, true);
    view.resize(480, 640);
    view.show();
}

void BM_ListViewFill(benchmark::State &state)
{
    const Items items(int(state.range(0)));
    OzFileListView view;
    showSorted(view);
    for (auto _ : state) {
        view.createFileList(items.list());
        QCoreApplication::processEvents();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListViewFill)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(EntryCount)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// New entries added one at a time to a sorted view of 10,000 rows, as file commands do.
void BM_ListViewAddToFilled(benchmark::State &state)
{
    const Items items(EntryCount);
    const Items added(AddedCount, workspace().added);
    OzFileListView view;
    showSorted(view);
    for (auto _ : state) {
        state.PauseTiming();
        view.createFileList(items.list());
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (OzFileListItem *item : added.list())
            view.createItem(item);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ListViewAddToFilled)->Unit(benchmark::kMillisecond);

void BM_IconViewFill(benchmark::State &state)
{
    const Items items(int(state.range(0)));
    OzFileIconView view;
    view.setGridSize(QSize(65, 60));
    showSorted(view);
    for (auto _ : state) {
        view.createFileList(items.list());
        QCoreApplication::processEvents();
    }
    state.SetComplexityN(state.range(0));
    // Filling decodes no picture; only painted cells do, and the cells in sight are folders.
    state.counters["thumbnails"] = thumbnailsMade();
    if (thumbnailsMade() > 0)
        fillingDecoded = true;
}
BENCHMARK(BM_IconViewFill)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(EntryCount)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The first paint of a page of pictures: each thumbnail decoded, scaled and written to the cache.
void BM_ThumbnailsFirstPaint(benchmark::State &state)
{
    const Items pictures(PictureCount, workspace().pictures);
    OzFileIconView view;
    view.createFileList(pictures.list());
    for (auto _ : state) {
        state.PauseTiming();
        QDir(workspace().pictureFolder + QLatin1String("/.icons")).removeRecursively();
        state.ResumeTiming();
        for (int i = 0; i < view.count(); ++i)
            benchmark::DoNotOptimize(static_cast<OzFileIconViewItem *>(view.item(i))->getItemPixmap());
    }
}
BENCHMARK(BM_ThumbnailsFirstPaint)->Unit(benchmark::kMillisecond);

// Qt's image reader decoding the same pictures at thumbnail size, writing nothing.
void BM_QtImageReaderThumbnails(benchmark::State &state)
{
    for (auto _ : state) {
        for (const QFileInfo &picture : workspace().pictures) {
            QImageReader reader(picture.filePath());
            reader.setScaledSize(QSize(60, 45));
            benchmark::DoNotOptimize(QPixmap::fromImage(reader.read()));
        }
    }
}
BENCHMARK(BM_QtImageReaderThumbnails)->Unit(benchmark::kMillisecond);

// What the selector does for one listing: an item per entry with its type, then the filling.
void BM_ListViewListAndFill(benchmark::State &state)
{
    OzFileListView view;
    showSorted(view);
    for (auto _ : state) {
        const QFileInfoList entries =
            QDir(workspace().folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        std::vector<std::unique_ptr<OzFileListItem>> owned;
        QList<OzFileListItem *> list;
        for (const QFileInfo &entry : entries) {
            owned.push_back(std::make_unique<OzFileListItem>(entry, MimeType(entry.fileName())));
            list.append(owned.back().get());
        }
        view.createFileList(list);
        QCoreApplication::processEvents();
        view.clear();
    }
}
BENCHMARK(BM_ListViewListAndFill)->Unit(benchmark::kMillisecond);

// Qt's own (non-native) file dialog listing the same folder until its model has it all.
void BM_QtFileDialogListing(benchmark::State &state)
{
    OzBench::runFileDialogListing(state, QDir::tempPath(), workspace().folder, EntryCount);
}
BENCHMARK(BM_QtFileDialogListing)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Our times against the anchors' from the same run: the file dialog for the views, Qt's image
// reader for the thumbnails.
void printRatios(const OzBench::TimesReporter &times)
{
    const double dialog = times.find("BM_QtFileDialogListing");
    if (dialog > 0) {
        std::printf("\nQFileDialog listing %d entries: %.1f ms\n", EntryCount, dialog);
        const struct
        {
            const char *what;
            const char *run;
        } ours[] = {
            {"list view, listing and filling", "BM_ListViewListAndFill"},
            {"list view, filling only", "BM_ListViewFill/10000"},
            {"icon view, filling only", "BM_IconViewFill/10000"},
        };
        for (const auto &our : ours) {
            const double time = times.find(our.run);
            if (time > 0)
                std::printf("%-32s %8.1f ms  ratio %.2f\n", our.what, time, time / dialog);
        }
        std::printf("goal: listing and filling at most 0.5 of QFileDialog\n");
    }
    const double reader = times.find("BM_QtImageReaderThumbnails");
    const double thumbnails = times.find("BM_ThumbnailsFirstPaint");
    if (reader > 0 && thumbnails > 0)
        std::printf("\n%d thumbnails made and cached: %.1f ms; QImageReader decoding them small: %.1f ms; "
                    "ratio %.2f\n",
                    PictureCount, thumbnails, reader, thumbnails / reader);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!makeFolder(workspace())) {
        fprintf(stderr, "could not make the folder to list\n");
        return 1;
    }
    if (const int code = OzBench::runAndPrint(argc, argv, printRatios))
        return code;
    if (fillingDecoded) {
        fprintf(stderr, "an icon view filling decoded pictures\n");
        return 1;
    }
    return 0;
}
