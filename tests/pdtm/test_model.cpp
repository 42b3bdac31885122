// Random changes through two handles, checked against a plain model of the box after each step.
#include "pdtmfixture.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

// Drives a box with pseudo-random operations and, in step with them, applies the same effect to
// in-memory containers from which the expected content of three indexes is computed. The fixture
// holds the card map and the static view's member set, and its helpers turn them into id lists in
// index order. The test body performs one operation on the library, updates the model, then
// compares index walks and category counts before the next operation. The model starts empty, so
// the sample box has to start without cards as well.
struct ModelCard
{
    std::string title;
    unsigned char number = 0;
    std::string categories;
};

// Serves both as the static view's search and as the expression counted after each step.
const std::string kCat3 = categoryExpression(3);

} // namespace

class ModelTest : public PdtmTest
{
protected:
    // Keyed by id, so iteration yields ascending ids; the stable sorts below rely on that for
    // their tie order.
    std::map<unsigned short, ModelCard> cards;
    // Kept apart from the cards' categories because the view gains members by explicit appends,
    // not by a card's category changing.
    std::set<unsigned short> staticView;

    std::vector<unsigned short> byTitle() const
    {
        std::vector<unsigned short> ids;
        for (const auto &c : cards)
            ids.push_back(c.first);
        // Equal titles keep ascending ids: cards 1 "b", 2 "a", 3 "b" give 2, 1, 3. One-letter
        // titles make such ties frequent.
        std::stable_sort(ids.begin(), ids.end(),
                         [this](unsigned short a, unsigned short b) { return cards.at(a).title < cards.at(b).title; });
        return ids;
    }

    // Live view: NUMB >= 5, descending by NUMB, ties by id.
    std::vector<unsigned short> bigNumbers() const
    {
        std::vector<unsigned short> ids;
        for (const auto &c : cards) {
            if (c.second.number >= 5)
                ids.push_back(c.first);
        }
        // The comparison has to stay strict: with >= equal numbers would break the sort's ordering
        // requirement, and ties would no longer stay by id.
        std::stable_sort(ids.begin(), ids.end(),
                         [this](unsigned short a, unsigned short b) { return cards.at(a).number > cards.at(b).number; });
        return ids;
    }

    // Static view: its members in title order (the order it inherited).
    std::vector<unsigned short> staticMembers() const
    {
        std::vector<unsigned short> ids;
        for (unsigned short id : byTitle()) {
            if (staticView.count(id))
                ids.push_back(id);
        }
        return ids;
    }
};

