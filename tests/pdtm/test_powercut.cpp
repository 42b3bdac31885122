// What a power cut leaves of a box and its files: the tail the medium had not been told to keep
// (zeros, stale bytes, torn records), with the part a flush made durable before it.
#include "earlierformats.h"
#include "pdtmfixture.h"
#include "syncwatch.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the test wrote to a card: its title and note.
struct Written
{
    std::string title;
    std::string note;
    bool operator==(const Written &o) const { return title == o.title && note == o.note; }
};
using Cards = std::map<unsigned short, Written>;

// The note that makes the first record written after the durable part run over a 4 KiB page.
constexpr size_t kNoteSize = 4000;
constexpr unsigned short kLastId = 4; // ids past every card written

long long sizeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// One C call of the unflushed tail and its effect on what the box holds.
struct TailCall
{
    std::function<void(DtmHandle)> call;
    std::function<void(Cards &)> effect;
};

// Puts bytes in place of [from, to) of file.
void overwrite(std::string &file, size_t from, size_t to, const std::string &bytes)
{
    file.replace(from, to - from, bytes.substr(0, to - from));
}

void zero(std::string &file, size_t from, size_t to)
{
    overwrite(file, from, to, std::string(to - from, '\0'));
}

// A box file's header with its two slots of the durable end.
constexpr size_t kHeaderWithSlots = 96;

uint64_t loadLittleEndian(const std::string &bytes, size_t at, size_t size)
{
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;)
        v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

// The ends the slots of a box file's header say are on the medium, as far as they check:
// u64 sequence, u64 end, u32 chain value, u32 CRC-32 of the 20 bytes seeded with the header's.
std::vector<uint64_t> slotEnds(const std::string &box)
{
    std::vector<uint64_t> ends;
    const uint32_t seed = uint32_t(loadLittleEndian(box, 44, 4));
    for (size_t at = 48; at + 24 <= kHeaderWithSlots && at + 24 <= box.size(); at += 24) {
        const uLong crc = ::crc32(seed, reinterpret_cast<const Bytef *>(box.data() + at), 20);
        if (loadLittleEndian(box, at + 20, 4) == crc)
            ends.push_back(loadLittleEndian(box, at + 8, 8));
    }
    return ends;
}

} // namespace

class PowerCutTest : public PdtmTest
{
protected:
    // The box as a cut leaves it: its files as the medium held them, the durable part and the
    // tail written after it.
    struct Lives
    {
        std::string durable;             // the box file at the close before the tail
        std::string durableLock, durableDirectory; // its lock file (the mark) and directory then
        std::string written;             // the box file with the whole tail
        std::string writtenLock, writtenDirectory; // after the close that flushed the tail
        std::string earlier;             // an earlier life of the tail, cut off and written again
        std::vector<size_t> ends;        // ends[k]: the file's end after k calls of the tail
        std::vector<Cards> states;       // states[k]: what the box holds after them
    };

    std::string boxFile() const { return realPath("CUT.BOX"); }
    std::string lockFile() const { return boxFile() + ".lck"; }
    std::string directoryFile() const { return boxFile() + ".dir"; }

    void closeAll()
    {
        for (DtmHandle h : m_handles)
            ASSERT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
    }

    // A card with a title, then the tail: a long note, a short name, two cards more. The
    // earlier life writes other bytes of the same lengths, at the same offsets.
    std::vector<TailCall> tail(bool earlier)
    {
        const char mark = earlier ? 'o' : 'n';
        const auto titled = [this](unsigned short id, const std::string &title) {
            return TailCall{[=](DtmHandle h) { write(h, id, "TITL", title); }, [=](Cards &c) { c[id].title = title; }};
        };
        const auto created = [](unsigned short id) {
            return TailCall{[=](DtmHandle h) {
                                unsigned short made = 0;
                                ASSERT_EQ(_CardCreate(h, &made), DTM_OK);
                                ASSERT_EQ(made, id);
                            },
                            [=](Cards &c) { c[id] = Written(); }};
        };
        const std::string note(kNoteSize, mark);
        return {
            {[=](DtmHandle h) { write(h, 1, "NOTE", note); }, [=](Cards &c) { c[1].note = note; }},
            titled(1, earlier ? "an old name." : "a short name"),
            created(2),
            titled(2, std::string("second card") + mark),
            created(3),
            titled(3, std::string("third card") + mark),
        };
    }

