// Cards: ids, item round trips, fixed sizes, the work card, copies, deletion, categories, times.
#include "pdtmfixture.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

using CardTest = PdtmTest;

namespace {

// Exercises cards through the box API: each test builds a fresh box, changes cards by id and item
// name, and compares what comes back with literal expectations. Failed reads come back as the
// result number in angle brackets, so one string comparison covers both data and errors; an empty
// string means the card exists but the item holds nothing. Stored cards are checked through a
// second handle, a reopen or another process where persistence matters, while the work card is
// checked to stay with the handle that made it. Within a test the order of calls matters, since
// ids, garbage and index contents depend on the steps before.
std::string code(DtmResult r)
{
    return "<" + std::to_string(r) + ">";
}

} // namespace

TEST_F(CardTest, IdsIncreaseAndAreNotReusedAtOnce)
{
    // Asking for the expected id reserves nothing: it answers 1, and the next card still gets 1.
    const DtmHandle h = makeSampleBox();
    unsigned short expected = 0;
    ASSERT_EQ(_ExpectNewCardID(h, &expected), DTM_OK);
    EXPECT_EQ(expected, 1);
    EXPECT_EQ(addCard(h, "a"), 1);
    EXPECT_EQ(addCard(h, "b"), 2);
    // Card 2 is the highest id when it is deleted, so an allocator that took the highest present
    // id plus one would hand out 2 again; 3 is required.
    ASSERT_EQ(_CardDelete(h, 2), DTM_OK);
    ASSERT_EQ(_ExpectNewCardID(h, &expected), DTM_OK);
    EXPECT_EQ(expected, 3);
    EXPECT_EQ(addCard(h, "c"), 3);
    // An explicit id is created as asked; allocation passes over it.
    unsigned short explicitId = 4;
    ASSERT_EQ(_CardCreate(h, &explicitId), DTM_OK);
    EXPECT_EQ(_CardCreate(h, &explicitId), DTM_ERR_EXISTS);
    EXPECT_EQ(addCard(h, "e"), 5);
}

TEST_F(CardTest, RoundTripOfEveryType)
{
    // One item for each type used here, so that a type whose bytes are altered on the way in or
    // out shows up by name.
    const DtmHandle h = makeBox("F0:T.BOX", {{"TEXT", DTM_TYPE_TEXT}, {"TIME", DTM_TYPE_TIME}, {"FLAG", DTM_TYPE_FLAG},
                                             {"USH1", DTM_TYPE_USHORT}, {"USH2", DTM_TYPE_USHORT2},
                                             {"BINA", DTM_TYPE_BINARY}, {"UCHR", DTM_TYPE_UCHAR},
                                             {"CTGR", DTM_TYPE_CATEGORY}, {"COLR", DTM_TYPE_COLOR},
                                             {"ULNG", DTM_TYPE_ULONG}});
    unsigned short id = 0;
    ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
    // Values holding zero bytes are built with an explicit length, because a plain literal would
    // stop at the first zero: "\x00\xFE" would become an empty string. The lengths also have to
    // suit the fixed-size types, such as 5 bytes for TIME and 2 for USHORT.
    const std::vector<std::pair<const char *, std::string>> values = {
        {"TEXT", "caf\xC3\xA9 \xE6\x97\xA5"}, {"TIME", std::string("\x7E\x9C\x40\x00\x00", 5)},
        {"FLAG", std::string(1, '\xFF')},    {"USH1", std::string("\x00\xFE", 2)},
        {"USH2", std::string("\xFF\x00", 2)}, {"BINA", std::string("\x00\xFE\xFF\x00", 4)},
        {"UCHR", std::string(1, '\0')},      {"CTGR", std::string("\x01\xF5\x02", 3)},
        {"COLR", std::string("\xFF\xFF\xFF\x00", 4)}, {"ULNG", std::string("\x00\x00\x00\x00", 4)}};
    // All items are written before any is read, so a write that disturbs an item stored earlier is
    // caught too.
    for (const auto &v : values)
        write(h, id, v.first, v.second);
    for (const auto &v : values)
        EXPECT_EQ(read(h, id, v.first), v.second) << v.first;
    // A second handle reads the same bytes from the file.
    const DtmHandle other = _BoxOpen("F0:T.BOX");
    m_handles.push_back(other);
    for (const auto &v : values)
        EXPECT_EQ(read(other, id, v.first), v.second) << v.first;
}

