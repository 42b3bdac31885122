// Several handles and processes on one box; crash safety; damaged and truncated files.
#include "pdtmfixture.h"

#include "private/pdtm/pdtmaccess_p.h"
#include "testhooks_p.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// CRC-32, going on from seed (the CRC of the bytes before) as zlib's crc32() does.
uint32_t crc32(const std::string &bytes, uint32_t seed = 0)
{
    uint32_t crc = ~seed;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::string u32(uint32_t v)
{
    return u16(uint16_t(v)) + u16(uint16_t(v >> 16));
}

uint32_t loadU32(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return v;
}

// A box-file record with good checksums: length, kind, the card a card or patch record is of
// (from version 5) and a zero byte, payload CRC, header CRC (seeded with chain, the header
// checksum of the record before, in a box of version 3).
std::string record(unsigned char kind, const std::string &payload, uint32_t chain = 0)
{
    const std::string card = (kind == 2 || kind == 6) && payload.size() >= 2 ? payload.substr(0, 2) : std::string(2, '\0');
    std::string header = u32(uint32_t(payload.size())) + char(kind) + card + '\0' + u32(crc32(payload));
    header += u32(crc32(header, chain));
    return header + payload;
}

// Where the records of a box file begin: after its header, and from version 4 its two slots of
// the durable end.
size_t recordsStart(const std::string &box)
{
    return loadU32(box, 8) >= 4 ? 96 : 48;
}

// The chain value a record appended to a box file of version 3 or later is sealed with: the
// header checksum of its last record.
uint32_t chainAtEnd(const std::string &box)
{
    uint32_t chain = loadU32(box, 44);
    for (size_t at = recordsStart(box); at + 16 <= box.size(); at += 16 + loadU32(box, at))
        chain = loadU32(box, at + 12);
    return chain;
}

// Writes a box file whose second slot says it is all on the medium: sequence, end, the chain
// value there, the CRC-32 of the 20 bytes before seeded with the header's checksum. Damage in it
// is damage then, never an append a power cut interrupted.
void writeDurable(const std::string &path, const std::string &box)
{
    const uint64_t size = box.size();
    std::string slot = u32(1) + u32(0) + u32(uint32_t(size)) + u32(uint32_t(size >> 32)) + u32(chainAtEnd(box));
    slot += u32(crc32(slot, loadU32(box, 44)));
    std::string durable = box;
    durable.replace(72, slot.size(), slot);
    writeBytes(path, durable);
}

// The payload of a card record for card 2 holding count one-byte items; same repeats one name.
std::string cardWithItems(unsigned count, bool same = false)
{
    std::string items;
    for (unsigned i = 0; i < count; ++i)
        items += (same ? std::string("DUPL") : "I" + u16(uint16_t(i)) + "x") + u32(1) + "v";
    return u16(2) + u32(99) + u16(3) + char(0) + u32(count) + u16(uint16_t(count)) + items;
}

// The card at a position of an index, 0 on error.
unsigned short cardAtPosition(const char *index, unsigned short pos)
{
    unsigned short id = 0;
    return _IndexNoToCardID(index, pos, &id) == DTM_OK ? id : 0;
}

} // namespace

using SharingTest = PdtmTest;

TEST_F(SharingTest, HandlesInOneProcessSeeEachOther)
{
    const DtmHandle a = makeSampleBox();
    const DtmHandle b = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(b);
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", a);
    const unsigned short id = addCard(a, "from a");
    EXPECT_EQ(read(b, id, "TITL"), "from a");
    write(b, id, "TITL", "from b");
    EXPECT_EQ(read(a, id, "TITL"), "from b");
    ASSERT_EQ(_CardDelete(b, id), DTM_OK);
    EXPECT_TRUE(walk("F0:TEST.IDX").empty());
}

