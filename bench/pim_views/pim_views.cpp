// The record list view (Name, Company, Phone) opened on address books of 1,000, 10,000 and
// 65,000 cards, against QSqlTableModel in a QTableView with its default fetching over the same
// rows in the same order in SQLite: the store opened and the first screen painted, then a scroll
// to the end painted, with the resident memory the first screen adds. Cold runs are fresh
// processes on files written beforehand; warm runs open again in one process, on the heap the
// last list left behind, as an application that opens a list again has it. Each round runs
// every side in turn; the figures are the medians of the rounds, the ratios the medians of the
// rounds' ratios. Every process runs the platform's application object, so what a program sets
// up when it starts (QCop) is not counted to the first list it opens. A list of as many empty
// placeholder rows gives the memory the rows take on their own.
// Goals: the first screen at most 1.5x the anchor at 1,000 and 10,000 cards and 3x at 65,000;
// the memory added at 65,000 cards at most the rows' own plus 5 MB; the scroll to the end at
// 65,000 cards at most 0.1x the anchor.
// Usage: bench_pim_views [benchmark flags]
#include <benchcards.h>
#include <benchsupport.h>

#include <oz/ozdblistview.h>
#include <oz/ozpdatamanager.h>

#include <pdtm/pdtm.h>

#include <qpe/qpeapplication.h>

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using OzPDtm::OzPDataManager;

const char *const kItems[] = {"FULL", "CPNY", "TEL1"};
const int kSizes[] = {1000, 10000, 65000};
constexpr int kRuns = 5;
const char kMeasureFlag[] = "--measure";

enum class Side { Ours, Anchor, Rows };
const char *const kSideNames[] = {"ours", "anchor", "rows"};

std::string boxPath(int n)
{
    return "F0:VIEWS" + std::to_string(n) + ".BOX";
}

QString sqlitePath(int n)
{
    return QDir::homePath() + QStringLiteral("/views%1.sqlite").arg(n);
}

// An address book of n cards sorted by name: the box by the access object, the cards straight
// through the library for speed.
bool writeBox(int n)
{
    OzPDtm::OzPDataManagerItemInfo items;
    for (const char *name : kItems)
        items.addTextItem(name, QString::fromLatin1(name));
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("FULL", true, true);
    const std::string index = "F0:VIEWS" + std::to_string(n) + ".IDX";
    if (!OzPDataManager::createFile(boxPath(n).c_str(), index.c_str(), 1, true, items, keys,
                                    OzPDtm::OzPDataManagerIndexInfo()))
        return false;
    const DtmHandle h = _BoxOpen(boxPath(n).c_str());
    if (!h)
        return false;
    for (int i = 0; i < n; ++i)
        OzBench::addAddressCard(h, i, kItems, std::size(kItems));
    return _BoxClose(h) == DTM_OK;
}

