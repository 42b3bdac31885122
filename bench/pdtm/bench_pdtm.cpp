// The record store against SQLite on the same address-book rows, in one run.
//
// Both sides get identical cards from one generator and seed: name, company, phone, notes and
// one category. SQLite runs in WAL mode with indexes on name and category and inserts in one
// transaction; the record store keeps a main index sorted by name, as the address book does.
// For 1,000, 10,000 and 65,000 cards it prints the time of each side, the ratio and the goal:
//   "contains" search over the four texts   at most 1.5 x SQLite
//   category count, sorted walk, insert      at most 3 x SQLite
//   import through the access object         at most 4 x SQLite's insert (10,000 cards and more:
//     a new card, four fields and the category written and the card finished, into a new
//     address book, closed at the end; the median of rounds that take turns with SQLite)
// and, for the record store alone, the open of a box whose notes are 16 B or 16 KiB (at most
// 1.5 x apart) and the bytes an edit of one item of a large card writes and leaves as garbage.
// Times are the best of several runs. With the cold starts, the first category count of a
// fresh process after it wrote every card of 10,000 and 65,000 (card i in category i % 5, 0:
// none) against SQLite's count with an index on the category column, at most 3 x. Then the
// Google Benchmark cases of the program run (the access object beside the library calls).
// Usage: bench_pdtm [benchmark flags] [largest card count, default 65000]; "bench_pdtm cold"
// runs the fresh-process figures alone, "bench_pdtm import <cards>" one import through the
// access object alone, for a profile of what a card costs.
#include <oz/ozpdatabase.h>

#include <pdtm/pdtm.h>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Row
{
    std::string name;
    std::string company;
    std::string phone;
    std::string notes;
    unsigned char category;
};

const char *const kSurnames[] = {"Sato", "Suzuki", "Takahashi", "Tanaka", "Watanabe", "Ito", "Yamamoto",
                                 "Nakamura", "Kobayashi", "Kato", "Yoshida", "Yamada", "Sasaki", "Yamaguchi",
                                 "Matsumoto", "Inoue", "Kimura", "Hayashi", "Shimizu", "Saito"};
const char *const kGiven[] = {"Haruto", "Yui", "Sota", "Aoi", "Minato", "Hina", "Riku", "Yuna", "Yuto", "Sakura"};
constexpr int kCategories = 10;
const char kSearchText[] = "conference 42";
constexpr unsigned char kCountedCategory = 3;

std::vector<Row> makeRows(int n, size_t notesSize)
{
    std::mt19937 random(20240611);
    std::vector<Row> rows(static_cast<size_t>(n));
    for (Row &row : rows) {
        const unsigned id = random() % 1000000;
        row.name = std::string(kSurnames[random() % 20]) + " " + kGiven[random() % 10] + " " + std::to_string(id);
        row.company = "Company " + std::to_string(random() % 997);
        row.phone = "+81-3-" + std::to_string(1000 + random() % 9000) + "-" + std::to_string(1000 + random() % 9000);
        row.notes = "met at conference " + std::to_string(random() % 50);
        if (row.notes.size() < notesSize)
            row.notes.append(notesSize - row.notes.size(), 'n');
        row.category = (unsigned char)(1 + random() % kCategories);
    }
    return rows;
}

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Milliseconds of the fastest of runs calls of work; setup runs untimed before each.
double bestOf(int runs, const std::function<void()> &work, const std::function<void()> &setup = {})
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        const Clock::time_point start = Clock::now();
        work();
        best = std::min(best, millisecondsBetween(start, Clock::now()));
    }
    return best;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void fail(const char *what)
{
    std::fprintf(stderr, "bench_pdtm: %s\n", what);
    std::exit(1);
}

// ---- The record store ----

const char kBox[] = "F0:BENCH.BOX";
const char kIndex[] = "F0:BENCH.IDX";
const char *const kTextItems[] = {"FULL", "CPNY", "TEL1", "MEM1"};

void writeItem(DtmHandle h, unsigned short id, const char *name, const void *data, unsigned long length)
{
    DtmCardRef ref{id, {name[0], name[1], name[2], name[3]}};
    if (_CardWrite(h, &ref, data, length) != DTM_OK)
        fail("a card write failed");
}

