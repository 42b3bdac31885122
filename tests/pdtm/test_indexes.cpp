// Index files: listing, information records, grouping, order, walks, counts, searches, upkeep.
#include "pdtmfixture.h"

#include "testhooks_p.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

// One sort key of six bytes: name, separator, order. Exactly four bytes are taken from name, so it
// must have at least four. Keys are joined by plain concatenation.
std::string key(const char *name, unsigned char order = DTM_KEY_ASCENDING)
{
    return std::string(name, 4) + char(DTM_EXP_SEP) + char(order);
}

// Closes the keys with a zero byte. It is built as a string of length one, because appending the
// literal "\0" would add nothing. Two keys make 6 + 6 + 1 = 13 bytes.
std::string sortExp(const std::string &keys)
{
    return keys + std::string(1, '\0');
}

// name FE op type value
std::string cond(const char *name, unsigned char op, unsigned char type, const std::string &value)
{
    // The name is made exactly four bytes long, padded with blanks or cut. An empty name gives
    // four blanks, so callers that want a condition without a name take substr(4) of the result.
    std::string n(name);
    n.resize(4, ' ');
    return n + char(DTM_EXP_SEP) + char(op) + char(type) + value;
}

// Searches and counts get the expression as a bare pointer with no length, so the closing zero is
// what marks its end.
std::string end(const std::string &conditions)
{
    return conditions + std::string(1, '\0');
}

// Only the closing zero and no condition: it matches each card that the attribute filter lets
// through.
const std::string kAll(1, '\0');

} // namespace

class IndexTest : public PdtmTest
{
protected:
    void SetUp() override
    {
        PdtmTest::SetUp();
        h = makeSampleBox();
    }

