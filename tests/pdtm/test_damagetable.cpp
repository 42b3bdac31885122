// The damage table: one damaged byte in each field of every kind of record, the record first,
// in the middle or last (short or long) in its box, in formats 3 to 5, met by a process that has
// the box open, by one without the directory, or by a collection. Damage only adds: every card
// the damage does not name reads as before, the box takes a change and a collection, and a
// fresh process reads what the process that met the damage read. Beside it: a damaged card over
// the record size limit survives a collection, and damage that names no card goes to a file
// beside the box, after which the box checks.
#include "earlierformats.h"
#include "pdtmfixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum Kind : char {
    KindItems = 1,
    KindCard = 2,
    KindDelete = 3,
    KindCounters = 4,
    KindRegistry = 5,
    KindPatch = 6,
    KindKept = 7
};

const char *kindName(char kind)
{
    static const char *const names[] = {"", "Items", "Card", "Deletion", "Counters", "Registry", "Patch", "Kept"};
    return names[size_t(kind)];
}

constexpr const char *kBox = "F0:TEST.BOX";
constexpr size_t kShortRecord = 32; // a last record with fewer bytes than this is short
constexpr unsigned short kIds = 24; // ids read: every card made and some never made
const std::string kAdded = "added after the damage";

std::string code(DtmResult r)
{
    return "<" + std::to_string(r) + ">";
}

struct Record
{
    size_t at;
    size_t length; // of the payload
    char kind;
};

std::vector<Record> recordsOf(const std::string &box)
{
    std::vector<Record> records;
    for (size_t at = firstRecord(box); at + 16 <= box.size(); at += 16 + loadNumber(box, at, 4))
        records.push_back({at, size_t(loadNumber(box, at, 4)), box[at + 4]});
    return records;
}

bool isCardKind(char kind)
{
    return kind == KindCard || kind == KindPatch || kind == KindKept;
}

// What each card read: the item's bytes or "<code>", by id.
using Reads = std::map<unsigned short, std::string>;

Reads readAll(PdtmTest &t, DtmHandle h)
{
    Reads reads;
    for (unsigned short id = 1; id <= kIds; ++id)
        reads[id] = t.readOf(h, id, "TITL");
    return reads;
}

std::string encoded(const Reads &reads)
{
    std::string s;
    for (const auto &[id, read] : reads)
        s += std::to_string(id) + "=" + read + "\n";
    return s;
}

// Runs body in a child, which reports what it read through a pipe, and meanwhile here; empty
// when the child failed.
std::optional<Reads> readsFromChild(const std::function<Reads()> &body, const std::function<void()> &meanwhile = nullptr)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = startCheckedChild(120, [&] {
        ::close(fds[0]);
        const std::string s = encoded(body());
        EXPECT_EQ(::write(fds[1], s.data(), s.size()), ssize_t(s.size()));
        ::close(fds[1]);
    });
    ::close(fds[1]);
    if (meanwhile)
        meanwhile();
    std::string s;
    char block[4096];
    ssize_t n;
    while ((n = ::read(fds[0], block, sizeof block)) > 0)
        s.append(block, size_t(n));
    ::close(fds[0]);
    if (reap(pid) != 0)
        return std::nullopt;
    Reads reads;
    for (size_t at = 0; at < s.size();) {
        const size_t eq = s.find('=', at), end = s.find('\n', eq);
        reads[(unsigned short)std::stoul(s.substr(at, eq - at))] = s.substr(eq + 1, end - eq - 1);
        at = end + 1;
    }
    return reads;
}

// What the workload's calls made of each card: every title it had, and what it reads at the end.
struct Told
{
    std::map<unsigned short, std::set<std::string>> had;
    Reads now;
};

// How the damaged box is met.
enum class Way { InPlace, NoDirectory, Collected };
const char *wayName(Way way)
{
    return way == Way::InPlace ? "InPlace" : way == Way::NoDirectory ? "NoDirectory" : "Collected";
}

struct Param
{
    uint32_t format;
    Way way;
    char kind;
};

std::vector<Param> params()
{
    std::vector<Param> all;
    for (uint32_t format : {3u, 4u, 5u}) {
        for (Way way : {Way::InPlace, Way::NoDirectory, Way::Collected}) {
            for (char kind : {KindCard, KindPatch, KindItems, KindCounters, KindDelete, KindRegistry, KindKept}) {
                if (kind != KindKept || format == 5) // kept records are of format 5 only
                    all.push_back({format, way, kind});
            }
        }
    }
    return all;
}

