// Views in index slots: sorting, the age rule of slot reuse, filters and category views.
#include "test_views_fixture.h"

#include "ozpdatamanager_p.h"

#include <oz/ozpdatamanagerexpression.h>

#include <QFile>

namespace PimTest {

namespace {

using OzPDtm::OzPDataManager;
using OzPDtm::OzPDataManagerExpression;
using OzPDtm::OzPDataManagerPrivate;
using OzPDtm::PIOIDXINFO;

// Items of the test box other than the master's NAME that a view can be sorted by.
const char *const sortableItems[] = {"UCHR", "FLAG", "USHT", "USH2", "ULNG", "COLR", "TIME", "BINA", "CTTM", "MDTM"};

// The numbers run against the alphabet, so a walk shows which order is in force: by name alpha,
// bravo, charlie, delta, echo, by UCHR delta 1, charlie 2, bravo 3, alpha 4, echo 5. Category 1
// holds alpha and bravo, category 2 delta and bravo, and charlie and echo have none, which makes
// them the Unfiled cards.
const QList<CardSpec> mixedCards = {
    {"delta", 1, "\x02"}, {"alpha", 4, "\x01"}, {"charlie", 2, {}}, {"bravo", 3, "\x01\x02"}, {"echo", 5, {}},
};

// Gives the tests the manager's private slot table, so that they can set ages and the current and
// resume pointers directly instead of reaching such states through long runs of sorts.
class ViewSlotsTest : public ViewsTest
{
protected:
    OzPDataManagerPrivate *d() const { return OzPDataManagerPrivate::get(manager.get()); }
    // Plain pointer subtraction, so the slot has to lie in this manager's indexSlots. A null
    // resume pointer must not be passed.
    int slotIndex(const PIOIDXINFO *slot) const { return int(slot - d()->indexSlots.data()); }
    int currentIndex() const { return slotIndex(d()->current); }
    // A snapshot of what each slot is sorted by. Comparing two of them shows which slot was taken
    // and that the others were left alone.
    QList<quint8> sortItems() const
    {
        QList<quint8> items;
        for (const PIOIDXINFO &slot : d()->indexSlots)
            items.append(slot.sortItem);
        return items;
    }
    bool fileExists(const QByteArray &name) const { return QFile::exists(dtmDir() + '/' + QString::fromLatin1(name)); }