    // Creates a grouped index of the given mode from base with search expression exp.
    void makeGrouped(const char *path, const char *base, int mode, const std::string &exp,
                     const std::string &sort = std::string())
    {
        // The steps are in order: _IndexGroup needs the search record, and refuses an index
        // without one, so the records are written before it. A failed ASSERT here leaves only this
        // helper; the calling test goes on with the failure recorded.
        ASSERT_EQ(_IndexCreate(path, mode), DTM_OK);
        // The box is fixed, so the helper serves only indexes of TEST.BOX, whose handle must be in
        // h.
        const std::string name = boxName("F0:TEST.BOX");
        ASSERT_EQ(_IndexInfoWriteWithCheck(path, DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
        ASSERT_EQ(_IndexInfoWriteWithCheck(path, DTM_INFO_SEARCH, exp.data(), exp.size()), DTM_OK);
        ASSERT_EQ(_IndexInfoWrite(path, DTM_INFO_GROUPED, "\x01", 1), DTM_OK);
        ASSERT_EQ(_IndexGroup(base, path, h), DTM_OK);
        // With no sort given, the index keeps the order it took from its base.
        if (!sort.empty()) {
            ASSERT_EQ(_IndexInfoWriteWithCheck(path, DTM_INFO_SORT, sort.data(), sort.size()), DTM_OK);
        }
    }

    // Folds result and count into one number: DTM_NOTHING becomes 0 and an error comes back
    // negated, so it does not pass for a count. The filter 0x40, 0 leaves out cards whose ATTR has
    // bit 0x40 set.
    int count(const char *path, const std::string &exp, unsigned short from = 0)
    {
        unsigned short pos = 0, n = 0;
        const DtmResult r = _IndexCount(path, h, exp.data(), 0, 0x40, 0, 0, from, &pos, &n);
        return r == DTM_NOTHING ? 0 : (r == DTM_OK ? n : -int(r));
    }

    // Each search starts from the last hit, which works because a search begins strictly after its
    // start position; otherwise the loop would find the same card for ever. Any result but DTM_OK
    // ends it, so an error shows as a list that is too short.
    std::vector<unsigned short> searchAll(const char *path, const std::string &exp, bool backward = false)
    {
        std::vector<unsigned short> found;
        unsigned short pos = backward ? DTM_POS_AFTER_LAST : DTM_POS_BEFORE_FIRST;
        unsigned short at = 0;
        while (_IndexSearch(path, h, exp.data(), backward, 0x40, 0, 0, pos, &at) == DTM_OK) {
            unsigned short id = 0;
            // Hits are kept as card ids, because positions change with the order and ids do not.
            EXPECT_EQ(_IndexNoToCardID(path, at, &id), DTM_OK);
            found.push_back(id);
            pos = at;
        }
        return found;
    }

    // The box that count(), searchAll() and makeGrouped() pass. A test that searches an index of
    // another box must set it to that box first, since a foreign handle is refused.
    DtmHandle h = 0;
};

TEST_F(IndexTest, ListingCreationOrderAndRenumbering)
{
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    makeIndex("F0:B.tdx", "F0:TEST.BOX", h);
    // Created without a box name; the record written to it below is what puts it in the list of
    // TEST.BOX, as number 3.
    ASSERT_EQ(_IndexCreate("F0:C.tdx", DTM_INDEX_STATIC), DTM_OK);
    EXPECT_EQ(_IndexCreate("F0:C.tdx", DTM_INDEX_STATIC), DTM_ERR_EXISTS);
    const std::string name = boxName("F0:TEST.BOX");
    ASSERT_EQ(_IndexInfoWrite("F0:C.tdx", DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
    char out[256];
    // Starts at -1, which is neither of the expected answers, so the call has to set it.
    int sticky = -1;
    ASSERT_EQ(_GetIndexName("F0:TEST.BOX", 1, out, sizeof out, &sticky), DTM_OK);
    EXPECT_STREQ(out, "F0:TEST.IDX");
    EXPECT_EQ(sticky, 1);
    ASSERT_EQ(_GetIndexName("F0:TEST.BOX", 3, out, sizeof out, &sticky), DTM_OK);
    EXPECT_STREQ(out, "F0:C.tdx");
    EXPECT_EQ(sticky, 0);
    EXPECT_NE(_GetIndexName("F0:TEST.BOX", 4, out, sizeof out, &sticky), DTM_OK);
    // "F0:TEST.IDX" needs 11 characters and a terminator, so 8 bytes cannot hold it.
    char small[8];
    EXPECT_EQ(_GetIndexName("F0:TEST.BOX", 1, small, sizeof small, &sticky), DTM_ERR_BUFFER);
    // The box argument's own folder prefix is used.
    const std::string real = realPath("TEST.BOX");
    ASSERT_EQ(_GetIndexName(real.c_str(), 2, out, sizeof out, &sticky), DTM_OK);
    EXPECT_EQ(std::string(out), realPath("B.tdx"));
    ASSERT_EQ(_IndexDelete("F0:TEST.IDX"), DTM_OK);
    EXPECT_EQ(_IndexDelete("F0:TEST.IDX"), DTM_ERR_ABSENT);
    // The numbers close up after a deletion: B.tdx moves from 2 to 1 and C.tdx from 3 to 2, so 3
    // is now past the end.
    ASSERT_EQ(_GetIndexName("F0:TEST.BOX", 1, out, sizeof out, &sticky), DTM_OK);
    EXPECT_STREQ(out, "F0:B.tdx");
    EXPECT_NE(_GetIndexName("F0:TEST.BOX", 3, out, sizeof out, &sticky), DTM_OK);
    // An index that now names another box leaves this box's list, and survives its deletion.
    makeBox("F0:OTHER.BOX", {{"TITL", DTM_TYPE_TEXT}});
    const std::string other = boxName("F0:OTHER.BOX");
    ASSERT_EQ(_IndexInfoWrite("F0:B.tdx", DTM_INFO_BOXNAME, other.data(), other.size()), DTM_OK);
    // With B.tdx lent to the other box, C.tdx moves up to number 1, and B.tdx is number 1 of its
    // new box.
    ASSERT_EQ(_GetIndexName("F0:TEST.BOX", 1, out, sizeof out, &sticky), DTM_OK);
    EXPECT_STREQ(out, "F0:C.tdx");
    ASSERT_EQ(_GetIndexName("F0:OTHER.BOX", 1, out, sizeof out, &sticky), DTM_OK);
    EXPECT_STREQ(out, "F0:B.tdx");
    // A damaged index stays listed, so that it can be deleted.
    {
        // Opening with "wb" empties the index first, so the seven bytes written are all that is
        // left of it.
        std::FILE *f = std::fopen(realPath("C.tdx").c_str(), "wb");
        std::fputs("damaged", f);
        std::fclose(f);
    }
    ASSERT_EQ(_GetIndexName("F0:TEST.BOX", 1, out, sizeof out, &sticky), DTM_OK);
    EXPECT_STREQ(out, "F0:C.tdx");
    // Deleting the box takes its listed indexes along, the damaged C.tdx included. B.tdx names
    // OTHER.BOX by now and has to stay.
    ASSERT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_OK);
    struct stat st;
    EXPECT_NE(::stat(realPath("C.tdx").c_str(), &st), 0);
    EXPECT_EQ(::stat(realPath("B.tdx").c_str(), &st), 0);
}

TEST_F(IndexTest, InformationRecords)
{
    ASSERT_EQ(_IndexCreate("F0:TEST.IDX", DTM_INDEX_LIVE), DTM_OK);
    char buf[50];
    // Goes in as the size of the buffer and comes out as the length of the record, so it must be
    // set again before each read.
    unsigned long length = sizeof buf;
    // A record that was not written yet is no error: it reads as DTM_OK with length 0.
    EXPECT_EQ(_IndexInfoRead("F0:TEST.IDX", DTM_INFO_SORT, buf, &length), DTM_OK);
    EXPECT_EQ(length, 0u);
    const std::string sort = sortExp(key("TITL") + key("NUMB", DTM_KEY_DESCENDING));
    ASSERT_EQ(_IndexInfoWriteWithCheck("F0:TEST.IDX", DTM_INFO_SORT, sort.data(), sort.size()), DTM_OK);
    length = sizeof buf;
    ASSERT_EQ(_IndexInfoRead("F0:TEST.IDX", DTM_INFO_SORT, buf, &length), DTM_OK);
    EXPECT_EQ(std::string(buf, length), sort);
    // The record has 13 bytes, so a buffer said to hold 5 is refused.
    length = 5;
    EXPECT_EQ(_IndexInfoRead("F0:TEST.IDX", DTM_INFO_SORT, buf, &length), DTM_ERR_BUFFER);
    EXPECT_EQ(_IndexInfoRead("F0:NONE.IDX", DTM_INFO_SORT, buf, &length), DTM_ERR_ABSENT);
    // Record 1 names a box in the index's own folder.
    EXPECT_EQ(_IndexInfoWrite("F0:TEST.IDX", DTM_INFO_BOXNAME, "a/b.box", 8), DTM_ERR_PARAM);
    // Record number 0 is a parameter error, whatever the data.
    EXPECT_EQ(_IndexInfoWrite("F0:TEST.IDX", 0, "x", 1), DTM_ERR_PARAM);
    // The checking write refuses malformed expressions.
    const std::string bad = "TITL\xFE\x10";
    EXPECT_EQ(_IndexInfoWriteWithCheck("F0:TEST.IDX", DTM_INFO_SORT, bad.data(), bad.size()), DTM_ERR_EXPRESSION);
    EXPECT_EQ(_IndexInfoWriteWithCheck("F0:TEST.IDX", DTM_INFO_SEARCH, bad.data(), bad.size()), DTM_ERR_EXPRESSION);
}

TEST_F(IndexTest, UngroupedHoldsEveryCardSortedWithTiesById)
{
    const unsigned short c = addCard(h, "cherry", 2);
    const unsigned short a = addCard(h, "apple", 2);
    const unsigned short b = addCard(h, "banana", 1);
    const unsigned short a2 = addCard(h, "apple", 1);
    // Without a sort expression the cards stand in the order they were created, whatever their
    // titles.
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{c, a, b, a2}));
    makeIndex("F0:T.IDX", "F0:TEST.BOX", h, sortExp(key("TITL")));
    EXPECT_EQ(walk("F0:T.IDX"), (std::vector<unsigned short>{a, a2, b, c}));
    // Only the titles are reversed. The two apples tie, and ties stay in rising id order in a
    // descending index too, so a comes before a2 as above.
    makeIndex("F0:TD.IDX", "F0:TEST.BOX", h, sortExp(key("TITL", DTM_KEY_DESCENDING)));
    EXPECT_EQ(walk("F0:TD.IDX"), (std::vector<unsigned short>{c, b, a, a2}));
    // The first key decides: cherry and apple have 2 and come first, banana and the second apple
    // have 1. Within each pair the title rises, which gives apple, cherry, apple, banana.
    makeIndex("F0:NT.IDX", "F0:TEST.BOX", h, sortExp(key("NUMB", DTM_KEY_DESCENDING) + key("TITL")));
    EXPECT_EQ(walk("F0:NT.IDX"), (std::vector<unsigned short>{a, c, a2, b}));
}

TEST_F(IndexTest, SortsNumbersByValueAndTextsByCodePoint)
{
    const unsigned short big = addCard(h, "\xC3\xA9"); // U+00E9
    const unsigned short small = addCard(h, "z");
    const unsigned short cjk = addCard(h, "\xE6\x97\xA5"); // U+65E5
    // 0x0100 is 256 and 0x00FF is 255. Compared as bytes with the low one first, 00 01 would come
    // before FF 00; compared as signed numbers, 0xFFFF would be -1 and come first.
    write(h, big, "PRIO", u16(0x0100));
    write(h, small, "PRIO", u16(0x00FF));
    write(h, cjk, "PRIO", u16(0xFFFF));
    makeIndex("F0:P.IDX", "F0:TEST.BOX", h, sortExp(key("PRIO")));
    EXPECT_EQ(walk("F0:P.IDX"), (std::vector<unsigned short>{small, big, cjk}));
    // The code points rise from "z" (7A) through U+00E9 to U+65E5. A comparison of signed bytes
    // would put both non-ASCII titles before "z".
    makeIndex("F0:T.IDX", "F0:TEST.BOX", h, sortExp(key("TITL")));
    EXPECT_EQ(walk("F0:T.IDX"), (std::vector<unsigned short>{small, big, cjk}));
}

TEST_F(IndexTest, PositionsAndSteps)
{
    const unsigned short a = addCard(h, "a"), b = addCard(h, "b"), c = addCard(h, "c"), d = addCard(h, "d");
    // Bit 0x40 marks b, at position 2. The calls below with mask 0x40 and value 0 visit positions
    // 1, 3 and 4 only.
    write(h, b, "ATTR", std::string(1, '\x40'));
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, sortExp(key("TITL")));
    const char *idx = "F0:TEST.IDX";
    unsigned short pos = 0;
    ASSERT_EQ(_CardIDToIndexNo(idx, c, &pos), DTM_OK);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(_CardIDToIndexNo(idx, 99, &pos), DTM_ERR_ABSENT);
    unsigned short id = 0;
    // Four cards have positions 1 to 4, so 5 is the first one past the end.
    EXPECT_EQ(_IndexNoToCardID(idx, 5, &id), DTM_ERR_ABSENT);
    // Steps skip the marked card b.
    pos = 1;
    ASSERT_EQ(_NextIndexNo(idx, 0x40, 0, 0, &pos), DTM_OK);
    EXPECT_EQ(pos, 3);
    // This start value stands behind the last card, so the first step back can land on position 4
    // itself.
    pos = DTM_POS_AFTER_LAST;
    ASSERT_EQ(_PrevIndexNo(idx, 0x40, 0, 0, &pos), DTM_OK);
    EXPECT_EQ(pos, 4);
    pos = 3;
    ASSERT_EQ(_PrevIndexNo(idx, 0x40, 0, 0, &pos), DTM_OK);
    EXPECT_EQ(pos, 1);
    // No unmarked card lies before position 1. The failed step must leave pos as it was, so that a
    // caller keeps its place.
    EXPECT_EQ(_PrevIndexNo(idx, 0x40, 0, 0, &pos), DTM_ERR_ABSENT);
    EXPECT_EQ(pos, 1);
    pos = 4;
    EXPECT_EQ(_NextIndexNo(idx, 0x40, 0, 0, &pos), DTM_ERR_ABSENT);
    // Without a filter every card is visited.
    pos = 1;
    // A mask of 0 clears all attribute bits before the comparison with 0, so b passes as well.
    ASSERT_EQ(_NextIndexNo(idx, 0, 0, 0, &pos), DTM_OK);
    EXPECT_EQ(pos, 2);
    // Numbers count visited cards.
    pos = 0;
    // The second visited card from the front: a is the first, b is skipped, c at position 3 is the
    // second.
    ASSERT_EQ(_NumberToIndexNo(idx, 0, 0x40, 0, 0, &pos, 2), DTM_OK);
    EXPECT_EQ(pos, 3);
    pos = DTM_POS_AFTER_LAST;
    // The 1 after the index name makes it count from the back, where the first visited card is d.
    ASSERT_EQ(_NumberToIndexNo(idx, 1, 0x40, 0, 0, &pos, 1), DTM_OK);
    EXPECT_EQ(pos, 4);
    pos = 0;
    // Only three cards pass the filter, so there is no fourth.
    EXPECT_EQ(_NumberToIndexNo(idx, 0, 0x40, 0, 0, &pos, 4), DTM_ERR_ABSENT);
    unsigned long number = 0;
    // The reverse of _NumberToIndexNo: position 4 is the third visited card, as position 2 does
    // not count.
    ASSERT_EQ(_IndexNoToNumber(idx, 0x40, 0, 0, 0, 4, &number), DTM_OK);
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(count(idx, kAll), 3);
    // Counting starts after position 3, which leaves d alone.
    EXPECT_EQ(count(idx, kAll, 3), 1);
    (void)a;
    (void)d;
}