    // Runs the tail on the durable box and closes it; the ends after each call.
    std::vector<size_t> runTail(bool earlier, std::vector<Cards> *states)
    {
        const DtmHandle h = _BoxOpen("F0:CUT.BOX");
        EXPECT_NE(h, 0u);
        m_handles.push_back(h);
        std::vector<size_t> ends{size_t(sizeOf(boxFile()))};
        for (const TailCall &call : tail(earlier)) {
            call.call(h);
            ends.push_back(size_t(sizeOf(boxFile())));
            if (states) {
                states->push_back(states->back());
                call.effect(states->back());
            }
        }
        closeAll();
        return ends;
    }

    void restore(const std::string &box, const std::string &lock, const std::string &directory)
    {
        writeBytes(boxFile(), box);
        writeBytes(lockFile(), lock);
        writeBytes(directoryFile(), directory);
    }

    Lives makeLives()
    {
        Lives lives;
        makeBox("F0:CUT.BOX", {{"TITL", DTM_TYPE_TEXT}, {"NOTE", DTM_TYPE_TEXT}});
        unsigned short id = 0;
        EXPECT_EQ(_CardCreate(m_handles.back(), &id), DTM_OK);
        EXPECT_EQ(id, 1);
        write(m_handles.back(), 1, "TITL", "first card");
        closeAll();
        lives.durable = fileBytes(boxFile());
        lives.durableLock = fileBytes(lockFile());
        lives.durableDirectory = fileBytes(directoryFile());
        lives.states = {Cards{{1, {"first card", ""}}}};
        runTail(true, nullptr);
        lives.earlier = fileBytes(boxFile());
        restore(lives.durable, lives.durableLock, lives.durableDirectory);
        lives.ends = runTail(false, &lives.states);
        lives.written = fileBytes(boxFile());
        lives.writtenLock = fileBytes(lockFile());
        lives.writtenDirectory = fileBytes(directoryFile());
        // The shapes below need the tail to start before a page boundary it runs over.
        EXPECT_LT(lives.ends[0], 4096u);
        EXPECT_GT(lives.ends[1], 4096u);
        EXPECT_EQ(lives.earlier.size(), lives.written.size());
        return lives;
    }

    // The file with the header the medium held before the tail: its slots were written after
    // flushes of the tail, which a cut comes before.
    static std::string withDurableHeader(const Lives &l, std::string file)
    {
        return file.replace(0, kHeaderWithSlots, l.durable, 0, kHeaderWithSlots);
    }

    // A cut's shape: the box file it leaves, the calls of the tail that survive it.
    struct Shape
    {
        const char *what;
        std::function<std::string(const Lives &)> file;
        size_t kept;
        bool damageBelowMark; // the same bytes in a part a flush covered are damage
    };

    static std::vector<Shape> shapes()
    {
        return {
            {"a hole of zeros at a record boundary, valid records after it",
             [](const Lives &l) {
                 std::string f = l.written;
                 zero(f, l.ends[2], l.ends[3]);
                 return f;
             },
             2, true},
            {"a hole of zeros from inside a record into the next but one, valid records after it",
             [](const Lives &l) {
                 std::string f = l.written;
                 zero(f, l.ends[1] + 24, l.ends[3] + 8);
                 return f;
             },
             1, true},
            {"the page from 4096 written, the tail before it zeros",
             [](const Lives &l) {
                 std::string f = l.written;
                 zero(f, l.ends[0], 4096);
                 return f;
             },
             0, true},
            {"stale bytes: the tail after the first call as an earlier life wrote it",
             [](const Lives &l) {
                 std::string f = l.written;
                 overwrite(f, l.ends[1], f.size(), l.earlier.substr(l.ends[1]));
                 return f;
             },
             1, true},
            {"a torn last record",
             [](const Lives &l) { return l.written.substr(0, l.ends[6] - 5); },
             5, false}, // shorter than the slots say: they are passed over
            {"a torn record, valid records after it",
             [](const Lives &l) {
                 std::string f = l.written;
                 zero(f, l.ends[3] + 20, l.ends[3] + 26);
                 return f;
             },
             3, true},
        };
    }