void createBox(const char *box, const char *index)
{
    _BoxDelete(box);
    if (_BoxCreate(box, 1) != DTM_OK)
        fail("cannot create a box");
    std::vector<BoxItemRecord> records;
    for (const char *name : kTextItems) {
        BoxItemRecord r = {};
        r.type = DTM_TYPE_TEXT;
        std::memcpy(r.name, name, 4);
        records.push_back(r);
    }
    BoxItemRecord category = {};
    category.type = DTM_TYPE_CATEGORY;
    std::memcpy(category.name, "CTGR", 4);
    records.push_back(category);
    int added = 0;
    _BoxItemAppend(box, records.data(), int(records.size()), &added);
    const DtmHandle h = _BoxOpen(box);
    _IndexCreate(index, DTM_INDEX_LIVE);
    const std::string name = std::string(DtmGetBaseNamePtr(box)) + std::string(1, '\0');
    _IndexInfoWrite(index, DTM_INFO_BOXNAME, name.data(), name.size());
    _IndexUnGroup(index, h);
    const std::string sort = std::string("FULL\xFE\x80", 6) + std::string(1, '\0');
    _IndexInfoWrite(index, DTM_INFO_SORT, sort.data(), sort.size());
    _BoxClose(h);
}

// One new card through the work card, as the access object makes it.
void addCard(DtmHandle h, const Row &row)
{
    unsigned short work = DTM_CARD_WORK;
    _CardDelete(h, DTM_CARD_WORK);
    if (_CardCreate(h, &work) != DTM_OK)
        fail("cannot make the work card");
    const std::string *texts[] = {&row.name, &row.company, &row.phone, &row.notes};
    for (int i = 0; i < 4; ++i)
        writeItem(h, DTM_CARD_WORK, kTextItems[i], texts[i]->data(), texts[i]->size());
    if (row.category != 0)
        writeItem(h, DTM_CARD_WORK, "CTGR", &row.category, 1);
    unsigned short id = 0;
    if (_CardCopy(h, DTM_CARD_WORK, &id) != DTM_OK)
        fail("cannot store a card");
    _CardDelete(h, DTM_CARD_WORK);
}

// An edit of one item of a stored card as the access object makes it: the card copied to the
// work card, the item written there, the work card copied back over the card.
void editThroughWorkCard(DtmHandle h, unsigned short card, const char *item, const std::string &text)
{
    unsigned short work = DTM_CARD_WORK;
    _CardDelete(h, DTM_CARD_WORK);
    if (_CardCopy(h, card, &work) != DTM_OK)
        fail("cannot copy a card to the work card");
    writeItem(h, DTM_CARD_WORK, item, text.data(), text.size());
    unsigned short target = card;
    if (_CardCopy(h, DTM_CARD_WORK, &target) != DTM_OK)
        fail("cannot store an edited card");
    _CardDelete(h, DTM_CARD_WORK);
}

int ourContains(DtmHandle h)
{
    const std::string exp = std::string("    \xFE\x92\x11", 7) + kSearchText + std::string(1, '\0');
    unsigned short pos = 0, count = 0;
    const DtmResult r = _IndexCount(kIndex, h, exp.data(), 0, 0x40, 0, 0, 0, &pos, &count);
    return r == DTM_OK ? count : 0;
}

int ourCategoryCount(DtmHandle h, const char *index = kIndex)
{
    const std::string exp = std::string("CTGR\xFE\x92\x0C", 7) + char(kCountedCategory) + std::string(1, '\0');
    unsigned short pos = 0, count = 0;
    const DtmResult r = _IndexCount(index, h, exp.data(), 0, 0x40, 0, 0, 0, &pos, &count);
    return r == DTM_OK ? count : 0;
}

// Fills a new box; the index is brought up to date and the handle closed (every write flushed).
void fillBox(const char *box, const char *index, const std::vector<Row> &rows)
{
    const DtmHandle h = _BoxOpen(box);
    for (const Row &row : rows)
        addCard(h, row);
    unsigned short first = 0;
    _IndexNoToCardID(index, 1, &first);
    _BoxClose(h);
}

// Steps through the index in name order and reads each card's name.
size_t ourSortedWalk(DtmHandle h)
{
    size_t bytes = 0;
    unsigned short pos = DTM_POS_BEFORE_FIRST;
    char name[256];
    while (_NextIndexNo(kIndex, 0x40, 0, 0, &pos) == DTM_OK) {
        unsigned short id = 0;
        _IndexNoToCardID(kIndex, pos, &id);
        DtmCardRef ref{id, {'F', 'U', 'L', 'L'}};
        unsigned long length = sizeof name;
        if (_CardRead(h, &ref, name, &length) == DTM_OK)
            bytes += length;
    }
    return bytes;
}

