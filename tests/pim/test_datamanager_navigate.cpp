// Walks over a view: the cursor, position numbers, counting, searching and deletion.
#include "test_views_fixture.h"
#include "testhooks_p.h"

#include <oz/ozpdatamanagerexpression.h>

#include <functional>

namespace PimTest {

namespace {

using OzPDtm::OzPDataManager;
using OzPDtm::OzPDataManagerExpression;

// Creation order differs from name order on purpose, so a walk in creation order cannot pass for a
// sorted one. The ids from addCards follow this list: cards[0] is delta, cards[1] alpha, cards[2]
// charlie and cards[3] bravo. The tests below rely on these indexes.
const QList<CardSpec> fourCards = {
    {"delta", 4, {}}, {"alpha", 1, "\x01"}, {"charlie", 3, "\x01\x02"}, {"bravo", 2, {}},
};

class NavigateTest : public ViewsTest
{
protected:
    // The index's path in the file system, in contrast to its "F0:" form.
    QByteArray realIndex() const { return QFile::encodeName(dtmDir() + QLatin1String("/TEST.IDX")); }
};

// Sorting by the same item in the other direction turns the walk round, but a walk that names the
// index file ignores the manager's direction.
TEST_F(NavigateTest, WalksFollowTheDisplayDirectionUnlessAPathIsGiven)
{
    addCards(fourCards);
    const QStringList forward = {"alpha", "bravo", "charlie", "delta"};
    QStringList backward = forward;
    std::reverse(backward.begin(), backward.end());

    EXPECT_EQ(walk(), forward);
    ASSERT_TRUE(manager->sort("NAME", false));
    EXPECT_FALSE(manager->ascendent());
    EXPECT_EQ(walk(), backward);
    EXPECT_EQ(walk(realIndex().constData()), forward) << "an explicit path always walks forward";

    // The view is still descending here: delta, charlie, bravo, alpha. So last() lands on alpha,
    // and prev() goes back towards the start of the display, to bravo.
    ASSERT_TRUE(manager->last());
    EXPECT_EQ(manager->readItem("NAME"), "alpha");
    EXPECT_TRUE(manager->prev());
    EXPECT_EQ(manager->readItem("NAME"), "bravo");
}

// With no cards, the moves fail and ids read as 0. With cards, a step past the end fails too, but
// leaves the cursor on the card it had.
TEST_F(NavigateTest, MovesThatFindNothingKeepTheCursor)
{
    EXPECT_FALSE(manager->first());
    EXPECT_EQ(manager->firstCard(), 0u);
    EXPECT_EQ(manager->cardId(), 0u);
    EXPECT_EQ(manager->count(), 0);

    const QList<unsigned long> cards = addCards(fourCards);
    ASSERT_TRUE(manager->last());
    const unsigned long lastCard = manager->cardId();
    // In name order the last card is delta, which was created first.
    EXPECT_EQ(lastCard, cards[0]);
    EXPECT_FALSE(manager->next());
    EXPECT_EQ(manager->cardId(), lastCard);
    EXPECT_EQ(manager->nextCard(), 0u);
}

// The cursor stands on bravo when another handle changes the box; the next step starts from
// where bravo is then.
TEST_F(NavigateTest, AStepSeesWhatOtherHandlesChangedSinceTheLast)
{
    // One change made through a second handle, and the name the manager's next step must then
    // reach.
    struct Case
    {
        const char *what;
        std::function<void(DtmHandle, const QList<unsigned long> &)> change;
        const char *next; // null: no next card
    };
    // Writes the name without its terminating null, as qstrlen does not count it. The library
    // takes 16-bit card ids while the manager hands out unsigned long, hence the cast. A failed
    // ASSERT in here leaves just the lambda, not the test.
    const auto rename = [](DtmHandle h, unsigned long card, const char *name) {
        const DtmCardRef ref{(unsigned short)card, {'N', 'A', 'M', 'E'}};
        ASSERT_EQ(_CardWrite(h, &ref, name, qstrlen(name)), DTM_OK);
    };
    // In each case the cursor is on bravo, second of alpha, bravo, charlie, delta. With beta added
    // the order is alpha, beta, bravo, charlie, delta: a step from the remembered position 2 to 3
    // would give bravo again, so the step has to look up where bravo is now. With charlie renamed
    // to ant, the card after bravo is delta. With bravo renamed to zulu or deleted, there is
    // nothing to step to.
    const Case cases[] = {
        {"a card sorted in before the cursor",
         [&](DtmHandle h, const QList<unsigned long> &) {
             unsigned short id = 0;
             ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
             rename(h, id, "beta");
         },
         "charlie"},
        {"the next card moved before the cursor",
         [&](DtmHandle h, const QList<unsigned long> &cards) { rename(h, cards[2], "ant"); }, "delta"},
        {"the cursor card moved to the end",
         [&](DtmHandle h, const QList<unsigned long> &cards) { rename(h, cards[3], "zulu"); }, nullptr},
        {"the cursor card deleted",
         [](DtmHandle h, const QList<unsigned long> &cards) {
             ASSERT_EQ(_CardDelete(h, (unsigned short)cards[3]), DTM_OK);
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long all = 0;
        // Each case starts from an empty box, since the one before left renamed, added or deleted
        // cards. On the first pass there are no cards yet, and the call must succeed all the same.
        ASSERT_TRUE(manager->deleteCard(&all, OzPDataManager::AllCards));
        const QList<unsigned long> cards = addCards(fourCards);
        ASSERT_TRUE(manager->first());
        ASSERT_TRUE(manager->next());
        // Two moves from the start must have reached bravo, or the expected names below mean
        // nothing.
        ASSERT_EQ(manager->cardId(), cards[3]);
        const DtmHandle other = _BoxOpen(box);
        ASSERT_NE(other, 0u);
        c.change(other, cards);
        // The other handle is closed before the step, so the change is complete when the manager
        // looks.
        _BoxClose(other);
        EXPECT_EQ(manager->next(), c.next != nullptr);
        if (c.next) {
            EXPECT_EQ(manager->readItem("NAME"), c.next);
        } else {
            // This holds even for the deleted card: the cursor keeps an id that no longer has a
            // card.
            EXPECT_EQ(manager->cardId(), cards[3]) << "the cursor stays";
        }
    }
}

// Positions start at 1 and 0 stands for no card. Ascending, alpha is 1 and delta 4; descending,
// delta is 1 and alpha 4. The numbers therefore follow what is displayed and not the order inside
// the index.
TEST_F(NavigateTest, PositionNumbersCountInDisplayOrder)
{
    const QList<unsigned long> cards = addCards(fourCards); // delta, alpha, charlie, bravo
    const unsigned long alpha = cards[1];
    const unsigned long delta = cards[0];
    EXPECT_EQ(manager->cardIdFromNumber(1), alpha);
    EXPECT_EQ(manager->numberFromCardId(delta), 4u);
    // Four cards end at position 4, so 5 is the first number past the end.
    EXPECT_EQ(manager->cardIdFromNumber(5), 0u);

    ASSERT_TRUE(manager->sort("NAME", false));
    // Puts the cursor on a known card, which the lookup of card 0 at the end depends on.
    ASSERT_TRUE(manager->first());
    EXPECT_EQ(manager->cardId(), delta) << "descending, first is the last card of the index";
    EXPECT_EQ(manager->cardIdFromNumber(1), delta);
    EXPECT_EQ(manager->numberFromCardId(alpha), 4u);
    EXPECT_EQ(manager->numberFromCardId(0), 1u) << "card 0 is the cursor card";
}

// Attribute bit 0x40 marks a card for deletion. The card still exists in the box, but walks,
// counts and searches must all act as if it were gone.
TEST_F(NavigateTest, CardsMarkedForDeletionAreNeverVisited)
{
    const QList<unsigned long> cards = addCards(fourCards);
    setAttribute(cards[3], 0x40); // bravo
    EXPECT_EQ(walk(), (QStringList{"alpha", "charlie", "delta"}));
    EXPECT_EQ(manager->count(), 3);
    unsigned long found = 0;
    // All four names contain an "a", bravo included, so the mark alone can keep bravo out of the
    // matches.
    const QByteArray all = OzPDataManagerExpression::text(nullptr, DTM_OP_CONTAINS, QStringLiteral("a"));
    QList<unsigned long> matches;
    // A search starts after the card it is given and stores its match there, so passing the same
    // variable again continues the search. Starting with 0 means from the beginning, and false
    // ends the loop.
    while (manager->search(&found, all.constData(), true))
        matches.append(found);
    EXPECT_FALSE(matches.contains(cards[3]));
    EXPECT_EQ(matches.size(), 3);
}

// Category 1 is held by alpha and charlie, so counting from the start gives 2. Counting from alpha
// leaves alpha itself out and gives 1.
TEST_F(NavigateTest, CountingWithExpressions)
{
    const QList<unsigned long> cards = addCards(fourCards);
    const QByteArray first = OzPDataManagerExpression::category(1);
    const QByteArray none = OzPDataManagerExpression::category(9);
    // The count is set to -1 before a call that should store 0, so that a 0 left over from earlier
    // cannot pass as the result.
    int n = -1;
    EXPECT_TRUE(manager->count(&n, first.constData(), 0));
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(manager->count(&n, first.constData(), cards[1])) << "after alpha";
    EXPECT_EQ(n, 1);
    n = -1;
    EXPECT_TRUE(manager->count(&n, none.constData(), 0)) << "nothing found is a count, not a failure";
    EXPECT_EQ(n, 0);
    n = -1;
    EXPECT_FALSE(manager->count(&n, first.constData(), 0xFEEE)) << "a card outside the view";
    // A failed count still stores 0, so the return value is what tells failure from an empty
    // result.
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(manager->count(&n, first.constData(), 0, "F0:NOSUCH.IDX"));
    // This form has no separate success flag, so it reports failure as -1, which cannot be a real
    // count.
    EXPECT_EQ(manager->count("F0:NOSUCH.IDX"), -1);
}

// Cards alpha to echo in name order; ATTR bits 0x01 on bravo and delta, 0x40 on charlie.
TEST_F(NavigateTest, SearchingFromAPositionWithAttributeMasks)
{
    // The cards are created in name order here, so an index into cards is also the place in the
    // ascending view.
    const QList<unsigned long> cards =
        addCards({{"alpha", 1, {}}, {"bravo", 2, {}}, {"charlie", 3, {}}, {"delta", 4, {}}, {"echo", 5, {}}});
    setAttribute(cards[1], 0x01);
    setAttribute(cards[2], 0x40);
    setAttribute(cards[3], 0x01);
    // An unsigned byte is at least 0 whatever it holds, so the expression lets every card through
    // and the attribute mask alone decides.
    const QByteArray any = OzPDataManagerExpression::uchar("UCHR", DTM_OP_GREATER_EQUAL, 0);
    // A card is found when its ATTR bits under mask equal value. Mask 0x40 with value 0 passes
    // bravo, as 0x01 & 0x40 is 0, and drops charlie, as 0x40 & 0x40 is 0x40. Mask 0 with value 0
    // passes every card. Direction is relative to the display, and the starting card is not itself
    // a match.
    struct Case
    {
        const char *what;
        bool descending;
        bool forward;
        int from; // index into cards, -1 for the start
        unsigned char mask, value;
        QStringList found;
    };
    // In the last case the view is echo, delta, charlie, bravo, alpha. Going backward from bravo
    // meets charlie, which is marked and passed over, then delta and echo.
    const Case cases[] = {
        {"forward from the start, marked passed over", false, true, -1, 0x40, 0,
         {"alpha", "bravo", "delta", "echo"}},
        {"forward after bravo", false, true, 1, 0x40, 0, {"delta", "echo"}},
        {"backward from the end", false, false, -1, 0x40, 0, {"echo", "delta", "bravo", "alpha"}},
        {"backward before delta", false, false, 3, 0x40, 0, {"bravo", "alpha"}},
        {"every card with mask 0", false, true, -1, 0, 0, {"alpha", "bravo", "charlie", "delta", "echo"}},
        {"only bit 0x01", false, true, -1, 0x01, 0x01, {"bravo", "delta"}},
        {"only marked cards", false, true, -1, 0x40, 0x40, {"charlie"}},
        {"forward on a descending view walks back", true, true, -1, 0x40, 0,
         {"echo", "delta", "bravo", "alpha"}},
        {"backward on a descending view walks on", true, false, 1, 0x40, 0, {"delta", "echo"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The direction stays with the manager from one case to the next, so each case sets its
        // own.
        ASSERT_TRUE(manager->sort("NAME", !c.descending));
        unsigned long card = c.from < 0 ? 0 : cards[c.from];
        QStringList found;
        // The loop feeds every match back as the next starting point, so the names come out in the
        // order they were visited.
        while (manager->search(&card, any.constData(), c.forward, c.mask, c.value, 0))
            found.append(manager->readItem("NAME", card));
        EXPECT_EQ(found, c.found);
    }
}

// Naming an item searches that item, and an empty name searches every text item. Each of the two
// fragments occurs in one name alone, so the id shows which card was found.
TEST_F(NavigateTest, TextSearchUsesTheItemTheDefaultOrEveryTextItem)
{
    const QList<unsigned long> cards = addCards({{"apple", 1, {}}, {"berry", 2, {}}});
    unsigned long card = 0;
    EXPECT_TRUE(manager->search(&card, QStringLiteral("err"), "NAME", DTM_OP_CONTAINS));
    EXPECT_EQ(card, cards[1]);
    // Without this reset the search would start after berry, the last card, and could not reach
    // apple.
    card = 0;
    EXPECT_TRUE(manager->search(&card, QStringLiteral("ppl"), "", DTM_OP_CONTAINS)) << "every text item";
    EXPECT_EQ(card, cards[0]);
    card = 0;
    EXPECT_FALSE(manager->search(&card, QStringLiteral("x"), nullptr, DTM_OP_CONTAINS));
}

// The variable that names the card to delete is overwritten with the card to show next: the
// following one, else the one before, else 0.
TEST_F(NavigateTest, DeletingOneCardNamesItsNeighbour)
{
    struct Case
    {
        const char *what;
        QList<CardSpec> cards;
        int deleted;
        const char *neighbour; // null: none
    };
    const Case cases[] = {
        {"a middle card gives the next", {{"a", 1, {}}, {"b", 2, {}}, {"c", 3, {}}}, 1, "c"},
        {"the last card gives the one before", {{"a", 1, {}}, {"b", 2, {}}, {"c", 3, {}}}, 2, "b"},
        {"the only card gives none", {{"a", 1, {}}}, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long all = 0;
        ASSERT_TRUE(manager->deleteCard(&all, OzPDataManager::AllCards));
        const QList<unsigned long> cards = addCards(c.cards);
        // This is both input and output: the id to delete going in, the neighbour's id coming out.
        unsigned long card = cards[c.deleted];
        ASSERT_TRUE(manager->deleteCard(&card, OzPDataManager::SingleCard));
        if (c.neighbour)
            EXPECT_EQ(manager->readItem("NAME", card), c.neighbour);
        else
            EXPECT_EQ(card, 0u);
        // Exactly one card is gone, so naming the neighbour has not removed it as well.
        EXPECT_EQ(manager->count(), c.cards.size() - 1);
    }
}

// The cards of a view are first marked and then deleted together by their marks. A card that
// already bore the mark goes with them, even one outside the filter, as delta is here.
TEST_F(NavigateTest, DeletingTheCardsOfACategoryView)
{
    const QList<unsigned long> cards = addCards(fourCards); // alpha and charlie hold 1
    setAttribute(cards[0], 0x40);                           // delta marked elsewhere
    ASSERT_TRUE(manager->enableFilter(1));
    unsigned long ignored = 0;
    ASSERT_TRUE(manager->deleteCard(&ignored, OzPDataManager::CardsInIndex));
    // With the filter still on, the walk would cover just category 1 and could not show that bravo
    // survived.
    ASSERT_TRUE(manager->disableFilter(true));
    EXPECT_EQ(walk(), QStringList{"bravo"}) << "the view's cards and the card marked before are gone";
}

// One library call fails, either while marking or at the final deletion. In both cases the marks
// made so far have to be taken back, or the cards would drop out of the view and go with the next
// deletion.
TEST_F(NavigateTest, ADeletionOfAViewThatStopsEarlyDeletesNothing)
{
    // The cards are added once for both passes, so the second pass also relies on the first having
    // left them whole.
    addCards(fourCards);
    const char *const failing[] = {"_CardWrite", "_CardAllDelete"}; // a mark; the deletion after all marks
    for (const char *function : failing) {
        SCOPED_TRACE(function);
        // The forced failure applies to one call, so the calls that undo the marks can succeed.
        DtmTestForceResult(function, DTM_ERR_IO, 1);
        unsigned long ignored = 0;
        EXPECT_FALSE(manager->deleteCard(&ignored, OzPDataManager::CardsInIndex));
        DtmTestClearForcedResults();
        // Walks pass over marked cards, so four names show both that no card was deleted and that
        // no mark stayed.
        EXPECT_EQ(walk(), (QStringList{"alpha", "bravo", "charlie", "delta"})) << "every card is there, unmarked";
    }
}

TEST_F(NavigateTest, DeletingAllCardsAndTheAttributeFilter)
{
    addCards(fourCards);
    unsigned long ignored = 0;
    // A mode outside the known ones is refused.
    EXPECT_FALSE(manager->deleteCard(&ignored, OzPDataManager::DeleteMode(7)));
    EXPECT_TRUE(manager->deleteCard(&ignored, OzPDataManager::AllCards));
    EXPECT_EQ(manager->count(), 0);

    // The starting values differ from the expected ones, so a call that stored nothing would fail
    // the checks. The resulting pair, mask 0x40 with value 0, is the one that selects cards not
    // marked for deletion.
    unsigned char mask = 0, value = 1, third = 1;
    OzPDataManager::getAttrValues(&mask, &value, &third);
    EXPECT_EQ(mask, 0x40);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(third, 0);
}

} // namespace

} // namespace PimTest
