// Damage below the end a box file is known to be on the medium: a damaged card's record is that
// card's damage where bytes that checked name the card (its header under the chain, or a payload
// that checked), and names no card where none did; damage that names no card is reported by the
// check and moved beside the box by a collection; a box of an earlier format keeps its damage,
// uncut, through its upgrade; a collection carries a damaged card as kept records, of any size,
// for which a directory stands; a damaged box opens through a directory.
#include "earlierformats.h"
#include "pdtmfixture.h"
#include "testhooks_p.h"

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr unsigned kCards = 10;
constexpr unsigned short kDamaged = 2;

enum Kind : char { KindItems = 1, KindCard = 2, KindDelete = 3, KindCounters = 4, KindPatch = 6, KindKept = 7 };

std::string title(unsigned i)
{
    return "card " + std::to_string(i);
}

std::string code(DtmResult r)
{
    return "<" + std::to_string(r) + ">";
}

// The offset of the last record of kind in a box file, of card id for a card's kinds; 0: none.
size_t lastRecord(const std::string &box, char kind, unsigned short id = 0)
{
    size_t found = 0;
    for (size_t at = firstRecord(box); at + 16 <= box.size(); at += 16 + loadNumber(box, at, 4)) {
        if (box[at + 4] == kind && (id == 0 || loadNumber(box, at + 16, 2) == id))
            found = at;
    }
    return found;
}

// The offset of the last of the records in bytes, which holds nothing else.
size_t lastRecordIn(const std::string &records)
{
    size_t last = 0;
    for (size_t at = 0; at + 16 <= records.size(); at += 16 + loadNumber(records, at, 4))
        last = at;
    return last;
}

// The end of the last record of card id.
size_t endOfCard(const std::string &box, unsigned short id)
{
    size_t end = 0;
    for (size_t at = firstRecord(box); at + 16 <= box.size(); at += 16 + loadNumber(box, at, 4)) {
        if ((box[at + 4] == KindCard || box[at + 4] == KindPatch) && loadNumber(box, at + 16, 2) == id)
            end = at + 16 + loadNumber(box, at, 4);
    }
    return end;
}

// The records of card id in a box file, whole and in their order.
std::string recordsOfCard(const std::string &box, unsigned short id)
{
    std::string records;
    for (size_t at = firstRecord(box); at + 16 <= box.size(); at += 16 + loadNumber(box, at, 4)) {
        if ((box[at + 4] == KindCard || box[at + 4] == KindPatch) && loadNumber(box, at + 16, 2) == id)
            records += box.substr(at, 16 + loadNumber(box, at, 4));
    }
    return records;
}

// The kept records of a box file, each without its chain value (a new file chains anew).
std::string keptRecords(const std::string &box)
{
    std::string kept;
    for (size_t at = firstRecord(box); at + 16 <= box.size(); at += 16 + loadNumber(box, at, 4)) {
        if (box[at + 4] == KindKept)
            kept += box.substr(at, 12) + box.substr(at + 16, loadNumber(box, at, 4));
    }
    return kept;
}