// A walk asks for the position of the card it was just given; the answer must follow every
// change made since, by this handle, another one or another process.
TEST_F(IndexTest, APositionJustNamedFollowsChanges)
{
    // The box, its index and the card whose position was named, before the change.
    struct Scene
    {
        DtmHandle h;
        std::string box;
        std::string index;
        unsigned short card;
    };
    // The position is compared only where the expected result is DTM_OK; for the deleted card it
    // is a filler.
    struct Case
    {
        const char *what;
        std::function<void(const Scene &)> change;
        DtmResult result;
        unsigned short position;
    };
    const std::string descending = sortExp(key("TITL", DTM_KEY_DESCENDING));
    // Adds a card titled "a", ahead of the scene's "b". It runs both here and in a child, so it
    // reports by number which step failed instead of asserting: 1 for opening or creating, 2 for
    // writing, 3 for closing.
    const auto addBefore = [](const Scene &s) {
        const DtmHandle other = _BoxOpen(s.box.c_str());
        unsigned short id = 0;
        if (!other || _CardCreate(other, &id) != DTM_OK)
            return 1;
        const DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
        if (_CardWrite(other, &ref, "a", 1) != DTM_OK)
            return 2;
        return _BoxClose(other) == DTM_OK ? 0 : 3;
    };
    // Writes the new sort record and then has the index sorted by it. The handle is a parameter
    // because a child passes one it opened itself.
    const auto sortDescending = [&](const Scene &s, DtmHandle h) {
        return _IndexInfoWrite(s.index.c_str(), DTM_INFO_SORT, descending.data(), descending.size()) == DTM_OK
            && _IndexSort(s.index.c_str(), h) == DTM_OK;
    };
    // The titles are b, d and f and the named card is "b" at position 1. An added "a" moves it to
    // 2. Renamed to "z" it follows d and f at 3. In descending order f, d, b it is at 3 as well.
    const Case cases[] = {
        {"nothing changed", [](const Scene &) {}, DTM_OK, 1},
        {"a card sorted before it by another handle", [&](const Scene &s) { ASSERT_EQ(addBefore(s), 0); }, DTM_OK, 2},
        {"a card sorted before it by another process",
         [&](const Scene &s) { ASSERT_EQ(inChild([&] { return addBefore(s); }), 0); }, DTM_OK, 2},
        {"the card renamed to sort last", [&](const Scene &s) { write(s.h, s.card, "TITL", "z"); }, DTM_OK, 3},
        {"the card deleted", [](const Scene &s) { ASSERT_EQ(_CardDelete(s.h, s.card), DTM_OK); }, DTM_ERR_ABSENT, 0},
        {"the index sorted the other way", [&](const Scene &s) { ASSERT_TRUE(sortDescending(s, s.h)); }, DTM_OK, 3},
        {"the index sorted the other way by another process",
         [&](const Scene &s) {
             // The child answers 0 only when opening, sorting and closing all succeeded.
             ASSERT_EQ(inChild([&] {
                           const DtmHandle other = _BoxOpen(s.box.c_str());
                           return other && sortDescending(s, other) && _BoxClose(other) == DTM_OK ? 0 : 1;
                       }),
                       0);
         },
         DTM_OK, 3},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        // Each case has its own pair of files, MOVE1.BOX with MOVE1.IDX and so on, so no change
        // carries over. The number goes up here and is reused for the index.
        scene.box = "F0:MOVE" + std::to_string(++n) + ".BOX";
        scene.index = "F0:MOVE" + std::to_string(n) + ".IDX";
        scene.h = makeSampleBox(scene.box.c_str());
        scene.card = addCard(scene.h, "b");
        addCard(scene.h, "d");
        addCard(scene.h, "f");
        makeIndex(scene.index.c_str(), scene.box.c_str(), scene.h, sortExp(key("TITL")));
        unsigned short named = 0;
        // This call is what the test turns on: it names the card at position 1 just before the
        // change, so an answer remembered from it would be stale below.
        ASSERT_EQ(_IndexNoToCardID(scene.index.c_str(), 1, &named), DTM_OK);
        ASSERT_EQ(named, scene.card);
        // An ASSERT that fails inside a change leaves only that lambda; the lookup below still
        // runs.
        c.change(scene);
        unsigned short pos = 0;
        EXPECT_EQ(_CardIDToIndexNo(scene.index.c_str(), scene.card, &pos), c.result);
        if (c.result == DTM_OK) {
            EXPECT_EQ(pos, c.position);
        }
    }
}