// ---- The access object ----

// The address book made anew, with its main index, as an application finds it before an import.
void createAddressbook()
{
    OzPDtm::OzPDataManager::deleteFile(OzPDataBase::addressbookFileName().toLatin1().constData());
    if (!OzPDataBase::createAddressbookFile())
        fail("cannot create the address book");
}

// A row as an application holds it for the access object: its texts as QStrings.
struct TextRow
{
    QString texts[4]; // name, company, phone, notes
    unsigned char category;
};

std::vector<TextRow> textRows(const std::vector<Row> &rows)
{
    std::vector<TextRow> out;
    out.reserve(rows.size());
    for (const Row &row : rows) {
        out.push_back({{QString::fromStdString(row.name), QString::fromStdString(row.company),
                        QString::fromStdString(row.phone), QString::fromStdString(row.notes)},
                       row.category});
    }
    return out;
}

// Imports the rows as an application does: a new card, four fields and the category written
// through the access object, the card finished; then the address book is closed.
void importThroughAccessObject(const std::vector<TextRow> &rows)
{
    OzPDataBase db(OzPDataBase::addressbookFileName().toLatin1().constData(), OzPDataBase::addressbookItems());
    const int fields[] = {1, 11, 30, 46}; // full name, company, home phone, notes
    for (const TextRow &row : rows) {
        if (!db.editNewCard())
            fail("cannot start a card");
        for (int i = 0; i < 4; ++i)
            db.writeField(fields[i], row.texts[i]);
        db.writeItem("CTGR", reinterpret_cast<const char *>(&row.category), 1);
        unsigned long card = 0;
        if (!db.finishEditCard(&card))
            fail("cannot finish a card");
    }
}

// ---- SQLite ----