uint32_t crcOf(const std::string &bytes, uint32_t seed = 0)
{
    return uint32_t(::crc32(seed, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

void storeNumber(std::string &bytes, size_t at, uint64_t v, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = char(v >> (8 * i));
}

// A box file of this version as version 4 writes it: the three bytes after the kind zero, the
// records chained from the header's checksum, a slot saying the file ends where it does.
std::string asVersion4(const std::string &box)
{
    std::string header = box.substr(0, 48);
    storeNumber(header, 8, 4, 4);
    storeNumber(header, 44, crcOf(header.substr(0, 44)), 4);
    const uint32_t headerChain = uint32_t(loadNumber(header, 44, 4));
    const std::string records = earlierRecords(box, firstRecord(box), true, headerChain);
    std::string slot(24, '\0');
    storeNumber(slot, 0, 1, 8);
    storeNumber(slot, 8, 96 + records.size(), 8);
    storeNumber(slot, 16, loadNumber(records, lastRecordIn(records) + 12, 4), 4);
    storeNumber(slot, 20, crcOf(slot.substr(0, 20), headerChain), 4);
    return header + std::string(24, '\0') + slot + records;
}

void removeFiles(PdtmTest &t, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        ::unlink(t.realPathOf(name).c_str());
}

} // namespace

class DamageTest : public PdtmTest
{
protected:
    // TEST.BOX with cards 1 to last titled "card <id>", each written as a user writes one: its
    // record made, then its title as a change; closed whole.
    void makeClosedBox(unsigned last = kCards)
    {
        const DtmHandle h = makeSampleBox();
        for (unsigned i = 1; i <= last; ++i) {
            unsigned short id = 0;
            ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
            ASSERT_EQ(id, i);
            write(h, id, "TITL", title(i));
        }
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
    }

    // In a fresh process: cards 1 to last read their titles, but damaged, which reads asRead
    // (DTM_ERR_DAMAGED by default, or, mayRead, its title too).
    void expectCards(const char *box, unsigned last, unsigned short damaged, bool mayRead = false,
                     const std::string &asRead = code(DTM_ERR_DAMAGED))
    {
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen(box);
            ASSERT_NE(h, 0u);
            for (unsigned i = 1; i <= last; ++i) {
                const std::string read = this->readOf(h, (unsigned short)i, "TITL");
                const bool damagedHere = i == damaged && !(mayRead && read == title(i));
                EXPECT_EQ(read, damagedHere ? asRead : title(i)) << i;
            }
            _BoxClose(h);
        }));
    }

    // In a fresh process: the check reports damage; a writer adds card next and closes.
    void expectDamageReportedAndAddCard(const char *box, unsigned short next)
    {
        EXPECT_TRUE(inCheckedChild(60, [&] {
            EXPECT_EQ(_DTMFileCheckLevel(box, 255), DTM_ERR_DAMAGED);
            const DtmHandle h = _BoxOpen(box);
            ASSERT_NE(h, 0u);
            unsigned short id = 0;
            ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
            EXPECT_EQ(id, next);
            DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
            const std::string added = title(id);
            EXPECT_EQ(_CardWrite(h, &ref, added.data(), added.size()), DTM_OK);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
    }

    // In a fresh process: a collection of box succeeds (or fails with expected).
    void collectIn(const char *box, DtmResult expected = DTM_OK)
    {
        EXPECT_TRUE(inCheckedChild(60, [&] { EXPECT_EQ(_BoxGarbageCollect(box), expected); }));
    }

    // In a fresh process: the check of box at level 255 answers expected.
    void expectCheck(const char *box, DtmResult expected)
    {
        EXPECT_TRUE(inCheckedChild(60, [&] { EXPECT_EQ(_DTMFileCheckLevel(box, 255), expected); }));
    }

    // A close writes the box's directory, and a fresh process's open then goes through it (no
    // record before its end replayed), the check still reporting the damage the box holds (or
    // checked).
    void expectOpenedThroughDirectory(const char *box, DtmResult checked = DTM_ERR_DAMAGED)
    {
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen(box);
            ASSERT_NE(h, 0u);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
        EXPECT_TRUE(inCheckedChild(60, [&] {
            pdtm::testHooks().fullReplays = 0;
            const DtmHandle h = _BoxOpen(box);
            ASSERT_NE(h, 0u);
            EXPECT_EQ(pdtm::testHooks().fullReplays, 0u) << "the directory stood for the records";
            EXPECT_EQ(_DTMFileCheckLevel(box, 255), checked);
            _BoxClose(h);
        }));
    }
};

// One flipped byte in a field of card 2's record or of its title change (the payload's fixed
// fields, its items, the header's length, kind, card, checksums), wherever the box is met: the
// check says so, the others read, and a writer destroys nothing. Where bytes that checked name
// card 2 (the header under the chain: a payload's byte, or the chain value alone, which the next
// record's header vouches the others for), it reads DTM_ERR_DAMAGED; where a header's other byte
// changed nothing that checked names a card, and the card shows what the records that checked
// say: without its title where its change failed, damaged where its own record failed (its
// change checked, of no card the box holds), absent where a collection left it one record;
// through a directory that stands, which names the card its records are of, damaged.
TEST_F(DamageTest, OneDamagedByteOfACardsRecordIsThatCardsDamage)
{
    struct Field
    {
        const char *what;
        char kind;      // of the record damaged
        size_t at;      // from the record's start (its header is 16 bytes)
        bool chainOnly; // a directory that stands leaves the card readable: only the check sees it
        bool named;     // bytes that checked name the card
    };
    const Field fields[] = {
        {"the header's length", KindCard, 0, false, false},
        {"the header's kind", KindCard, 4, false, false},
        {"the header's card", KindCard, 5, false, false},
        {"the header's spare byte", KindCard, 7, false, false},
        {"the header's payload checksum", KindCard, 8, false, false},
        {"the header's chain value", KindCard, 12, true, true},
        {"the card's id", KindCard, 16 + 0, false, true},
        {"the card's id, high byte", KindCard, 16 + 1, false, true},
        {"the card's serial", KindCard, 16 + 2, false, true},
        {"the card's cursor", KindCard, 16 + 6, false, true},
        {"the card's attributes", KindCard, 16 + 8, false, true},
        {"the card's item bytes", KindCard, 16 + 9, false, true},
        {"the card's item count", KindCard, 16 + 13, false, true},
        {"the change's header length", KindPatch, 0, false, false},
        {"the change's header kind", KindPatch, 4, false, false},
        {"the change's header card", KindPatch, 5, false, false},
        {"the change's header chain value", KindPatch, 12, true, true},
        {"the change's id", KindPatch, 16 + 0, false, true},
        {"the change's serial", KindPatch, 16 + 2, false, true},
        {"the change's cursor", KindPatch, 16 + 6, false, true},
        {"the change's attributes", KindPatch, 16 + 8, false, true},
        {"the change's item bytes", KindPatch, 16 + 9, false, true},
        {"the change's replaced bytes", KindPatch, 16 + 13, false, true},
        {"the change's item count", KindPatch, 16 + 17, false, true},
        {"a byte of the title", KindPatch, 16 + 19 + 8 + 5, false, true},
    };
    struct Place
    {
        const char *what;
        const char *box;
        bool collected;       // a collection before the damage: one record a card
        bool directoryStands; // the directory of the whole box is read
        std::function<void(DamageTest &, const std::string &damaged)> put;
    };
    const Place places[] = {
        {"met in place", "F0:TEST.BOX", false, true,
         [](DamageTest &t, const std::string &damaged) { writeBytes(t.realPathOf("TEST.BOX"), damaged); }},
        {"copied alone", "F0:COPY.BOX", false, false,
         [](DamageTest &t, const std::string &damaged) { writeBytes(t.realPathOf("COPY.BOX"), damaged); }},
        {"its directory removed", "F0:TEST.BOX", false, false,
         [](DamageTest &t, const std::string &damaged) {
             writeBytes(t.realPathOf("TEST.BOX"), damaged);
             removeFiles(t, {"TEST.BOX.dir"});
         }},
        {"after a collection, met in place", "F0:TEST.BOX", true, true,
         [](DamageTest &t, const std::string &damaged) { writeBytes(t.realPathOf("TEST.BOX"), damaged); }},
        {"after a collection, copied alone", "F0:COPY.BOX", true, false,
         [](DamageTest &t, const std::string &damaged) { writeBytes(t.realPathOf("COPY.BOX"), damaged); }},
    };
    for (const Place &place : places) {
        for (const Field &field : fields) {
            if (place.collected && field.kind == KindPatch)
                continue; // a collection writes each card whole
            SCOPED_TRACE(std::string(field.what) + ", " + place.what);
            removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged", "COPY.BOX", "COPY.BOX.dir"});
            makeClosedBox();
            if (place.collected) {
                ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
            }
            std::string bytes = fileBytes(realPath("TEST.BOX"));
            const size_t record = lastRecord(bytes, field.kind, kDamaged);
            ASSERT_GT(record, 0u);
            const size_t at = record + field.at;
            ASSERT_LT(at, record + 16 + loadNumber(bytes, record, 4));
            bytes[at] = char(bytes[at] ^ 0x01);
            place.put(*this, bytes);
            expectDamageReportedAndAddCard(place.box, kCards + 1);
            const std::string after = fileBytes(realPath(place.box + 3));
            EXPECT_GT(after.size(), bytes.size());
            EXPECT_TRUE(after.size() >= bytes.size() && after.compare(96, bytes.size() - 96, bytes, 96) == 0)
                << "the writer cut nothing";
            // A directory that stands names the card its records are of (a collection writes none).
            const std::string unnamed = place.collected ? code(DTM_ERR_ABSENT)
                : place.directoryStands                 ? code(DTM_ERR_DAMAGED)
                : field.kind == KindPatch               ? std::string()
                                                        : code(DTM_ERR_DAMAGED);
            expectCards(place.box, kCards + 1, kDamaged, field.chainOnly && place.directoryStands,
                        field.named ? code(DTM_ERR_DAMAGED) : unnamed);
        }
    }
}

// The check at level 255 reads every record's payload, below a directory's end too; without the
// directory the box opens with the cards the damage does not reach.
TEST_F(DamageTest, TheCheckReportsDamageInRecordsThatNameNoCard)
{
    const struct
    {
        const char *what;
        char kind;
        bool cardsRead; // the box's items stay: the cards read their titles
    } rows[] = {
        {"the item table", KindItems, false},
        {"the counters", KindCounters, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
        makeClosedBox();
        std::string bytes = fileBytes(realPath("TEST.BOX"));
        const size_t record = lastRecord(bytes, row.kind);
        ASSERT_GT(record, 0u);
        ASSERT_GT(loadNumber(bytes, record, 4), 0u);
        bytes[record + 16] = char(bytes[record + 16] ^ 0x01);
        writeBytes(realPath("TEST.BOX"), bytes);
        ASSERT_TRUE(fileBytes(realPath("TEST.BOX.dir")).size() > 0) << "a directory stands for the records";
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_ERR_DAMAGED); }));
        removeFiles(*this, {"TEST.BOX.dir"});
        EXPECT_TRUE(inCheckedChild(60, [&] {
            EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_ERR_DAMAGED);
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            for (unsigned i = 1; i <= kCards; ++i)
                EXPECT_EQ(readOf(h, (unsigned short)i, "TITL"), row.cardsRead ? title(i) : code(DTM_ERR_NOITEM)) << i;
            _BoxClose(h);
        }));
        EXPECT_EQ(fileBytes(realPath("TEST.BOX")), bytes) << "nothing cut, nothing written";
    }
}