TEST_F(IndexTest, CategoryCountWhileTheOrderAwaitsItsSort)
{
    // The count of a category on an index of every card, asked while the cards written since
    // its order was last made are not sorted in yet, answers as the sorted order does: ties in
    // the key (whole, or in its first eight or sixteen bytes), both directions, attribute
    // filters, unfiled cards and a start position included. The cards this process wrote are
    // not looked into again; another process's are, once.
    const char *const indexes[] = {"F0:UP.IDX", "F0:DOWN.IDX"};
    // Both indexes are made while the box is empty, so the cards written later all reach them as
    // changes still to be sorted in.
    makeIndex(indexes[0], "F0:TEST.BOX", h, sortExp(key("TITL")));
    makeIndex(indexes[1], "F0:TEST.BOX", h, sortExp(key("TITL", DTM_KEY_DESCENDING)));
    struct Answer
    {
        DtmResult result;
        unsigned short pos, count;
        // The position counts as part of the answer, not just the number of cards.
        bool operator==(const Answer &o) const { return result == o.result && pos == o.pos && count == o.count; }
    };
    struct Case
    {
        const char *index;
        unsigned char category, mask, value;
        unsigned short from;
    };
    // Two indexes, four categories, four filters and two start positions make 64 cases, of which
    // 32 start at 0. The filters are pairs of mask and value: bit 0x40 clear, bit 0x01 set, both
    // clear, and no filter.
    std::vector<Case> cases;
    for (const char *index : indexes) {
        for (const unsigned char category : {1, 2, 3, DTM_CATEGORY_UNFILED}) {
            for (const auto &filter : {std::pair<int, int>{0x40, 0}, {0x01, 0x01}, {0x41, 0}, {0, 0}}) {
                for (const unsigned short from : {0, 7})
                    cases.push_back({index, category, uint8_t(filter.first), uint8_t(filter.second), from});
            }
        }
    }
    // The raw result, position and count are kept, since DTM_NOTHING is one of the answers to
    // compare.
    const auto countOf = [&](const Case &c) {
        const std::string exp = end(cond("CTGR", DTM_OP_CONTAINS, DTM_TYPE_CATEGORY, std::string(1, char(c.category))));
        Answer a{DTM_OK, 0, 0};
        a.result = _IndexCount(c.index, h, exp.data(), 0, c.mask, c.value, 0, c.from, &a.pos, &a.count);
        return a;
    };
    // Card by card along the sorted order.
    const auto expected = [&](const Case &c) {
        // When no card counts, the answer is DTM_NOTHING with the start position unchanged.
        // Otherwise pos ends on the last card counted, as each hit replaces the answer.
        Answer a{DTM_NOTHING, c.from, 0};
        unsigned short id = 0;
        // Asking for cards by position makes the index sort its waiting cards, so this may run
        // only after the unsorted counts have been taken.
        for (unsigned short pos = 1; _IndexNoToCardID(c.index, pos, &id) == DTM_OK; ++pos) {
            const std::string categories = read(h, id, "CTGR");
            const std::string attr = read(h, id, "ATTR");
            // An unfiled card is one whose list of categories is empty; for the others the
            // category byte is looked for in the list.
            const bool in = c.category == DTM_CATEGORY_UNFILED ? categories.empty()
                                                               : categories.find(char(c.category)) != std::string::npos;
            // A card without ATTR is tested as if its attributes were 0.
            if (pos > c.from && in && ((attr.empty() ? 0 : uint8_t(attr[0])) & c.mask) == c.value)
                a = Answer{DTM_OK, pos, uint16_t(a.count + 1)};
        }
        return a;
    };
    // Works in two passes. The first counts with the cards still unsorted and checks by the two
    // counters that this neither sorted them nor looked into more cards than allowed. The second
    // works out each expected answer, which sorts them, then compares the earlier count and a new
    // one with it.
    const auto check = [&](const char *scene, uint64_t looksAllowed) {
        SCOPED_TRACE(scene);
        // Both counters run on across calls, so only their growth from here on is judged.
        const uint64_t rebuilds = pdtm::testHooks().indexRebuilds;
        const uint64_t looks = pdtm::testHooks().cardsLookedAt;
        std::vector<Answer> unsorted;
        for (const Case &c : cases) {
            // A start position is a place in the sorted order, so the cases that start at 7 are
            // left to the second pass.
            if (c.from == 0)
                unsorted.push_back(countOf(c));
        }
        EXPECT_EQ(pdtm::testHooks().indexRebuilds, rebuilds) << "the counts sorted the cards";
        EXPECT_LE(pdtm::testHooks().cardsLookedAt - looks, looksAllowed) << "the counts looked into cards";
        size_t next = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.index << " category " << int(c.category) << " mask " << int(c.mask)
                                            << " value " << int(c.value) << " from " << c.from);
            const Answer want = expected(c);
            if (c.from == 0) {
                // The cases are gone through in the same order and with the same condition as
                // above, so next stays in step with them.
                EXPECT_TRUE(unsorted[next++] == want);
            }
            EXPECT_TRUE(countOf(c) == want);
        }
        // The order had to be made again during the second pass. Without this the first pass could
        // have met an index already in order and proved nothing.
        EXPECT_GT(pdtm::testHooks().indexRebuilds, rebuilds);
    };
    // "Yamaguchi" has nine bytes and "Yamaguchi Sakura" sixteen, so several titles differ only
    // after the eighth or the sixteenth byte. "m", "c" and "Yamaguchi Sakura 2" occur twice, for
    // ties in the whole key.
    const char *const titles[] = {"m", "Yamaguchi Sakura 2", "c", "Yamaguchi", "x", "Yamaguchi Sakura 10",
                                  "c", "Yamaguchi Sakura", "a", "Yamaguchi Haruto", "m", "Yamaguchi Sakura 2"};
    // The remainder of k by 4 sets the categories: 0 unfiled, 1 category 1, 2 category 2, 3 both.
    // The salt shifts the pattern between calls. Category 3 stays empty here, so the first check
    // also covers counts of nothing.
    const auto writeCards = [&](DtmHandle box, int n, int salt) {
        for (int i = 0; i < n; ++i) {
            const int k = i + salt;
            const unsigned short id = addCard(box, titles[k % 12]);
            const DtmCardRef ref{id, {'C', 'T', 'G', 'R'}};
            if (k % 4 == 1 || k % 4 == 3) {
                ASSERT_EQ(_CardCategoryAppend(box, &ref, 1), DTM_OK);
            }
            if (k % 4 >= 2) {
                ASSERT_EQ(_CardCategoryAppend(box, &ref, 2), DTM_OK);
            }
            // Cards with k divisible by 3 get no ATTR at all. Of the others, k = 10 gets 0x41, k =
            // 4 gets 0x01 and k = 2 a stored 0, so a missing attribute and a zero one both occur.
            if (k % 3 != 0)
                write(box, id, "ATTR", std::string(1, char(k % 5 == 0 ? 0x41 : k % 3 == 1 ? 0x01 : 0)));
        }
    };
    writeCards(h, 140, 0); // words of 64 cards all kept among them
    check("after the writes", 0);

    // Titles edited, cards deleted and moved between categories: more changes than are placed
    // one by one.
    for (const auto &edit : {std::pair<unsigned short, const char *>{2, "z"}, {9, "Yamaguchi Sakura 1"}, {17, "z"}})
        write(h, edit.first, "TITL", edit.second);
    for (const unsigned short id : {4, 21, 30})
        ASSERT_EQ(_CardDelete(h, id), DTM_OK);
    for (const unsigned short id : {5, 11, 13, 26}) {
        const DtmCardRef ref{id, {'C', 'T', 'G', 'R'}};
        // The result is left unchecked because not all of these cards are in category 1: ids count
        // from 1, so card 26 was written with k = 25 and is, while card 5 with k = 4 is unfiled.
        _CardCategoryDelete(h, &ref, 1);
        ASSERT_EQ(_CardCategoryAppend(h, &ref, 3), DTM_OK);
    }
    check("after edits, deletions and new categories", 0);

    // Another process writes, then this one: the other's cards are looked into, for the
    // category sets and for each index's key.
    const int othersCards = 12;
    ASSERT_EQ(inChild([&] {
                  const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                  writeCards(other, othersCards, 1);
                  // An ASSERT that fails in writeCards leaves only that lambda, so the child asks
                  // for recorded failures before it answers 0.
                  return other && !testing::Test::HasFailure() && _BoxClose(other) == DTM_OK ? 0 : 1;
              }),
              0);
    writeCards(h, 10, 3);
    // The allowance is 12 cards times 3, one look for the category sets and one for each of the
    // two indexes, which makes 36. The ten cards written by this process add nothing to it.
    check("after another process wrote", othersCards * (1 + std::size(indexes)));
}

