// The record list view (Name, Company, Phone) opened on address books of 1,000, 10,000 and
// 65,000 cards, against QSqlTableModel in a QTableView with its default fetching over the same
// rows in the same order in SQLite: the store opened and the first screen painted, then a scroll
// to the end painted, with the resident memory the first screen adds. Cold runs are fresh
// processes on files written beforehand; warm runs open again in one process, on the heap the
// last list left behind, as an application that opens a list again has it. Each round runs
// every side in turn; the figures are the medians of the rounds, the ratios the medians of the
// rounds' ratios. Every process runs the platform's application object, so what a program sets
// up when it starts (QCop) is not counted to the first list it opens; a process of the anchor
// loads Qt's SQLite driver before its timer for the same reason. A list of as many empty
// placeholder rows gives the memory the rows take on their own.
// Goals: the first screen at most 1.5x the anchor at 1,000 and 10,000 cards and 3x at 65,000;
// the memory added at 65,000 cards at most the rows' own plus 5 MB; the scroll to the end at
// 65,000 cards at most 0.1x the anchor.
//
// On books of 10,000 and 65,000 cards where card i is in category i % 5 (0: none), the first
// switch of a fresh process whose list shows its first screen, timed to the new screen painted:
// to category 3 (enableFilter and the list's update) and to the cards without a category
// (enableFilter(254)), each at most 2x the anchor's setFilter and select; back to every card
// from category 3 (disableFilter(true) and update) at most 2.5x at 65,000 cards.
// An import: one process writes every card through OzPDataBase (a new card, four fields, the
// category) and closes the box, at most 4x one SQLite transaction of the same inserts. The
// next process on the box it left opens it and paints the first screen within 1.2x of a second
// process after that, and writes no index file.
// Usage: bench_pim_views [benchmark flags]; --benchmark_filter=FirstScreen, =Switch or =Import
// runs one part.
#include <benchcards.h>
#include <benchsupport.h>

#include <oz/ozdblistview.h>
#include <oz/ozpdatabase.h>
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

#include <sqlite3.h>

#include <malloc.h>
#include <sys/stat.h>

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
const int kSwitchSizes[] = {10000, 65000};
constexpr int kRuns = 5;
constexpr int kCategories = 5; // card i is in category i % 5; 0 is none
constexpr int kShownCategory = 3;
constexpr int kUnfiled = 254;
const char kMeasureFlag[] = "--measure";

enum class Side { Ours, Anchor, Rows };
const char *const kSideNames[] = {"ours", "anchor", "rows"};

// The address books: the first screens' without categories, the switches' with them, and the
// one an import writes.
enum class Book { Views, Filter, Import };
const char *const kBookNames[] = {"views", "filter", "import"};

std::string boxStem(Book book, int n)
{
    return "F0:" + QByteArray(kBookNames[int(book)]).toUpper().toStdString() + std::to_string(n);
}

std::string boxPath(Book book, int n)
{
    return boxStem(book, n) + ".BOX";
}

QString sqlitePath(Book book, int n)
{
    return QDir::homePath() + QStringLiteral("/%1%2.sqlite").arg(QLatin1String(kBookNames[int(book)])).arg(n);
}

QString dtmFolder()
{
    return QDir::homePath() + QStringLiteral("/Applications/dtm");
}

unsigned char categoryOf(int card)
{
    return (unsigned char)(card % kCategories);
}

// The cards of n in category (0: none).
int cardsIn(int category, int n)
{
    return n / kCategories + (category < n % kCategories ? 1 : 0);
}

// An address book of n cards sorted by name, with categories when withCategories: the box by
// the access object, the cards straight through the library for speed.
bool writeBox(Book book, int n, bool withCategories)
{
    OzPDtm::OzPDataManagerItemInfo items;
    for (const char *name : kItems)
        items.addTextItem(name, QString::fromLatin1(name));
    if (withCategories)
        items.addCategoryItem();
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("FULL", true, true);
    const std::string box = boxPath(book, n);
    if (!OzPDataManager::createFile(box.c_str(), (boxStem(book, n) + ".IDX").c_str(), 1, true, items, keys,
                                    OzPDtm::OzPDataManagerIndexInfo()))
        return false;
    const DtmHandle h = _BoxOpen(box.c_str());
    if (!h)
        return false;
    for (int i = 0; i < n; ++i)
        OzBench::addAddressCard(h, i, kItems, std::size(kItems), withCategories ? categoryOf(i) : 0);
    return _BoxClose(h) == DTM_OK;
}