// A header field or payload byte a row damages: its offset in a record of length bytes.
struct Field
{
    const char *what;
    std::function<std::optional<size_t>(const Record &)> at;
};

std::function<std::optional<size_t>(const Record &)> inHeader(size_t at)
{
    return [at](const Record &) { return std::optional<size_t>(at); };
}

const Field kFields[] = {
    {"length", inHeader(0)},
    {"kind", inHeader(4)},
    {"card id", inHeader(5)},
    {"reserved byte", inHeader(7)},
    {"payload CRC", inHeader(8)},
    {"chained header CRC", inHeader(12)},
    // A card's id, a deletion's count, the sync id, an item table's or registry's count.
    {"payload's first byte", [](const Record &r) { return r.length > 0 ? std::optional<size_t>(16) : std::nullopt; }},
};

// A box file of the workload (a base, or the base and one call that writes a record last).
struct Variant
{
    std::string what;
    std::string bytes;     // in the row's format
    std::string directory; // its directory, as this version writes it for the file
    Told told;
    std::map<std::string, std::string> indexes; // the index files its registry names
};

constexpr const char *kIndexNames[] = {"TEST.IDX", "TEST2.IDX", "TEST3.IDX", "TEST4.IDX"};

} // namespace

class DamageTableTest : public PdtmTest, public ::testing::WithParamInterface<Param>
{
protected:
    void SetUp() override
    {
        PdtmTest::SetUp();
        if (HasFatalFailure())
            return;
        makeVariants();
    }