TEST_F(IndexTest, CountOfNothingAndSearchDirections)
{
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, sortExp(key("TITL")));
    // n starts at 9 so that the expected 0 has to be written by the call, even though its result
    // is DTM_NOTHING.
    unsigned short pos = 0, n = 9;
    EXPECT_EQ(_IndexCount("F0:TEST.IDX", h, kAll.data(), 0, 0x40, 0, 0, 0, &pos, &n), DTM_NOTHING);
    EXPECT_EQ(n, 0);
    const unsigned short a = addCard(h, "alpha"), b = addCard(h, "beta"), g = addCard(h, "gamma");
    // The condition is a substring test: "beta" and "gamma" have the letter further in and are
    // found too.
    const std::string hasA = end(cond("TITL", DTM_OP_CONTAINS, DTM_TYPE_TEXT, "a"));
    EXPECT_EQ(searchAll("F0:TEST.IDX", hasA), (std::vector<unsigned short>{a, b, g}));
    EXPECT_EQ(searchAll("F0:TEST.IDX", hasA, true), (std::vector<unsigned short>{g, b, a}));
    const std::string none = end(cond("TITL", DTM_OP_EQUAL, DTM_TYPE_TEXT, "delta"));
    unsigned short found = 0;
    // A search without a hit answers DTM_ERR_ABSENT, where a count answers DTM_NOTHING.
    EXPECT_EQ(_IndexSearch("F0:TEST.IDX", h, none.data(), 0, 0x40, 0, 0, 0, &found), DTM_ERR_ABSENT);
    // Searching starts strictly after the start position.
    ASSERT_EQ(_IndexSearch("F0:TEST.IDX", h, hasA.data(), 0, 0x40, 0, 0, 1, &found), DTM_OK);
    // The card at position 1 matches as well, but it is the start and is left out, so the hit is
    // "beta" at 2.
    EXPECT_EQ(found, 2);
    // A handle of another box is refused.
    const DtmHandle foreign = makeBox("F0:OTHER.BOX", {{"TITL", DTM_TYPE_TEXT}});
    EXPECT_EQ(_IndexSearch("F0:TEST.IDX", foreign, hasA.data(), 0, 0x40, 0, 0, 0, &found), DTM_ERR_PARAM);
    EXPECT_EQ(_IndexSearch("F0:TEST.IDX", 0, hasA.data(), 0, 0x40, 0, 0, 0, &found), DTM_ERR_PARAM);
}