    // In a fresh process: the box holds exactly cards.
    void expectCards(DtmHandle h, const Cards &cards)
    {
        for (unsigned short id = 1; id <= kLastId; ++id) {
            const auto it = cards.find(id);
            if (it == cards.end()) {
                EXPECT_EQ(read(h, id, "TITL"), "<" + std::to_string(DTM_ERR_ABSENT) + ">") << id;
                continue;
            }
            EXPECT_EQ(read(h, id, "TITL"), it->second.title) << id;
            EXPECT_EQ(read(h, id, "NOTE"), it->second.note) << id;
        }
    }

    // How much the change of the new writer adds to a box in state kept, as the intact box
    // of that state takes it.
    long long changeSize(const Lives &lives, size_t kept)
    {
        writeBytes(realPath("REF.BOX"), lives.written.substr(0, lives.ends[kept]));
        ::unlink((realPath("REF.BOX") + ".lck").c_str());
        const long long before = sizeOf(realPath("REF.BOX"));
        EXPECT_TRUE(inCheckedChild(60, [this] {
            const DtmHandle h = _BoxOpen("F0:REF.BOX");
            ASSERT_NE(h, 0u);
            write(h, 1, "TITL", "after the cut");
            ASSERT_EQ(_BoxClose(h), DTM_OK);
        }));
        return sizeOf(realPath("REF.BOX")) - before;
    }
};

TEST_F(PowerCutTest, AfterACutTheBoxOpensWithThePrefixBeforeTheFirstBadRecord)
{
    const Lives lives = makeLives();
    for (const Shape &shape : shapes()) {
        SCOPED_TRACE(shape.what);
        const Cards &kept = lives.states[shape.kept];
        const long long added = changeSize(lives, shape.kept);
        // The medium holds the header and the directory of the close before the tail.
        const std::string cut = withDurableHeader(lives, shape.file(lives));
        restore(cut, lives.durableLock, lives.durableDirectory);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            EXPECT_EQ(_DTMFileCheckLevel("F0:CUT.BOX", 255), DTM_OK);
            const DtmHandle h = _BoxOpen("F0:CUT.BOX");
            ASSERT_NE(h, 0u);
            expectCards(h, kept);
            // The next writer cuts the file at the first bad record and appends there.
            write(h, 1, "TITL", "after the cut");
            ASSERT_EQ(_BoxClose(h), DTM_OK);
        }));
        const std::string after = fileBytes(boxFile());
        EXPECT_EQ(after.size(), lives.ends[shape.kept] + added);
        // The writer's flush moved a slot of the header; the records before the cut stay.
        const size_t records = lives.ends[shape.kept] - kHeaderWithSlots;
        EXPECT_TRUE(after.compare(kHeaderWithSlots, records, cut, kHeaderWithSlots, records) == 0);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            EXPECT_EQ(_DTMFileCheckLevel("F0:CUT.BOX", 255), DTM_OK);
            const DtmHandle h = _BoxOpen("F0:CUT.BOX");
            ASSERT_NE(h, 0u);
            Cards changed = kept;
            changed[1].title = "after the cut";
            expectCards(h, changed);
            _BoxClose(h);
        }));
    }
}