class Sqlite
{
public:
    explicit Sqlite(const std::string &path)
    {
        std::remove(path.c_str());
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
            fail("cannot open SQLite");
        exec("PRAGMA journal_mode=WAL");
        exec("CREATE TABLE cards (id INTEGER PRIMARY KEY, name TEXT, company TEXT, phone TEXT, notes TEXT, "
             "category INTEGER)");
        exec("CREATE INDEX cards_name ON cards(name)");
        exec("CREATE INDEX cards_category ON cards(category)");
    }
    Sqlite() = default;
    ~Sqlite() { sqlite3_close(m_db); }

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(m_db));
    }

    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(m_db));
        return statement;
    }

    // Adds the rows to the table of an existing database file.
    static void insertInto(const std::string &path, const std::vector<Row> &rows)
    {
        Sqlite db;
        if (sqlite3_open(path.c_str(), &db.m_db) != SQLITE_OK)
            fail("cannot open SQLite");
        db.insert(rows);
    }

    void insert(const std::vector<Row> &rows)
    {
        exec("BEGIN");
        sqlite3_stmt *s = prepare("INSERT INTO cards (name, company, phone, notes, category) VALUES (?, ?, ?, ?, ?)");
        for (const Row &row : rows) {
            sqlite3_bind_text(s, 1, row.name.data(), int(row.name.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 2, row.company.data(), int(row.company.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 3, row.phone.data(), int(row.phone.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 4, row.notes.data(), int(row.notes.size()), SQLITE_STATIC);
            sqlite3_bind_int(s, 5, row.category);
            if (sqlite3_step(s) != SQLITE_DONE)
                fail(sqlite3_errmsg(m_db));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        exec("COMMIT");
    }

    int count(const char *sql, const char *text = nullptr)
    {
        sqlite3_stmt *s = prepare(sql);
        if (text)
            sqlite3_bind_text(s, 1, text, -1, SQLITE_STATIC);
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    }

    size_t sortedWalk()
    {
        sqlite3_stmt *s = prepare("SELECT name FROM cards ORDER BY name");
        size_t bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sqlite3_column_text(s, 0);
            bytes += size_t(sqlite3_column_bytes(s, 0));
        }
        sqlite3_finalize(s);
        return bytes;
    }

private:
    sqlite3 *m_db = nullptr;
};

const char kSqlContains[] = "SELECT count(*) FROM cards WHERE instr(name, ?1) > 0 OR instr(company, ?1) > 0 "
                            "OR instr(phone, ?1) > 0 OR instr(notes, ?1) > 0";
const char kSqlCategory[] = "SELECT count(*) FROM cards WHERE category = 3";

// ---- Report ----

bool g_allMet = true;

void report(const char *work, int n, double ours, double theirs, double goal, double ratio = 0)
{
    if (ratio == 0)
        ratio = ours / theirs;
    const bool met = ratio <= goal;
    g_allMet = g_allMet && met;
    std::printf("%-22s %6d  %10.3f ms %10.3f ms  %6.2fx  (%5.3f / %5.3f us a card)  goal <= %.1fx  %s\n", work, n,
                ours, theirs, ratio, ours * 1000 / n, theirs * 1000 / n, goal, met ? "met" : "NOT MET");
}

void compare(int n, const std::string &folder)
{
    const std::vector<Row> rows = makeRows(n, 0);
    const int runs = n >= 65000 ? 3 : 5;
    // Insert: a new box and index, every card, the index in order, the box closed.
    const double oursInsert = bestOf(
        runs, [&] { fillBox(kBox, kIndex, rows); }, [&] { createBox(kBox, kIndex); });
    const double sqliteInsert = bestOf(runs, [&] {
        Sqlite db(folder + "/bench.sqlite");
        db.insert(rows);
    });
    report("insert", n, oursInsert, sqliteInsert, 3);
    if (n >= 10000) {
        // Round after round SQLite's insert and then the import: the machine's speed changes
        // between rounds far more than within one, so the figure is the median of the rounds'
        // ratios (and the times the medians of each side's).
        const std::vector<TextRow> texts = textRows(rows);
        std::vector<double> ours, theirs, ratios;
        for (int round = 0; round < runs + 2; ++round) {
            theirs.push_back(bestOf(1, [&] {
                Sqlite db(folder + "/bench.sqlite");
                db.insert(rows);
            }));
            ours.push_back(bestOf(1, [&] { importThroughAccessObject(texts); }, createAddressbook));
            ratios.push_back(ours.back() / theirs.back());
        }
        report("import, access object", n, median(ours), median(theirs), 4, median(ratios));
    }

    Sqlite db(folder + "/bench.sqlite");
    db.insert(rows);
    const DtmHandle h = _BoxOpen(kBox);
    if (!h)
        fail("cannot open the filled box");
    // Each side once, untimed: both answer the same, and both have their data at hand.
    if (ourContains(h) != db.count(kSqlContains, kSearchText))
        fail("the searches disagree");
    if (ourCategoryCount(h) != db.count(kSqlCategory))
        fail("the category counts disagree");
    if (ourSortedWalk(h) != db.sortedWalk())
        fail("the walks disagree");
    report("contains search", n, bestOf(runs, [&] { ourContains(h); }),
           bestOf(runs, [&] { db.count(kSqlContains, kSearchText); }), 1.5);
    report("category count", n, bestOf(runs, [&] { ourCategoryCount(h); }),
           bestOf(runs, [&] { db.count(kSqlCategory); }), 3);
    report("sorted walk, names", n, bestOf(runs, [&] { ourSortedWalk(h); }), bestOf(runs, [&] { db.sortedWalk(); }),
           3);
    _BoxClose(h);
}

uint64_t fileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Opening a box must not read card payloads: 16 B and 16 KiB notes cost the same.
void compareOpen(const std::string &folder)
{
    constexpr int n = 2000;
    double times[2];
    const size_t sizes[2] = {16, 16 * 1024};
    for (int i = 0; i < 2; ++i) {
        createBox(kBox, kIndex);
        fillBox(kBox, kIndex, makeRows(n, sizes[i]));
        times[i] = bestOf(9, [] {
            const DtmHandle h = _BoxOpen(kBox);
            DtmCardRef ref{1, {'F', 'U', 'L', 'L'}};
            char name[256];
            unsigned long length = sizeof name;
            _CardRead(h, &ref, name, &length);
            _BoxClose(h);
        });
    }
    const double ratio = times[1] / times[0];
    g_allMet = g_allMet && ratio <= 1.5;
    std::printf("%-22s %6d  %10.3f ms %10.3f ms  %6.2fx  (16 KiB notes / 16 B notes)  goal <= 1.5x  %s\n",
                "open, first card", n, times[1], times[0], ratio, ratio <= 1.5 ? "met" : "NOT MET");
    (void)folder;
}

// An edit of one item of a large card writes about that item, not the card.
void measureEdit(const std::string &folder)
{
    createBox(kBox, kIndex);
    std::vector<Row> rows = makeRows(1, 256 * 1024);
    fillBox(kBox, kIndex, rows);
    const std::string path = folder + "/Applications/dtm/BENCH.BOX";
    const DtmHandle h = _BoxOpen(kBox);
    unsigned long garbageBefore = 0, garbageAfter = 0;
    _GetBoxGarbageSize(kBox, &garbageBefore);
    const uint64_t sizeBefore = fileSize(path);
    const std::string phone = "+81-3-0000-0000";
    editThroughWorkCard(h, 1, "TEL1", phone);
    _BoxClose(h);
    _GetBoxGarbageSize(kBox, &garbageAfter);
    const uint64_t written = fileSize(path) - sizeBefore;
    const bool met = written < 4096 && garbageAfter - garbageBefore < 4096;
    g_allMet = g_allMet && met;
    std::printf("%-22s card of %zu B, item of %zu B: %llu B written, %lu B more garbage  goal: about the item  %s\n",
                "edit of one item", rows[0].notes.size(), phone.size(), (unsigned long long)written,
                garbageAfter - garbageBefore, met ? "met" : "NOT MET");
}


// ---- Cold starts: a fresh process on files written before ----
//
// Each figure is the best of several fresh processes (this program started again with
// "--cold"), timed inside the process from before the open to after the answer (the close,
// for an edit); the last is a median instead:
//   open + category count, open + the first 20 names in order, open + every name in order:
//     at most 2 x SQLite (open, the query with an index), and the first two at 65,000 cards
//     within 2 x their figure at 1,000;
//   open + one field edit + close: at most 2 x SQLite's autocommit UPDATE by key and close
//     (its default journal), with the bytes each close writes;
//   open + one item edited through the work card, as the access object edits, + close: the
//     same goal against the same UPDATE, the two sides taking turns for nine rounds, with the
//     medians of the open, the edit calls and the close, and of each whole process.

const char kColdDb[] = "cold.sqlite";

uint64_t bytesWrittenSoFar()
{
    std::FILE *io = std::fopen("/proc/self/io", "r");
    char line[128];
    uint64_t wchar = 0;
    while (io && std::fgets(line, sizeof line, io)) {
        if (std::strncmp(line, "wchar:", 6) == 0)
            wchar = std::strtoull(line + 6, nullptr, 10);
    }
    if (io)
        std::fclose(io);
    return wchar;
}

// A phone number no earlier run wrote: SQLite writes nothing for an UPDATE to the value a row
// holds already, and every run must edit.
std::string newPhone()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return "+81-3-" + std::to_string(::getpid()) + "-" + std::to_string(now % 1000000);
}

// One cold measurement in this process: prints "<ms> <bytes written by the close> <open ms>
// <work ms> <close ms>", the last three the parts of the first.
int coldWork(const std::string &side, const std::string &work, const std::string &folder)
{
    const std::string db = folder + "/" + kColdDb;
    uint64_t closeBytes = 0;
    Clock::time_point opened, closing, closed;
    const Clock::time_point start = Clock::now();
    if (side == "ours") {
        const DtmHandle h = _BoxOpen(kBox);
        if (!h)
            fail("cannot open the box");
        opened = Clock::now();
        if (work == "count") {
            ourCategoryCount(h);
        } else if (work == "first20" || work == "all") {
            const int limit = work == "first20" ? 20 : 1 << 30;
            unsigned short pos = DTM_POS_BEFORE_FIRST;
            char name[256];
            for (int i = 0; i < limit && _NextIndexNo(kIndex, 0x40, 0, 0, &pos) == DTM_OK; ++i) {
                unsigned short id = 0;
                _IndexNoToCardID(kIndex, pos, &id);
                DtmCardRef ref{id, {'F', 'U', 'L', 'L'}};
                unsigned long length = sizeof name;
                _CardRead(h, &ref, name, &length);
            }
        } else if (work == "edit") {
            const std::string phone = newPhone();
            writeItem(h, 7, "TEL1", phone.data(), phone.size());
        } else if (work == "cardedit") {
            editThroughWorkCard(h, 7, "TEL1", newPhone());
        }
        closing = Clock::now();
        const uint64_t before = bytesWrittenSoFar();
        _BoxClose(h);
        closed = Clock::now();
        closeBytes = bytesWrittenSoFar() - before;
    } else {
        sqlite3 *s = nullptr;
        if (sqlite3_open(db.c_str(), &s) != SQLITE_OK)
            fail("cannot open SQLite");
        opened = Clock::now();
        const char *sql = work == "count" ? kSqlCategory
            : work == "first20"          ? "SELECT name FROM cards ORDER BY name LIMIT 20"
            : work == "all"              ? "SELECT name FROM cards ORDER BY name"
                                         : "UPDATE cards SET phone = ?1 WHERE id = 7";
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(s, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(s));
        const std::string phone = newPhone();
        if (work == "edit")
            sqlite3_bind_text(statement, 1, phone.data(), int(phone.size()), SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW)
            sqlite3_column_text(statement, 0);
        sqlite3_finalize(statement);
        closing = Clock::now();
        const uint64_t before = bytesWrittenSoFar();
        sqlite3_close(s);
        closed = Clock::now();
        closeBytes = bytesWrittenSoFar() - before;
        if (work == "edit")
            closeBytes = 0; // an autocommit UPDATE has written everything before the close
    }
    std::printf("%.4f %llu %.4f %.4f %.4f\n", millisecondsBetween(start, Clock::now()), (unsigned long long)closeBytes,
                millisecondsBetween(start, opened), millisecondsBetween(opened, closing),
                millisecondsBetween(closing, closed));
    return 0;
}

// What one fresh process reported, and how long it lived as its parent saw it.
struct ColdRun
{
    double ms = 1e300; // inside the process, from before the open to after the close
    unsigned long long closeBytes = 0;
    double openMs = 0;
    double workMs = 0;
    double closeMs = 0;
    double processMs = 0; // start to exit: catches work a library leaves to the exit
};

// What this program, started again with the arguments given, prints; the run fails with it.
std::string runChild(const char *self, const std::vector<std::string> &arguments)
{
    int fds[2];
    if (::pipe(fds) != 0)
        fail("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>(self)};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execv(self, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char out[128] = {};
    const ssize_t n = ::read(fds[0], out, sizeof out - 1);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("a cold run failed");
    return out;
}

// One fresh process doing work on one side.
ColdRun coldRun(const char *self, const std::string &side, const std::string &work, const std::string &folder)
{
    ColdRun run;
    const Clock::time_point start = Clock::now();
    const std::string out = runChild(self, {"--cold", side, work, folder});
    run.processMs = millisecondsBetween(start, Clock::now());
    std::sscanf(out.c_str(), "%lf %llu %lf %lf %lf", &run.ms, &run.closeBytes, &run.openMs, &run.workMs, &run.closeMs);
    return run;
}

// The best of runs fresh processes doing work on one side.
ColdRun cold(const char *self, const std::string &side, const std::string &work, const std::string &folder, int runs)
{
    ColdRun best;
    for (int i = 0; i < runs; ++i) {
        const ColdRun run = coldRun(self, side, work, folder);
        if (run.ms < best.ms)
            best = run;
    }
    return best;
}

// The median of one field over the rounds.
template <typename Field>
double medianOf(const std::vector<ColdRun> &runs, Field ColdRun::*field)
{
    std::vector<double> values;
    for (const ColdRun &run : runs)
        values.push_back(double(run.*field));
    return median(values);
}

// A ratio of 0 is ours / theirs.
void coldReport(const char *work, int n, double ours, double theirs, double goal, double ratio = 0,
                const std::string &extra = {})
{
    if (ratio == 0)
        ratio = ours / theirs;
    const bool met = ratio <= goal;
    g_allMet = g_allMet && met;
    std::printf("cold %-28s %6d  %10.3f ms %10.3f ms  %6.2fx  goal <= %.1fx  goal %s%s\n", work, n, ours, theirs,
                ratio, goal, met ? "met" : "missed", extra.c_str());
}

// The box and the SQLite file as an application meets them at start: written, and the box
// closed after one category count.
void prepareCold(int n, const std::string &folder)
{
    const std::vector<Row> rows = makeRows(n, 0);
    createBox(kBox, kIndex);
    fillBox(kBox, kIndex, rows);
    {
        const DtmHandle h = _BoxOpen(kBox);
        ourCategoryCount(h);
        _BoxClose(h);
    }
    const std::string path = folder + "/" + kColdDb;
    std::remove(path.c_str());
    sqlite3 *s = nullptr;
    sqlite3_open(path.c_str(), &s);
    sqlite3_exec(s, "CREATE TABLE cards (id INTEGER PRIMARY KEY, name TEXT, company TEXT, phone TEXT, notes TEXT, "
                    "category INTEGER); CREATE INDEX cards_name ON cards(name); CREATE INDEX cards_category ON cards(category)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(s);
    Sqlite::insertInto(path, rows);
}

// Open, one item of a card edited as the access object edits it, close: our process and one of
// SQLite's UPDATE take turns round after round, as the machine's speed drifts between rounds
// more than within one. The times are each side's medians, the ratio the median of the rounds'.
void compareColdCardEdit(const char *self, int n, const std::string &folder)
{
    constexpr int rounds = 9;
    std::vector<ColdRun> ours, theirs;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(coldRun(self, "ours", "cardedit", folder));
        theirs.push_back(coldRun(self, "sqlite", "edit", folder));
        ratios.push_back(ours.back().ms / theirs.back().ms);
    }
    coldReport("open + card edit + close", n, medianOf(ours, &ColdRun::ms), medianOf(theirs, &ColdRun::ms), 2,
               median(ratios), "  (median of " + std::to_string(rounds) + " rounds)");
    std::printf("cold   %-26s %6d  open %.3f, edit %.3f, close %.3f ms (close wrote %.0f B); SQLite open %.3f, "
                "update %.3f, close %.3f ms; whole process %.1f / %.1f ms\n",
                "parts, medians", n, medianOf(ours, &ColdRun::openMs), medianOf(ours, &ColdRun::workMs),
                medianOf(ours, &ColdRun::closeMs), medianOf(ours, &ColdRun::closeBytes),
                medianOf(theirs, &ColdRun::openMs), medianOf(theirs, &ColdRun::workMs),
                medianOf(theirs, &ColdRun::closeMs), medianOf(ours, &ColdRun::processMs),
                medianOf(theirs, &ColdRun::processMs));
}

void compareCold(const char *self, const std::string &folder)
{
    std::map<std::string, double> atThousand;
    for (int n : {1000, 10000, 65000}) {
        prepareCold(n, folder);
        const int runs = n >= 65000 ? 5 : 9;
        for (const char *work : {"count", "first20", "all"}) {
            const double ours = cold(self, "ours", work, folder, runs).ms;
            const double theirs = cold(self, "sqlite", work, folder, runs).ms;
            const std::string name = std::string("open + ") + (std::strcmp(work, "count") == 0 ? "category count"
                                                              : std::strcmp(work, "first20") == 0 ? "first 20 names"
                                                                                                  : "every name");
            coldReport(name.c_str(), n, ours, theirs, 2);
            if (n == 1000)
                atThousand[work] = ours;
            if (n == 65000 && std::strcmp(work, "all") != 0) {
                const double growth = ours / atThousand[work];
                const bool met = growth <= 2;
                g_allMet = g_allMet && met;
                std::printf("cold %-28s 65000 / 1000 cards: %.2fx  goal <= 2.0x  goal %s\n", name.c_str(), growth,
                            met ? "met" : "missed");
            }
        }
        const ColdRun ours = cold(self, "ours", "edit", folder, runs);
        const ColdRun theirs = cold(self, "sqlite", "edit", folder, runs);
        if (n >= 10000)
            coldReport("open + one edit + close", n, ours.ms, theirs.ms, 2, 0,
                       "  (bytes the close wrote: " + std::to_string(ours.closeBytes) + ")");
        compareColdCardEdit(self, n, folder);
    }
}

// ---- The first category count after writing, in a fresh process ----

const char kWrittenFlag[] = "--written";
const char kWrittenBox[] = "F0:WRITTEN.BOX";
const char kWrittenIndex[] = "F0:WRITTEN.IDX";

// The rows of the list benchmarks' categories: card i in category i % 5, 0 none.
std::vector<Row> rowsInFiveCategories(int n)
{
    std::vector<Row> rows = makeRows(n, 0);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].category = (unsigned char)(i % 5);
    return rows;
}

// One side's process: a new box or database, n cards written, then the count timed. Prints
// "<ms> <count>".
int writtenCount(const std::string &side, int n, const std::string &folder)
{
    const std::vector<Row> rows = rowsInFiveCategories(n);
    int count = -1;
    double ms = 0;
    if (side == "ours") {
        createBox(kWrittenBox, kWrittenIndex);
        const DtmHandle h = _BoxOpen(kWrittenBox);
        if (!h)
            fail("cannot open the box");
        for (const Row &row : rows)
            addCard(h, row);
        ms = bestOf(1, [&] { count = ourCategoryCount(h, kWrittenIndex); });
        _BoxClose(h);
    } else {
        Sqlite db(folder + "/written.sqlite");
        db.insert(rows);
        ms = bestOf(1, [&] { count = db.count(kSqlCategory); });
    }
    std::printf("%.4f %d\n", ms, count);
    return 0;
}

// The best of several processes on each side; both must count the same.
void compareWrittenCount(const char *self, const std::string &folder)
{
    for (const int n : {10000, 65000}) {
        const int runs = n >= 65000 ? 3 : 5;
        double best[2] = {1e300, 1e300};
        int counts[2] = {-1, -1};
        for (int i = 0; i < runs; ++i) {
            for (const int side : {0, 1}) {
                const std::string out = runChild(self, {kWrittenFlag, side == 0 ? "ours" : "sqlite", std::to_string(n), folder});
                double ms = 0;
                std::sscanf(out.c_str(), "%lf %d", &ms, &counts[side]);
                best[side] = std::min(best[side], ms);
            }
            if (counts[0] != counts[1] || counts[0] != n / 5)
                fail("the counts after the writes disagree");
        }
        report("1st count after writes", n, best[0], best[1], 3);
    }
    _BoxDelete(kWrittenBox);
    std::remove((folder + "/written.sqlite").c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--cold") == 0) {
        ::setenv("HOME", argv[4], 1);
        return coldWork(argv[2], argv[3], argv[4]);
    }
    if (argc == 5 && std::strcmp(argv[1], kWrittenFlag) == 0) {
        ::setenv("HOME", argv[4], 1);
        CheckFINFO();
        return writtenCount(argv[2], std::atoi(argv[3]), argv[4]);
    }
    // "prepare <folder> <cards>" leaves one size's files as the cold starts meet them, so that
    // "--cold ours count <folder>" can be run alone under a profiler.
    if (argc == 4 && std::strcmp(argv[1], "prepare") == 0) {
        ::setenv("HOME", argv[2], 1);
        CheckFINFO();
        prepareCold(std::atoi(argv[3]), argv[2]);
        return 0;
    }
    // "import <cards>": one import through the access object into a new address book in a
    // temporary home, alone, for a profile of what each card costs.
    if (argc == 3 && std::strcmp(argv[1], "import") == 0) {
        QTemporaryDir home;
        ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        CheckFINFO();
        const std::vector<TextRow> rows = textRows(makeRows(std::atoi(argv[2]), 0));
        createAddressbook();
        const Clock::time_point start = Clock::now();
        importThroughAccessObject(rows);
        std::printf("%.3f ms\n", millisecondsBetween(start, Clock::now()));
        return 0;
    }
    // A home of its own: the record store lives in $HOME/Applications/dtm. "cold <folder>"
    // leaves the files there, for a profile of one cold run.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const std::string folder = argc > 2 && std::strcmp(argv[1], "cold") == 0 ? argv[2] : home.path().toStdString();
    ::setenv("HOME", folder.c_str(), 1);
    CheckFINFO();
    benchmark::Initialize(&argc, argv);
    // "cold": the cold starts alone; a number: the largest box of the warm comparisons.
    const bool coldOnly = argc > 1 && std::strcmp(argv[1], "cold") == 0;
    const int largest = coldOnly ? 0 : argc > 1 ? std::atoi(argv[1]) : 65000;
    std::printf("%-22s %6s  %13s %13s  %7s\n", "work", "cards", "record store", "SQLite", "ratio");
    for (int n : {1000, 10000, 65000}) {
        if (n <= largest)
            compare(n, folder);
    }
    if (!coldOnly) {
        compareOpen(folder);
        measureEdit(folder);
    }
    if (largest >= 65000 || coldOnly) {
        compareCold("/proc/self/exe", folder);
        compareWrittenCount("/proc/self/exe", folder);
    }
    std::printf("%s\n\n", g_allMet ? "every goal met" : "some goals NOT met");
    std::fflush(stdout);
    if (coldOnly)
        return 0;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