    void removeBox()
    {
        for (const char *name : {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.damaged"})
            ::unlink(realPath(name).c_str());
        for (const char *name : kIndexNames)
            ::unlink(realPath(name).c_str());
    }

    void writeTitle(DtmHandle h, unsigned short id, const std::string &title, Told &told)
    {
        write(h, id, "TITL", title);
        told.had[id].insert(title);
        told.now[id] = title;
    }

    unsigned short newCard(DtmHandle h, const std::string &title, Told &told)
    {
        unsigned short id = 0;
        EXPECT_EQ(_CardCreate(h, &id), DTM_OK);
        told.had[id].insert(code(DTM_ERR_ABSENT));
        told.had[id].insert(std::string());
        writeTitle(h, id, title, told);
        return id;
    }

    void deleteCard(DtmHandle h, unsigned short id, Told &told)
    {
        EXPECT_EQ(_CardDelete(h, id), DTM_OK);
        told.now[id] = code(DTM_ERR_ABSENT);
    }

    void appendItem(const char *name)
    {
        const BoxItemRecord item = itemRecord(name, DTM_TYPE_TEXT);
        int added = 0;
        EXPECT_EQ(_BoxItemAppend(kBox, &item, 1, &added), DTM_OK);
    }

    DtmHandle open()
    {
        const DtmHandle h = _BoxOpen(kBox);
        EXPECT_NE(h, 0u);
        return h;
    }

    // The base: item tables, cards short and long, changes of them, registries, counters and
    // deletions, each kind at least twice before the last record; in format 5 after a
    // collection of two damaged cards, so that their kept records lie among them.
    Told makeBase(bool withKept)
    {
        removeBox();
        Told told;
        for (unsigned short id = 1; id <= kIds; ++id)
            told.now[id] = code(DTM_ERR_ABSENT);
        makeBox(kBox, {{"TITL", DTM_TYPE_TEXT}});
        _BoxClose(m_handles.back());
        m_handles.clear();
        appendItem("NOTE");
        DtmHandle h = open();
        const std::string longTitle(48, 'L');
        newCard(h, "c1", told);
        newCard(h, longTitle + "2", told);
        newCard(h, "c3", told);
        newCard(h, longTitle + "4", told);
        writeTitle(h, 1, "c1 again", told);
        makeIndex("F0:TEST.IDX", kBox, h);
        EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
        deleteCard(h, newCard(h, "c5", told), told);
        EXPECT_EQ(_BoxClose(h), DTM_OK);
        if (withKept) {
            // Cards 3 and 4 damaged and collected: kept records, the cards damaged from here on.
            // A new file, so that no state of this process passes for it.
            std::string bytes = fileBytes(realPath("TEST.BOX"));
            for (const std::string &title : {std::string("c3"), longTitle + "4"}) {
                const size_t at = bytes.rfind(title);
                bytes[at] = char(bytes[at] ^ 0x01);
            }
            ::unlink(realPath("TEST.BOX").c_str());
            ::unlink(realPath("TEST.BOX.dir").c_str());
            writeBytes(realPath("TEST.BOX"), bytes);
            EXPECT_EQ(_BoxGarbageCollect(kBox), DTM_OK);
            for (unsigned short id : {3, 4}) {
                told.now[id] = code(DTM_ERR_DAMAGED);
                told.had[id].insert(code(DTM_ERR_DAMAGED));
            }
        }
        appendItem("XTRA");
        h = open();
        newCard(h, "c6", told);
        writeTitle(h, 2, longTitle + "2 again", told);
        makeIndex("F0:TEST2.IDX", kBox, h);
        EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
        deleteCard(h, newCard(h, "c7", told), told);
        EXPECT_EQ(_BoxClose(h), DTM_OK);
        appendItem("MORE");
        h = open();
        newCard(h, "c8", told);
        makeIndex("F0:TEST4.IDX", kBox, h);
        deleteCard(h, newCard(h, "c9", told), told);
        EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
        newCard(h, "c10", told);
        EXPECT_EQ(_BoxClose(h), DTM_OK);
        return told;
    }

    // The variants of the row's kind: the base, and the base with the call that writes a record
    // of the kind last, short and long where the kind has both.
    void makeVariants()
    {
        const Param p = GetParam();
        const Told base = makeBase(p.format == 5);
        const std::string baseBytes = fileBytes(realPath("TEST.BOX"));
        const std::string baseDirectory = fileBytes(realPath("TEST.BOX.dir"));
        const std::map<std::string, std::string> indexes = indexFiles();
        const std::string longTitle(48, 'N');
        struct Last
        {
            const char *what;
            std::function<void(DamageTableTest &, Told &)> call;
        };
        const std::vector<Last> lasts = {
            {"", nullptr},
            {"an empty card", [](DamageTableTest &t, Told &told) {
                 const DtmHandle h = t.open();
                 unsigned short id = 0;
                 EXPECT_EQ(_CardCreate(h, &id), DTM_OK);
                 told.had[id] = {code(DTM_ERR_ABSENT), std::string()};
                 told.now[id] = std::string();
                 EXPECT_EQ(_BoxClose(h), DTM_OK);
             }},
            {"a card copied", [](DamageTableTest &t, Told &told) {
                 const DtmHandle h = t.open();
                 unsigned short id = 0;
                 EXPECT_EQ(_CardCopy(h, 2, &id), DTM_OK);
                 told.had[id] = {code(DTM_ERR_ABSENT), told.now[2]};
                 told.now[id] = told.now[2];
                 EXPECT_EQ(_BoxClose(h), DTM_OK);
             }},
            {"a short change", [](DamageTableTest &t, Told &told) {
                 const DtmHandle h = t.open();
                 t.writeTitle(h, 1, "s", told);
                 EXPECT_EQ(_BoxClose(h), DTM_OK);
             }},
            {"a long change", [longTitle](DamageTableTest &t, Told &told) {
                 const DtmHandle h = t.open();
                 t.writeTitle(h, 1, longTitle, told);
                 EXPECT_EQ(_BoxClose(h), DTM_OK);
             }},
            {"an item table", [](DamageTableTest &t, Told &) { t.appendItem("LAST"); }},
            {"the counters", [](DamageTableTest &t, Told &) {
                 const DtmHandle h = t.open();
                 EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
                 EXPECT_EQ(_BoxClose(h), DTM_OK);
             }},
            {"a deletion", [](DamageTableTest &t, Told &told) {
                 const DtmHandle h = t.open();
                 t.deleteCard(h, 1, told);
                 EXPECT_EQ(_BoxClose(h), DTM_OK);
             }},
            {"a registry", [](DamageTableTest &t, Told &) {
                 const DtmHandle h = t.open();
                 t.makeIndex("F0:TEST3.IDX", kBox, h);
                 EXPECT_EQ(_BoxClose(h), DTM_OK);
             }},
        };
        for (const Last &last : lasts) {
            Told told = base;
            removeBox();
            writeBytes(realPath("TEST.BOX"), baseBytes);
            writeBytes(realPath("TEST.BOX.dir"), baseDirectory);
            writeIndexFiles(indexes);
            if (last.call) {
                last.call(*this, told);
                const std::vector<Record> records = recordsOf(fileBytes(realPath("TEST.BOX")));
                if (records.empty() || records.back().kind != p.kind)
                    continue;
            }
            Variant v{last.what, asVersion(fileBytes(realPath("TEST.BOX")), p.format), std::string(), told, indexFiles()};
            // This version's directory of the file in its format, written at a close.
            removeBox();
            writeBytes(realPath("TEST.BOX"), v.bytes);
            writeIndexFiles(v.indexes);
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen(kBox);
                ASSERT_NE(h, 0u);
                EXPECT_EQ(readAll(*this, h), v.told.now) << "the box as its calls left it";
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            v.directory = fileBytes(realPath("TEST.BOX.dir"));
            ASSERT_FALSE(v.directory.empty());
            ASSERT_EQ(fileBytes(realPath("TEST.BOX")), v.bytes) << "a read writes nothing to the box";
            m_variants.push_back(std::move(v));
        }
    }

    std::map<std::string, std::string> indexFiles() const
    {
        std::map<std::string, std::string> files;
        for (const char *name : kIndexNames) {
            if (::access(realPath(name).c_str(), F_OK) == 0)
                files[name] = fileBytes(realPath(name));
        }
        return files;
    }

    void writeIndexFiles(const std::map<std::string, std::string> &files)
    {
        for (const auto &[name, bytes] : files)
            writeBytes(realPath(name.c_str()), bytes);
    }

    // The cards a record of the kind is of: a card's, or every card a deletion deleted.
    std::set<unsigned short> namedBy(const std::string &box, const Record &r, const Told &told) const
    {
        if (isCardKind(r.kind))
            return {(unsigned short)loadNumber(box, r.at + 16, 2)};
        std::set<unsigned short> deleted;
        if (r.kind == KindDelete) {
            for (const auto &[id, read] : told.now) {
                if (read == code(DTM_ERR_ABSENT) && told.had.count(id))
                    deleted.insert(id);
            }
        }
        return deleted;
    }

    // One row: the byte at of record r of variant v damaged, the box met the way the row says.
    void runRow(const Variant &v, const Record &r, size_t at)
    {
        const Param p = GetParam();
        std::string damaged = v.bytes;
        damaged[r.at + at] = char(damaged[r.at + at] ^ 0x01);
        const std::set<unsigned short> subjects = namedBy(v.bytes, r, v.told);
        const unsigned short subject = subjects.empty() ? 0 : *subjects.begin();
        // A card named under checked bytes (format 5: the header stands, the payload fails) reads
        // damaged, unless a whole record of it follows or it is deleted.
        bool named = p.format == 5 && isCardKind(r.kind) && at >= 16 && v.told.now.at(subject) != code(DTM_ERR_ABSENT);
        for (const Record &later : recordsOf(v.bytes)) {
            if (later.at > r.at && later.kind == KindCard && loadNumber(v.bytes, later.at + 16, 2) == subject)
                named = false;
        }
        const auto expectReads = [&](const Reads &reads, const char *when) {
            for (const auto &[id, read] : reads) {
                if (id == 0 || read == kAdded)
                    continue;
                if (named && id == subject)
                    EXPECT_EQ(read, code(DTM_ERR_DAMAGED)) << when << ": card " << id << ", named by the damage";
                else if (subjects.count(id))
                    EXPECT_TRUE(read == code(DTM_ERR_DAMAGED) || v.told.had.at(id).count(read))
                        << when << ": card " << id << " reads " << read << ", never its";
                else
                    EXPECT_EQ(read, v.told.now.at(id)) << when << ": card " << id << ", which the damage does not name";
            }
        };
        // What the process that meets the damage does: reads, a change, a collection, reads; what
        // it read last, with the added card's id under 0.
        const auto meet = [&](DtmHandle h) {
            Reads reads;
            EXPECT_NE(h, 0u) << "the damaged box opens";
            if (!h)
                return reads;
            const Reads met = readAll(*this, h);
            expectReads(met, "met");
            unsigned short id = 0;
            EXPECT_EQ(_CardCreate(h, &id), DTM_OK) << "a change of the damaged box";
            DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
            EXPECT_EQ(_CardWrite(h, &ref, kAdded.data(), kAdded.size()), DTM_OK);
            EXPECT_EQ(_BoxGarbageCollect(kBox), DTM_OK) << "a collection after the change";
            reads = readAll(*this, h);
            expectReads(reads, "changed and collected");
            // From format 5 a card that reads damaged is named by its damage, which a collection
            // keeps. (Before, no damage names a card: it shows its last version that checked.)
            for (const auto &[card, read] : met) {
                if (p.format == 5 && read == code(DTM_ERR_DAMAGED) && !(card == subject && !named)) {
                    EXPECT_EQ(reads[card], read) << "card " << card << " stays damaged through a collection";
                }
            }
            EXPECT_EQ(reads[id], kAdded);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
            reads[0] = std::to_string(id);
            return reads;
        };

        removeBox();
        writeBytes(realPath("TEST.BOX"), v.bytes);
        writeBytes(realPath("TEST.BOX.dir"), v.directory);
        writeIndexFiles(v.indexes);
        std::optional<Reads> reads;
        if (p.way == Way::InPlace) {
            ProcessSignal opened, damagedNow;
            reads = readsFromChild(
                [&] {
                    const DtmHandle h = _BoxOpen(kBox);
                    opened.post();
                    return damagedNow.wait() ? meet(h) : Reads();
                },
                [&] {
                    if (!opened.wait())
                        return;
                    // The holder's look at the file is older than the damage: its next look sees it.
                    waitPastTheClock();
                    writeBytes(realPath("TEST.BOX"), damaged);
                    damagedNow.post();
                });
        } else {
            writeBytes(realPath("TEST.BOX"), damaged);
            if (p.way == Way::NoDirectory)
                ::unlink(realPath("TEST.BOX.dir").c_str());
            reads = readsFromChild([&] {
                if (p.way == Way::Collected) {
                    EXPECT_EQ(_BoxGarbageCollect(kBox), DTM_OK) << "a collection of the damaged box";
                }
                return meet(_BoxOpen(kBox));
            });
        }
        if (!reads) {
            ADD_FAILURE() << "the process that met the damage failed";
            return;
        }
        reads->erase(0);
        // This process holds nothing of the file (it never read it): it reads it as a fresh one.
        const DtmHandle h = _BoxOpen(kBox);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(readAll(*this, h), *reads) << "a fresh process reads what the one that met the damage read";
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    }

    std::vector<Variant> m_variants;
};

// Every row of the parameter's format, way and kind: each field of a record of the kind first,
// in the middle, and last (in a box whose last call wrote it).
TEST_P(DamageTableTest, DamageOnlyAdds)
{
    const char kind = GetParam().kind;
    std::set<std::string> positions;
    for (const Variant &v : m_variants) {
        const std::vector<Record> records = recordsOf(v.bytes);
        std::vector<std::pair<std::string, Record>> rows;
        if (v.what.empty()) {
            std::vector<Record> ofKind;
            for (size_t i = 0; i + 1 < records.size(); ++i) {
                if (records[i].kind == kind)
                    ofKind.push_back(records[i]);
            }
            if (!ofKind.empty())
                rows.push_back({"first", ofKind.front()});
            if (ofKind.size() > 1)
                rows.push_back({"in the middle", ofKind[ofKind.size() / 2]});
        } else {
            rows.push_back({std::string(records.back().length < kShortRecord ? "last, short" : "last, long") + " (" + v.what + ")",
                            records.back()});
        }
        for (const auto &[position, record] : rows) {
            positions.insert(position.substr(0, position.find(" (")));
            for (const Field &field : kFields) {
                const std::optional<size_t> at = field.at(record);
                if (!at)
                    continue;
                SCOPED_TRACE(std::string(kindName(kind)) + " record " + position + ", its " + field.what);
                runRow(v, record, *at);
                if (HasFatalFailure())
                    return;
            }
        }
    }
    // The rows the kind has: a kept record is never last (a collection writes the counters last).
    EXPECT_TRUE(positions.count("first") && positions.count("in the middle")) << "the kind's record sits first and in the middle";
    if (kind != KindKept) {
        EXPECT_TRUE(positions.count("last, short") || positions.count("last, long")) << "the kind's record sits last";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DamageTableTest, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<Param> &info) {
                             return "Format" + std::to_string(info.param.format) + "_" + wayName(info.param.way) + "_"
                                 + kindName(info.param.kind);
                         });

class DamageWayOutTest : public PdtmTest
{
protected:
    // Replaces the box file with bytes (a new file: no state of this process passes for it),
    // without a directory.
    void replaceBox(const std::string &bytes)
    {
        for (const char *name : {"TEST.BOX", "TEST.BOX.dir"})
            ::unlink(realPath(name).c_str());
        writeBytes(realPath("TEST.BOX"), bytes);
    }
};

// A card as large as the largest record lets it be (about 64 MiB of items), over that record once
// its records are kept whole, with one byte damaged: every collection succeeds, and the card
// still reads damaged.
TEST_F(DamageWayOutTest, ADamagedCardOverTheRecordLimitIsKeptByACollection)
{
    const char *const items[] = {"BIN1", "BIN2", "BIN3", "BIN4"};
    DtmHandle h = makeBox(kBox, {{"TITL", DTM_TYPE_TEXT}, {"NUMB", DTM_TYPE_UCHAR}, {"BIN1", DTM_TYPE_BINARY},
                                 {"BIN2", DTM_TYPE_BINARY}, {"BIN3", DTM_TYPE_BINARY}, {"BIN4", DTM_TYPE_BINARY}});
    const unsigned short before = addCard(h, "before");
    unsigned short big = 0;
    ASSERT_EQ(_CardCreate(h, &big), DTM_OK);
    const std::string large(16u << 20, 'x');
    for (const char *name : {items[0], items[1], items[2]})
        write(h, big, name, large);
    // The last item as large as the largest record lets it be.
    DtmCardRef last{big, {'B', 'I', 'N', '4'}};
    size_t lastSize = large.size();
    while (lastSize > 0 && _CardWrite(h, &last, large.data(), lastSize) == DTM_ERR_TOOLARGE)
        --lastSize;
    ASSERT_GT(lastSize, large.size() - 1024);
    const unsigned short after = addCard(h, "after");
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    m_handles.clear();
    std::string bytes = fileBytes(realPath("TEST.BOX"));
    const size_t at = bytes.find(large.substr(0, 1024)) + 512;
    ASSERT_NE(at, std::string::npos + 512);
    bytes[at] = char(bytes[at] ^ 0x01);
    replaceBox(bytes);
    const auto expectCards = [&] {
        EXPECT_TRUE(inCheckedChild(120, [&] {
            const DtmHandle h = _BoxOpen(kBox);
            ASSERT_NE(h, 0u);
            EXPECT_EQ(readOf(h, before, "TITL"), "before");
            EXPECT_EQ(readOf(h, big, "BIN2"), code(DTM_ERR_DAMAGED));
            EXPECT_EQ(readOf(h, after, "TITL"), "after");
            _BoxClose(h);
        }));
    };
    expectCards();
    for (int collection = 1; collection <= 2; ++collection) {
        SCOPED_TRACE("collection " + std::to_string(collection));
        EXPECT_TRUE(inCheckedChild(120, [] { EXPECT_EQ(_BoxGarbageCollect(kBox), DTM_OK); }));
        expectCards();
    }
    EXPECT_TRUE(inCheckedChild(120, [] {
        unsigned long garbage = 1;
        EXPECT_EQ(_GetBoxGarbageSize(kBox, &garbage), DTM_OK);
        EXPECT_LT(garbage, 1024u) << "the collection reclaimed the garbage";
    }));
}

// Damage that names no card, then a collection: the bad record's bytes, as they were, go to
// "<box>.damaged" (appended to what it holds), the box keeps what the records that checked say,
// and from then on the check passes.
TEST_F(DamageWayOutTest, DamageThatNamesNoCardGoesBesideTheBoxAtACollection)
{
    const struct
    {
        const char *what;
        uint32_t format;
        char kind;         // the last record of this kind is damaged
        unsigned short of; // its card's, for a card's kinds
    } rows[] = {
        {"the counters", 5, KindCounters, 0},
        {"a deletion", 5, KindDelete, 0},
        {"a registry", 5, KindRegistry, 0},
        {"an item table", 5, KindItems, 0},
        {"a card's change, format 3", 3, KindPatch, 2},
        {"the counters, format 4", 4, KindCounters, 0},
    };
    constexpr unsigned short kDeleted = 5;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (const char *name : {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.damaged", "TEST.IDX"})
            ::unlink(realPath(name).c_str());
        DtmHandle h = makeBox(kBox, {{"TITL", DTM_TYPE_TEXT}, {"NUMB", DTM_TYPE_UCHAR}});
        for (unsigned short id = 1; id <= kDeleted; ++id)
            addCard(h, "card " + std::to_string(id));
        ASSERT_EQ(DtmUpdateSyncId(h), DTM_OK);
        ASSERT_EQ(_CardDelete(h, kDeleted), DTM_OK);
        makeIndex("F0:TEST.IDX", kBox, h);
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
        const BoxItemRecord note = itemRecord("NOTE", DTM_TYPE_TEXT);
        int added = 0;
        ASSERT_EQ(_BoxItemAppend(kBox, &note, 1, &added), DTM_OK);
        h = _BoxOpen(kBox);
        ASSERT_NE(h, 0u);
        addCard(h, "card 6");
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        std::string bytes = asVersion(fileBytes(realPath("TEST.BOX")), row.format);
        const std::vector<Record> records = recordsOf(bytes);
        const auto record = std::find_if(records.rbegin(), records.rend(), [&](const Record &r) {
            return r.kind == row.kind && (!row.of || loadNumber(bytes, r.at + 16, 2) == row.of);
        });
        ASSERT_NE(record, records.rend());
        ASSERT_GT(record->length, 2u);
        bytes[record->at + 16 + 2] = char(bytes[record->at + 16 + 2] ^ 0x01);
        const std::string bad = bytes.substr(record->at, 16 + record->length);
        replaceBox(bytes);
        const auto expectCards = [&] {
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen(kBox);
                ASSERT_NE(h, 0u);
                for (unsigned short id = 1; id <= 6; ++id) {
                    const std::string read = readOf(h, id, "TITL"), title = "card " + std::to_string(id);
                    if (id == row.of)
                        EXPECT_TRUE(read == title || read.empty()) << id << ": " << read << ", its last version that checked";
                    else if (id == kDeleted)
                        EXPECT_TRUE(read == title || read == code(DTM_ERR_ABSENT)) << id << ": " << read;
                    else
                        EXPECT_EQ(read, title) << id;
                }
                _BoxClose(h);
            }));
        };
        const std::string damagedFile = realPath("TEST.BOX.damaged");
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel(kBox, 255), DTM_ERR_DAMAGED); }));
        expectCards();
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_BoxGarbageCollect(kBox), DTM_OK); }));
        const std::string moved = fileBytes(damagedFile);
        EXPECT_NE(moved.find(bad), std::string::npos) << "the bad record's bytes are beside the box";
        EXPECT_EQ(fileBytes(realPath("TEST.BOX")).find(bad), std::string::npos) << "and no longer in it";
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel(kBox, 255), DTM_OK); }));
        expectCards();
        // A second collection moves nothing; new damage is appended to what the file holds.
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_BoxGarbageCollect(kBox), DTM_OK); }));
        EXPECT_EQ(fileBytes(damagedFile), moved);
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel(kBox, 255), DTM_OK); }));
        std::string again = fileBytes(realPath("TEST.BOX"));
        const std::vector<Record> now = recordsOf(again);
        const auto counters = std::find_if(now.rbegin(), now.rend(), [](const Record &r) { return r.kind == KindCounters; });
        ASSERT_NE(counters, now.rend());
        again[counters->at + 16] = char(again[counters->at + 16] ^ 0x01);
        const std::string secondBad = again.substr(counters->at, 16 + counters->length);
        replaceBox(again);
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_BoxGarbageCollect(kBox), DTM_OK); }));
        const std::string both = fileBytes(damagedFile);
        EXPECT_EQ(both.compare(0, moved.size(), moved), 0) << "appended";
        EXPECT_NE(both.find(secondBad, moved.size()), std::string::npos);
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel(kBox, 255), DTM_OK); }));
        expectCards();
    }
}