TEST_F(IndexTest, ExpressionValuesMayBeZeroSeparatorOrFF)
{
    const DtmHandle db = makeBox("F0:DATE.BOX", {{"RTYP", DTM_TYPE_UCHAR}, {"MDAY", DTM_TYPE_UCHAR},
                                                 {"PRIO", DTM_TYPE_USHORT}, {"TIM1", DTM_TYPE_TIME}});
    // searchAll() passes h, which has to belong to the box of DATE.IDX.
    h = db;
    struct Row {
        unsigned char rtyp, mday;
        unsigned short prio;
    };
    // The values are picked from 00, FE and FF, the bytes that also close an expression or
    // separate its parts, so a reader that looks for those bytes inside a value cuts it short.
    const Row rows[] = {{0xFF, 0x00, 0x00FE}, {0xFF, 0x01, 0xFE00}, {0x00, 0x00, 0x0000}, {0xFE, 0xFE, 0xFEFE}};
    std::vector<unsigned short> ids;
    for (const Row &r : rows) {
        unsigned short id = 0;
        ASSERT_EQ(_CardCreate(db, &id), DTM_OK);
        write(db, id, "RTYP", std::string(1, char(r.rtyp)));
        write(db, id, "MDAY", std::string(1, char(r.mday)));
        write(db, id, "PRIO", u16(r.prio));
        ids.push_back(id);
    }
    makeIndex("F0:DATE.IDX", "F0:DATE.BOX", db);
    // In the first case both conditions name their item, and only row 0 has RTYP FF with MDAY 0.
    // In the second substr(4) drops the name, so the condition stays on RTYP: nothing is found
    // although row 1 has MDAY 1. For PRIO, 0xFE00 and 0xFEFE reach the bound 0xFE00, while 0x00FE
    // is just 254.
    const struct {
        std::string exp;
        std::vector<unsigned short> want;
    } cases[] = {
        {end(cond("RTYP", DTM_OP_EQUAL, DTM_TYPE_UCHAR, "\xFF") + "\xFE\x86"
             + cond("MDAY", DTM_OP_EQUAL, DTM_TYPE_UCHAR, std::string(1, '\0'))),
         {ids[0]}},
        {end(cond("RTYP", DTM_OP_EQUAL, DTM_TYPE_UCHAR, "\xFF") + "\xFE\x84"
             + cond("MDAY", DTM_OP_EQUAL, DTM_TYPE_UCHAR, "\x01").substr(4)),
         {}},
        {end(cond("RTYP", DTM_OP_NOT_EQUAL, DTM_TYPE_UCHAR, "\xFF")), {ids[2], ids[3]}},
        {end(cond("PRIO", DTM_OP_EQUAL, DTM_TYPE_USHORT, u16(0x00FE))), {ids[0]}},
        {end(cond("PRIO", DTM_OP_GREATER_EQUAL, DTM_TYPE_USHORT, u16(0xFE00))), {ids[1], ids[3]}},
        {end(cond("PRIO", DTM_OP_LESS_EQUAL, DTM_TYPE_USHORT, u16(0x0000))), {ids[2]}},
        {end(cond("MDAY", DTM_OP_EQUAL, DTM_TYPE_UCHAR, "\xFE")), {ids[3]}},
        {end(cond("mDAY", DTM_OP_GREATER_EQUAL, DTM_TYPE_UCHAR, "\x01") + "\xFE\x84\xFE\x9A\x0B\xFE"),
         {ids[1], ids[3]}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(searchAll("F0:DATE.IDX", cases[i].exp), cases[i].want) << "case " << i;
    // Date ranges on packed times.
    unsigned char t[3][5];
    qqsettime(t[0], 2024, 5, 1, 9, 0, 0);
    // Hour 31, minute 63 and second 63 lie past any clock time and serve as the upper bound of 1
    // May. Midnight of 2 May in t[2] must still compare greater.
    qqsettime(t[1], 2024, 5, 1, 31, 63, 63);
    qqsettime(t[2], 2024, 5, 2, 0, 0, 0);
    // Only the first three cards get a time. The fourth has no TIM1 and must stay out of the
    // range.
    for (int i = 0; i < 3; ++i)
        write(db, ids[size_t(i)], "TIM1", std::string(reinterpret_cast<char *>(t[i]), 5));
    const std::string from(reinterpret_cast<char *>(t[0]), 5), to(reinterpret_cast<char *>(t[1]), 5);
    // The second condition is put together from raw bytes and has no name, so it bounds TIM1
    // again, from above.
    const std::string range = end(cond("TIM1", DTM_OP_GREATER_EQUAL, DTM_TYPE_TIME, from) + "\xFE\x84\xFE\x9A\x04" + to);
    EXPECT_EQ(searchAll("F0:DATE.IDX", range), (std::vector<unsigned short>{ids[0], ids[1]}));
}

TEST_F(IndexTest, TextConditions)
{
    const unsigned short a = addCard(h, "Tokyo tower");
    const unsigned short b = addCard(h, "osaka");
    const DtmHandle two = makeBox("F0:TWO.BOX", {{"NAME", DTM_TYPE_TEXT}, {"NOTE", DTM_TYPE_TEXT}});
    unsigned short x = 0, y = 0;
    ASSERT_EQ(_CardCreate(two, &x), DTM_OK);
    ASSERT_EQ(_CardCreate(two, &y), DTM_OK);
    // The word is in NAME on one card and in NOTE on the other, so a search of a single item would
    // find only one of them.
    write(two, x, "NAME", "alice");
    write(two, y, "NOTE", "met alice");
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    makeIndex("F0:TWO.IDX", "F0:TWO.BOX", two);
    EXPECT_EQ(searchAll("F0:TEST.IDX", end(cond("TITL", DTM_OP_CONTAINS, DTM_TYPE_TEXT, "tower"))),
              std::vector<unsigned short>{a});
    // Text compares by code point: case counts.
    EXPECT_TRUE(searchAll("F0:TEST.IDX", end(cond("TITL", DTM_OP_CONTAINS, DTM_TYPE_TEXT, "TOWER"))).empty());
    // The exact label modifier.
    const std::string exact = end(std::string("TITL\xFE\x95") + cond("", DTM_OP_EQUAL, DTM_TYPE_TEXT, "osaka").substr(4));
    EXPECT_EQ(searchAll("F0:TEST.IDX", exact), std::vector<unsigned short>{b});
    // A blank name searches every text item of the card.
    h = two;
    EXPECT_EQ(searchAll("F0:TWO.IDX", end(cond("    ", DTM_OP_CONTAINS, DTM_TYPE_TEXT, "alice"))),
              (std::vector<unsigned short>{x, y}));
}

TEST_F(IndexTest, ShiftJisItemsCompareAsText)
{
    // Both Shift-JIS item types; the three texts sort one way by their Shift-JIS bytes
    // (Ａ 82 60 < ア 83 41 < 亜 88 9F) and another by code point (ア < 亜 < Ａ).
    for (const unsigned char type : {DTM_TYPE_SJIS, DTM_TYPE_SJIS2}) {
        SCOPED_TRACE(int(type));
        // Each item type has its own box and index, so the second round does not meet the cards of
        // the first.
        const std::string boxPath = "F0:SJIS" + std::to_string(type) + ".BOX";
        const std::string indexPath = "F0:SJIS" + std::to_string(type) + ".IDX";
        h = makeBox(boxPath.c_str(), {{"KANA", type}, {"NOTE", DTM_TYPE_TEXT}});
        // The same text in both encodings: the first is what gets written to the item, the second
        // is what conditions have to send.
        struct Row
        {
            std::string sjis;
            std::string utf8;
        };
        // The rows are created in an order that is neither of the two sort orders, so an index
        // left unsorted would show as well.
        const Row rows[] = {
            {"\x82\x60", "\xEF\xBC\xA1"},                          // Ａ
            {"\x88\x9F\x93\xFA\x96\x7B", "\xE4\xBA\x9C\xE6\x97\xA5\xE6\x9C\xAC"}, // 亜日本
            {"\x83\x41", "\xE3\x82\xA2"},                          // ア
        };
        std::vector<unsigned short> ids;
        for (const Row &row : rows) {
            unsigned short id = 0;
            ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
            write(h, id, "KANA", row.sjis);
            ids.push_back(id);
        }
        // Stored as written.
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(read(h, ids[i], "KANA"), rows[i].sjis);
        makeIndex(indexPath.c_str(), boxPath.c_str(), h, sortExp(key("KANA")));
        // By code point the order is rows 2, 1, 0. Sorted by the stored bytes it would be rows 0,
        // 2, 1.
        EXPECT_EQ(walk(indexPath.c_str()), (std::vector<unsigned short>{ids[2], ids[1], ids[0]}));
        const char *index = indexPath.c_str();
        // Conditions carry UTF-8, on the item and on every text item of the card.
        EXPECT_EQ(searchAll(index, end(cond("KANA", DTM_OP_CONTAINS, DTM_TYPE_TEXT, "\xE6\x97\xA5"))),
                  std::vector<unsigned short>{ids[1]});
        EXPECT_EQ(searchAll(index, end(cond("    ", DTM_OP_CONTAINS, DTM_TYPE_TEXT, "\xE6\x97\xA5\xE6\x9C\xAC"))),
                  std::vector<unsigned short>{ids[1]});
        EXPECT_EQ(searchAll(index, end(cond("KANA", DTM_OP_EQUAL, DTM_TYPE_TEXT, rows[0].utf8))),
                  std::vector<unsigned short>{ids[0]});
        // The bound is the whole text of row 1, which equals it and is included; row 0 is greater
        // and row 2 smaller. The hits come in index order.
        EXPECT_EQ(searchAll(index, end(cond("KANA", DTM_OP_GREATER_EQUAL, DTM_TYPE_TEXT, rows[1].utf8))),
                  (std::vector<unsigned short>{ids[1], ids[0]}));
        // The stored bytes 82 60 sent as they are must match nothing. count() would give a
        // negative number for an error, so 0 also shows that the condition was accepted.
        EXPECT_EQ(count(index, end(cond("KANA", DTM_OP_CONTAINS, DTM_TYPE_TEXT, rows[0].sjis))), 0)
            << "Shift-JIS bytes are not the text callers send";
    }
}

TEST_F(IndexTest, GroupedIndexesAndCategories)
{
    const unsigned short a = addCard(h, "a"), b = addCard(h, "b"), c = addCard(h, "c");
    // One reference serves the whole test; only its id is changed before each category call.
    DtmCardRef ref{a, {'C', 'T', 'G', 'R'}};
    ASSERT_EQ(_CardCategoryAppend(h, &ref, 5), DTM_OK);
    ref.id = c;
    ASSERT_EQ(_CardCategoryAppend(h, &ref, 5), DTM_OK);
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, sortExp(key("TITL", DTM_KEY_DESCENDING)));
    const std::string cat5 = end(cond("CTGR", DTM_OP_CONTAINS, DTM_TYPE_CATEGORY, "\x05"));
    // This value asks for cards that are in no category, which is b alone.
    const std::string unfiled = end(cond("CTGR", DTM_OP_CONTAINS, DTM_TYPE_CATEGORY, "\xFE"));
    // The same search on the same base in both modes, so the differences below come from the mode
    // alone.
    makeGrouped("F0:LIVE.tdx", "F0:TEST.IDX", DTM_INDEX_LIVE, cat5);
    makeGrouped("F0:STAT.tdx", "F0:TEST.IDX", DTM_INDEX_STATIC, cat5);
    makeGrouped("F0:NONE.tdx", "F0:TEST.IDX", DTM_INDEX_STATIC, unfiled);
    // Grouped indexes take the base's order.
    EXPECT_EQ(walk("F0:LIVE.tdx"), (std::vector<unsigned short>{c, a}));
    EXPECT_EQ(walk("F0:STAT.tdx"), (std::vector<unsigned short>{c, a}));
    EXPECT_EQ(walk("F0:NONE.tdx"), std::vector<unsigned short>{b});
    // A new card in category 5: the live view re-tests it, the static one does not take it.
    const unsigned short d = addCard(h, "d");
    ref.id = d;
    ASSERT_EQ(_CardCategoryAppend(h, &ref, 5), DTM_OK);
    EXPECT_EQ(walk("F0:LIVE.tdx"), (std::vector<unsigned short>{d, c, a}));
    EXPECT_EQ(walk("F0:STAT.tdx"), (std::vector<unsigned short>{c, a}));
    unsigned short pos = 0;
    // The card is put at its sorted place and not at the end: in descending titles "d" comes
    // first, so its position is 1.
    ASSERT_EQ(_IndexNoAppend("F0:STAT.tdx", h, d, &pos), DTM_OK);
    EXPECT_EQ(pos, 1);
    // A card already in the index and a card the box does not have are refused with different
    // errors.
    EXPECT_EQ(_IndexNoAppend("F0:STAT.tdx", h, d, &pos), DTM_ERR_INDEXED);
    EXPECT_EQ(_IndexNoAppend("F0:STAT.tdx", h, 99, &pos), DTM_ERR_ABSENT);
    EXPECT_EQ(walk("F0:STAT.tdx"), (std::vector<unsigned short>{d, c, a}));
    // The position is looked up right before the deletion, because the append above has moved c
    // from 1 to 2.
    ASSERT_EQ(_CardIDToIndexNo("F0:STAT.tdx", c, &pos), DTM_OK);
    ASSERT_EQ(_IndexNoDelete("F0:STAT.tdx", pos), DTM_OK);
    EXPECT_EQ(walk("F0:STAT.tdx"), (std::vector<unsigned short>{d, a}));
    // An edit repositions a card in every index, static ones included.
    write(h, a, "TITL", "zzz");
    // Descending order puts "zzz" in front, so a moves from last to first in both indexes.
    EXPECT_EQ(walk("F0:STAT.tdx"), (std::vector<unsigned short>{a, d}));
    EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{a, d, c, b}));
    // A deleted card leaves every index, and a new card with its id does not come back.
    ASSERT_EQ(_CardDelete(h, a), DTM_OK);
    EXPECT_EQ(walk("F0:STAT.tdx"), std::vector<unsigned short>{d});
    EXPECT_EQ(walk("F0:LIVE.tdx"), (std::vector<unsigned short>{d, c}));
    // Without a search record grouping is refused.
    ASSERT_EQ(_IndexCreate("F0:BAD.tdx", DTM_INDEX_STATIC), DTM_OK);
    const std::string name = boxName("F0:TEST.BOX");
    ASSERT_EQ(_IndexInfoWrite("F0:BAD.tdx", DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
    EXPECT_EQ(_IndexGroup("F0:TEST.IDX", "F0:BAD.tdx", h), DTM_ERR_GROUP);
    // Appending to a live index is refused when the card does not match.
    EXPECT_EQ(_IndexNoAppend("F0:LIVE.tdx", h, b, &pos), DTM_ERR_GROUP);
}

TEST_F(IndexTest, LiveFilterOfACategoryViewStaysInsideIt)
{
    const unsigned short a = addCard(h, "apple", 7), b = addCard(h, "avocado", 7), c = addCard(h, "apricot", 1);
    DtmCardRef ref{a, {'C', 'T', 'G', 'R'}};
    ASSERT_EQ(_CardCategoryAppend(h, &ref, 2), DTM_OK);
    ref.id = c;
    ASSERT_EQ(_CardCategoryAppend(h, &ref, 2), DTM_OK);
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, sortExp(key("TITL")));
    // A static view of apple and apricot. Avocado has no category and is left out, although it
    // would match the filter made below.
    makeGrouped("F0:CAT.tdx", "F0:TEST.IDX", DTM_INDEX_STATIC,
                end(cond("CTGR", DTM_OP_CONTAINS, DTM_TYPE_CATEGORY, "\x02")));
    // Cards starting with "a" within category 2 only.
    makeGrouped("F0:FILT.tdx", "F0:CAT.tdx", DTM_INDEX_LIVE, end(cond("TITL", DTM_OP_CONTAINS, DTM_TYPE_TEXT, "a")));
    EXPECT_EQ(walk("F0:FILT.tdx"), (std::vector<unsigned short>{a, c}));
    // A matching card outside the category stays out; one added to the category view comes in.
    write(h, b, "TITL", "banana");
    // The filter's condition is "contains", so "banana" still matches it; only the base view keeps
    // this card out.
    EXPECT_EQ(walk("F0:FILT.tdx"), (std::vector<unsigned short>{a, c}));
    unsigned short pos = 0;
    // The card is appended by hand and has no category 2 even now. What lets it into the filter is
    // being in the base view, not the category itself.
    ASSERT_EQ(_IndexNoAppend("F0:CAT.tdx", h, b, &pos), DTM_OK);
    EXPECT_EQ(walk("F0:FILT.tdx"), (std::vector<unsigned short>{a, c, b}));
    // When the base is gone the filter still answers by its own search.
    ASSERT_EQ(_IndexDelete("F0:CAT.tdx"), DTM_OK);
    // This card has no category and was in no base view, but "date" contains an "a", which is
    // enough once the base is gone.
    const unsigned short d = addCard(h, "date");
    EXPECT_EQ(walk("F0:FILT.tdx"), (std::vector<unsigned short>{a, c, b, d}));
}