// A box of format 3 (no slots: only its directory's end is known durable) with a damaged change
// of a card past that end, followed by good records: nothing is cut, the damage is reported, and
// the first change rewrites it in this version's format. Its headers name no card: the card shows
// its version before the change, and the change's bytes go beside the box, after which the box
// checks.
TEST_F(DamageTest, AnEarlierBoxKeepsItsDamageUncutThroughItsUpgrade)
{
    constexpr unsigned kAll = 30, kDirectoryAt = 10;
    constexpr unsigned short kBad = 15;
    makeClosedBox(kAll);
    const std::string box = realPath("TEST.BOX");
    const std::string v3 = asVersion3(fileBytes(box));
    // Its directory, written by this version at a close after card 10.
    removeFiles(*this, {"TEST.BOX.dir", "TEST.BOX.lck"});
    writeBytes(box, v3.substr(0, endOfCard(v3, kDirectoryAt)));
    ASSERT_TRUE(inCheckedChild(60, [] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    }));
    ASSERT_FALSE(fileBytes(box + ".dir").empty());
    std::string damaged = v3;
    const size_t at = damaged.find(title(kBad), lastRecord(damaged, KindPatch, kBad));
    ASSERT_NE(at, std::string::npos);
    damaged[at] = char(damaged[at] ^ 0x01);
    writeBytes(box, damaged);
    // Read, it stays as it is.
    expectCards("F0:TEST.BOX", kAll, kBad, false, std::string());
    EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_ERR_DAMAGED); }));
    EXPECT_EQ(fileBytes(box), damaged);
    // The first change upgrades it; every card is there, the damage's bytes beside the box.
    expectDamageReportedAndAddCard("F0:TEST.BOX", kAll + 1);
    const std::string after = fileBytes(box);
    EXPECT_EQ(loadNumber(after, 8, 4), 5u);
    const size_t bad = lastRecord(damaged, KindPatch, kBad);
    EXPECT_EQ(fileBytes(box + ".damaged"), damaged.substr(bad, 16 + loadNumber(damaged, bad, 4)))
        << "the damaged change's bytes are kept";
    expectCheck("F0:TEST.BOX", DTM_OK);
    expectCards("F0:TEST.BOX", kAll + 1, kBad, false, std::string());
}