TEST_F(SharingTest, ProcessesSeeEachOthersChanges)
{
    const DtmHandle h = makeSampleBox();
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, "TITL\xFE\x80" + std::string(1, '\0'));
    const unsigned short mine = addCard(h, "m");
    EXPECT_EQ(read(h, mine, "TITL"), "m");
    // Another process adds a card and edits ours, while our handle stays open.
    const int child = inChild([] {
        const DtmHandle other = _BoxOpen("F0:TEST.BOX");
        unsigned short id = 0;
        if (!other || _CardCreate(other, &id) != DTM_OK)
            return 1;
        DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
        if (_CardWrite(other, &ref, "a", 1) != DTM_OK)
            return 2;
        ref.id = 1;
        if (_CardWrite(other, &ref, "z", 1) != DTM_OK)
            return 3;
        return _BoxClose(other) == DTM_OK ? 0 : 4;
    });
    ASSERT_EQ(child, 0);
    EXPECT_EQ(read(h, mine, "TITL"), "z");
    EXPECT_EQ(read(h, 2, "TITL"), "a");
    EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{2, mine}));
    unsigned short next = 0;
    ASSERT_EQ(_ExpectNewCardID(h, &next), DTM_OK);
    EXPECT_EQ(next, 3);
    // A collection in the other process: our handle reads the new file.
    ASSERT_EQ(inChild([] { return int(_BoxGarbageCollect("F0:TEST.BOX")); }), 0);
    EXPECT_EQ(read(h, 2, "TITL"), "a");
    EXPECT_EQ(addCard(h, "b"), 3);
    EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{2, 3, mine}));
}

TEST_F(SharingTest, AWalkSeesAnotherProcessesChangeAtItsNextStep)
{
    const DtmHandle h = makeSampleBox();
    const std::string ascending = "TITL\xFE\x80" + std::string(1, '\0');
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, ascending);
    const unsigned short b = addCard(h, "b");
    const unsigned short d = addCard(h, "d");
    // Mid-walk, with nothing changed since: the steps are answered as the index stands.
    unsigned short pos = DTM_POS_BEFORE_FIRST;
    ASSERT_EQ(_NextIndexNo("F0:TEST.IDX", 0x40, 0, 0, &pos), DTM_OK);
    EXPECT_EQ(cardAtPosition("F0:TEST.IDX", pos), b);
    EXPECT_EQ(cardAtPosition("F0:TEST.IDX", pos), b);
    // Another process adds a card that sorts first: the very next step sees it.
    ASSERT_EQ(inChild([] {
                  const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                  unsigned short id = 0;
                  DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                  if (!other || _CardCreate(other, &id) != DTM_OK)
                      return 1;
                  ref.id = id;
                  return _CardWrite(other, &ref, "a", 1) == DTM_OK && _BoxClose(other) == DTM_OK ? 0 : 2;
              }),
              0);
    const unsigned short a = cardAtPosition("F0:TEST.IDX", 1);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    ASSERT_EQ(_NextIndexNo("F0:TEST.IDX", 0x40, 0, 0, &pos), DTM_OK);
    EXPECT_EQ(cardAtPosition("F0:TEST.IDX", pos), b);
    // Another process sorts the index the other way: the next call reads the new file.
    const std::string descending = "TITL\xFE\x81" + std::string(1, '\0');
    ASSERT_EQ(inChild([&descending] {
                  return int(_IndexInfoWrite("F0:TEST.IDX", DTM_INFO_SORT, descending.data(), descending.size()));
              }),
              0);
    EXPECT_EQ(cardAtPosition("F0:TEST.IDX", 1), d);
    pos = 1;
    ASSERT_EQ(_NextIndexNo("F0:TEST.IDX", 0x40, 0, 0, &pos), DTM_OK);
    EXPECT_EQ(cardAtPosition("F0:TEST.IDX", pos), b);
    // Another handle of this process deletes a card: the next step does not meet it.
    const DtmHandle second = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(second);
    ASSERT_EQ(_CardDelete(second, b), DTM_OK);
    EXPECT_EQ(_NextIndexNo("F0:TEST.IDX", 0x40, 0, 0, &pos), DTM_ERR_ABSENT);
    EXPECT_EQ(cardAtPosition("F0:TEST.IDX", pos), a);
}