TEST_F(CardTest, ItemsReplacedRemovedAndAddedLeaveTheOthersWhole)
{
    const DtmHandle h = makeBox("F0:T.BOX", {{"AAAA", DTM_TYPE_TEXT}, {"BBBB", DTM_TYPE_TEXT}, {"CCCC", DTM_TYPE_TEXT}});
    unsigned short id = 0;
    ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
    // Each step writes one item (empty: removes it); then every item reads as expected.
    struct Step
    {
        const char *name;
        std::string value;
        std::vector<std::string> expected; // AAAA, BBBB, CCCC
    };
    // The item changed sits first, in the middle or last, and grows, shrinks or vanishes. BBBB
    // goes from 6 to 15 bytes between two neighbours, AAAA from 5 to 1 before them. CCCC is
    // emptied twice, at indexes 5 and 7, so removing an item that is already gone must succeed and
    // change nothing.
    const std::vector<Step> steps = {
        {"AAAA", "first", {"first", "", ""}},
        {"BBBB", "middle", {"first", "middle", ""}},
        {"CCCC", "last", {"first", "middle", "last"}},
        {"BBBB", "a longer middle", {"first", "a longer middle", "last"}},
        {"AAAA", "1", {"1", "a longer middle", "last"}},
        {"CCCC", "", {"1", "a longer middle", ""}},
        {"AAAA", "", {"", "a longer middle", ""}},
        {"CCCC", "", {"", "a longer middle", ""}},
        {"AAAA", "again", {"again", "a longer middle", ""}},
        {"BBBB", "", {"again", "", ""}},
    };
    const char *const names[] = {"AAAA", "BBBB", "CCCC"};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // The same steps run on the stored card and on the work card, which must give equal
        // results at each step.
        for (const unsigned short card : {id, (unsigned short)DTM_CARD_WORK}) {
            // The work card is made once, on the first step; creating it again later would lose
            // the items that the following steps expect to find.
            if (card == DTM_CARD_WORK && i == 0) {
                unsigned short work = DTM_CARD_WORK;
                ASSERT_EQ(_CardCreate(h, &work), DTM_OK);
            }
            write(h, card, steps[i].name, steps[i].value);
            for (int n = 0; n < 3; ++n)
                EXPECT_EQ(read(h, card, names[n]), steps[i].expected[size_t(n)]) << card << " " << names[n];
        }
    }
    // The stored card as an open reads it from the file, its changes replayed.
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    // The list must not keep a handle that is already closed; the reopened one takes its place
    // below.
    m_handles.clear();
    const DtmHandle again = _BoxOpen("F0:T.BOX");
    m_handles.push_back(again);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(read(again, id, names[n]), steps.back().expected[size_t(n)]) << names[n];
}

TEST_F(CardTest, FixedSizesAreEnforced)
{
    const DtmHandle h = makeBox("F0:T.BOX", {{"TIME", DTM_TYPE_TIME}, {"UCHR", DTM_TYPE_UCHAR}, {"USHO", DTM_TYPE_USHORT},
                                             {"COLR", DTM_TYPE_COLOR}, {"TEXT", DTM_TYPE_TEXT}});
    unsigned short id = 0;
    ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
    // Each row gives the size a type takes and one it refuses. ATTR and SYID are not among the
    // items passed to makeBox, yet they accept writes and have fixed sizes as well.
    const struct {
        const char *name;
        size_t good;
        size_t bad;
    } cases[] = {{"TIME", 5, 4}, {"UCHR", 1, 2}, {"USHO", 2, 4}, {"COLR", 4, 3}, {"ATTR", 1, 2}, {"SYID", 4, 2}};
    const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto &c : cases) {
        DtmCardRef ref{id, {}};
        // Item names are four bytes, so the literal's terminating zero is not copied.
        std::memcpy(ref.name, c.name, 4);
        EXPECT_EQ(_CardWrite(h, &ref, data, c.bad), DTM_ERR_TYPE) << c.name;
        EXPECT_EQ(_CardWrite(h, &ref, data, c.good), DTM_OK) << c.name;
        // A length of zero is exempt from the fixed size: it removes the value instead of failing
        // with DTM_ERR_TYPE.
        EXPECT_EQ(_CardWrite(h, &ref, nullptr, 0), DTM_OK) << c.name; // empties it
    }
    // The name is looked up in the box's items, so an unknown one gives its own error and not a
    // size error.
    DtmCardRef unknown{id, {'N', 'O', 'N', 'E'}};
    EXPECT_EQ(_CardWrite(h, &unknown, data, 1), DTM_ERR_NOITEM);
}