// A collection keeps a damaged card as a kept record, which checks: a directory stands for it,
// the card reads damaged through it and the check reports it; a collection carries it unchanged
// until the card is written anew, then drops it, and the check no longer reports it.
TEST_F(DamageTest, AKeptCardStandsInTheDirectoryUntilItIsWrittenAnew)
{
    const std::string anew = "card 2 anew";
    const struct
    {
        const char *what;
        std::function<void(DtmHandle)> change; // null: none
    } rows[] = {
        {"left as it is", nullptr},
        {"deleted, then written anew",
         [&](DtmHandle h) {
             ASSERT_EQ(_CardDelete(h, kDamaged), DTM_OK);
             unsigned short id = kDamaged;
             ASSERT_EQ(_CardCopy(h, 1, &id), DTM_OK);
             write(h, kDamaged, "TITL", anew);
         }},
        {"written anew over it",
         [&](DtmHandle h) {
             unsigned short id = kDamaged;
             ASSERT_EQ(_CardCopy(h, 1, &id), DTM_OK);
             write(h, kDamaged, "TITL", anew);
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
        makeClosedBox();
        std::string bytes = fileBytes(realPath("TEST.BOX"));
        const size_t at = bytes.find(title(kDamaged), lastRecord(bytes, KindPatch, kDamaged));
        ASSERT_NE(at, std::string::npos);
        bytes[at] = char(bytes[at] ^ 0x01);
        writeBytes(realPath("TEST.BOX"), bytes);
        removeFiles(*this, {"TEST.BOX.dir"});
        collectIn("F0:TEST.BOX");
        const std::string kept = keptRecords(fileBytes(realPath("TEST.BOX")));
        ASSERT_FALSE(kept.empty());
        expectOpenedThroughDirectory("F0:TEST.BOX");
        expectCards("F0:TEST.BOX", kCards, kDamaged);
        if (row.change) {
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                row.change(h);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            // Its kept record is still in the file.
            expectCheck("F0:TEST.BOX", DTM_ERR_DAMAGED);
        }
        collectIn("F0:TEST.BOX");
        EXPECT_EQ(keptRecords(fileBytes(realPath("TEST.BOX"))), row.change ? std::string() : kept);
        expectCheck("F0:TEST.BOX", row.change ? DTM_OK : DTM_ERR_DAMAGED);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            for (unsigned i = 1; i <= kCards; ++i) {
                const std::string expected = i != kDamaged ? title(i) : row.change ? anew : code(DTM_ERR_DAMAGED);
                EXPECT_EQ(readOf(h, (unsigned short)i, "TITL"), expected) << i;
            }
            _BoxClose(h);
        }));
    }
}