TEST_F(PowerCutTest, TheSameBytesBelowTheDurableMarkAreDamage)
{
    const Lives lives = makeLives();
    for (const Shape &shape : shapes()) {
        if (!shape.damageBelowMark)
            continue;
        SCOPED_TRACE(shape.what);
        // The close flushed the whole tail and its slot says so: the medium lost it since.
        const std::string damaged = shape.file(lives);
        ::unlink((boxFile() + ".damaged").c_str());
        restore(damaged, lives.writtenLock, lives.writtenDirectory);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            EXPECT_EQ(_DTMFileCheckLevel("F0:CUT.BOX", 255), DTM_ERR_DAMAGED);
            const DtmHandle h = _BoxOpen("F0:CUT.BOX");
            if (!h)
                return;
            // Opened: a card of the damaged part says so, and a writer cuts nothing.
            bool damagedCard = false;
            for (unsigned short id = 1; id <= kLastId; ++id) {
                damagedCard = damagedCard || read(h, id, "TITL") == "<" + std::to_string(DTM_ERR_DAMAGED) + ">"
                    || read(h, id, "NOTE") == "<" + std::to_string(DTM_ERR_DAMAGED) + ">";
            }
            EXPECT_TRUE(damagedCard);
            DtmCardRef ref{1, {'T', 'I', 'T', 'L'}};
            _CardWrite(h, &ref, "x", 1);
            _BoxClose(h);
        }));
        // Where the damage names a card the box takes the change after it; the records stay.
        // Where the records after it cannot be followed the change wrote the box anew first, and
        // the bytes from the break on are beside it as they were.
        const std::string beside = fileBytes(boxFile() + ".damaged");
        if (!beside.empty()) {
            ASSERT_LE(beside.size(), damaged.size());
            EXPECT_EQ(beside, damaged.substr(damaged.size() - beside.size())) << "the bytes not followed are kept";
            continue;
        }
        const std::string after = fileBytes(boxFile());
        EXPECT_GE(after.size(), damaged.size());
        EXPECT_TRUE(after.compare(kHeaderWithSlots, damaged.size() - kHeaderWithSlots, damaged, kHeaderWithSlots) == 0)
            << "the file is not cut";
    }
}

TEST_F(PowerCutTest, AChainedBoxTakesNoStaleRecordAfterItsLastGoodOne)
{
    const Lives lives = makeLives();
    // The note reached the medium; right after it stand the bytes the earlier life wrote there:
    // a whole record with a good payload checksum, the name change of card 1 after its note.
    const size_t end = lives.ends[1], staleEnd = lives.ends[2];
    const std::string stale = lives.earlier.substr(end, staleEnd - end);
    ASSERT_NE(stale, lives.written.substr(end, staleEnd - end));
    ASSERT_NE(stale.find("an old name."), std::string::npos);
    restore(withDurableHeader(lives, lives.written.substr(0, end) + stale), lives.durableLock, lives.durableDirectory);
    EXPECT_TRUE(inCheckedChild(60, [&] {
        const DtmHandle h = _BoxOpen("F0:CUT.BOX");
        ASSERT_NE(h, 0u);
        expectCards(h, lives.states[1]);
        write(h, 1, "NOTE", "short");
        ASSERT_EQ(_BoxClose(h), DTM_OK);
    }));
    EXPECT_EQ(fileBytes(boxFile()).find("an old name."), std::string::npos) << "cut off by the writer";
    EXPECT_TRUE(inCheckedChild(60, [&] {
        const DtmHandle h = _BoxOpen("F0:CUT.BOX");
        ASSERT_NE(h, 0u);
        EXPECT_EQ(read(h, 1, "TITL"), "first card");
        EXPECT_EQ(read(h, 1, "NOTE"), "short");
        _BoxClose(h);
    }));
}