// The box's cards, read back, as the rows of an SQLite table with an index on the name.
bool writeSqlite(int n)
{
    QFile::remove(sqlitePath(n));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(sqlitePath(n));
        OzPDataManager manager(boxPath(n).c_str());
        QSqlQuery query(db);
        ok = db.open() && manager.isOpened()
            && query.exec(QStringLiteral("CREATE TABLE cards (name TEXT, company TEXT, phone TEXT)"))
            && query.exec(QStringLiteral("CREATE INDEX cards_name ON cards(name)")) && db.transaction()
            && query.prepare(QStringLiteral("INSERT INTO cards VALUES (?, ?, ?)"));
        for (bool more = manager.first(); ok && more; more = manager.next()) {
            for (int item = 0; item < int(std::size(kItems)); ++item)
                query.bindValue(item, manager.readItem(kItems[item]));
            ok = query.exec();
        }
        ok = ok && db.commit();
        if (!ok)
            std::fprintf(stderr, "SQLite: %s\n", qPrintable(query.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    return ok;
}

// One side's list of n cards: opened, scrolled to its end, closed when destroyed.
class List
{
public:
    virtual ~List() = default;
    virtual bool open(int n) = 0;
    virtual QAbstractItemView *view() = 0;
    virtual void scrollToEnd() { view()->scrollToBottom(); }
};

class OurList : public List
{
public:
    bool open(int n) override
    {
        m_manager = std::make_unique<OzPDataManager>(boxPath(n).c_str());
        m_list = std::make_unique<OzDbListView>();
        m_list->setColumns({OzDbListViewColumn("FULL", QStringLiteral("Name")),
                            OzDbListViewColumn("CPNY", QStringLiteral("Company")),
                            OzDbListViewColumn("TEL1", QStringLiteral("Phone"))});
        m_list->setDb(m_manager.get());
        return m_manager->isOpened() && m_list->topLevelItemCount() == n;
    }
    QAbstractItemView *view() override { return m_list.get(); }

private:
    std::unique_ptr<OzPDataManager> m_manager;
    std::unique_ptr<OzDbListView> m_list;
};

class SqlList : public List
{
public:
    SqlList() : m_connection(QStringLiteral("views%1").arg(++s_opened)) {}
    ~SqlList() override
    {
        m_table.reset();
        m_model.reset();
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    bool open(int n) override
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(sqlitePath(n));
        if (!db.open())
            return false;
        m_model = std::make_unique<QSqlTableModel>(nullptr, db);
        m_model->setTable(QStringLiteral("cards"));
        m_model->setSort(0, Qt::AscendingOrder);
        m_model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Name"));
        m_model->setHeaderData(1, Qt::Horizontal, QStringLiteral("Company"));
        m_model->setHeaderData(2, Qt::Horizontal, QStringLiteral("Phone"));
        m_table = std::make_unique<QTableView>();
        m_table->setModel(m_model.get());
        return m_model->select();
    }
    QAbstractItemView *view() override { return m_table.get(); }
    // The model holds the rows it fetched so far: the end is reached by fetching the rest.
    void scrollToEnd() override
    {
        while (m_model->canFetchMore())
            m_model->fetchMore();
        m_table->scrollToBottom();
    }

private:
    static int s_opened;
    QString m_connection;
    std::unique_ptr<QSqlTableModel> m_model;
    std::unique_ptr<QTableView> m_table;
};

int SqlList::s_opened = 0;

// Placeholder rows and nothing else: what the rows of a list of n lines take on their own.
class BlankRows : public OzListView
{
public:
    QString itemText(int, int) const override { return QString(); }
};

class RowsList : public List
{
public:
    // The view is made in the timed open, as the other sides make theirs.
    bool open(int n) override
    {
        m_rows = std::make_unique<BlankRows>();
        m_rows->setColumnCount(int(std::size(kItems)));
        m_rows->setAllDataNum(n);
        return m_rows->topLevelItemCount() == n;
    }
    QAbstractItemView *view() override { return m_rows.get(); }

private:
    std::unique_ptr<BlankRows> m_rows;
};

std::unique_ptr<List> makeList(Side side)
{
    switch (side) {
    case Side::Ours:
        return std::make_unique<OurList>();
    case Side::Anchor:
        return std::make_unique<SqlList>();
    case Side::Rows:
        break;
    }
    return std::make_unique<RowsList>();
}

struct Figures
{
    bool ok = false;
    double firstMs = 0; // open and the first screen painted
    double endMs = 0;   // scrolled to the end and painted
    double memoryMb = 0; // resident memory the open and first screen added
};

double residentMb()
{
    return double(OzBench::memoryStatus("VmRSS")) / (1024.0 * 1024.0);
}

void paint(QAbstractItemView &view)
{
    view.viewport()->repaint();
    QCoreApplication::processEvents();
}

Figures measure(Side side, int n)
{
    Figures f;
    const double before = residentMb();
    const std::unique_ptr<List> list = makeList(side);
    f.firstMs = OzBench::millisecondsOf([&] {
        f.ok = list->open(n);
        list->view()->resize(240, 320);
        list->view()->show();
        QCoreApplication::processEvents();
        paint(*list->view());
    });
    f.memoryMb = residentMb() - before;
    f.endMs = OzBench::millisecondsOf([&] {
        list->scrollToEnd();
        paint(*list->view());
    });
    return f;
}

// The measurement in a fresh process on the files written before.
Figures measureCold(Side side, int n)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kMeasureFlag), QLatin1String(kSideNames[int(side)]), QString::number(n)});
    Figures f;
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return f;
    const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
    if (fields.size() != 3)
        return f;
    f.firstMs = fields.at(0).toDouble();
    f.endMs = fields.at(1).toDouble();
    f.memoryMb = fields.at(2).toDouble();
    f.ok = true;
    return f;
}