// Damage that names no card goes, through a collection and through the upgrade of an earlier
// box at its first change, into the file beside the box, its bytes as they were: the new file
// shows the state the box showed and checks, has a directory that stands for it, and a second
// collection adds nothing there; the box's deletion takes the file with it.
TEST_F(DamageTest, ACollectionMovesDamageThatNamesNoCardBesideTheBox)
{
    constexpr unsigned short kDeleted = 3;
    const struct
    {
        const char *what;
        char kind;
        bool titlesRead;   // the box's items stay: the cards read their titles
        bool deletedStays; // the deletion of card kDeleted is what was damaged
    } rows[] = {
        {"the item table", KindItems, false, false},
        {"the counters", KindCounters, true, false},
        {"a deletion", KindDelete, true, true},
    };
    const struct
    {
        const char *what;
        bool earlier; // a box of format 3, upgraded by its first change
    } ways[] = {{"collected", false}, {"an earlier box at its first change", true}};
    for (const auto &row : rows) {
        for (const auto &way : ways) {
            SCOPED_TRACE(std::string(row.what) + ", " + way.what);
            removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
            makeClosedBox();
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                ASSERT_EQ(_CardDelete(h, kDeleted), DTM_OK);
                write(h, 1, "TITL", title(1)); // a record after it: no box without slots ends there
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            std::string bytes = fileBytes(realPath("TEST.BOX"));
            if (way.earlier)
                bytes = asVersion3(bytes);
            const size_t record = lastRecord(bytes, row.kind);
            ASSERT_GT(record, 0u);
            bytes[record + 16] = char(bytes[record + 16] ^ 0x01);
            const std::string bad = bytes.substr(record, 16 + loadNumber(bytes, record, 4));
            writeBytes(realPath("TEST.BOX"), bytes);
            removeFiles(*this, {"TEST.BOX.dir", "TEST.BOX.lck"});
            const auto expectState = [&] {
                EXPECT_TRUE(inCheckedChild(60, [&] {
                    const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                    ASSERT_NE(h, 0u);
                    for (unsigned i = 1; i <= kCards; ++i) {
                        const std::string expected = !row.titlesRead         ? code(DTM_ERR_NOITEM)
                            : i == kDeleted && !row.deletedStays ? code(DTM_ERR_ABSENT)
                                                                 : title(i);
                        EXPECT_EQ(readOf(h, (unsigned short)i, "TITL"), expected) << i;
                    }
                    _BoxClose(h);
                }));
            };
            expectState();
            if (way.earlier) {
                EXPECT_TRUE(inCheckedChild(60, [] {
                    const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                    ASSERT_NE(h, 0u);
                    EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
                    EXPECT_EQ(_BoxClose(h), DTM_OK);
                }));
            } else {
                collectIn("F0:TEST.BOX");
            }
            const std::string after = fileBytes(realPath("TEST.BOX"));
            EXPECT_EQ(loadNumber(after, 8, 4), 5u);
            EXPECT_EQ(keptRecords(after), std::string());
            EXPECT_EQ(fileBytes(realPath("TEST.BOX.damaged")), bad) << "the bad record's bytes are kept";
            expectCheck("F0:TEST.BOX", DTM_OK);
            expectState();
            expectOpenedThroughDirectory("F0:TEST.BOX", DTM_OK);
            expectState();
            collectIn("F0:TEST.BOX");
            EXPECT_EQ(fileBytes(realPath("TEST.BOX.damaged")), bad);
            expectCheck("F0:TEST.BOX", DTM_OK);
            expectState();
            ASSERT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_OK);
            EXPECT_NE(::access(realPath("TEST.BOX.damaged").c_str(), F_OK), 0);
        }
    }
}

// Where the records after a bad one below the end a slot claims cannot be followed (zeros from a
// card's record on), the box opens with the records before it, and a card not met reads
// DTM_ERR_DAMAGED. Its first change writes it anew, the bytes from the bad record on beside it as
// they were: the change and a collection succeed, the check passes, and the cards not met read
// DTM_ERR_ABSENT, in that process and in a fresh one.
TEST_F(DamageTest, ABoxWhoseRecordsCannotBeFollowedIsWrittenAnewAtItsChange)
{
    constexpr unsigned short kBroken = 5;
    const struct
    {
        const char *what;
        bool earlier;            // a box of format 4
        bool damagedDirectory;   // its directory kept, a byte of its chunk flipped; else removed
    } formats[] = {{"format 5", false, false}, {"format 4", true, false}, {"format 5, its directory's chunk damaged", false, true}};
    const struct
    {
        const char *what;
        size_t zeros; // from the card's record on; 0: to the file's end
    } ranges[] = {{"zeros to the end", 0}, {"53 zeros", 53}};
    for (const auto &format : formats) {
        for (const auto &range : ranges) {
            SCOPED_TRACE(std::string(format.what) + ", " + range.what);
            removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
            makeClosedBox();
            std::string bytes = fileBytes(realPath("TEST.BOX"));
            if (format.earlier)
                bytes = asVersion4(bytes);
            const size_t from = lastRecord(bytes, KindCard, kBroken);
            ASSERT_GT(from, 0u);
            const size_t zeros = range.zeros > 0 ? range.zeros : bytes.size() - from;
            bytes.replace(from, zeros, zeros, '\0');
            writeBytes(realPath("TEST.BOX"), bytes);
            removeFiles(*this, {"TEST.BOX.lck"});
            if (format.damagedDirectory) {
                std::string directory = fileBytes(realPath("TEST.BOX.dir"));
                ASSERT_FALSE(directory.empty());
                directory.back() = char(directory.back() ^ 1);
                writeBytes(realPath("TEST.BOX.dir"), directory);
            } else {
                removeFiles(*this, {"TEST.BOX.dir"});
            }
            const auto expectCardsRead = [&](DtmHandle h, DtmResult notMet) {
                for (unsigned i = 1; i <= kCards; ++i) {
                    if (i != kBroken) {
                        EXPECT_EQ(readOf(h, (unsigned short)i, "TITL"), i < kBroken ? title(i) : code(notMet)) << i;
                    }
                }
            };
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                expectCardsRead(h, DTM_ERR_DAMAGED);
                EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK) << "a change of the box";
                EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK) << "a collection after it";
                expectCardsRead(h, DTM_ERR_ABSENT);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            EXPECT_EQ(fileBytes(realPath("TEST.BOX.damaged")), bytes.substr(from)) << "the bytes not followed are kept";
            expectCheck("F0:TEST.BOX", DTM_OK);
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                expectCardsRead(h, DTM_ERR_ABSENT);
                _BoxClose(h);
            }));
        }
    }
}