TEST_F(CardTest, ReadWithoutAndWithBuffer)
{
    const DtmHandle h = makeSampleBox();
    const unsigned short id = addCard(h, "abc");
    DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
    // The length goes in as the buffer's size and comes out as the item's size. Starting from 99
    // proves that the call stores it even without a buffer.
    unsigned long length = 99;
    EXPECT_EQ(_CardRead(h, &ref, nullptr, &length), DTM_HAS_DATA);
    EXPECT_EQ(length, 3u);
    char small[2];
    // Has to be set again before each read with a buffer, since the previous call overwrote it.
    // Two bytes are too few for "abc": the call fails but still reports the 3 that are needed.
    length = sizeof small;
    EXPECT_EQ(_CardRead(h, &ref, small, &length), DTM_ERR_BUFFER);
    EXPECT_EQ(length, 3u);
    char big[10];
    length = sizeof big;
    EXPECT_EQ(_CardRead(h, &ref, big, &length), DTM_OK);
    EXPECT_EQ(length, 3u);
    // An item without a value answers DTM_OK and length 0, which tells it apart from DTM_HAS_DATA
    // above and from a card that does not exist below.
    DtmCardRef empty{id, {'P', 'R', 'I', 'O'}};
    length = 99;
    EXPECT_EQ(_CardRead(h, &empty, nullptr, &length), DTM_OK);
    EXPECT_EQ(length, 0u);
    DtmCardRef missing{77, {'T', 'I', 'T', 'L'}};
    EXPECT_EQ(_CardRead(h, &missing, nullptr, &length), DTM_ERR_ABSENT);
    // The first letter of a name matches in either case.
    DtmCardRef lower{id, {'t', 'I', 'T', 'L'}};
    length = sizeof big;
    EXPECT_EQ(_CardRead(h, &lower, big, &length), DTM_OK);
}

TEST_F(CardTest, WorkCardIsPrivateToItsHandle)
{
    const DtmHandle h = makeSampleBox();
    // Opened before the work card exists, so the later DTM_ERR_ABSENT is about whose card it is
    // and not about when the handle was opened.
    const DtmHandle other = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(other);
    const unsigned short source = addCard(h, "original");
    unsigned short work = DTM_CARD_WORK;
    ASSERT_EQ(_CardCopy(h, source, &work), DTM_OK);
    write(h, DTM_CARD_WORK, "TITL", "edited");
    EXPECT_EQ(read(h, DTM_CARD_WORK, "TITL"), "edited");
    EXPECT_EQ(read(other, DTM_CARD_WORK, "TITL"), code(DTM_ERR_ABSENT));
    EXPECT_EQ(read(h, source, "TITL"), "original");
    // Copying back replaces the source whole; copying to 0 makes a new card.
    unsigned short target = source;
    ASSERT_EQ(_CardCopy(h, DTM_CARD_WORK, &target), DTM_OK);
    EXPECT_EQ(target, source);
    EXPECT_EQ(read(other, source, "TITL"), "edited");
    target = 0;
    ASSERT_EQ(_CardCopy(h, DTM_CARD_WORK, &target), DTM_OK);
    EXPECT_EQ(target, source + 1);
    EXPECT_EQ(_CardDelete(h, DTM_CARD_WORK), DTM_OK);
    EXPECT_EQ(_CardDelete(h, DTM_CARD_WORK), DTM_ERR_ABSENT);
    target = 0;
    EXPECT_EQ(_CardCopy(h, DTM_CARD_WORK, &target), DTM_ERR_ABSENT);
    EXPECT_EQ(_CardCopy(h, 999, &target), DTM_ERR_ABSENT);
    // A failed copy must leave the caller's id alone: it is still 0, not a newly allocated number.
    EXPECT_EQ(target, 0);
    // Created after the deletion, the work card starts empty; the earlier "edited" must not come
    // back.
    unsigned short fresh = DTM_CARD_WORK;
    EXPECT_EQ(_CardCreate(h, &fresh), DTM_OK);
    EXPECT_EQ(read(h, DTM_CARD_WORK, "TITL"), "");
}

TEST_F(CardTest, ResumeCardIsStoredButNeverIndexed)
{
    const DtmHandle h = makeSampleBox();
    // The index exists before the cards are added, so it is kept up to date by the writes
    // themselves.
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    const unsigned short a = addCard(h, "a");
    unsigned short resume = DTM_CARD_RESUME;
    ASSERT_EQ(_CardCopy(h, a, &resume), DTM_OK);
    const DtmHandle other = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(other);
    EXPECT_EQ(read(other, DTM_CARD_RESUME, "TITL"), "a");
    EXPECT_EQ(walk("F0:TEST.IDX"), std::vector<unsigned short>{a});
    unsigned short next = 0;
    ASSERT_EQ(_ExpectNewCardID(h, &next), DTM_OK);
    // The resume card's own id must not push allocation forward: the next id still follows a.
    EXPECT_EQ(next, a + 1);
}