TEST_F(PowerCutTest, AVersion2BoxWithAHoleInItsTailOpensWithThePrefix)
{
    // A box of the earlier format with a card directory of an earlier one, and a tail of calls
    // an earlier version appended to it (records without the chain), the second of them lost to
    // the cut. This version rewrites such a box at its first change, so the tail is made from
    // its own records of the same calls.
    const struct
    {
        const char *folder;
        const char *directoryVersion;
        bool counted; // the directory holds the card count: an open that used it keeps it
    } rows[] = {{"/index-v3", "\3\0\0\0", false}, {"/directory-v4", "\4\0\0\0", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string data = std::string(PDTM_TEST_DATA) + row.folder + "/V2.BOX";
        const std::string box = realPath("V2.BOX");
        const std::string directory = fileBytes(data + ".dir");
        const std::string v2 = fileBytes(data);
        ASSERT_EQ(v2.substr(8, 4), std::string("\2\0\0\0", 4));
        ASSERT_EQ(directory.substr(8, 4), std::string(row.directoryVersion, 4));
        const std::string copy = realPath("NEW.BOX");
        writeBytes(copy, v2);
        ASSERT_EQ(_BoxGarbageCollect("F0:NEW.BOX"), DTM_OK);
        const size_t collected = size_t(sizeOf(copy));
        const DtmHandle h = _BoxOpen("F0:NEW.BOX");
        ASSERT_NE(h, 0u);
        ASSERT_EQ(read(h, 3, "TITL"), "banana");
        std::vector<size_t> ends{v2.size()};
        for (const char *title : {"apple", "cherry", "damson"}) {
            write(h, 3, "TITL", title);
            ends.push_back(v2.size() + size_t(sizeOf(copy)) - collected);
        }
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
        std::string cut = v2 + earlierRecords(fileBytes(copy), collected, false);
        ASSERT_EQ(cut.size(), ends.back());
        zero(cut, ends[1], ends[2]);
        writeBytes(box, cut);
        ::unlink((box + ".lck").c_str());
        writeBytes(box + ".dir", directory);
        EXPECT_TRUE(inCheckedChild(60, [this] {
            EXPECT_EQ(_DTMFileCheckLevel("F0:V2.BOX", 255), DTM_OK);
            const DtmHandle v2Box = _BoxOpen("F0:V2.BOX");
            ASSERT_NE(v2Box, 0u);
            EXPECT_EQ(read(v2Box, 3, "TITL"), "apple");
            EXPECT_EQ(read(v2Box, 7, "TITL"), "<" + std::to_string(DTM_ERR_ABSENT) + ">");
            ASSERT_EQ(_BoxClose(v2Box), DTM_OK);
        }));
        if (row.counted) {
            EXPECT_TRUE(fileBytes(box + ".dir") == directory) << "the directory was read, and kept";
        }
        // The next writer rewrites the box in this version's format, the tail after the hole gone.
        EXPECT_TRUE(inCheckedChild(60, [this] {
            const DtmHandle v2Box = _BoxOpen("F0:V2.BOX");
            ASSERT_NE(v2Box, 0u);
            write(v2Box, 3, "TITL", "elder");
            ASSERT_EQ(_BoxClose(v2Box), DTM_OK);
        }));
        const std::string after = fileBytes(box);
        EXPECT_EQ(after.substr(8, 4), std::string("\5\0\0\0", 4));
        EXPECT_EQ(after.find("damson"), std::string::npos) << "cut off by the writer";
        EXPECT_TRUE(inCheckedChild(60, [this] {
            EXPECT_EQ(_DTMFileCheckLevel("F0:V2.BOX", 255), DTM_OK);
            const DtmHandle v2Box = _BoxOpen("F0:V2.BOX");
            ASSERT_NE(v2Box, 0u);
            EXPECT_EQ(read(v2Box, 3, "TITL"), "elder");
            _BoxClose(v2Box);
        }));
    }
}

TEST_F(PowerCutTest, ACategoryViewLeftBlankOrTornByACutIsNoneAndIsMadeAgain)
{
    const DtmHandle h = makeSampleBox();
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    for (int i = 0; i < 4; ++i) {
        const unsigned short id = addCard(h, "card " + std::to_string(i));
        write(h, id, "CTGR", i % 2 ? std::string("\2", 1) : std::string());
    }
    closeAll();
    const std::vector<unsigned short> members{2, 4};
    // The view's name as the box lists it: what a program finds the view by.
    const auto listed = [] {
        std::vector<std::string> names;
        char name[256];
        for (int n = 1; _GetIndexName("F0:TEST.BOX", n, name, sizeof name, nullptr) == DTM_OK; ++n)
            names.push_back(name);
        return std::find(names.begin(), names.end(), "F0:VIEW.IDX") != names.end();
    };
    // Made, and read, by processes of their own: every later one comes to the view afresh.
    const auto makeView = [&] {
        const DtmHandle box = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(box, 0u);
        makeCategoryView("F0:VIEW.IDX", "F0:TEST.IDX", "F0:TEST.BOX", box, 2);
        EXPECT_EQ(walk("F0:VIEW.IDX"), members);
        EXPECT_TRUE(listed());
        _BoxClose(box);
    };
    ASSERT_TRUE(inCheckedChild(60, makeView));
    const std::string view = fileBytes(realPath("VIEW.IDX"));
    ASSERT_GT(view.size(), 64u);
    const struct
    {
        const char *what;
        std::string bytes;
    } rows[] = {{"empty", ""},
                {"a page of zeros", std::string(4096, '\0')},
                {"cut short within its first bytes", view.substr(0, 5)},
                {"cut short within its definition", view.substr(0, 40)},
                {"its first bytes written, zeros after them",
                 view.substr(0, 24) + std::string(view.size() - 24, '\0')}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        writeBytes(realPath("VIEW.IDX"), row.bytes);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            unsigned short pos = DTM_POS_BEFORE_FIRST;
            EXPECT_EQ(_NextIndexNo("F0:VIEW.IDX", 0x40, 0, 0, &pos), DTM_ERR_ABSENT);
            char info[64];
            unsigned long length = sizeof info;
            EXPECT_EQ(_IndexInfoRead("F0:VIEW.IDX", DTM_INFO_BOXNAME, info, &length), DTM_ERR_ABSENT);
            EXPECT_FALSE(listed());
            // Made again as a program makes it when it finds none.
            makeView();
        }));
        EXPECT_TRUE(inCheckedChild(60, [&] {
            EXPECT_TRUE(listed());
            EXPECT_EQ(walk("F0:VIEW.IDX"), members);
        }));
    }
    // Bytes that do not begin as the store's are a file of the user's, kept.
    const std::string notes = "notes of the user's";
    writeBytes(realPath("VIEW.IDX"), notes);
    EXPECT_TRUE(inCheckedChild(60, [] {
        unsigned short pos = DTM_POS_BEFORE_FIRST;
        EXPECT_EQ(_NextIndexNo("F0:VIEW.IDX", 0x40, 0, 0, &pos), DTM_ERR_NOTBOX);
        EXPECT_EQ(_IndexCreate("F0:VIEW.IDX", DTM_INDEX_STATIC), DTM_ERR_EXISTS);
    }));
    EXPECT_EQ(fileBytes(realPath("VIEW.IDX")), notes);
}

// The library's thread flushes a writer's records soon after they are written, the handle left
// open, and only once the medium took them does the lock file say how far the box is durable; a
// flush the medium failed says nothing, so that a cut meanwhile is never taken for damage.
TEST_F(PowerCutTest, TheThreadsFlushHasASlotSayTheEndItFlushed)
{
    using namespace std::chrono_literals;
    SyncWatch::reset();
    const std::string box = realPath("FLUSHED.BOX");
    const DtmHandle h = makeSampleBox("F0:FLUSHED.BOX");
    addCard(h, "a card the thread flushes");
    const uint64_t written = uint64_t(sizeOf(box));
    const auto said = [&] {
        const std::vector<uint64_t> ends = slotEnds(fileBytes(box));
        return std::find(ends.begin(), ends.end(), written) != ends.end();
    };
    for (int ms = 0; ms < 10000 && !said(); ms += 5)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(said());
    EXPECT_GT(SyncWatch::calls(SyncWatch::fileAt(box), SyncWatch::Call::Fdatasync), 0);
    EXPECT_EQ(_BoxClose(h), DTM_OK);
    m_handles.clear();
}