// The same break (53 zeros from card 5's record on) met through a directory that stands for the
// records past it: the directory follows what the records alone cannot, so a collection keeps it
// all. The cards past the break read as before, card 5 reads damaged with its records as they
// are, and a writer goes on after it.
TEST_F(DamageTest, ACollectionThroughADirectoryKeepsTheCardsPastABreak)
{
    constexpr unsigned short kBroken = 5;
    makeClosedBox();
    std::string bytes = fileBytes(realPath("TEST.BOX"));
    const size_t from = lastRecord(bytes, KindCard, kBroken);
    ASSERT_GT(from, 0u);
    bytes.replace(from, 53, 53, '\0');
    writeBytes(realPath("TEST.BOX"), bytes);
    removeFiles(*this, {"TEST.BOX.lck"});
    const auto expectCardsRead = [&](unsigned last) {
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            for (unsigned i = 1; i <= last; ++i)
                EXPECT_EQ(readOf(h, (unsigned short)i, "TITL"), i == kBroken ? code(DTM_ERR_DAMAGED) : title(i)) << i;
            _BoxClose(h);
        }));
    };
    expectCardsRead(kCards);
    collectIn("F0:TEST.BOX");
    expectCardsRead(kCards);
    EXPECT_NE(::access(realPath("TEST.BOX.damaged").c_str(), F_OK), 0) << "no byte left the box";
    expectDamageReportedAndAddCard("F0:TEST.BOX", kCards + 1);
    collectIn("F0:TEST.BOX");
    expectCardsRead(kCards + 1);
}

// A short last record (a card just made, empty; the counters a new synchronisation id writes)
// with one damaged byte of its header, below the end a slot claims: the box takes a change and a
// collection, every card reads, and the record's bytes stay in the box or beside it.
TEST_F(DamageTest, AShortLastRecordWithADamagedHeaderLeavesTheBoxTakingChanges)
{
    const struct
    {
        const char *what;
        char kind;
        std::function<void(DtmHandle)> change;
    } lasts[] = {
        {"an empty card", KindCard,
         [](DtmHandle h) {
             unsigned short id = 0;
             ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
         }},
        {"the counters", KindCounters, [](DtmHandle h) { ASSERT_EQ(DtmUpdateSyncId(h), DTM_OK); }},
    };
    const struct
    {
        const char *what;
        size_t at;
    } fields[] = {{"length", 0}, {"kind", 4}, {"card", 5}, {"payload checksum", 8}, {"chain value", 12}};
    for (const auto &last : lasts) {
        for (const auto &field : fields) {
            SCOPED_TRACE(std::string(last.what) + ", " + field.what);
            removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
            makeClosedBox();
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                last.change(h);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            std::string bytes = fileBytes(realPath("TEST.BOX"));
            const size_t record = lastRecord(bytes, last.kind);
            ASSERT_GT(record, 0u);
            ASSERT_LT(bytes.size() - record, 32u);
            bytes[record + field.at] = char(bytes[record + field.at] ^ 0x01);
            const std::string bad = bytes.substr(record);
            writeBytes(realPath("TEST.BOX"), bytes);
            removeFiles(*this, {"TEST.BOX.dir", "TEST.BOX.lck"});
            EXPECT_TRUE(inCheckedChild(60, [] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            collectIn("F0:TEST.BOX");
            expectCards("F0:TEST.BOX", kCards, 0);
            const std::string kept = fileBytes(realPath("TEST.BOX")) + fileBytes(realPath("TEST.BOX.damaged"));
            EXPECT_NE(kept.find(bad), std::string::npos) << "the record's bytes are kept";
        }
    }
}

// One flipped bit in the header of a record of no card (the counters, a deletion), where the
// flip makes it look like a record of a card the payload's first bytes could be taken for (the
// sync id, the count): no card reads damaged, before or after a collection, and the collection
// drops no card's bytes.
TEST_F(DamageTest, ADamagedHeaderOfARecordOfNoCardMarksNoCardDamaged)
{
    constexpr unsigned short kDeleted = kCards;
    const struct
    {
        const char *what;
        char kind;
        size_t at;   // of the header
        char flip;
    } rows[] = {
        {"the counters' card", KindCounters, 5, 0x02},
        {"the counters' kind", KindCounters, 4, 0x02},
        {"a deletion's card", KindDelete, 5, 0x01},
        {"a deletion's kind", KindDelete, 4, 0x01},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
        makeClosedBox();
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            if (row.kind == KindCounters)
                EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
            else
                EXPECT_EQ(_CardDelete(h, kDeleted), DTM_OK);
            unsigned short id = 0;
            ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
            write(h, id, "TITL", title(kCards + 1));
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
        std::string bytes = fileBytes(realPath("TEST.BOX"));
        const size_t record = lastRecord(bytes, row.kind);
        ASSERT_GT(record, 0u);
        bytes[record + row.at] = char(bytes[record + row.at] ^ row.flip);
        writeBytes(realPath("TEST.BOX"), bytes);
        removeFiles(*this, {"TEST.BOX.dir", "TEST.BOX.lck"});
        // A damaged deletion leaves its card present.
        const auto expectAll = [&] {
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                for (unsigned i = 1; i <= kCards + 1; ++i)
                    EXPECT_EQ(readOf(h, (unsigned short)i, "TITL"), title(i)) << i;
                _BoxClose(h);
            }));
        };
        expectAll();
        collectIn("F0:TEST.BOX");
        expectAll();
        const std::string after = fileBytes(realPath("TEST.BOX"));
        for (unsigned i = 1; i <= kCards + 1; ++i)
            EXPECT_NE(after.find(title(i)), std::string::npos) << i;
        expectCheck("F0:TEST.BOX", DTM_OK);
    }
}