TEST_F(CardTest, DeleteAndDeleteAllWithMask)
{
    const DtmHandle h = makeSampleBox();
    std::vector<unsigned short> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(addCard(h, "card"));
    EXPECT_EQ(_CardDelete(h, 99), DTM_ERR_ABSENT);
    write(h, ids[1], "ATTR", std::string(1, '\x40'));
    write(h, ids[3], "ATTR", std::string(1, '\x41'));
    write(h, ids[4], "ATTR", std::string(1, '\x01'));
    // A card goes when its attributes under the mask equal the value: 0x40 and 0x41 both give 0x40
    // and are deleted, while 0x01 gives 0 and stays.
    ASSERT_EQ(_CardAllDelete(h, 0x40, 0x40, 0), DTM_OK);
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{ids[0], ids[2], ids[4]}));
    // With a mask of 0 every card gives 0, which equals the value, so all remaining cards go. The
    // index was built before this call and must follow it.
    ASSERT_EQ(_CardAllDelete(h, 0, 0, 0), DTM_OK);
    EXPECT_TRUE(walk("F0:TEST.IDX").empty());
}

TEST_F(CardTest, Categories)
{
    const DtmHandle h = makeSampleBox();
    const unsigned short id = addCard(h, "x");
    DtmCardRef ref{id, {'C', 'T', 'G', 'R'}};
    // Appending 3, 0, 3 leaves the bytes 03 00: a duplicate is accepted but not stored twice, and
    // 0 is an ordinary category, not an end mark.
    EXPECT_EQ(_CardCategoryAppend(h, &ref, 3), DTM_OK);
    EXPECT_EQ(_CardCategoryAppend(h, &ref, 0), DTM_OK);
    EXPECT_EQ(_CardCategoryAppend(h, &ref, 3), DTM_OK);
    EXPECT_EQ(read(h, id, "CTGR"), std::string("\x03\x00", 2));
    EXPECT_EQ(_CardCategoryDelete(h, &ref, 7), DTM_ERR_ABSENT);
    EXPECT_EQ(_CardCategoryDelete(h, &ref, 3), DTM_OK);
    EXPECT_EQ(_CardCategoryDelete(h, &ref, 0), DTM_OK);
    EXPECT_EQ(read(h, id, "CTGR"), "");
    DtmCardRef notCategory{id, {'T', 'I', 'T', 'L'}};
    EXPECT_EQ(_CardCategoryAppend(h, &notCategory, 1), DTM_ERR_TYPE);
}

TEST_F(CardTest, PackedTimeOrder)
{
    struct Moment {
        int y, mo, d, h, mi, s;
    };
    // Increasing moments; a date alone sorts after every time of its day.
    const Moment moments[] = {{1999, 12, 31, 23, 59, 59}, {2000, 1, 1, 0, 0, 0},   {2000, 1, 1, 0, 0, 1},
                              {2000, 1, 1, 23, 59, 59},   {2000, 1, 1, 31, 63, 63}, {2000, 1, 2, 0, 0, 0},
                              {2000, 2, 1, 0, 0, 0},      {2038, 1, 19, 3, 14, 8},  {4095, 12, 31, 23, 59, 59}};
    unsigned char previous[5] = {};
    bool first = true;
    for (const Moment &m : moments) {
        unsigned char t[5];
        qqsettime(t, m.y, m.mo, m.d, m.h, m.mi, m.s);
        int y, mo, d, hh, mi, s;
        qqgettime(t, &y, &mo, &d, &hh, &mi, &s, 0);
        EXPECT_EQ(y, m.y);
        EXPECT_EQ(mo, m.mo);
        EXPECT_EQ(d, m.d);
        EXPECT_EQ(hh, m.h);
        EXPECT_EQ(mi, m.mi);
        EXPECT_EQ(s, m.s);
        if (!first) {
            // memcmp compares unsigned bytes from the first on, so packed times can be sorted
            // without unpacking. The comparison is strict: two moments packed alike would fail.
            EXPECT_LT(std::memcmp(previous, t, 5), 0) << m.y << "-" << m.mo << "-" << m.d << " " << m.h;
        }
        std::memcpy(previous, t, 5);
        first = false;
    }
}