TEST_F(ModelTest, RandomChangesKeepEveryIndexInStep)
{
    const DtmHandle one = makeSampleBox();
    const DtmHandle two = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(two);
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", one, std::string("TITL\xFE\x80", 6) + std::string(1, '\0'));
    makeIndex("F0:BIG.tdx", "F0:TEST.BOX", one, std::string("NUMB\xFE\x81", 6) + std::string(1, '\0'));
    const std::string big = std::string("NUMB\xFE\x98\x0B\x05", 8) + std::string(1, '\0');
    ASSERT_EQ(_IndexInfoWriteWithCheck("F0:BIG.tdx", DTM_INFO_SEARCH, big.data(), big.size()), DTM_OK);
    ASSERT_EQ(_IndexGroup("F0:TEST.IDX", "F0:BIG.tdx", one), DTM_OK);
    // Grouped while the box has no cards, so this view starts empty and is filled by the appends
    // in the loop.
    ASSERT_EQ(_IndexCreate("F0:CAT.tdx", DTM_INDEX_STATIC), DTM_OK);
    const std::string name = boxName("F0:TEST.BOX");
    ASSERT_EQ(_IndexInfoWrite("F0:CAT.tdx", DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
    ASSERT_EQ(_IndexInfoWrite("F0:CAT.tdx", DTM_INFO_SEARCH, kCat3.data(), kCat3.size()), DTM_OK);
    ASSERT_EQ(_IndexGroup("F0:TEST.IDX", "F0:CAT.tdx", one), DTM_OK);

    // The fixed seed, with plain remainders instead of library distributions, repeats the same
    // operations on each run, so a reported step number can be reproduced.
    std::mt19937 random(2024);
    for (int step = 0; step < 400; ++step) {
        const DtmHandle h = (random() % 2) ? one : two;
        const int op = int(random() % 100);
        std::vector<unsigned short> ids;
        for (const auto &c : cards)
            ids.push_back(c.first);
        // Zero stands for "no card yet" and forces the add branch, so the later branches can rely
        // on an existing card.
        const unsigned short some = ids.empty() ? 0 : ids[random() % ids.size()];
        if (op < 35 || !some) {
            const std::string title(1, char('a' + random() % 26));
            const unsigned char number = (unsigned char)(random() % 10);
            const unsigned short id = addCard(h, title, number);
            cards[id] = ModelCard{title, number, std::string()};
        } else if (op < 55) {
            // The added "x" puts a retitled card between the one-letter titles: "a" sorts before
            // "ax", and "ax" before "b".
            const std::string title = std::string(1, char('a' + random() % 26)) + "x";
            write(h, some, "TITL", title);
            cards[some].title = title;
        } else if (op < 70) {
            const unsigned char number = (unsigned char)(random() % 10);
            write(h, some, "NUMB", std::string(1, char(number)));
            cards[some].number = number;
        } else if (op < 80) {
            ASSERT_EQ(_CardDelete(h, some), DTM_OK);
            cards.erase(some);
            // Without this, a leftover id would count as a member again if a later card received
            // the same one.
            staticView.erase(some);
        } else if (op < 88) {
            // Into category 3 and, as the access object does, into the open category view.
            DtmCardRef ref{some, {'C', 'T', 'G', 'R'}};
            if (random() % 4 == 0) {
                // From another process: the category counts here learn it from the file.
                ASSERT_EQ(inChild([&ref] {
                              const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                              return other ? int(_CardCategoryAppend(other, &ref, 3)) : 1;
                          }),
                          0);
            } else {
                ASSERT_EQ(_CardCategoryAppend(h, &ref, 3), DTM_OK);
            }
            unsigned short pos = 0;
            const DtmResult r = _IndexNoAppend("F0:CAT.tdx", h, some, &pos);
            // A card filed in an earlier step may still be in the view, so "already indexed" is
            // accepted too.
            ASSERT_TRUE(r == DTM_OK || r == DTM_ERR_INDEXED);
            // The model holds the category once however often it is appended; the final read of
            // CTGR expects the same of the box.
            if (cards[some].categories.find('\x03') == std::string::npos)
                cards[some].categories += '\x03';
            staticView.insert(some);
        } else if (op < 94) {
            DtmCardRef ref{some, {'C', 'T', 'G', 'R'}};
            const DtmResult r = _CardCategoryDelete(h, &ref, 3);
            const bool had = cards[some].categories.find('\x03') != std::string::npos;
            ASSERT_EQ(r, had ? DTM_OK : DTM_ERR_ABSENT);
            unsigned short pos = 0;
            // Removal takes a position, not an id, so the card is looked up first; one that is not
            // in the view needs no removal.
            if (_CardIDToIndexNo("F0:CAT.tdx", some, &pos) == DTM_OK) {
                ASSERT_EQ(_IndexNoDelete("F0:CAT.tdx", pos), DTM_OK);
            }
            // Clearing the whole string is enough because 3 is the sole category this test
            // assigns.
            cards[some].categories.clear();
            staticView.erase(some);
        } else {
            // The model stays untouched: a collection must not alter what the walks and counts
            // below return.
            ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
        }
        ASSERT_EQ(walk("F0:TEST.IDX"), byTitle()) << "step " << step;
        ASSERT_EQ(walk("F0:BIG.tdx"), bigNumbers()) << "step " << step;
        ASSERT_EQ(walk("F0:CAT.tdx"), staticMembers()) << "step " << step;
        // Counting category 3 over the main index, from the start and from its middle: the
        // count and the position of the last card counted.
        const std::vector<unsigned short> order = byTitle();
        // The start position itself is not counted. With five cards and category 3 at positions 2
        // and 4, starting at 0 gives count 2 and last 4; starting at 5 / 2 = 2 gives count 1 and
        // last 4.
        for (const unsigned short from : {size_t(0), order.size() / 2}) {
            int expected = 0;
            // When nothing matches, the reported last position is expected to be the start
            // position, alongside DTM_NOTHING and a count of zero.
            unsigned short expectedLast = from;
            for (size_t pos = from + 1; pos <= order.size(); ++pos) {
                if (cards[order[pos - 1]].categories.find('\x03') != std::string::npos) {
                    ++expected;
                    expectedLast = (unsigned short)pos;
                }
            }
            unsigned short last = 0, n = 0;
            const DtmResult r = _IndexCount("F0:TEST.IDX", h, kCat3.data(), 0, 0x40, 0, 0, from, &last, &n);
            ASSERT_EQ(r, expected ? DTM_OK : DTM_NOTHING) << "step " << step;
            ASSERT_EQ(n, expected) << "step " << step << " from " << from;
            ASSERT_EQ(last, expectedLast) << "step " << step << " from " << from;
        }
    }
    // Every card reads back as the model has it, through either handle.
    for (const auto &[id, card] : cards) {
        EXPECT_EQ(read(one, id, "TITL"), card.title);
        EXPECT_EQ(read(two, id, "NUMB"), std::string(1, char(card.number)));
        EXPECT_EQ(read(two, id, "CTGR"), card.categories);
    }
}