TEST_F(SharingTest, ThreadsOfOneProcessTakeTurnsInTheLibrary)
{
    const DtmHandle h = makeSampleBox();
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, "TITL\xFE\x80" + std::string(1, '\0'));
    constexpr int kThreads = 4;
    constexpr int kCards = 50;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const DtmHandle own = _BoxOpen("F0:TEST.BOX");
            for (int i = 0; own && i < kCards; ++i) {
                unsigned short id = 0;
                const std::string title = std::to_string(t) + "-" + std::to_string(i);
                DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                failures[size_t(t)] += _CardCreate(own, &id) != DTM_OK;
                ref.id = id;
                failures[size_t(t)] += _CardWrite(own, &ref, title.data(), title.size()) != DTM_OK;
                // A walk of the index between the writes of the others.
                unsigned short pos = DTM_POS_BEFORE_FIRST;
                while (_NextIndexNo("F0:TEST.IDX", 0x40, 0, 0, &pos) == DTM_OK)
                    failures[size_t(t)] += cardAtPosition("F0:TEST.IDX", pos) == 0;
            }
            failures[size_t(t)] += !own || _BoxClose(own) != DTM_OK;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    const std::vector<unsigned short> listed = walk("F0:TEST.IDX");
    EXPECT_EQ(listed.size(), size_t(kThreads * kCards));
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [this, h](unsigned short a, unsigned short b) {
        return read(h, a, "TITL") < read(h, b, "TITL");
    }));
}

TEST_F(SharingTest, ConcurrentWritersLoseNothing)
{
    makeSampleBox();
    constexpr int perChild = 30;
    std::vector<pid_t> children;
    for (int c = 0; c < 3; ++c) {
        children.push_back(startChild([] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            for (int i = 0; i < perChild; ++i) {
                unsigned short id = 0;
                if (_CardCreate(h, &id) != DTM_OK)
                    return 1;
            }
            return 0;
        }));
    }
    expectChildrenSucceeded(children);
    unsigned short next = 0;
    ASSERT_EQ(_ExpectNewCardID(m_handles[0], &next), DTM_OK);
    EXPECT_EQ(next, 3 * perChild + 1);
}