TEST_F(IndexTest, CopyAndSort)
{
    const unsigned short a = addCard(h, "b", 1), b = addCard(h, "a", 2);
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, sortExp(key("TITL")));
    const std::string byNumber = sortExp(key("NUMB", DTM_KEY_DESCENDING));
    // The expression given here takes the place of the source's sort record in the copy; it is
    // read back below.
    ASSERT_EQ(_IndexCopy("F0:TEST.IDX", "F0:qpinTES0.tdx", 2, byNumber.data(), byNumber.size()), DTM_OK);
    ASSERT_EQ(_IndexSort("F0:qpinTES0.tdx", h), DTM_OK);
    EXPECT_EQ(walk("F0:qpinTES0.tdx"), (std::vector<unsigned short>{b, a}));
    EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{b, a}));
    // An existing destination is refused, not overwritten.
    EXPECT_EQ(_IndexCopy("F0:TEST.IDX", "F0:qpinTES0.tdx", 2, byNumber.data(), byNumber.size()), DTM_ERR_EXISTS);
    char buf[50];
    unsigned long length = sizeof buf;
    ASSERT_EQ(_IndexInfoRead("F0:qpinTES0.tdx", DTM_INFO_SORT, buf, &length), DTM_OK);
    EXPECT_EQ(std::string(buf, length), byNumber);
    char name[256];
    int sticky = 0;
    ASSERT_EQ(_GetIndexName("F0:TEST.BOX", 2, name, sizeof name, &sticky), DTM_OK);
    EXPECT_STREQ(name, "F0:qpinTES0.tdx");
    // A copy made under a name the box still lists (the index was lent to another box and
    // deleted there) is listed once.
    makeBox("F0:OTHER.BOX", {{"TITL", DTM_TYPE_TEXT}});
    const std::string other = boxName("F0:OTHER.BOX");
    ASSERT_EQ(_IndexInfoWrite("F0:qpinTES0.tdx", DTM_INFO_BOXNAME, other.data(), other.size()), DTM_OK);
    ASSERT_EQ(_IndexDelete("F0:qpinTES0.tdx"), DTM_OK);
    ASSERT_EQ(_IndexCopy("F0:TEST.IDX", "F0:qpinTES0.tdx", 2, byNumber.data(), byNumber.size()), DTM_OK);
    // One entry for the name at number 2 and none at number 3 show that the second copy did not
    // add another.
    ASSERT_EQ(_GetIndexName("F0:TEST.BOX", 2, name, sizeof name, &sticky), DTM_OK);
    EXPECT_STREQ(name, "F0:qpinTES0.tdx");
    EXPECT_NE(_GetIndexName("F0:TEST.BOX", 3, name, sizeof name, &sticky), DTM_OK) << name;
}