// The box's cards, read back, as the rows of an SQLite table with an index on the name (and
// one on the category when the box has categories).
bool writeSqlite(Book book, int n, bool withCategories)
{
    QFile::remove(sqlitePath(book, n));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(sqlitePath(book, n));
        OzPDataManager manager(boxPath(book, n).c_str());
        QSqlQuery query(db);
        ok = db.open() && manager.isOpened()
            && query.exec(withCategories ? QStringLiteral("CREATE TABLE cards (name TEXT, company TEXT, phone TEXT, category INTEGER)")
                                         : QStringLiteral("CREATE TABLE cards (name TEXT, company TEXT, phone TEXT)"))
            && query.exec(QStringLiteral("CREATE INDEX cards_name ON cards(name)"))
            && (!withCategories || query.exec(QStringLiteral("CREATE INDEX cards_category ON cards(category)")))
            && db.transaction()
            && query.prepare(withCategories ? QStringLiteral("INSERT INTO cards VALUES (?, ?, ?, ?)")
                                            : QStringLiteral("INSERT INTO cards VALUES (?, ?, ?)"));
        for (bool more = manager.first(); ok && more; more = manager.next()) {
            for (int item = 0; item < int(std::size(kItems)); ++item)
                query.bindValue(item, manager.readItem(kItems[item]));
            if (withCategories)
                query.bindValue(int(std::size(kItems)), manager.readCategories().value(0, 0));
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

// ---- The import's files ----

// The import's fields: a name, a company, a phone, notes and the category.
enum ImportField { FieldName = 1, FieldCompany, FieldPhone, FieldNotes, FieldCategory };
const char *const kImportItems[] = {"FULL", "CPNY", "TEL1", "MEM1"};

OzPDataBaseItemInfo importTable()
{
    OzPDataBaseItemInfo table;
    for (int field = FieldName; field <= FieldNotes; ++field)
        table.addItemInfo(field, kImportItems[field - FieldName], OzPDataBaseItemInfo::TextItem,
                          QString::fromLatin1(kImportItems[field - FieldName]));
    table.addItemInfo(FieldCategory, "CTGR", OzPDataBaseItemInfo::CategoryItem, QStringLiteral("category"));
    return table;
}

// An empty box for the import, sorted by name, and an empty SQLite table with the same indexes
// as the switches' anchor.
bool prepareImport(int n)
{
    const std::string box = boxPath(Book::Import, n);
    OzPDataManager::deleteFile(box.c_str());
    OzPDtm::OzPDataManagerItemInfo items;
    importTable().toOzPdtmItemInfo(&items);
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("FULL", true, true);
    if (!OzPDataManager::createFile(box.c_str(), (boxStem(Book::Import, n) + ".IDX").c_str(), 1, true, items,
                                    keys, OzPDtm::OzPDataManagerIndexInfo()))
        return false;
    const QByteArray path = QFile::encodeName(sqlitePath(Book::Import, n));
    QFile::remove(sqlitePath(Book::Import, n));
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(path.constData(), &db) == SQLITE_OK
        && sqlite3_exec(db,
                        "CREATE TABLE cards (name TEXT, company TEXT, phone TEXT, notes TEXT, category INTEGER);"
                        "CREATE INDEX cards_name ON cards(name); CREATE INDEX cards_category ON cards(category)",
                        nullptr, nullptr, nullptr)
            == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Every card written through the access object of the personal-information stores, the box
// opened and closed within the time. Each side has its rows at hand in its own form before.
double importOurs(int n, bool *ok)
{
    std::vector<QString> texts;
    texts.reserve(size_t(n) * std::size(kImportItems));
    for (int i = 0; i < n; ++i) {
        for (const char *item : kImportItems)
            texts.push_back(QString::fromStdString(OzBench::addressText(item, i)));
    }
    const OzPDataBaseItemInfo table = importTable();
    return OzBench::millisecondsOf([&] {
        OzPDataBase db(boxPath(Book::Import, n).c_str(), table);
        *ok = db.isOpened();
        for (int i = 0; *ok && i < n; ++i) {
            const QString *card = &texts[size_t(i) * std::size(kImportItems)];
            unsigned long id = 0;
            *ok = db.editNewCard() && db.writeField(FieldName, card[0]) && db.writeField(FieldCompany, card[1])
                && db.writeField(FieldPhone, card[2]) && db.writeField(FieldNotes, card[3])
                && (categoryOf(i) == 0 || db.writeField(FieldCategory, categoryOf(i))) && db.finishEditCard(&id);
        }
    });
}

bool bindText(sqlite3_stmt *statement, int column, const std::string &text)
{
    return sqlite3_bind_text(statement, column, text.data(), int(text.size()), SQLITE_STATIC) == SQLITE_OK;
}

// The same rows in one SQLite transaction, the database opened and closed within the time.
double importAnchor(int n, bool *ok)
{
    std::vector<std::string> texts;
    texts.reserve(size_t(n) * std::size(kImportItems));
    for (int i = 0; i < n; ++i) {
        for (const char *item : kImportItems)
            texts.push_back(OzBench::addressText(item, i));
    }
    const QByteArray path = QFile::encodeName(sqlitePath(Book::Import, n));
    return OzBench::millisecondsOf([&] {
        sqlite3 *db = nullptr;
        sqlite3_stmt *insert = nullptr;
        *ok = sqlite3_open(path.constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "INSERT INTO cards VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK;
        for (int i = 0; *ok && i < n; ++i) {
            const std::string *card = &texts[size_t(i) * std::size(kImportItems)];
            *ok = bindText(insert, 1, card[0]) && bindText(insert, 2, card[1]) && bindText(insert, 3, card[2])
                && bindText(insert, 4, card[3]) && sqlite3_bind_int(insert, 5, categoryOf(i)) == SQLITE_OK
                && sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        *ok = *ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        *ok = sqlite3_close(db) == SQLITE_OK && *ok;
    });
}

// ---- The lists ----

// One side's list of a book's cards: opened, scrolled to its end, switched to a category and
// back, closed when destroyed.
class List
{
public:
    virtual ~List() = default;
    virtual bool open(Book book, int n) = 0;
    virtual QAbstractItemView *view() = 0;
    virtual void scrollToEnd() { view()->scrollToBottom(); }
    // Selects the first row, as a tap on it does.
    virtual void selectFirst() {}
    // Shows the cards of a category (0: those without one), then every card again.
    virtual bool showCategory(int) { return false; }
    virtual bool showAll() { return false; }
    // True when the list holds the cards rows (or, fetching as it scrolls, the first of them).
    virtual bool holds(int cards) = 0;
};

class OurList : public List
{
public:
    bool open(Book book, int n) override
    {
        m_manager = std::make_unique<OzPDataManager>(boxPath(book, n).c_str());
        m_list = std::make_unique<OzDbListView>();
        m_list->setColumns({OzDbListViewColumn("FULL", QStringLiteral("Name")),
                            OzDbListViewColumn("CPNY", QStringLiteral("Company")),
                            OzDbListViewColumn("TEL1", QStringLiteral("Phone"))});
        m_list->setDb(m_manager.get());
        return m_manager->isOpened() && holds(n);
    }
    QAbstractItemView *view() override { return m_list.get(); }
    void selectFirst() override { m_list->setCurrentCardId(0); }
    // An application keeps the selected card selected when the new view holds it.
    bool showCategory(int category) override
    {
        const unsigned long card = m_list->currentCardId();
        if (!m_manager->enableFilter(category == 0 ? kUnfiled : category))
            return false;
        m_list->update(card);
        return true;
    }
    bool showAll() override
    {
        const unsigned long card = m_list->currentCardId();
        if (!m_manager->disableFilter(true))
            return false;
        m_list->update(card);
        return true;
    }
    bool holds(int cards) override { return m_list->topLevelItemCount() == cards; }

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
    bool open(Book book, int n) override
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(sqlitePath(book, n));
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
        // The three columns our list shows; the category only filters.
        const int category = m_model->fieldIndex(QStringLiteral("category"));
        if (category >= 0)
            m_table->hideColumn(category);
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
    void selectFirst() override { m_table->selectRow(0); }
    bool showCategory(int category) override { return applyFilter(QStringLiteral("category = %1").arg(category)); }
    bool showAll() override { return applyFilter(QString()); }
    bool holds(int cards) override
    {
        return m_model->rowCount() == cards || (m_model->rowCount() > 0 && m_model->canFetchMore());
    }

private:
    // A populated model selects again itself when its filter changes (Qt 6): a select after
    // that would run the query twice, so it is made only when the model did not.
    bool applyFilter(const QString &filter)
    {
        m_model->setFilter(filter);
        const QString last = m_model->query().lastQuery();
        const bool selected = filter.isEmpty() ? !last.contains(QLatin1String("WHERE"), Qt::CaseInsensitive)
                                               : last.contains(filter);
        return selected ? !m_model->lastError().isValid() : m_model->select();
    }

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
    bool open(Book, int n) override
    {
        m_rows = std::make_unique<BlankRows>();
        m_rows->setColumnCount(int(std::size(kItems)));
        m_rows->setAllDataNum(n);
        return holds(n);
    }
    QAbstractItemView *view() override { return m_rows.get(); }
    bool holds(int cards) override { return m_rows->topLevelItemCount() == cards; }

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

void showFirstScreen(List &list)
{
    list.view()->resize(240, 320);
    list.view()->show();
    QCoreApplication::processEvents();
    paint(*list.view());
}

Figures measure(Side side, Book book, int n)
{
    Figures f;
    const double before = residentMb();
    const std::unique_ptr<List> list = makeList(side);
    f.firstMs = OzBench::millisecondsOf([&] {
        f.ok = list->open(book, n);
        showFirstScreen(*list);
    });
    f.memoryMb = residentMb() - before;
    f.endMs = OzBench::millisecondsOf([&] {
        list->scrollToEnd();
        paint(*list->view());
    });
    return f;
}

// The switches a list makes, each the first of its process.
enum class Switch { Category, Unfiled, All };
const char *const kSwitchWorks[] = {"category", "unfiled", "all"};

// Milliseconds of one switch and its new screen painted, on a list whose first screen shows
// with its first row selected; back to every card starts from category 3. Negative on failure.
double measureSwitch(Side side, Switch what, int n)
{
    const std::unique_ptr<List> list = makeList(side);
    bool ok = list->open(Book::Filter, n);
    showFirstScreen(*list);
    list->selectFirst();
    paint(*list->view());
    if (what == Switch::All) {
        ok = ok && list->showCategory(kShownCategory);
        paint(*list->view());
    }
    const int category = what == Switch::Unfiled ? 0 : kShownCategory;
    const double ms = OzBench::millisecondsOf([&] {
        ok = (what == Switch::All ? list->showAll() : list->showCategory(category)) && ok;
        paint(*list->view());
    });
    ok = ok && list->holds(what == Switch::All ? n : cardsIn(category, n));
    return ok ? ms : -1;
}

// Qt's SQLite driver is a plug-in loaded with the first connection; our libraries are loaded
// with the program, so the anchor's process loads its driver before the timer too.
void loadSqlDriver()
{
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("driver"));
    QSqlDatabase::removeDatabase(QStringLiteral("driver"));
}

// One measurement in a fresh process on the files written before: this program started again
// with work, side, book and n; the figures it prints. Empty on failure.
std::vector<double> measureCold(const char *work, Side side, Book book, int n)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kMeasureFlag), QLatin1String(work), QLatin1String(kSideNames[int(side)]),
                 QLatin1String(kBookNames[int(book)]), QString::number(n)});
    std::vector<double> figures;
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return figures;
    for (const QByteArray &field : child.readAllStandardOutput().simplified().split(' '))
        figures.push_back(field.toDouble());
    return figures;
}

Figures measureFirstScreenCold(Side side, Book book, int n)
{
    const std::vector<double> fields = measureCold("first", side, book, n);
    Figures f;
    if (fields.size() != 3)
        return f;
    f.firstMs = fields.at(0);
    f.endMs = fields.at(1);
    f.memoryMb = fields.at(2);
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
            measure(side, Book::Views, n); // the first open in this process, not counted
    }
    for (auto _ : state) {
        for (const Side side : kSides) {
            const Figures f = cold ? measureFirstScreenCold(side, Book::Views, n) : measure(side, Book::Views, n);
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

// ---- The figures of ours against another: the switches, the import, the start after it ----

// Milliseconds of each round, ours and the other measured one after the other.
struct Pairs
{
    std::vector<double> ours;
    std::vector<double> other;
};

// Named by work and card count.
std::map<std::pair<std::string, int>, Pairs> g_pairs;

// The files of the record store's folder: name to size and change time.
using FolderState = std::map<QString, std::pair<qint64, qint64>>;

FolderState folderState()
{
    FolderState state;
    const QDir folder(dtmFolder());
    for (const QString &name : folder.entryList(QDir::Files)) {
        struct stat st;
        if (::stat(QFile::encodeName(folder.filePath(name)).constData(), &st) == 0)
            state[name] = {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return state;
}

// The files of after that are not in before as they were.
QStringList changedFiles(const FolderState &before, const FolderState &after)
{
    QStringList changed;
    for (const auto &[name, stamp] : after) {
        const auto found = before.find(name);
        if (found == before.end() || found->second != stamp)
            changed << name;
    }
    return changed;
}

// The changed files with their sizes before and after, for a message.
QString describeChanges(const FolderState &before, const FolderState &after)
{
    QStringList lines;
    for (const QString &name : changedFiles(before, after)) {
        const auto found = before.find(name);
        lines << QStringLiteral("%1 (%2 B -> %3 B)").arg(name).arg(found == before.end() ? -1 : found->second.first)
                     .arg(after.at(name).first);
    }
    return lines.join(QLatin1String(", "));
}

// An index file: a main index ("*.IDX" and what goes with it) or a temporary view ("*.tdx");
// the box, its other files and its lock file are not.
bool isIndexFile(const QString &name)
{
    const QString extension = name.section(QLatin1Char('.'), 1);
    return extension.startsWith(QLatin1String("idx"), Qt::CaseInsensitive)
        || extension.startsWith(QLatin1String("tdx"), Qt::CaseInsensitive);
}

void runSwitches(benchmark::State &state, Switch what, int n)
{
    const std::string work = kSwitchWorks[int(what)];
    Pairs &pairs = g_pairs[{work, n}];
    const FolderState before = folderState();
    for (auto _ : state) {
        std::vector<double> figures[2];
        for (const Side side : {Side::Ours, Side::Anchor}) {
            figures[int(side)] = measureCold(work.c_str(), side, Book::Filter, n);
            if (figures[int(side)].size() != 1 || figures[int(side)][0] < 0) {
                state.SkipWithError("a switch failed");
                return;
            }
        }
        // The next process must meet the book's index files as this one did (the box itself
        // records the views made and dropped).
        const FolderState after = folderState();
        const QStringList changed = changedFiles(before, after);
        if (std::any_of(changed.begin(), changed.end(), isIndexFile)) {
            std::fprintf(stderr, "the switch left files changed: %s\n", qPrintable(describeChanges(before, after)));
            state.SkipWithError("a switch changed the record store's folder");
            return;
        }
        pairs.ours.push_back(figures[0][0]);
        pairs.other.push_back(figures[1][0]);
        state.SetIterationTime(figures[0][0] / 1000.0);
    }
}

// What the first reader after an import changed of the folder, over every round: the index
// files, and the other files.
struct ReaderWrites
{
    QStringList indexes;
    QStringList others;
};
std::map<int, ReaderWrites> g_readerWrote;

// Each round: the import on each side, then two fresh readers of the box it left.
void runImport(benchmark::State &state, int n)
{
    Pairs &import = g_pairs[{"import", n}];
    Pairs &start = g_pairs[{"start", n}];
    ReaderWrites &wrote = g_readerWrote[n];
    for (auto _ : state) {
        if (!prepareImport(n)) {
            state.SkipWithError("cannot make the import's files");
            return;
        }
        const std::vector<double> ours = measureCold("import", Side::Ours, Book::Import, n);
        const std::vector<double> anchor = measureCold("import", Side::Anchor, Book::Import, n);
        const FolderState before = folderState();
        const Figures first = measureFirstScreenCold(Side::Ours, Book::Import, n);
        const FolderState after = folderState();
        const Figures second = measureFirstScreenCold(Side::Ours, Book::Import, n);
        if (ours.size() != 1 || anchor.size() != 1 || ours[0] < 0 || anchor[0] < 0) {
            state.SkipWithError("an import failed");
            return;
        }
        if (!first.ok || !second.ok) {
            state.SkipWithError("the imported list did not open whole");
            return;
        }
        for (const QString &name : changedFiles(before, after)) {
            QStringList &files = isIndexFile(name) ? wrote.indexes : wrote.others;
            if (!files.contains(name))
                files << name;
        }
        import.ours.push_back(ours[0]);
        import.other.push_back(anchor[0]);
        start.ours.push_back(first.firstMs);
        start.other.push_back(second.firstMs);
        state.SetIterationTime(ours[0] / 1000.0);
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

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    return medianOf(ratios);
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

// One figure of ours against the other: the medians, the median of the rounds' ratios and the
// goal when limit is positive. False when the work did not run.
bool printPair(const char *title, const std::string &work, int n, double limit)
{
    const auto found = g_pairs.find({work, n});
    if (found == g_pairs.end() || found->second.ours.empty())
        return false;
    const Pairs &pairs = found->second;
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(pairs.ours.size(), pairs.other.size()); ++i)
        ratios.push_back(pairs.ours[i] / pairs.other[i]);
    const double ratio = medianOf(ratios);
    std::printf("%-46s %6d  %10.2f ms %10.2f ms  %6.2fx", title, n, medianOf(pairs.ours), medianOf(pairs.other), ratio);
    if (limit > 0) {
        const bool met = ratio <= limit;
        ++g_goals;
        g_met += met ? 1 : 0;
        std::printf("  goal <= %.1fx  %s", limit, met ? "met" : "NOT MET");
    }
    std::printf("\n");
    return true;
}

constexpr int kFirstScreenGoals = int(std::size(kSizes)) * 2 + 3;
// The switches to a category and to Unfiled, the import, the start after it and what it wrote,
// at each size; back to every card at the largest.
constexpr int kOtherGoals = int(std::size(kSwitchSizes)) * 5 + 1;

void printFirstScreens()
{
    const int largest = kSizes[std::size(kSizes) - 1];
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
}

void printOthers()
{
    const int largest = kSwitchSizes[std::size(kSwitchSizes) - 1];
    std::printf("\n%-46s %6s  %13s %13s  %7s\n", "cold, first of its process", "cards", "ours", "anchor", "ratio");
    for (const int n : kSwitchSizes) {
        printPair("switch to category 3 (enableFilter, update)", "category", n, 2.0);
        printPair("switch to Unfiled (enableFilter(254), update)", "unfiled", n, 2.0);
        printPair("back to every card (disableFilter, update)", "all", n, n == largest ? 2.5 : 0);
    }
    std::printf("\n%-46s %6s  %13s %13s  %7s\n", "import, then the next start", "cards", "ours", "anchor", "ratio");
    for (const int n : kSwitchSizes) {
        printPair("import through OzPDataBase / SQLite", "import", n, 4.0);
        if (!printPair("open + first screen after it / a second start", "start", n, 1.2))
            continue;
        const ReaderWrites &wrote = g_readerWrote[n];
        const bool none = wrote.indexes.isEmpty();
        ++g_goals;
        g_met += none ? 1 : 0;
        std::printf("%-46s %6d  index files written: %s  goal: writes none  %s\n", "the first start after the import",
                    n, none ? "none" : qPrintable(wrote.indexes.join(QLatin1Char(' '))), none ? "met" : "NOT MET");
        if (!wrote.others.isEmpty())
            std::printf("%-46s %6d  other files written: %s\n", "", n, qPrintable(wrote.others.join(QLatin1Char(' '))));
    }
}

void printFigures()
{
    printFirstScreens();
    printOthers();
    constexpr int expectedGoals = kFirstScreenGoals + kOtherGoals;
    if (g_goals < expectedGoals)
        std::printf("%d of %d goals measured (a filter left some out)\n", g_goals, expectedGoals);
    std::printf("%s\n", g_met == expectedGoals ? "every goal met" : "some goals missed");
}

// The child's side: one measurement, printed for the parent.
int measureAndPrint(const char *work, const char *sideName, const char *bookName, int n)
{
    const auto side = std::find_if(std::begin(kSideNames), std::end(kSideNames),
                                   [&](const char *name) { return std::strcmp(name, sideName) == 0; });
    const auto book = std::find_if(std::begin(kBookNames), std::end(kBookNames),
                                   [&](const char *name) { return std::strcmp(name, bookName) == 0; });
    if (side == std::end(kSideNames) || book == std::end(kBookNames))
        return 2;
    const Side s = Side(side - std::begin(kSideNames));
    const Book b = Book(book - std::begin(kBookNames));
    if (s == Side::Anchor)
        loadSqlDriver();
    if (std::strcmp(work, "first") == 0) {
        // The memory figure starts from what the new process holds, its start-up's garbage
        // given back.
        malloc_trim(0);
        const Figures f = measure(s, b, n);
        std::printf("%.3f %.3f %.3f\n", f.firstMs, f.endMs, f.memoryMb);
        return f.ok ? 0 : 1;
    }
    if (std::strcmp(work, "import") == 0) {
        bool ok = false;
        const double ms = s == Side::Ours ? importOurs(n, &ok) : importAnchor(n, &ok);
        std::printf("%.3f\n", ok ? ms : -1.0);
        return ok ? 0 : 1;
    }
    for (int w = 0; w < int(std::size(kSwitchWorks)); ++w) {
        if (std::strcmp(work, kSwitchWorks[w]) == 0) {
            const double ms = measureSwitch(s, Switch(w), n);
            std::printf("%.3f\n", ms);
            return ms >= 0 ? 0 : 1;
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
    for (const int n : kSwitchSizes) {
        for (const Switch what : {Switch::Category, Switch::Unfiled, Switch::All}) {
            const std::string name = std::string("Switch/") + kSwitchWorks[int(what)] + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), runSwitches, what, n)
                ->Iterations(kRuns)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const int n : kSwitchSizes) {
        benchmark::RegisterBenchmark(("Import/" + std::to_string(n)).c_str(), runImport, n)
            ->Iterations(kRuns)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool child = argc == 6 && std::strcmp(argv[1], kMeasureFlag) == 0;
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
        return measureAndPrint(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        std::fprintf(stderr, "Qt's SQLite driver is missing (Debian: libqt6sql6-sqlite)\n");
        return 1;
    }
    for (const int n : kSizes) {
        if (!writeBox(Book::Views, n, false) || !writeSqlite(Book::Views, n, false)) {
            std::fprintf(stderr, "cannot write the files of %d cards\n", n);
            return 1;
        }
    }
    for (const int n : kSwitchSizes) {
        if (!writeBox(Book::Filter, n, true) || !writeSqlite(Book::Filter, n, true)) {
            std::fprintf(stderr, "cannot write the files of %d cards with categories\n", n);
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