struct Key
{
    Side side;
    int n;
    bool cold;
    bool operator<(const Key &o) const
    {
        return std::tie(side, n, cold) < std::tie(o.side, o.n, o.cold);
    }
};

std::map<Key, std::vector<Figures>> g_runs;

const Side kSides[] = {Side::Ours, Side::Anchor, Side::Rows};

// Each round measures every side, one after the other, so that a change in the load of a shared
// machine falls on all of them alike.
void runRounds(benchmark::State &state, int n, bool cold)
{
    if (!cold) {
        for (const Side side : kSides)
            measure(side, n); // the first open in this process, not counted
    }
    for (auto _ : state) {
        for (const Side side : kSides) {
            const Figures f = cold ? measureCold(side, n) : measure(side, n);
            if (!f.ok) {
                state.SkipWithError("a list did not open whole");
                return;
            }
            g_runs[{side, n, cold}].push_back(f);
            if (side == Side::Ours)
                state.SetIterationTime(f.firstMs / 1000.0);
        }
    }
    for (const Side side : kSides) {
        const std::vector<Figures> &runs = g_runs[{side, n, cold}];
        double first = 0;
        for (const Figures &f : runs)
            first += f.firstMs;
        state.counters[std::string(kSideNames[int(side)]) + "_ms"] = first / double(runs.size());
    }
}

// The run with the median first-screen time; a failed figure when there was none.
Figures median(const Key &key)
{
    const auto found = g_runs.find(key);
    if (found == g_runs.end() || found->second.empty())
        return Figures();
    std::vector<Figures> runs = found->second;
    std::sort(runs.begin(), runs.end(), [](const Figures &a, const Figures &b) { return a.firstMs < b.firstMs; });
    return runs.at(runs.size() / 2);
}

// The median of the rounds' ratios of ours to the anchor in one figure: each ratio compares two
// runs made one after the other.
double medianRatio(int n, bool cold, double Figures::*field)
{
    const std::vector<Figures> &ours = g_runs[{Side::Ours, n, cold}];
    const std::vector<Figures> &anchor = g_runs[{Side::Anchor, n, cold}];
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(ours.size(), anchor.size()); ++i)
        ratios.push_back(ours[i].*field / anchor[i].*field);
    if (ratios.empty())
        return 0;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

int g_goals = 0;
int g_met = 0;

void goal(bool met, const std::string &what)
{
    ++g_goals;
    g_met += met ? 1 : 0;
    std::printf("goal %s: %s\n", met ? "met" : "missed", what.c_str());
}