TEST_F(IndexTest, UpkeepAcrossCreateEditDeleteAndCollection)
{
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, sortExp(key("TITL")));
    const std::string big = end(cond("NUMB", DTM_OP_GREATER_EQUAL, DTM_TYPE_UCHAR, "\x05"));
    makeGrouped("F0:BIG.tdx", "F0:TEST.IDX", DTM_INDEX_LIVE, big);
    std::vector<unsigned short> ids;
    // Multiplying by 7 scatters the first letters (A0, H1, O2), so that the order of creation is
    // far from the sorted one. NUMB runs from 0 to 9 four times, which puts 20 of the 40 cards at
    // 5 or more.
    for (int i = 0; i < 40; ++i)
        ids.push_back(addCard(h, std::string(1, char('A' + (i * 7) % 26)) + std::to_string(i), (unsigned char)(i % 10)));
    // Checks both indexes against the cards as they read now, not against a stored list, so it can
    // be repeated after each round of changes. It gives back the number of cards.
    auto expectOrdered = [&]() {
        const std::vector<unsigned short> all = walk("F0:TEST.IDX");
        std::vector<std::string> titles;
        for (unsigned short id : all)
            titles.push_back(read(h, id, "TITL"));
        EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
        for (unsigned short id : walk("F0:BIG.tdx"))
            EXPECT_GE(read(h, id, "NUMB")[0], 5);
        return all.size();
    };
    EXPECT_EQ(expectOrdered(), 40u);
    EXPECT_EQ(walk("F0:BIG.tdx").size(), 20u);
    // Every third card gets a title with a lower-case x, which sorts behind all the capitals, so
    // these cards have to move to the end.
    for (int i = 0; i < 40; i += 3)
        write(h, ids[size_t(i)], "TITL", "x" + std::to_string(40 - i));
    for (int i = 1; i < 40; i += 4)
        write(h, ids[size_t(i)], "NUMB", "\x09");
    // The indices 2, 7 and so on up to 37 are 8 cards, which leaves the 32 expected below.
    for (int i = 2; i < 40; i += 5)
        ASSERT_EQ(_CardDelete(h, ids[size_t(i)]), DTM_OK);
    const size_t after = expectOrdered();
    EXPECT_EQ(after, 32u);
    // The collection goes by name while h is open; the same handle must still read the cards in
    // the check after it.
    ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
    EXPECT_EQ(expectOrdered(), after);
}

// A static view's members are believed only where the box holds the state they were taken in.
// Where a cut took that state (the records back before it, or others of the same lengths and
// last bytes in their place) the view is made again from the box as it is, and its file keeps
// that; where the box holds it, the view is the snapshot it was.
TEST_F(IndexTest, AStaticViewIsBelievedOnlyWhereItsBoxHoldsTheStateItWasMadeIn)
{
    const std::string filed("\2", 1);
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    for (int i = 1; i <= 3; ++i)
        addCard(h, "card " + std::to_string(i));
    write(h, 1, "CTGR", filed);
    // The test's own handle is closed before the files are copied, and from here on the box is
    // opened only in children, so the files can be replaced between them.
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    m_handles.clear();
    const std::vector<std::string> names{"TEST.BOX", "TEST.BOX.dir", "TEST.IDX", "VIEW.IDX"};
    const auto files = [&] {
        std::map<std::string, std::string> bytes;
        for (const std::string &name : names)
            bytes[name] = fileBytes(realPath(name.c_str()));
        return bytes;
    };
    const std::map<std::string, std::string> before = files(); // what a cut can take the box back to
    // Each stage runs in a process of its own, so nothing the library remembers in memory reaches
    // the next one and the files alone decide.
    ASSERT_TRUE(inCheckedChild(60, [&] {
        const DtmHandle b = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(b, 0u);
        // Card 2 is filed after the first copy of the files was taken. Going back to that copy
        // therefore takes it out of the category, while the view still lists it.
        write(b, 2, "CTGR", filed);
        makeCategoryView("F0:VIEW.IDX", "F0:TEST.IDX", "F0:TEST.BOX", b, 2);
        EXPECT_EQ(walk("F0:VIEW.IDX"), (std::vector<unsigned short>{1, 2}));
        EXPECT_EQ(_BoxClose(b), DTM_OK);
    }));
    const std::map<std::string, std::string> made = files();
    const std::string name = boxName("F0:TEST.BOX");
    const struct
    {
        const char *what;
        bool cut; // the box and its directory as before the view, the view and index as made
        // What the child does before it reads the view; null means nothing.
        std::function<void(DtmHandle)> then;
        std::vector<unsigned short> listed;
    } rows[] = {
        {"the box holds the view's state; card 2 out of the category since", false,
         [&](DtmHandle b) { write(b, 2, "CTGR", ""); }, {1, 2}},
        {"a collection by a process that never read the view, then card 2 out of the category", false,
         [&](DtmHandle b) {
             // The collection comes before anything in this process has read the view, so it has
             // to keep what the view's members depend on without having met the view.
             ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
             write(b, 2, "CTGR", "");
         },
         {1, 2}},
        {"the cut took card 2's category and the view's naming", true, nullptr, {1}},
        {"then a writer's card past the view's end", true,
         [&](DtmHandle b) { addCard(b, std::string(300, 'x')); }, {1}},
        {"then card 3 filed and the view named again, to the view's end and its last bytes", true,
         [&](DtmHandle b) {
             // Filing card 3 takes the place of filing card 2, with a value of the same length,
             // and naming the box again repeats the view's own record. The result has the old
             // length and the old last bytes but other contents.
             write(b, 3, "CTGR", filed);
             ASSERT_EQ(_IndexInfoWriteWithCheck("F0:VIEW.IDX", DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
             // Checks the premise of this row: if the lengths differed, the length alone would
             // give the change away.
             EXPECT_EQ(fileBytes(realPathOf("TEST.BOX")).size(), made.at("TEST.BOX").size());
         },
         {1, 3}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // All four files are written anew for each row. In a cut, the names that start with
        // TEST.BOX, the box and its directory, come from the earlier copy, and the two indexes
        // from the later one.
        for (const std::string &file : names)
            writeBytes(realPath(file.c_str()), (row.cut && file.rfind("TEST.BOX", 0) == 0 ? before : made).at(file));
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle b = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(b, 0u);
            if (row.then)
                row.then(b);
            EXPECT_EQ(walk("F0:VIEW.IDX"), row.listed);
            // The plain index has to agree with the box as well: it lists as many cards as a scan
            // of the box finds.
            EXPECT_EQ(walk("F0:TEST.IDX").size(), scanCards(b).size());
            EXPECT_EQ(_BoxClose(b), DTM_OK);
        }));
        // A second process reads the view without repeating the change, so the list must come from
        // what the first one left in the files.
        EXPECT_TRUE(inCheckedChild(60, [&] { EXPECT_EQ(walk("F0:VIEW.IDX"), row.listed); })) << "in the file";
    }
}