    // Master in slot 0, temporary views sorted by the first nine other items in slots 1 to 9.
    void fillSlots()
    {
        // Each item is new to the manager, so each sort fills one more slot: item i lands in slot
        // i + 1. The tenth item, MDTM, is left over for tests that need a view no slot holds yet.
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(manager->sort(sortableItems[i], true)) << sortableItems[i];
        // With all ten slots used, the next new view has to take a slot from another. A failed
        // ASSERT here leaves this helper but not the calling test.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(d()->indexSlots[size_t(i)].used);
    }
};

TEST_F(ViewSlotsTest, ANewViewTakesTheOldestSlotThatIsNeitherStickyCurrentNorResume)
{
    struct Case
    {
        const char *what;
        QList<int> ages; // slots 1 to 9
        int current;     // slot
        int resume;      // slot, -1 for none
        int taken;       // slot, -1 for none
    };
    // In the first row slots 2 and 3 share the highest age, 7, and the lower index wins. The next
    // two rows exclude slot 2, once as resume and once as current although its age is 9, so slot 3
    // is taken. The last row has two slots at the limit of 255 with slot 1 as resume, which leaves
    // slot 2.
    const Case cases[] = {
        {"first of the two oldest", {3, 7, 7, 2, 1, 1, 1, 1, 0}, 9, -1, 2},
        {"the resume slot is passed over", {3, 7, 7, 2, 1, 1, 1, 1, 0}, 9, 2, 3},
        {"the current slot is passed over, even when oldest", {3, 9, 7, 2, 1, 1, 1, 1, 0}, 2, -1, 3},
        {"equal ages take the earliest", {4, 4, 4, 4, 4, 4, 4, 4, 0}, 9, -1, 1},
        {"at most 255", {255, 255, 1, 1, 1, 1, 1, 1, 0}, 9, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The old manager has to go before the new one is built, because its temporary index files
        // go with it. Assigning over it would construct the second manager while the first still
        // had the box open.
        manager.reset();
        manager = std::make_unique<OzPDataManager>(box);
        fillSlots();
        // The ages left by fillSlots are overwritten, so the choice depends on the table alone.
        // Entry i belongs to slot i + 1, since slot 0 is the master.
        for (int i = 0; i < 9; ++i)
            d()->indexSlots[size_t(i + 1)].age = quint8(c.ages[i]);
        d()->current = &d()->indexSlots[size_t(c.current)];
        d()->resume = c.resume < 0 ? nullptr : &d()->indexSlots[size_t(c.resume)];
        const QList<quint8> before = sortItems();

        // No slot is sorted by MDTM, so this cannot be met by switching to an existing view.
        ASSERT_TRUE(manager->sort(sortableItems[9], true));
        EXPECT_EQ(currentIndex(), c.taken);
        // Starting from the snapshot and changing one entry makes the comparison fail if a second
        // slot was touched as well.
        QList<quint8> expected = before;
        expected[c.taken] = quint8(manager->nameToItemId(sortableItems[9]));
        EXPECT_EQ(sortItems(), expected) << "only the taken slot holds another view";
        // Eight temporary views are left as they were and one is new, which gives nine. A tenth
        // file would be the replaced view's index left on disk.
        EXPECT_EQ(temporaryFiles().size(), 9) << "the reused slot's old index file is gone";
    }
}

TEST_F(ViewSlotsTest, EverySwitchAgesTheTemporarySlots)
{
    fillSlots();
    // The ages are bytes: 254 may still rise to 255, but 255 has to stay there. Wrapping to 0
    // would make the oldest view look like the newest and keep it from being reused.
    d()->indexSlots[1].age = 254;
    d()->indexSlots[2].age = 255;
    d()->indexSlots[3].age = 3;
    // fillSlots put this item in slot 3, so the sort switches to an existing view. The slot
    // switched to starts again at age 0, while the other temporary slots grow older.
    ASSERT_TRUE(manager->sort(sortableItems[2], true)); // slot 3 again
    EXPECT_EQ(currentIndex(), 3);
    EXPECT_EQ(d()->indexSlots[1].age, 255);
    EXPECT_EQ(d()->indexSlots[2].age, 255);
    EXPECT_EQ(d()->indexSlots[3].age, 0);
    EXPECT_EQ(d()->indexSlots[0].age, 0) << "the sticky master does not age";
}

TEST_F(ViewSlotsTest, WithoutAReusableSlotNoViewIsMadeAndTheCurrentStays)
{
    fillSlots();
    // Slots 1 to 8 become sticky, slot 0 is the sticky master and slot 9 is the resume view, so
    // each of the ten slots is ruled out for one reason or another.
    for (int i = 1; i < 9; ++i)
        d()->indexSlots[size_t(i)].sticky = true;
    d()->resume = &d()->indexSlots[9];
    d()->current = &d()->indexSlots[1];
    const QStringList before = temporaryFiles();
    // The refusal must come before anything is changed: the current slot and the list of temporary
    // files are compared with their state before the call.
    EXPECT_FALSE(manager->sort(sortableItems[9], true));
    EXPECT_EQ(currentIndex(), 1);
    EXPECT_EQ(temporaryFiles(), before);
    for (int i = 1; i < 9; ++i)
        d()->indexSlots[size_t(i)].sticky = false; // so that the manager removes them
}

TEST_F(ViewSlotsTest, TheResumeViewSurvivesEveryNewViewAndIsReturnedTo)
{
    addCards(mixedCards);
    ASSERT_TRUE(manager->sort("UCHR", true));
    const QByteArray resumeFile = d()->current->fileName;
    // UCHR of at least 3 matches bravo, alpha and echo, hence the three cards in the walks below.
    const QByteArray search = OzPDataManagerExpression::uchar("UCHR", DTM_OP_GREATER_EQUAL, 3);
    // The last argument keeps the view the filter is made on as the resume view, here the one
    // sorted by UCHR.
    ASSERT_TRUE(manager->filter(search.constData(), (unsigned long)search.size(), nullptr, 0,
                                OzPDataManager::FilterForCurrent, true));
    EXPECT_TRUE(manager->isFiltered());
    EXPECT_EQ(walk().size(), 3);
    // The resume view was made before all of these, so by age alone its slot would be given away.
    // Being the resume view is what protects it.
    for (const char *item : sortableItems)
        ASSERT_TRUE(manager->sort(item, true)) << item;
    ASSERT_NE(d()->resume, nullptr);
    EXPECT_EQ(d()->resume->fileName, resumeFile);
    EXPECT_TRUE(fileExists(resumeFile)) << "the oldest view, but the resume view";

    // Filters the resume view, not the one that is current after the sorts. The resume view stays
    // the place to return to, although the last argument is false here.
    ASSERT_TRUE(manager->filter(search.constData(), (unsigned long)search.size(), nullptr, 0,
                                OzPDataManager::FilterForResume, false));
    EXPECT_EQ(walk().size(), 3);
    // Going back makes the resume view current and clears the pointer, so the slot loses its
    // protection and can be reused like other temporary slots.
    EXPECT_TRUE(manager->unfilter(true));
    EXPECT_EQ(d()->current->fileName, resumeFile);
    EXPECT_EQ(d()->resume, nullptr);
    EXPECT_EQ(manager->current1stSortKey(), "UCHR");
}

TEST_F(ViewSlotsTest, SortingByAnItem)
{
    addCards(mixedCards);
    ASSERT_TRUE(manager->sort("UCHR", true));
    const QByteArray file = d()->current->fileName;
    EXPECT_EQ(manager->sortItem(), manager->nameToItemId("UCHR"));
    EXPECT_EQ(walk(), (QStringList{"delta", "charlie", "bravo", "alpha", "echo"}));
    // Asking for the opposite direction builds no second index. The same file is walked from its
    // other end, so echo with number 5 comes first.
    ASSERT_TRUE(manager->sort("UCHR", false));
    EXPECT_EQ(d()->current->fileName, file) << "the same order only turns the direction";
    EXPECT_FALSE(manager->ascendent());
    EXPECT_EQ(walk().first(), "echo");

    // The overload with a direction alone goes back to the master in slot 0, where the cards are
    // in order of NAME.
    manager->sort(true);
    EXPECT_EQ(currentIndex(), 0);
    EXPECT_EQ(walk().first(), "alpha");
    ASSERT_TRUE(manager->sort("UCHR", true));
    EXPECT_EQ(d()->current->fileName, file) << "a view made before is reused";
    EXPECT_EQ(temporaryFiles().size(), 1);

    // An unknown name, item id 0 and an id that no item of the box has are each refused.
    EXPECT_FALSE(manager->sort("NONE", true));
    EXPECT_FALSE(manager->sort(0, true));
    EXPECT_FALSE(manager->sort(99, true));
}

TEST_F(ViewSlotsTest, AnItemWithAReadingPairIsSortedByThePair)
{
    // The pair is written to the box between two managers, so the new one opens a box that already
    // has it. Both the sort item and the first sort key then name USHT, although UCHR was asked
    // for.
    manager.reset();
    ASSERT_EQ(DtmSetItemExtension(box, "UCHR", 0, nullptr, "USHT"), DTM_OK);
    manager = std::make_unique<OzPDataManager>(box);
    ASSERT_TRUE(manager->sort("UCHR", true));
    EXPECT_EQ(manager->sortItem(), manager->nameToItemId("USHT"));
    EXPECT_EQ(manager->current1stSortKey(), "USHT");
}

TEST_F(ViewSlotsTest, ASlotWhoseOwnOrderIsDescendingTurnsTheDirection)
{
    addCards(mixedCards);
    ASSERT_TRUE(manager->sort("UCHR", true));
    // The direction reported combines the request with the slot's own order. Ascending asked of a
    // descending slot gives false, just as descending asked of an ascending slot does.
    d()->current->ascending = false;
    ASSERT_TRUE(manager->sort("UCHR", true));
    EXPECT_FALSE(manager->ascendent());
}

TEST_F(ViewSlotsTest, SortingByAnExpression)
{
    addCards(mixedCards);
    // The length is given because the expression ends in a zero byte, which construction from a
    // plain C string would drop: four letters and three bytes make 7.
    const QByteArray byNumberDown("UCHR\xFE\x81\x00", 7);
    ASSERT_TRUE(manager->sort(byNumberDown.constData(), byNumberDown.size(), true));
    // A view sorted by an expression has no single sort item, so the id is 0. The first sort key
    // is still read from the expression.
    EXPECT_EQ(manager->sortItem(), 0);
    EXPECT_EQ(walk(), (QStringList{"echo", "alpha", "bravo", "charlie", "delta"}));
    EXPECT_EQ(manager->current1stSortKey(), "UCHR");
    const QByteArray file = d()->current->fileName;
    manager->sort(true);
    // The same bytes find the view made before. The expression itself sorts downwards, so turning
    // the direction puts the lowest number, delta's 1, first.
    ASSERT_TRUE(manager->sort(byNumberDown.constData(), byNumberDown.size(), false));
    EXPECT_EQ(d()->current->fileName, file);
    EXPECT_EQ(walk().first(), "delta");
    EXPECT_FALSE(manager->sort("UCHR\xFE", 5, true)) << "a malformed expression makes no view";
    EXPECT_EQ(d()->current->fileName, file);
}

TEST_F(ViewSlotsTest, CategoryViews)
{
    addCards(mixedCards);
    // A category view is a different thing from a filter: isFiltered stays false while one is
    // current.
    ASSERT_TRUE(manager->enableFilter(1));
    EXPECT_FALSE(manager->isFiltered());
    EXPECT_EQ(walk(), (QStringList{"alpha", "bravo"}));
    const QByteArray first = d()->current->fileName;
    // Bravo has number 3 and alpha 4, so the order turns round, while the unchanged file name
    // shows that no further slot was used.
    ASSERT_TRUE(manager->sort("UCHR", true)) << "re-sorted in place";
    EXPECT_EQ(d()->current->fileName, first);
    EXPECT_EQ(walk(), (QStringList{"bravo", "alpha"}));

    ASSERT_TRUE(manager->enableFilter(2));
    EXPECT_EQ(walk(), (QStringList{"delta", "bravo"})) << "sorted like the view before";
    ASSERT_TRUE(manager->enableFilter(1));
    EXPECT_EQ(d()->current->fileName, first) << "an existing category view is reused";

    EXPECT_FALSE(manager->enableFilter(0));
    EXPECT_FALSE(manager->enableFilter(246));
    // 257 cut to a byte would be 1, and the existing view of category 1 would wrongly be accepted.
    EXPECT_FALSE(manager->enableFilter(256 + 1)) << "only the id itself counts, not its low byte";
    EXPECT_EQ(d()->current->fileName, first);

    // The argument drops the category view being left. What becomes current is a plain view of all
    // five cards that keeps the sort by UCHR.
    ASSERT_TRUE(manager->disableFilter(true));
    EXPECT_TRUE(d()->current->isPlain());
    EXPECT_EQ(manager->current1stSortKey(), "UCHR") << "the master's cards sorted like the category view";
    EXPECT_EQ(walk().size(), 5);
    EXPECT_EQ(temporaryFiles().size(), 2) << "the view of category 1 is gone, that of 2 and the sorted one stay";
}

TEST_F(ViewSlotsTest, TheUnfiledViewIsBuiltAfreshEveryTime)
{
    addCards(mixedCards);
    ASSERT_TRUE(manager->enableFilter(254));
    EXPECT_EQ(walk(), (QStringList{"charlie", "echo"}));
    EXPECT_EQ(manager->count(), 2);
    const QByteArray first = d()->current->fileName;
    // Other category views are reused when asked for again, but this one gets a new file on each
    // call, and the count of temporary views does not grow because the old file is removed.
    ASSERT_TRUE(manager->enableFilter(254));
    EXPECT_NE(d()->current->fileName, first);
    EXPECT_FALSE(fileExists(first)) << "the old Unfiled view is dropped";
    EXPECT_EQ(walk(), (QStringList{"charlie", "echo"}));
}

TEST_F(ViewSlotsTest, SetCurrentIndexMakesExactlyTheNamedSlotCurrent)
{
    // The box is created anew with a second sticky index, so the manager of the fixture's box has
    // to be closed first.
    manager.reset();
    OzPDtm::OzPDataManagerIndexInfo extra;
    const QByteArray byNumber("UCHR\xFE\x80\x00", 7);
    extra.addIndexInfo("F0:TEST2.IDX", nullptr, 0, byNumber.constData(), (unsigned long)byNumber.size());
    ASSERT_TRUE(createTestBox(extra));
    manager = std::make_unique<OzPDataManager>(box);
    addCards(mixedCards);

    // Leaves the master sorted by NAME downwards, so that carrying this order over to TEST2.IDX
    // would show as a first sort key of NAME.
    ASSERT_TRUE(manager->sort("NAME", false));
    ASSERT_TRUE(manager->setCurrentIndex("TEST2.IDX", false));
    EXPECT_EQ(d()->current->fileName, "TEST2.IDX") << "not sorted back to the previous view's item";
    EXPECT_EQ(manager->current1stSortKey(), "UCHR");
    EXPECT_EQ(d()->master->fileName, "TEST.IDX");

    MessageLog log;
    // Naming the index that is already current counts as success and leaves just a message, while
    // an unknown name fails.
    EXPECT_TRUE(manager->setCurrentIndex("TEST2.IDX", false));
    EXPECT_TRUE(log.contains(QStringLiteral("this index is already current index. TEST2.IDX")));
    EXPECT_FALSE(manager->setCurrentIndex("NOSUCH.IDX", false));
    EXPECT_TRUE(log.contains(QStringLiteral("failed for setCurrentIdx NOSUCH.IDX")));

    ASSERT_TRUE(manager->setCurrentIndex("TEST.IDX", false));
    ASSERT_TRUE(manager->sort("USHT", true));
    const QByteArray temporary = d()->current->fileName;
    // The second argument asks for the index to become the master as well. A temporary index is
    // refused, since it is deleted with its manager.
    EXPECT_FALSE(manager->setCurrentIndex(temporary.constData(), true));
    EXPECT_TRUE(log.contains(QStringLiteral("only sticky index file can be the Master.")));

    // The resume pointer is aimed at a temporary view that the change of master deletes. Were it
    // not cleared, it would refer to a slot whose index is gone.
    d()->resume = d()->current;
    ASSERT_TRUE(manager->setCurrentIndex("TEST2.IDX", true));
    EXPECT_EQ(d()->master->fileName, "TEST2.IDX");
    EXPECT_EQ(temporaryFiles().size(), 1) << "the temporary views go with a new master; one is sorted anew";
    EXPECT_EQ(d()->resume, nullptr) << "the resume view it deleted is forgotten";
    EXPECT_EQ(manager->current1stSortKey(), "USHT") << "the new master is sorted like the previous view";
}

TEST_F(ViewSlotsTest, FiltersReplaceFiltersAndUnfilterReturns)
{
    addCards(mixedCards);
    const QByteArray high = OzPDataManagerExpression::uchar("UCHR", DTM_OP_GREATER_EQUAL, 3);
    const QByteArray low = OzPDataManagerExpression::uchar("UCHR", DTM_OP_LESS_EQUAL, 2);
    ASSERT_TRUE(manager->filter(high.constData(), (unsigned long)high.size(), nullptr, 0,
                                OzPDataManager::FilterForMaster, false));
    const QByteArray first = d()->current->fileName;
    EXPECT_EQ(walk(), (QStringList{"alpha", "bravo", "echo"}));
    // Made from the master, the second filter is not narrowed by the first. Numbers of at least 3
    // and of at most 2 have no card in common, so a filter on the filter view would be empty.
    ASSERT_TRUE(manager->filter(low.constData(), (unsigned long)low.size(), nullptr, 0,
                                OzPDataManager::FilterForMaster, false));
    EXPECT_FALSE(fileExists(first)) << "a filter replaces the filter view it was made on";
    EXPECT_EQ(walk(), (QStringList{"charlie", "delta"}));
    EXPECT_FALSE(manager->filter(low.constData(), (unsigned long)low.size(), nullptr, 0,
                                 OzPDataManager::FilterForResume, false))
        << "no resume view";
    EXPECT_FALSE(manager->filter(low.constData(), (unsigned long)low.size(), nullptr, 0, OzPDataManager::FilterFor(5),
                                 false))
        << "no such view";
    // With no resume view to return to, this ends at the master in slot 0. A second call finds no
    // filter and reports false.
    EXPECT_TRUE(manager->unfilter(true));
    EXPECT_EQ(currentIndex(), 0);
    EXPECT_FALSE(manager->unfilter(false));
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(ViewSlotsTest, AFilterOnAFilterViewHoldsOnlyTheCardsOfThatView)
{
    struct Case
    {
        const char *what;
        OzPDataManager::FilterFor from;
        bool keepResume;
        QStringList expected;
        bool firstKept; // the first filter view's index file is still there
    };
    const Case cases[] = {
        {"narrowed, the first view kept to return to", OzPDataManager::FilterForCurrent, true, {"alpha", "echo"}, true},
        {"narrowed, the first view dropped", OzPDataManager::FilterForCurrent, false, {"alpha", "echo"}, false},
        {"from the master, the first view kept", OzPDataManager::FilterForMaster, true,
         {"alpha", "bravo", "delta", "echo"}, true},
        {"from the master, the first view dropped", OzPDataManager::FilterForMaster, false,
         {"alpha", "bravo", "delta", "echo"}, false},
    };
    // The first filter keeps alpha 3, charlie 5 and echo 4. At most 4 then leaves alpha and echo
    // of those, but takes alpha, bravo, delta and echo from the master, so the result shows which
    // view was searched.
    addCards({{"alpha", 3, {}}, {"bravo", 1, {}}, {"charlie", 5, {}}, {"delta", 2, {}}, {"echo", 4, {}}});
    const QByteArray atLeast3 = OzPDataManagerExpression::uchar("UCHR", DTM_OP_GREATER_EQUAL, 3);
    const QByteArray atMost4 = OzPDataManagerExpression::uchar("UCHR", DTM_OP_LESS_EQUAL, 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(manager->filter(atLeast3.constData(), (unsigned long)atLeast3.size(), nullptr, 0,
                                    OzPDataManager::FilterForMaster, false));
        ASSERT_EQ(walk(), (QStringList{"alpha", "charlie", "echo"}));
        const QByteArray first = d()->current->fileName;

        ASSERT_TRUE(manager->filter(atMost4.constData(), (unsigned long)atMost4.size(), nullptr, 0, c.from,
                                    c.keepResume));
        EXPECT_EQ(walk(), c.expected);
        EXPECT_EQ(manager->count(), int(c.expected.size()));
        EXPECT_EQ(fileExists(first), c.firstKept);

        // A kept first view is itself a filter view, so one call may not be enough. The loop ends
        // when there is no filter left to leave.
        while (manager->unfilter(false)) {
        }
        // Each case counts index files, so views of the case before must not remain. Slot 0 is
        // passed to dropSlot too, and the next case still filters from the master.
        for (PIOIDXINFO &slot : d()->indexSlots)
            d()->dropSlot(&slot);
        ASSERT_TRUE(temporaryFiles().isEmpty());
    }
}

TEST_F(ViewSlotsTest, DisableFilterFromViewsThatAreNoCategoryView)
{
    MessageLog log;
    EXPECT_TRUE(manager->disableFilter(true));
    EXPECT_TRUE(log.contains(QStringLiteral("OzPDataManager::disableFilter already filter is disabled")));
    ASSERT_TRUE(manager->sort("UCHR", true));
    // Without clearing, the message of the first call would satisfy the next check.
    log.clear();
    EXPECT_TRUE(manager->disableFilter(false));
    EXPECT_TRUE(log.contains(QStringLiteral("already filter is disabled")));
    EXPECT_EQ(manager->current1stSortKey(), "UCHR") << "sorted like the view it left, which it kept";
}

TEST_F(ViewSlotsTest, TheTemporaryIndexesGoWithTheirManager)
{
    addCards(mixedCards);
    ASSERT_TRUE(manager->sort("UCHR", true));
    ASSERT_TRUE(manager->enableFilter(1));
    // One file belongs to the sorted view and one to the category view. Both have to vanish when
    // the manager is destroyed.
    EXPECT_EQ(temporaryFiles().size(), 2);
    for (const QString &name : temporaryFiles())
        EXPECT_TRUE(name.startsWith(QLatin1String("qpinTES"))) << qPrintable(name);
    manager.reset();
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(ViewSlotsTest, AnUnsortedIndexHasNoFirstSortKey)
{
    manager.reset();
    // An empty sort key makes an index without any order. The check is for a null name, which is
    // stricter than an empty one.
    OzPDtm::OzPDataManagerSortKey none;
    ASSERT_TRUE(OzPDataManager::createFile("F0:PLAIN.BOX", "F0:PLAIN.IDX", 7, false, testItems(), none,
                                           OzPDtm::OzPDataManagerIndexInfo()));
    manager = std::make_unique<OzPDataManager>("F0:PLAIN.BOX");
    EXPECT_TRUE(manager->current1stSortKey().isNull());
}

} // namespace

} // namespace PimTest