// In a box of format 3 or 4, whose headers name no card, one flipped bit of card 5's id in its
// record's payload: no other card reads damaged, no card appears, and the upgrade at the first
// change keeps every card's bytes. Card 5's record failed and its change, which checked, is of
// no card the box holds: card 5 reads DTM_ERR_DAMAGED.
TEST_F(DamageTest, AFlippedIdInAnEarlierBoxMarksNoOtherCard)
{
    constexpr unsigned short kFlipped = 5;
    const struct
    {
        const char *what;
        std::function<std::string(const std::string &)> format;
    } formats[] = {{"format 3", asVersion3}, {"format 4", asVersion4}};
    const struct
    {
        const char *what;
        char flip;
        unsigned short taken; // the id it reads as
    } ids[] = {{"5 to 4", 0x01, 4}, {"5 to 13", 0x08, 13}};
    for (const auto &format : formats) {
        for (const auto &id : ids) {
            SCOPED_TRACE(std::string(format.what) + ", " + id.what);
            removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
            makeClosedBox();
            std::string bytes = format.format(fileBytes(realPath("TEST.BOX")));
            const size_t record = lastRecord(bytes, KindCard, kFlipped);
            ASSERT_GT(record, 0u);
            bytes[record + 16] = char(bytes[record + 16] ^ id.flip);
            ASSERT_EQ(loadNumber(bytes, record + 16, 2), id.taken);
            writeBytes(realPath("TEST.BOX"), bytes);
            removeFiles(*this, {"TEST.BOX.dir", "TEST.BOX.lck"});
            const auto expectAll = [&](unsigned last) {
                EXPECT_TRUE(inCheckedChild(60, [&] {
                    const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                    ASSERT_NE(h, 0u);
                    for (unsigned i = 1; i <= last; ++i) {
                        EXPECT_EQ(readOf(h, (unsigned short)i, "TITL"), i == kFlipped ? code(DTM_ERR_DAMAGED) : title(i)) << i;
                    }
                    if (id.taken > last) {
                        EXPECT_EQ(readOf(h, id.taken, "TITL"), code(DTM_ERR_ABSENT));
                    }
                    _BoxClose(h);
                }));
            };
            expectAll(kCards);
            expectDamageReportedAndAddCard("F0:TEST.BOX", kCards + 1);
            const std::string after = fileBytes(realPath("TEST.BOX"));
            EXPECT_EQ(loadNumber(after, 8, 4), 5u);
            for (unsigned i = 1; i <= kCards + 1; ++i)
                EXPECT_NE(after.find(title(i)), std::string::npos) << i;
            EXPECT_NE(fileBytes(realPath("TEST.BOX.damaged")).find(bytes.substr(record, 16 + loadNumber(bytes, record, 4))),
                      std::string::npos) << "the failed record's bytes are kept";
            expectAll(kCards + 1);
        }
    }
}

// Card 2 changed after it was written, by a change of its title or by a whole card of another
// item, the change's payload then damaged (one byte), whether the replay meets the change past a
// directory's end, without a directory, or through one that stood for it: a collection keeps
// card 2's records as they were, its version before the change and the change, in their order;
// card 2 reads DTM_ERR_DAMAGED, the others read, and so after a second collection.
TEST_F(DamageTest, ACollectionKeepsTheVersionADamagedChangeFollows)
{
    const struct
    {
        const char *what;
        char kind; // the change's record
        std::function<void(DtmHandle)> change;
    } changes[] = {
        {"a change of its title", KindPatch, [this](DtmHandle h) { write(h, kDamaged, "TITL", "changed"); }},
        {"a whole card of another item", KindCard,
         [this](DtmHandle h) {
             unsigned short id = DTM_CARD_WORK;
             ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
             write(h, DTM_CARD_WORK, "NUMB", std::string(1, '\x07'));
             id = kDamaged;
             ASSERT_EQ(_CardCopy(h, DTM_CARD_WORK, &id), DTM_OK);
         }},
    };
    const struct
    {
        const char *what;
        bool directoryAfter; // a directory is written after the change, before the damage
        bool directoryRemoved;
    } places[] = {
        {"past its directory's end", false, false},
        {"without its directory", false, true},
        {"through a directory that stands for it", true, false},
    };
    for (const auto &change : changes) {
        for (const auto &place : places) {
            SCOPED_TRACE(std::string(change.what) + ", " + place.what);
            removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
            makeClosedBox();
            const size_t before = fileBytes(realPath("TEST.BOX")).size();
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                change.change(h);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            if (place.directoryAfter) {
                removeFiles(*this, {"TEST.BOX.dir"});
                expectOpenedThroughDirectory("F0:TEST.BOX", DTM_OK);
            }
            std::string bytes = fileBytes(realPath("TEST.BOX"));
            const size_t record = lastRecord(bytes, change.kind, kDamaged);
            ASSERT_GE(record, before) << "the change is a record of its own kind";
            const size_t at = record + 16 + loadNumber(bytes, record, 4) - 1;
            bytes[at] = char(bytes[at] ^ 0x01);
            writeBytes(realPath("TEST.BOX"), bytes);
            if (place.directoryRemoved)
                removeFiles(*this, {"TEST.BOX.dir"});
            const std::string records = recordsOfCard(bytes, kDamaged);
            ASSERT_NE(records.find(title(kDamaged)), std::string::npos);
            for (int collection = 0; collection < 2; ++collection) {
                SCOPED_TRACE(collection);
                collectIn("F0:TEST.BOX");
                EXPECT_NE(fileBytes(realPath("TEST.BOX")).find(records), std::string::npos)
                    << "card 2's records are kept as they were, its earlier title with them";
                expectCards("F0:TEST.BOX", kCards, kDamaged);
            }
        }
    }
}