TEST_F(SharingTest, KilledWriterLeavesEveryCommittedCard)
{
    const DtmHandle h = makeSampleBox();
    // Sorted by title: its file keeps a copy of the titles, which the kill may interrupt too.
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, "TITL\xFE\x80" + std::string(1, '\0'));
    _BoxClose(h);
    m_handles.clear();
    std::mt19937 random(12345);
    // Each committed card's category (0: none) and title.
    std::map<unsigned short, std::string> committed;
    unsigned long committedSync = 0;
    for (int round = 0; round < 6; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            DtmHandle w = _BoxOpen("F0:TEST.BOX");
            for (int i = 0;; ++i) {
                // Now and then the index is brought up to date and the box closed: the kill may
                // come while the index's order or the directory is written.
                if (i % 10 == 9) {
                    unsigned short first = 0;
                    _IndexNoToCardID("F0:TEST.IDX", 1, &first);
                    _BoxClose(w);
                    w = _BoxOpen("F0:TEST.BOX");
                }
                // An edit transaction as the access object makes it, then an occasional collection.
                unsigned short work = DTM_CARD_WORK;
                _CardDelete(w, DTM_CARD_WORK);
                _CardCreate(w, &work);
                const std::string title = "card " + std::to_string(round) + "/" + std::to_string(i)
                    + std::string(size_t(i % 50), '.');
                DtmCardRef ref{DTM_CARD_WORK, {'T', 'I', 'T', 'L'}};
                _CardWrite(w, &ref, title.data(), title.size());
                // Categories 1 to 3, or none: the sets kept as cards are written, and the file's.
                const char category = char(i % 4);
                if (category != 0) {
                    DtmCardRef categories{DTM_CARD_WORK, {'C', 'T', 'G', 'R'}};
                    _CardWrite(w, &categories, &category, 1);
                }
                // Every other card a new one, whose copy advances the synchronisation id too.
                unsigned short id = 0;
                const bool synced = i % 2 == 0;
                if ((synced ? DtmCardCopyWithNewSyncId(w, DTM_CARD_WORK, &id, nullptr) : _CardCopy(w, DTM_CARD_WORK, &id))
                    == DTM_OK) {
                    const std::string line = (synced ? "=" + std::to_string(DtmGetSyncId(w)) + "\n" : std::string())
                        + std::to_string(id) + " " + char('0' + category) + title + "\n";
                    if (::write(fds[1], line.data(), line.size()) < 0)
                        ::_exit(1);
                }
                if (i % 25 == 24) {
                    // Told before it happens: a kill in between leaves a card nobody checks.
                    const std::string line = std::to_string(id) + " -\n";
                    if (::write(fds[1], line.data(), line.size()) < 0)
                        ::_exit(1);
                    _CardDelete(w, id);
                    _BoxGarbageCollect("F0:TEST.BOX");
                }
            }
        }
        ::close(fds[1]);
        // The kill comes at a random moment after the writer's first commit, however slow the machine.
        std::string log;
        char buf[4096];
        ssize_t n;
        while (log.find('\n') == std::string::npos && (n = ::read(fds[0], buf, sizeof buf)) > 0)
            log.append(buf, size_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            log.append(buf, size_t(n));
        ::close(fds[0]);
        // Only complete lines were committed before the kill.
        size_t start = 0;
        for (size_t nl; (nl = log.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = log.substr(start, nl - start);
            if (line[0] == '=') {
                committedSync = std::max(committedSync, std::stoul(line.substr(1)));
                continue;
            }
            const size_t space = line.find(' ');
            const unsigned short id = (unsigned short)std::stoi(line.substr(0, space));
            const std::string card = line.substr(space + 1);
            if (card == "-")
                committed.erase(id);
            else
                committed[id] = card;
        }
        ASSERT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK) << "round " << round;
        const DtmHandle r = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(r, 0u);
        // The titles as a walk reads them (from the index file's copy where it can), then each
        // card's own.
        const std::vector<unsigned short> listed = walk("F0:TEST.IDX");
        std::map<unsigned short, std::string> walked;
        for (unsigned short id : listed)
            walked[id] = read(r, id, "TITL");
        for (const auto &[id, card] : committed) {
            const std::string title = card.substr(1);
            EXPECT_EQ(walked[id], title) << "round " << round << " card " << id;
            ASSERT_EQ(read(r, id, "TITL"), title) << "round " << round << " card " << id;
            EXPECT_EQ(read(r, id, "CTGR"), card[0] == '0' ? std::string() : std::string(1, char(card[0] - '0')))
                << "round " << round << " card " << id;
        }
        // Each category, and the cards without one, as the index counts them and as a view made
        // of them holds them: the cards a scan finds in the category, in the index's order.
        for (const unsigned char category : {1, 2, 3, DTM_CATEGORY_UNFILED}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", category " + std::to_string(category));
            std::vector<unsigned short> members;
            for (unsigned short id : listed) {
                const std::string categories = read(r, id, "CTGR");
                if (category == DTM_CATEGORY_UNFILED ? categories.empty() : categories.find(char(category)) != std::string::npos)
                    members.push_back(id);
            }
            const std::string exp = categoryExpression(category);
            unsigned short pos = 0, n = 0;
            ASSERT_EQ(_IndexCount("F0:TEST.IDX", r, exp.data(), 0, 0, 0, 0, 0, &pos, &n), DTM_OK);
            EXPECT_EQ(n, members.size());
            const char *view = "F0:VIEW.IDX";
            makeCategoryView(view, "F0:TEST.IDX", "F0:TEST.BOX", r, category);
            EXPECT_EQ(walk(view), members);
            ASSERT_EQ(_IndexDelete(view), DTM_OK);
        }
        EXPECT_GE(DtmGetSyncId(r), committedSync) << "round " << round;
        _BoxClose(r);
    }
    EXPECT_FALSE(committed.empty());
}

