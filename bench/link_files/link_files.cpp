// Per-day document counts for a month over folder trees of 1,000, 10,000 and 50,000
// documents, against a plain Qt walk (QDirIterator and QFileInfo) that counts the same days.
// The scan must grow linearly with the number of documents.

#include <benchsupport.h>
#include <benchtiming.h>
#include <oz/ozlinkfiles.h>
#include <qpe/mimetype.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

// Both benchmarks count the documents of one month in the same trees, which main builds once
// before anything is timed. One asks OzLinkFiles for a count per day and adds them up through
// monthTotal(); the other walks the tree with Qt and fills its own table of days. Both publish
// their total as the "in month" counter, so a difference between the two shows up in the output.
// printFigures() then pairs the times by benchmark name and size, so the names there must match
// the registered ones.
constexpr int Sizes[] = {1000, 10000, 50000};
constexpr int FilesPerFolder = 100;
constexpr int FoldersPerLevel = 25;
const QDate Month(2024, 2, 1);
const QString Filters = QStringLiteral("text/*;image/*");

QTemporaryDir &root()
{
    // Built on the first call, which comes from makeEnvironment() after the application object
    // exists, and removed with all trees when the program exits.
    static QTemporaryDir dir;
    return dir;
}

// An install folder with the type table, and a home of its own.
bool makeEnvironment()
{
    if (!root().isValid())
        return false;
    return OzBench::makeInstall(root().path(), "image/jpeg jpg jpeg\nimage/png png\ntext/plain txt\n", root().path());
}

QString treeOf(int documents)
{
    return root().path() + QStringLiteral("/tree") + QString::number(documents);
}

// documents files in folders of FilesPerFolder, two levels deep, modified on days spread
// over the year around Month; a few data files the scan must skip.
bool makeTree(int documents)
{
    static const char *const extensions[] = {"txt", "jpg", "png", "box"};
    for (int i = 0; i < documents; ++i) {
        const int folder = i / FilesPerFolder;
        // Document 2750 is in folder 27, and 27 / 25 = 1 and 27 % 25 = 2 put it in d1/e2. Its
        // extension is entry 2750 % 4 = 2, png.
        const QString dir = treeOf(documents) + QStringLiteral("/d%1/e%2").arg(folder / FoldersPerLevel).arg(folder % FoldersPerLevel);
        // Only the first document of each folder creates it; the other 99 rely on it being there.
        if (i % FilesPerFolder == 0 && !QDir().mkpath(dir))
            return false;
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/doc%1.%2").arg(i).arg(QLatin1String(extensions[i % 4])));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // i % 90 - 30 runs from -30 to 59, so the dates go from 2 January to 31 March 2024 and 29
        // of every 90 documents fall in February. Every fourth document is a box file, which
        // leaves 242 to count among the first 1,000.
        const QDateTime when(Month.addDays(i % 90 - 30), QTime(10, 0));
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when.toSecsSinceEpoch());
        times[0].tv_nsec = times[1].tv_nsec = 0;
        // The date is set through the open descriptor, after the file was created, since creating
        // it stamps it with the current time.
        const bool dated = ::futimens(fd, times) == 0;
        ::close(fd);
        if (!dated)
            return false;
    }
    return true;
}

// Asks once for each day, 29 times for February 2024, so the cost of the single queries is part of
// the measured time.
int monthTotal(const std::function<int(const QDate &)> &count)
{
    int total = 0;
    for (int day = 1; day <= Month.daysInMonth(); ++day)
        total += count(QDate(Month.year(), Month.month(), day));
    return total;
}

void BM_LinkFilesMonth(benchmark::State &state)
{
    const int documents = int(state.range(0));
    int total = 0;
    for (auto _ : state) {
        // A new object in each iteration, so no counts from an earlier scan can be reused.
        OzLinkFiles files(treeOf(documents), Filters, nullptr, true);
        // The scan the 100 ms timer would start, run at once.
        QMetaObject::invokeMethod(&files, "slotCreateLinkFiles", Qt::DirectConnection);
        total = monthTotal([&files](const QDate &date) { return files.linkFileCount(date); });
    }
    state.counters["documents"] = documents;
    state.counters["in month"] = total;
}
BENCHMARK(BM_LinkFilesMonth)->Arg(Sizes[0])->Arg(Sizes[1])->Arg(Sizes[2])->Unit(benchmark::kMillisecond);

// The anchor: Qt's own recursive walk, stat by stat, counting the month's days by type.
void BM_QtDirIteratorMonth(benchmark::State &state)
{
    const int documents = int(state.range(0));
    int total = 0;
    for (auto _ : state) {
        // The key is year * 12 + month, 24290 for February 2024. December 2023 gives 24288 and
        // January 2024 gives 24289, so neighbouring months never share a key.
        std::map<int, std::array<int, 31>> counts;
        QDirIterator it(treeOf(documents), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // Checked before the type lookup, so box files cost no lookup.
            if (info.suffix() == QLatin1String("box"))
                continue;
            const QString type = MimeType(info.fileName()).id();
            if (!type.startsWith(QLatin1String("text/")) && !type.startsWith(QLatin1String("image/")))
                continue;
            const QDate day = info.lastModified().date();
            ++counts[day.year() * 12 + day.month()].at(day.day() - 1);
        }
        // The index operator adds a zeroed array when no document fell in the month, so the sum is
        // then 0.
        const auto month = counts[Month.year() * 12 + Month.month()];
        total = 0;
        for (int n : month)
            total += n;
    }
    state.counters["documents"] = documents;
    state.counters["in month"] = total;
}
BENCHMARK(BM_QtDirIteratorMonth)->Arg(Sizes[0])->Arg(Sizes[1])->Arg(Sizes[2])->Unit(benchmark::kMillisecond);

void printFigures(const OzBench::TimesReporter &times)
{
    std::printf("\n%-10s %12s %12s %8s %16s\n", "documents", "OzLinkFiles", "QDirIterator", "ratio", "us per document");
    for (const int documents : Sizes) {
        const std::string arg = "/" + std::to_string(documents);
        const double ours = times.find("BM_LinkFilesMonth" + arg);
        const double anchor = times.find("BM_QtDirIteratorMonth" + arg);
        // A size without a usable time on both sides gets no row, which also avoids dividing by
        // zero.
        if (ours <= 0 || anchor <= 0)
            continue;
        // Milliseconds times 1000 over the documents gives microseconds each: 50 ms for 1,000
        // documents is 50 us. With linear growth this column stays about level.
        std::printf("%-10d %9.1f ms %9.1f ms %8.2f %16.2f\n", documents, ours, anchor, ours / anchor,
                    ours * 1000.0 / documents);
    }
    const double small = times.find("BM_LinkFilesMonth/" + std::to_string(Sizes[0]));
    const double large = times.find("BM_LinkFilesMonth/" + std::to_string(Sizes[2]));
    // Compares the largest tree with the smallest, 50000 / 1000 = 50, so linear growth shows as
    // about 50 times the time.
    if (small > 0 && large > 0)
        std::printf("growth %dx documents: %.1fx time (linear: %dx)\n", Sizes[2] / Sizes[0], large / small,
                    Sizes[2] / Sizes[0]);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The type table has to be installed before the benchmarks run, because the Qt walk looks up a
    // type for each file name.
    if (!makeEnvironment())
        return 1;
    for (const int documents : Sizes) {
        if (!makeTree(documents)) {
            std::fprintf(stderr, "could not make the tree of %d documents\n", documents);
            return 1;
        }
    }
    return OzBench::runAndPrint(argc, argv, printFigures);
}