// A card as large as a record may be, one byte of it damaged: every collection succeeds, the
// card reads DTM_ERR_DAMAGED in each new file and every other card reads.
TEST_F(DamageTest, ADamagedCardOfTheLargestSizeIsCollected)
{
    const DtmHandle h = makeBox("F0:TEST.BOX", {{"TITL", DTM_TYPE_TEXT}, {"TXT2", DTM_TYPE_TEXT},
                                                {"TXT3", DTM_TYPE_TEXT}, {"TXT4", DTM_TYPE_TEXT}});
    unsigned short big = 0, other = 0;
    ASSERT_EQ(_CardCreate(h, &big), DTM_OK);
    ASSERT_EQ(_CardCreate(h, &other), DTM_OK);
    write(h, other, "TITL", title(other));
    // A record's payload at its limit: 13 fixed bytes, the item count, each item's name and length.
    constexpr size_t kLimit = 64u << 20, kItem = 16u << 20;
    const std::string whole(kItem, 'x');
    write(h, big, "TITL", whole);
    write(h, big, "TXT2", whole);
    write(h, big, "TXT3", whole);
    write(h, big, "TXT4", std::string(kLimit - 13 - 2 - 4 * 8 - 3 * kItem, 'y'));
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    m_handles.clear();
    std::string bytes = fileBytes(realPath("TEST.BOX"));
    const size_t at = bytes.rfind('y');
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'z';
    writeBytes(realPath("TEST.BOX"), bytes);
    bytes.clear();
    removeFiles(*this, {"TEST.BOX.dir", "TEST.BOX.lck"});
    // (Its children are given long: a slow machine takes a while over a file this size.)
    for (int collection = 0; collection < 2; ++collection) {
        SCOPED_TRACE(collection);
        EXPECT_TRUE(inCheckedChild(900, [] { EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK); }));
        EXPECT_TRUE(inCheckedChild(900, [&] {
            const DtmHandle again = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(again, 0u);
            EXPECT_EQ(readOf(again, big, "TXT4"), code(DTM_ERR_DAMAGED));
            EXPECT_EQ(readOf(again, other, "TITL"), title(other));
            _BoxClose(again);
        }));
    }
    EXPECT_GT(fileBytes(realPath("TEST.BOX")).size(), kLimit) << "the card's bytes are kept";
}

// A box with damage (a card's, or damage that names no card) opens through a directory once a
// close wrote one, and the directory carries the damage: the card still reads damaged, and a
// collection still moves the bytes that name no card beside the box.
TEST_F(DamageTest, ABoxWithDamageOpensThroughADirectory)
{
    const struct
    {
        const char *what;
        char kind;
        unsigned short card; // whose record it is; 0: none
    } rows[] = {{"a card's change", KindPatch, kDamaged}, {"the counters", KindCounters, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        removeFiles(*this, {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "TEST.BOX.damaged"});
        makeClosedBox();
        std::string bytes = fileBytes(realPath("TEST.BOX"));
        const size_t record = lastRecord(bytes, row.kind, row.card);
        ASSERT_GT(record, 0u);
        const size_t at = record + 16 + loadNumber(bytes, record, 4) - 1;
        bytes[at] = char(bytes[at] ^ 0x01);
        const std::string bad = bytes.substr(record, 16 + loadNumber(bytes, record, 4));
        writeBytes(realPath("TEST.BOX"), bytes);
        removeFiles(*this, {"TEST.BOX.dir", "TEST.BOX.lck"});
        expectOpenedThroughDirectory("F0:TEST.BOX");
        expectCards("F0:TEST.BOX", kCards, row.card);
        collectIn("F0:TEST.BOX");
        expectCards("F0:TEST.BOX", kCards, row.card);
        EXPECT_EQ(fileBytes(realPath("TEST.BOX.damaged")), row.card ? std::string() : bad);
    }
}