std::string figure(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void printRow(int n, const char *run, const char *side, const Figures &f)
{
    std::printf("%8d  %-5s %-6s %10.2f %9.2f %10.2f\n", n, run, side, f.firstMs, f.endMs, f.memoryMb);
}

void printFigures()
{
    const int largest = kSizes[std::size(kSizes) - 1];
    constexpr int expectedGoals = int(std::size(kSizes)) * 2 + 3;
    std::printf("\n%8s  %-5s %-6s %10s %9s %10s\n", "cards", "run", "side", "first ms", "end ms", "memory MB");
    for (const bool cold : {true, false}) {
        const char *run = cold ? "cold" : "warm";
        for (const int n : kSizes) {
            const Figures ours = median({Side::Ours, n, cold});
            const Figures anchor = median({Side::Anchor, n, cold});
            const Figures rows = median({Side::Rows, n, cold});
            if (!ours.ok || !anchor.ok)
                continue;
            printRow(n, run, "ours", ours);
            printRow(n, run, "anchor", anchor);
            const double first = medianRatio(n, cold, &Figures::firstMs);
            const double end = medianRatio(n, cold, &Figures::endMs);
            std::printf("%8d  %-5s %-6s %10.3f %9.3f\n", n, run, "ratio", first, end);
            if (rows.ok) {
                printRow(n, run, "rows", rows);
                std::printf("%8d  %-5s beyond the placeholder rows: %.2f ms, %.2f MB\n", n, run,
                            ours.firstMs - rows.firstMs, ours.memoryMb - rows.memoryMb);
            }
            const double limit = n > 10000 ? 3.0 : 1.5;
            goal(first <= limit, std::to_string(n) + " cards, " + run + ", first screen " + figure("%.2fx", first)
                                     + " of the anchor, at most " + figure("%.1fx", limit));
            // Scrolling is measured where the anchor must fetch the most rows to reach the end.
            if (n == largest)
                goal(end <= 0.1, std::to_string(n) + " cards, " + run + ", scroll to the end "
                                     + figure("%.3fx", end) + " of the anchor, at most 0.1x");
        }
    }
    const Figures ours = median({Side::Ours, largest, true});
    const Figures rows = median({Side::Rows, largest, true});
    if (ours.ok && rows.ok) {
        goal(ours.memoryMb <= rows.memoryMb + 5.0,
             std::to_string(largest) + " cards, cold, memory added " + figure("%.1f MB", ours.memoryMb)
                 + ", at most the placeholder rows' " + figure("%.1f MB", rows.memoryMb) + " plus 5 MB");
    }
    if (g_goals < expectedGoals)
        std::printf("%d of %d goals measured (a filter left some out)\n", g_goals, expectedGoals);
    std::printf("%s\n", g_met == expectedGoals ? "every goal met" : "some goals missed");
}

// The child's side: one measurement, printed for the parent.
int measureAndPrint(const char *side, int n)
{
    for (int s = 0; s < int(std::size(kSideNames)); ++s) {
        if (std::strcmp(side, kSideNames[s]) == 0) {
            // The memory figure starts from what the new process holds, its start-up's garbage
            // given back.
            malloc_trim(0);
            const Figures f = measure(Side(s), n);
            std::printf("%.3f %.3f %.3f\n", f.firstMs, f.endMs, f.memoryMb);
            return f.ok ? 0 : 1;
        }
    }
    return 2;
}

void registerLists()
{
    for (const bool cold : {true, false}) {
        for (const int n : kSizes) {
            const std::string name = "FirstScreen/" + std::to_string(n) + (cold ? "/cold" : "/warm");
            benchmark::RegisterBenchmark(name.c_str(), runRounds, n, cold)
                ->Iterations(kRuns)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool child = argc == 4 && std::strcmp(argv[1], kMeasureFlag) == 0;
    // The parent makes the home; its children, started with its environment, find the files there.
    QTemporaryDir root;
    if (!child) {
        if (!root.isValid())
            return 1;
        qputenv("HOME", QFile::encodeName(root.path()));
        qputenv("QPEDIR", QFile::encodeName(root.path() + QLatin1String("/qpe")));
        qputenv("OZ_SYSROOT", QFile::encodeName(root.path() + QLatin1String("/sys")));
        QDir().mkpath(root.path() + QLatin1String("/Applications/dtm"));
    }
    // The platform's application object, as in every program of the device: its start-up
    // (QCop among it) is the program's, not the list's.
    QPEApplication app(argc, argv);
    if (child)
        return measureAndPrint(argv[2], std::atoi(argv[3]));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        std::fprintf(stderr, "Qt's SQLite driver is missing (Debian: libqt6sql6-sqlite)\n");
        return 1;
    }
    for (const int n : kSizes) {
        if (!writeBox(n) || !writeSqlite(n)) {
            std::fprintf(stderr, "cannot write the files of %d cards\n", n);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerLists();
    benchmark::RunSpecifiedBenchmarks();
    printFigures();
    benchmark::Shutdown();
    return 0;
}