// An edit of one item of a large card writes and leaves as garbage about that item, however
// the card is read back: by this handle, by another process, after a reopen, from the records
// alone and after a collection.
TEST_F(CardTest, AnEditOfOneItemCostsAboutThatItem)
{
    const DtmHandle h = makeBox("F0:BIG.BOX", {{"TITL", DTM_TYPE_TEXT}, {"NOTE", DTM_TYPE_BINARY},
                                               {"MARK", DTM_TYPE_UCHAR}});
    // At 102400 bytes the note dwarfs a title, so the size written tells whether it was written
    // again.
    const std::string note(100 * 1024, 'n');
    unsigned short card = 0;
    ASSERT_EQ(_CardCreate(h, &card), DTM_OK);
    write(h, card, "NOTE", note);
    write(h, card, "TITL", "first");
    const auto fileSize = [this] {
        struct stat st;
        return ::stat(realPath("BIG.BOX").c_str(), &st) == 0 ? size_t(st.st_size) : 0;
    };
    const auto garbage = [] {
        unsigned long bytes = 0;
        EXPECT_EQ(_GetBoxGarbageSize("F0:BIG.BOX", &bytes), DTM_OK);
        return bytes;
    };
    std::string title = "first";
    bool wroteWhole = false;
    for (int edit = 0; edit < 40; ++edit) {
        SCOPED_TRACE(edit);
        // As the access object edits: a copy on the work card, one item changed, copied back.
        unsigned short work = DTM_CARD_WORK;
        ASSERT_EQ(_CardCopy(h, card, &work), DTM_OK);
        const std::string next = "title " + std::to_string(edit);
        write(h, DTM_CARD_WORK, "TITL", next);
        // Measured after the work card is edited, so that only the copy back and the work card's
        // deletion count.
        const size_t sizeBefore = fileSize();
        const unsigned long garbageBefore = garbage();
        unsigned short target = card;
        ASSERT_EQ(_CardCopy(h, DTM_CARD_WORK, &target), DTM_OK);
        ASSERT_EQ(_CardDelete(h, DTM_CARD_WORK), DTM_OK);
        const size_t written = fileSize() - sizeBefore;
        if (written > note.size()) {
            // Now and then a card with many changes is written whole, so that reads stay cheap.
            EXPECT_GE(edit, 16);
            // A whole write leaves the old title and the old note as garbage: replacing "title 15"
            // gives 8 + 102400 = 102408 bytes.
            EXPECT_EQ(garbage() - garbageBefore, title.size() + note.size());
            wroteWhole = true;
        } else {
            EXPECT_LT(written, 256u);
            // Only the replaced title becomes garbage: 5 bytes for "first" at edit 0, 7 for "title
            // 0" at edit 1.
            EXPECT_EQ(garbage() - garbageBefore, title.size());
        }
        // Updated only after the checks above, which need the size of the title just replaced.
        title = next;
        EXPECT_EQ(read(h, card, "TITL"), title);
    }
    // Without this the test would also pass if no edit ever wrote the card whole, leaving that
    // branch unchecked.
    EXPECT_TRUE(wroteWhole);
    // An item removed, and one added, by another process.
    ASSERT_EQ(inChild([card] {
                  const DtmHandle other = _BoxOpen("F0:BIG.BOX");
                  DtmCardRef ref{card, {'T', 'I', 'T', 'L'}};
                  DtmCardRef mark{card, {'M', 'A', 'R', 'K'}};
                  const unsigned char value = 7;
                  if (!other || _CardWrite(other, &ref, nullptr, 0) != DTM_OK || _CardWrite(other, &mark, &value, 1) != DTM_OK)
                      return 1;
                  _BoxClose(other);
                  return 0;
              }),
              0);
    const auto expectCard = [&](DtmHandle handle) {
        EXPECT_EQ(read(handle, card, "TITL"), "");
        EXPECT_EQ(read(handle, card, "MARK"), "\x07");
        EXPECT_EQ(read(handle, card, "NOTE"), note);
    };
    expectCard(h);
    _BoxClose(h);
    m_handles.clear();
    const DtmHandle reopened = _BoxOpen("F0:BIG.BOX");
    m_handles.push_back(reopened);
    expectCard(reopened);
    EXPECT_EQ(_DTMFileCheckLevel("F0:BIG.BOX", 255), DTM_OK);
    ::unlink((realPath("BIG.BOX") + ".dir").c_str());
    _BoxClose(reopened);
    m_handles.clear();
    const DtmHandle replayed = _BoxOpen("F0:BIG.BOX");
    m_handles.push_back(replayed);
    expectCard(replayed);
    // Collected while the handle is open: the last expectCard reads through that same handle and
    // must find the card in the collected box.
    ASSERT_EQ(_BoxGarbageCollect("F0:BIG.BOX"), DTM_OK);
    EXPECT_EQ(garbage(), 0u);
    expectCard(replayed);
}