TEST_F(SharingTest, TruncatedBoxesOpenWithTheirEarlierState)
{
    const DtmHandle h = makeSampleBox("F0:SRC.BOX");
    for (int i = 0; i < 6; ++i)
        addCard(h, "title " + std::to_string(i), (unsigned char)i);
    const std::string bytes = fileBytes(realPath("SRC.BOX"));
    // Every cut through the header and item table, then every third byte.
    for (size_t length = 0; length <= bytes.size(); length += length < 160 ? 1 : 3) {
        const std::string name = "CUT" + std::to_string(length) + ".BOX";
        writeBytes(realPath(name.c_str()), bytes.substr(0, length));
        const std::string path = "F0:" + name;
        const DtmResult check = _DTMFileCheckLevel(path.c_str(), 255);
        const DtmHandle cut = _BoxOpen(path.c_str());
        EXPECT_EQ(cut != 0, check == DTM_OK) << length;
        if (!cut) {
            EXPECT_TRUE(check == DTM_ERR_NOTBOX || check == DTM_ERR_DAMAGED) << length << " " << check;
            continue;
        }
        // Every card that is there reads as it was after one of its changes.
        for (unsigned short id = 1; id <= 6; ++id) {
            const std::string title = read(cut, id, "TITL");
            const bool known = title == "title " + std::to_string(id - 1) || title.empty()
                || title == "<" + std::to_string(DTM_ERR_ABSENT) + ">"
                || title == "<" + std::to_string(DTM_ERR_NOITEM) + ">"; // cut before the items were added
            EXPECT_TRUE(known) << length << " " << title;
        }
        // A writer cuts the torn tail off and appends after it (checked at every 16th cut: it syncs).
        if (length % 16 == 0) {
            unsigned short id = 0;
            EXPECT_EQ(_CardCreate(cut, &id), DTM_OK);
            EXPECT_EQ(_DTMFileCheckLevel(path.c_str(), 255), DTM_OK) << length;
        }
        _BoxClose(cut);
        ::unlink(realPath(name.c_str()).c_str());
    }
}

TEST_F(SharingTest, TornTailsOpenWithTheValidPrefix)
{
    const DtmHandle h = makeSampleBox("F0:SRC.BOX");
    for (int i = 0; i < 3; ++i)
        addCard(h, "title " + std::to_string(i), (unsigned char)i);
    const std::string bytes = fileBytes(realPath("SRC.BOX"));
    struct Row
    {
        const char *what;
        std::string tail;
        bool opens;
    };
    const Row rows[] = {
        {"16 zero bytes", std::string(16, '\0'), true},
        {"a block of zero bytes", std::string(4096, '\0'), true},
        {"garbage", std::string(100, '\x5A'), true},
        {"a record header cut short", record(2, std::string(40, 'p')).substr(0, 20), true},
        // A hole a power cut left in the tail ends the box, whatever comes after it.
        {"zero bytes, then a good record", std::string(32, '\0') + record(4, u32(9) + u16(1) + u32(1), chainAtEnd(bytes)),
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeBytes(realPath("TORN.BOX"), bytes + row.tail);
        const DtmResult check = _DTMFileCheckLevel("F0:TORN.BOX", 255);
        const DtmHandle torn = _BoxOpen("F0:TORN.BOX");
        EXPECT_EQ(torn != 0, row.opens);
        EXPECT_EQ(check == DTM_OK, row.opens) << check;
        if (!torn)
            continue;
        for (unsigned short id = 1; id <= 3; ++id)
            EXPECT_EQ(read(torn, id, "TITL"), "title " + std::to_string(id - 1));
        // The next change cuts the tail off and appends after the valid records.
        const unsigned short added = addCard(torn, "after the tail");
        _BoxClose(torn);
        EXPECT_EQ(_DTMFileCheckLevel("F0:TORN.BOX", 255), DTM_OK);
        const DtmHandle again = _BoxOpen("F0:TORN.BOX");
        ASSERT_NE(again, 0u);
        EXPECT_EQ(read(again, added, "TITL"), "after the tail");
        _BoxClose(again);
    }
}

TEST_F(SharingTest, DirectoryOpensTheSameBoxOrIsPassedOver)
{
    // What a reopened box must show, however it was read.
    struct State
    {
        std::vector<std::string> titles;
        unsigned long garbage = 0;
        unsigned short next = 0;
        unsigned long sync = 0;
        std::string firstIndex; // of the box's own name: a copy lists none
        bool operator==(const State &o) const
        {
            return titles == o.titles && garbage == o.garbage && next == o.next && sync == o.sync;
        }
    };
    const auto stateOf = [this](const char *path) {
        State st;
        const DtmHandle h = _BoxOpen(path);
        EXPECT_NE(h, 0u);
        for (unsigned short id = 1; id <= 8; ++id)
            st.titles.push_back(read(h, id, "TITL"));
        _GetBoxGarbageSize(path, &st.garbage);
        _ExpectNewCardID(h, &st.next);
        st.sync = DtmGetSyncId(h);
        char name[256] = {};
        int sticky = 0;
        _GetIndexName(path, 1, name, sizeof name, &sticky);
        st.firstIndex = name;
        _BoxClose(h);
        return st;
    };
    const std::string box = realPath("DIR.BOX");
    const std::string directory = box + ".dir";
    struct Row
    {
        const char *what;
        std::function<void()> tamper;
        bool sameAsBefore;
    };
    std::string saved;
    std::string early;
    const Row rows[] = {
        {"the directory as written", [] {}, true},
        {"a damaged directory", [&] { writeBytes(directory, fileBytes(directory).replace(40, 1, "\x77")); }, true},
        {"the directory of the box before its collection",
         [&] {
             saved = fileBytes(directory);
             ASSERT_EQ(_BoxGarbageCollect("F0:DIR.BOX"), DTM_OK);
             writeBytes(directory, saved);
         },
         false},
        {"records added after it by a writer that never closed",
         [&] {
             ASSERT_EQ(inChild([] {
                           const DtmHandle h = _BoxOpen("F0:DIR.BOX");
                           unsigned short id = 0;
                           DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                           if (!h || _CardCreate(h, &id) != DTM_OK)
                               return 1;
                           ref.id = id;
                           _CardWrite(h, &ref, "late", 4);
                           ::_exit(0); // no close: no directory of its own
                       }),
                       0);
         },
         false},
        {"a box cut back before the end it describes",
         [&] {
             const std::string bytes = fileBytes(box);
             writeBytes(box, bytes.substr(0, bytes.size() - 5));
         },
         false},
        {"a box of the same generation whose bytes before that end changed",
         [&] {
             // An earlier copy of the file, then a torn tail up to the directory's end.
             const size_t size = fileBytes(box).size();
             writeBytes(box, early + std::string(size - early.size(), '\0'));
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ::unlink(box.c_str());
        ::unlink(directory.c_str());
        ::unlink(realPath("DIR.IDX").c_str());
        const DtmHandle h = makeSampleBox("F0:DIR.BOX");
        makeIndex("F0:DIR.IDX", "F0:DIR.BOX", h);
        for (int i = 0; i < 5; ++i) {
            addCard(h, "card " + std::to_string(i), (unsigned char)i);
            if (i == 0)
                early = fileBytes(box);
        }
        write(h, 2, "TITL", "changed");
        ASSERT_EQ(_CardDelete(h, 4), DTM_OK);
        ASSERT_EQ(DtmUpdateSyncId(h), DTM_OK);
        _BoxClose(h);
        m_handles.clear();
        ASSERT_TRUE(fileBytes(directory).size() > 0) << "a close after changes writes the directory";
        const State before = stateOf("F0:DIR.BOX");
        row.tamper();
        // The truth: the records alone, with no directory to read.
        const std::string copy = realPath("COPY.BOX");
        writeBytes(copy, fileBytes(box));
        const State replayed = stateOf("F0:COPY.BOX");
        ::unlink(copy.c_str());
        const State opened = stateOf("F0:DIR.BOX");
        EXPECT_TRUE(opened == replayed);
        EXPECT_EQ(opened == before, row.sameAsBefore);
        EXPECT_EQ(opened.firstIndex, "F0:DIR.IDX");
    }
}

TEST_F(SharingTest, DamagedFilesGiveErrorCodes)
{
    const DtmHandle h = makeSampleBox("F0:SRC.BOX");
    makeIndex("F0:SRC.IDX", "F0:SRC.BOX", h, "TITL\xFE\x80" + std::string(1, '\0'));
    for (int i = 0; i < 4; ++i)
        addCard(h, "title " + std::to_string(i), (unsigned char)i);
    const std::string box = fileBytes(realPath("SRC.BOX"));
    const std::string index = fileBytes(realPath("SRC.IDX"));
    for (size_t at = 0; at < box.size(); ++at) {
        std::string damaged = box;
        damaged[at] = char(damaged[at] ^ 0x5A);
        writeDurable(realPath("BAD.BOX"), damaged);
        const DtmHandle bad = _BoxOpen("F0:BAD.BOX");
        const DtmResult check = _DTMFileCheckLevel("F0:BAD.BOX", 255);
        if (!bad) {
            // A box that does not open says why: damaged, of an unknown version, or no box.
            EXPECT_TRUE(check == DTM_ERR_DAMAGED || check == DTM_ERR_VERSION || check == DTM_ERR_NOTBOX)
                << at << " " << check;
            continue;
        }
        // Damage in live data is an error; in dead records (or a cut-off last append) it is harmless.
        for (unsigned short id = 1; id <= 4; ++id) {
            const std::string title = read(bad, id, "TITL");
            const bool good = title == "title " + std::to_string(id - 1);
            EXPECT_TRUE(good || (title[0] == '<' && check != DTM_OK)) << at << " " << title;
        }
        _BoxClose(bad);
    }
    for (size_t at = 0; at < index.size(); ++at) {
        std::string damaged = index;
        damaged[at] = char(damaged[at] ^ 0x01);
        writeBytes(realPath("SRC.IDX"), damaged);
        EXPECT_NE(_DTMFileCheckLevel("F0:SRC.IDX", 3), DTM_OK) << at;
        unsigned short pos = 0;
        EXPECT_NE(_NextIndexNo("F0:SRC.IDX", 0x40, 0, 0, &pos), DTM_OK) << at;
        char buf[50];
        unsigned long length = sizeof buf;
        EXPECT_NE(_IndexInfoRead("F0:SRC.IDX", DTM_INFO_SORT, buf, &length), DTM_OK) << at;
    }
    writeBytes(realPath("SRC.IDX"), index);
    EXPECT_EQ(walk("F0:SRC.IDX").size(), 4u);
    // A damaged index is still deleted.
    writeBytes(realPath("SRC.IDX"), "garbage");
    EXPECT_EQ(_IndexDelete("F0:SRC.IDX"), DTM_OK);
}

TEST_F(SharingTest, CountsInBoxRecordsAreCheckedBeforeUse)
{
    // A box is its records; the last one added here, flushed, has good checksums but lies in its
    // counts.
    struct Row
    {
        const char *what;
        unsigned char kind;
        std::string payload;
        bool opens;
        bool cardReadable;
    };
    const Row rows[] = {
        {"a card with a value for each of 255 items", 2, cardWithItems(255), true, true},
        {"a card with more values than a box has items", 2, cardWithItems(256), true, false},
        {"a card with more values than a box has items, many", 2, cardWithItems(60000), true, false},
        {"a card with two values of one item", 2, cardWithItems(2, true), true, false},
        {"an index list longer than its record", 5, u16(0xFFFF) + "\x01" + "a", true, false},
    };
    const DtmHandle h = makeSampleBox("F0:SRC.BOX");
    addCard(h, "first");
    const std::string box = fileBytes(realPath("SRC.BOX"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeDurable(realPath("BAD.BOX"), box + record(row.kind, row.payload, chainAtEnd(box)));
        const DtmHandle bad = _BoxOpen("F0:BAD.BOX");
        EXPECT_EQ(bad != 0, row.opens);
        if (!bad)
            continue;
        EXPECT_EQ(read(bad, 1, "TITL"), "first");
        const std::string second = read(bad, 2, "TITL");
        EXPECT_EQ(second.empty() || second[0] != '<', row.cardReadable) << second;
        _BoxClose(bad);
    }
}

// No lock outlives the call that took it: between calls the process holds none on the lock
// file, whatever its last call was, and each change takes the lock for itself.
TEST_F(SharingTest, NoLockOutlivesTheCallThatTookIt)
{
    const DtmHandle h = makeSampleBox();
    const std::string ascending = "TITL\xFE\x80" + std::string(1, '\0');
    const std::string descending = "TITL\xFE\x81" + std::string(1, '\0');
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, ascending);
    const unsigned short kept = addCard(h, "kept");
    unsigned short id = 0;
    // Another process's change: the next read here is of a box changed since.
    const auto changedElsewhere = [] {
        ASSERT_EQ(inChild([] {
                      const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                      unsigned short added = 0;
                      return other && _CardCreate(other, &added) == DTM_OK && _BoxClose(other) == DTM_OK ? 0 : 1;
                  }),
                  0);
    };
    struct Row
    {
        const char *what;
        std::function<void()> call;
        bool change;
    };
    const Row rows[] = {
        {"_CardCreate", [&] { ASSERT_EQ(_CardCreate(h, &id), DTM_OK); }, true},
        {"_CardWrite", [&] { write(h, id, "TITL", "written"); }, true},
        {"DtmUpdateSyncId", [&] { ASSERT_EQ(DtmUpdateSyncId(h), DTM_OK); }, true},
        {"_IndexInfoWrite",
         [&] {
             ASSERT_EQ(_IndexInfoWrite("F0:TEST.IDX", DTM_INFO_SORT, descending.data(), descending.size()), DTM_OK);
         },
         true},
        {"_CardDelete", [&] { ASSERT_EQ(_CardDelete(h, id), DTM_OK); }, true},
        {"a read after another process's change",
         [&] {
             changedElsewhere();
             EXPECT_EQ(read(h, kept, "TITL"), "kept");
         },
         false},
        {"a walk after another process's change",
         [&] {
             changedElsewhere();
             EXPECT_EQ(walk("F0:TEST.IDX").size(), 3u);
         },
         false},
    };
    const std::string boxFile = realPath("TEST.BOX");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const uint64_t taken = pdtm::testHooks().locksTaken;
        row.call();
        for (const FlockEntry &entry : storeLocksOn(boxFile))
            EXPECT_NE(entry.pid, ::getpid()) << "the lock is held after the call returned";
        if (row.change) {
            EXPECT_GT(pdtm::testHooks().locksTaken, taken) << "a change that took no lock of its own";
        }
    }
}

// The library's first change in a process starts its threads; a child forked at that moment must
// not be born with what a thread still starting holds (the allocator's locks under a sanitizer).
// Each round forks once right after a first change, so the rounds are many. They are forked from
// one child with no thread: the test program has the library's thread (it made the box), which
// may be inside the allocator as a round forks, leaving a sanitizer's allocator locked in the
// child for good.
TEST_F(SharingTest, AChildForkedAsTheLibrarysThreadsStartGoesOn)
{
    constexpr int rounds = 40;
    constexpr int perChild = 100;
    const DtmHandle h = makeSampleBox();
    ASSERT_TRUE(inCheckedChild(600, [h] {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            // In a process of its own, where the library has started no thread yet.
            ASSERT_EQ(OzTest::inChildWithin(60, [h] {
                          if (DtmUpdateSyncId(h) != DTM_OK)
                              return 1;
                          return OzTest::inChildWithin(60, [h] {
                              for (int i = 0; i < perChild; ++i) {
                                  unsigned short id = 0;
                                  DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                                  if (_CardCreate(h, &id) != DTM_OK)
                                      return 2;
                                  ref.id = id;
                                  // Of many lengths, for allocations of every size.
                                  const std::string title(size_t(1 + i * 7 % 300), 'x');
                                  if (_CardWrite(h, &ref, title.data(), title.size()) != DTM_OK)
                                      return 3;
                              }
                              return 0;
                          });
                      }),
                      0);
        }
    }));
    unsigned short next = 0;
    ASSERT_EQ(_ExpectNewCardID(h, &next), DTM_OK);
    EXPECT_EQ(next, 1 + rounds * perChild);
}
