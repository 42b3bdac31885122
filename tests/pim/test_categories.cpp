// Card categories, the category views that follow them, category removal across boxes and
// applications, and the device category store.
#include "test_views_fixture.h"

#include "ozpdatamanager_p.h"
#include "qcoprecorder.h"

#include <oz/ozcategories.h>
#include <oz/ozpdatamanagerexpression.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>

#include <functional>

namespace PimTest {

namespace {

using OzCategory::OzCategories;
using OzPDtm::OzPDataManager;
using OzPDtm::OzPDataManagerPrivate;
using OzPDtm::PIOIDXINFO;
using OzTest::QCopRecorder;

// The tests open this box directly with an OzPDataManager to plant category cards that
// addCategory() would not write, such as one with a chosen id or with none. It has to be the box
// OzCategories itself uses, or the store would not see them.
const char categoryBox[] = "F0:OZFLER.BOX";
const QByteArray systemChannel = "QPE/System";
const QByteArray categoryRemovedMessage = "categoryRemoved(int)";

// Several rounds, so that an event posted while another is handled gets its turn too. A round
// returns as soon as nothing is pending, so this is no fixed wait of 100 ms: what another process
// sends later needs waitFor() instead.
void processEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class CategoriesTest : public ViewsTest
{
protected:
    // The store box is created once the base has set up its surroundings. Without it addCategory()
    // answers 0, and the tests that go on to use the new id would have nothing to work with.
    void SetUp() override
    {
        ViewsTest::SetUp();
        ASSERT_TRUE(OzCategories::createFile());
    }

    // Gives the tests the manager's index slots and its current and master index. Some tests reset
    // manager to let go of the box; they must not call this, or viewOf() and inView(), afterwards.
    OzPDataManagerPrivate *d() const { return OzPDataManagerPrivate::get(manager.get()); }

    // The full path of the open category view of id; empty when none is open.
    QByteArray viewOf(int id) const
    {
        // The category id alone does not make a slot count: one not in use is passed over whatever
        // id it holds. The slot keeps a bare file name, so the directory is put in front.
        for (const PIOIDXINFO &slot : d()->indexSlots) {
            if (slot.used && slot.categoryId == id)
                return QFile::encodeName(dtmDir() + '/') + slot.fileName;
        }
        return QByteArray();
    }

    // Walks the view by its path, so the answer does not depend on which index is current. Callers
    // enable the filter of id first, since viewOf() has no path for a view that is not open. Card
    // id 0 ends the walk.
    bool inView(int id, unsigned long card)
    {
        const QByteArray path = viewOf(id);
        for (unsigned long each = manager->firstCard(path.constData()); each;
             each = manager->nextCard(each, path.constData())) {
            if (each == card)
                return true;
        }
        return false;
    }

    // A category card written straight, with any id; no "SCTG" for id 0.
    static void storeCategory(OzPDataManager &store, const QString &label, int id, unsigned char type = 0)
    {
        // A failed ASSERT here returns from this helper only; the calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(store.editNewCard());
        ASSERT_TRUE(store.writeItem("TITL", label));
        if (id) {
            // The cast picks the type that is written: the id is stored as a single byte, not as
            // an int.
            ASSERT_TRUE(store.writeItem("SCTG", (unsigned char)id));
        }
        ASSERT_TRUE(store.writeItem("TYPE", type));
        unsigned long card = 0;
        ASSERT_TRUE(store.finishEditCard(&card));
    }

    // The program that plays the other application. The tests start it with an application name, a
    // command ("view" or "add") and that command's own arguments, and read its answers line by
    // line.
    QString peerPath() const { return QStringLiteral(CATEGORY_PEER_PATH); }
};

TEST_F(CategoriesTest, CardsMoveIntoAndOutOfTheOpenCategoryViews)
{
    struct Case
    {
        const char *what;
        // One byte per category id: "\x01\x02" puts the card in categories 1 and 2, and an empty
        // array makes it Unfiled.
        QByteArray initial;
        std::function<bool(OzPDataManager &, unsigned long card)> change;
        bool result;
        QList<int> categories;
        // Whether the card is in the views of 254 (Unfiled), 1 and 2 after the change.
        bool inUnfiled, inFirst, inSecond;
    };
    // Unfiled holds a card exactly while its list is empty. Taking 1 from a card with 1 and 2
    // leaves {2}: it drops out of view 1, stays in view 2 and does not enter 254. Taking 1 from a
    // card with only 1 leaves {} and moves it to 254. A change that answers false must leave both
    // the list and the views as they were. Card id 0 means the card under the cursor, hence the
    // first() in the last case.
    const Case cases[] = {
        {"an Unfiled card gets a category", {},
         [](OzPDataManager &m, unsigned long c) { return m.addCardToCtgr(c, 1); }, true, {1}, false, true, false},
        {"its only category removed", "\x01",
         [](OzPDataManager &m, unsigned long c) { return m.removeCardFromCtgr(c, 1); }, true, {}, true, false, false},
        {"one of two categories removed", "\x01\x02",
         [](OzPDataManager &m, unsigned long c) { return m.removeCardFromCtgr(c, 1); }, true, {2}, false, false, true},
        {"a second category added", "\x01",
         [](OzPDataManager &m, unsigned long c) { return m.addCardToCtgr(c, 2); }, true, {1, 2}, false, true, true},
        {"Unfiled added empties the categories", "\x01\x02",
         [](OzPDataManager &m, unsigned long c) { return m.addCardToCtgr(c, 254); }, true, {}, true, false, false},
        {"a category the card lacks", "\x01",
         [](OzPDataManager &m, unsigned long c) { return m.removeCardFromCtgr(c, 2); }, false, {1}, false, true, false},
        {"an invalid id", {},
         [](OzPDataManager &m, unsigned long c) { return m.addCardToCtgr(c, 250); }, false, {}, true, false, false},
        {"updated to one category", {},
         [](OzPDataManager &m, unsigned long c) { return m.updateCategories(c, {1}); }, true, {1}, false, true, false},
        {"updated to none, the master current", "\x02",
         [](OzPDataManager &m, unsigned long c) { return m.updateCategories(c, {}); }, true, {}, true, false, false},
        {"the cursor card", {},
         [](OzPDataManager &m, unsigned long c) { return m.first() && m.cardId() == c && m.addCardToCtgr(0, 2); },
         true, {2}, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        manager = std::make_unique<OzPDataManager>(box); // no views of the cases before
        unsigned long all = 0;
        ASSERT_TRUE(manager->deleteCard(&all, OzPDataManager::AllCards));
        const unsigned long card = addCard({"card", 1, c.initial});
        // The views are opened before the change, so that the change itself has to move the card
        // between them; a view opened afterwards would only show the end result.
        // disableFilter(false) then makes the master current again but leaves all three open,
        // which inView() relies on.
        ASSERT_TRUE(manager->enableFilter(254));
        ASSERT_TRUE(manager->enableFilter(1));
        ASSERT_TRUE(manager->enableFilter(2));
        ASSERT_TRUE(manager->disableFilter(false));
        EXPECT_EQ(c.change(*manager, card), c.result);
        EXPECT_EQ(manager->readCategories(card), c.categories);
        EXPECT_EQ(inView(254, card), c.inUnfiled);
        EXPECT_EQ(inView(1, card), c.inFirst);
        EXPECT_EQ(inView(2, card), c.inSecond);
    }
}

// The card starts in category 1, so the current Unfiled view is empty until the list is cleared.
// The card then enters the very view the manager stands on, and walk() must find it there.
TEST_F(CategoriesTest, AnEmptyListOnTheCurrentUnfiledViewKeepsTheCard)
{
    const unsigned long card = addCard({"card", 1, "\x01"});
    ASSERT_TRUE(manager->enableFilter(254));
    ASSERT_TRUE(manager->updateCategories(card, {}));
    EXPECT_EQ(walk(), QStringList{"card"});
    EXPECT_FALSE(manager->updateCategories(card, {1}, OzPDataManager::CardsInIndex));
    EXPECT_TRUE(manager->readCategories(card).isEmpty()) << "refused before anything is written";
}

TEST_F(CategoriesTest, AWalkOverAViewTreatsEachOfItsCardsOnce)
{
    // View 1 holds a, b and c; d is in no category and is there to show that the walk leaves it
    // alone. Adding 254 empties a card's list, so b loses category 2 as well as 1.
    const QList<unsigned long> cards = addCards({{"a", 1, "\x01"}, {"b", 2, "\x01\x02"}, {"c", 3, "\x01"}, {"d", 4, {}}});
    ASSERT_TRUE(manager->enableFilter(1));
    // Each step takes the card out of the current view: the walk must not end early.
    EXPECT_TRUE(manager->addCardToCtgr(0, 254, OzPDataManager::CardsInIndex));
    EXPECT_EQ(manager->count(), 0);
    for (unsigned long card : cards)
        EXPECT_TRUE(manager->readCategories(card).isEmpty());
    EXPECT_EQ(manager->cardId(), cards[2]) << "the cursor is left on the last card";

    // Having no cards to treat counts as success, whereas AllCards is refused for this call.
    EXPECT_TRUE(manager->removeCardFromCtgr(0, 3, OzPDataManager::CardsInIndex)) << "an empty view";
    EXPECT_FALSE(manager->addCardToCtgr(0, 3, OzPDataManager::AllCards));
    // With the master current, CardsInIndex covers all four cards, d included. Neither change
    // takes a card out of the master, so this is the walk over an index that keeps its cards.
    ASSERT_TRUE(manager->disableFilter(true));
    EXPECT_TRUE(manager->addCardToCtgr(0, 5, OzPDataManager::CardsInIndex));
    EXPECT_TRUE(manager->removeCardFromCtgr(0, 5, OzPDataManager::CardsInIndex));
    for (unsigned long card : cards)
        EXPECT_TRUE(manager->readCategories(card).isEmpty());
}

TEST_F(CategoriesTest, RemovingACategoryStripsEveryBoxAndDropsTheViewsOfIt)
{
    OzCategories store;
    const int work = store.addCategory(QStringLiteral("Work"));
    const int home = store.addCategory(QStringLiteral("Home"));
    // The cards below carry the ids as literal bytes, so the test only makes sense if Work is 1
    // and Home is 2.
    ASSERT_EQ(work, 1);
    ASSERT_EQ(home, 2);
    const QList<unsigned long> cards =
        addCards({{"a", 1, "\x01"}, {"b", 2, "\x01\x02"}, {"c", 3, "\x02"}, {"d", 4, {}}});
    ASSERT_TRUE(manager->enableFilter(254));
    ASSERT_TRUE(manager->enableFilter(work));
    ASSERT_EQ(manager->count(), 2);

    // Recording starts after the set-up, so the single message expected is the one this removal
    // sends.
    QCopRecorder recorder;
    ASSERT_TRUE(store.removeCategory(QStringLiteral("Work")));
    const auto sent = recorder.sent(systemChannel, categoryRemovedMessage);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().data, QCopRecorder::pack(work));
    // Checked before any event is processed: the cards are already stripped when removeCategory()
    // returns, and do not depend on the manager receiving the broadcast. Only the views wait for
    // it.
    EXPECT_EQ(manager->readCategories(cards[0]), QList<int>{}) << "stripped by the store's walk over the boxes";
    EXPECT_EQ(manager->readCategories(cards[1]), QList<int>{home});

    processEvents();
    EXPECT_TRUE(d()->current == d()->master) << "the broadcast shows the master";
    EXPECT_TRUE(viewOf(work).isEmpty());
    // The Unfiled view goes along with that of Work, because a lost its only category and now
    // belongs there beside d. The count of 4 is the master's.
    EXPECT_TRUE(viewOf(254).isEmpty());
    EXPECT_EQ(manager->count(), 4);
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(CategoriesTest, ARemovalOfACategoryThatIsStillStoredStripsNothing)
{
    OzCategories store;
    const int home = store.addCategory(QStringLiteral("Home"));
    const unsigned long card = addCard({"a", 1, QByteArray(1, char(home))});
    ASSERT_TRUE(manager->enableFilter(home));
    // Sends the broadcast while Home is still in the store. The message alone must not cost a card
    // its category: the id has to be gone from the store as well.
    QCopRecorder::inject(systemChannel, categoryRemovedMessage, QCopRecorder::pack(home));
    EXPECT_EQ(manager->readCategories(card), QList<int>{home});
    EXPECT_EQ(manager->count(), 1) << "the category view stays current";

    // None of these is an id the store hands out, which run from 1 to 245; 254 is Unfiled.
    for (int id : {0, 246, 254, 255, -1}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(manager->categoryRemoved(id));
    }
    EXPECT_EQ(manager->readCategories(card), QList<int>{home});
}

TEST_F(CategoriesTest, ARemovalReachesABoxWhoseNameIsNotUtf8)
{
    OzCategories store;
    const int work = store.addCategory(QStringLiteral("Work"));
    manager.reset();
    // The literal is in two parts because a hex escape takes in every hex digit after it, so the A
    // would become part of the escape. Byte 0xFF occurs in no valid UTF-8, so the name survives
    // only where it is handled as bytes, not decoded to text and back.
    const char *odd = "F0:\xff" "A.box";
    ASSERT_TRUE(createTestBox(OzPDtm::OzPDataManagerIndexInfo(), odd, "F0:\xff" "A.IDX"));
    unsigned long card = 0;
    {
        // This manager is closed before the removal and another opened after it, so the last check
        // reads what is stored in the box. Card 0 is the cursor's card, which in the newly opened
        // box is taken to be the one firstCard() returns.
        OzPDataManager oddManager(odd);
        ASSERT_TRUE(oddManager.updateCategories(0, {work}));
        card = oddManager.firstCard();
        ASSERT_NE(card, 0ul);
    }
    ASSERT_TRUE(store.removeCategory(QStringLiteral("Work")));
    OzPDataManager oddManager(odd);
    EXPECT_TRUE(oddManager.readCategories(card).isEmpty());
}

TEST_F(CategoriesTest, ARemovalReachesTheBoxesOfARemovableVolume)
{
    OzCategories store;
    const int work = store.addCategory(QStringLiteral("Work"));
    const unsigned long here = addCard({"here", 1, QByteArray(1, char(work))});
    manager.reset();
    // A box on an SD card, found through the mount table.
    const QString card = sysRoot() + QLatin1String("/usr/mnt.rom/card");
    const QByteArray cardBox = QFile::encodeName(card + QLatin1String("/Applications/dtm/CARD.BOX"));
    ASSERT_TRUE(QDir().mkpath(card + QLatin1String("/Applications/dtm")));
    // The table names the mount point as the device sees it, without sysRoot(), while the box lies
    // under sysRoot(). The log line expected below has the full path. The table must be in place
    // before the removal looks for volumes.
    writeDeviceFile(QStringLiteral("/proc/mounts"), "/dev/mmcda1 /usr/mnt.rom/card vfat rw 0 0\n");
    const QByteArray cardIndex = QFile::encodeName(card + QLatin1String("/Applications/dtm/CARD.IDX"));
    ASSERT_TRUE(createTestBox(OzPDtm::OzPDataManagerIndexInfo(), cardBox.constData(), cardIndex.constData()));
    unsigned long onCard = 0;
    {
        OzPDataManager cardManager(cardBox.constData());
        ASSERT_TRUE(cardManager.updateCategories(0, {work}));
        onCard = cardManager.firstCard();
        ASSERT_NE(onCard, 0ul);
    }
    MessageLog log;
    ASSERT_TRUE(store.removeCategory(QStringLiteral("Work")));
    EXPECT_TRUE(log.contains(QStringLiteral("updateForCategoryRemovedVolume: ") + card));
    OzPDataManager cardManager(cardBox.constData());
    EXPECT_TRUE(cardManager.readCategories(onCard).isEmpty());
    OzPDataManager builtin(box);
    EXPECT_TRUE(builtin.readCategories(here).isEmpty());
}

TEST_F(CategoriesTest, ARemovalReachesAViewOpenInAnotherApplication)
{
    OzCategories store;
    const int work = store.addCategory(QStringLiteral("Work"));
    addCards({{"a", 1, "\x01"}, {"b", 2, "\x01\x02"}, {"c", 3, "\x02"}, {"d", 4, {}}});
    manager.reset(); // the other application holds the box

    QProcess peer;
    peer.start(peerPath(), {QStringLiteral("addressbook"), QStringLiteral("view"), QString::fromLatin1(box),
                            QString::number(work)});
    ASSERT_TRUE(peer.waitForStarted());
    // Gives an empty line when the wait runs out or the peer has ended, so a peer that dies fails
    // the comparison and does not hang the test.
    const auto readLine = [&peer]() -> QByteArray {
        if (!waitFor([&peer] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; }))
            return QByteArray();
        return peer.readLine().trimmed();
    };
    // The peer's view of Work holds a and b. Once it has dropped that view it shows the master,
    // with all 4 cards.
    ASSERT_EQ(readLine(), "ready 2");

    ASSERT_TRUE(store.removeCategory(QStringLiteral("Work")));
    QByteArray state;
    // The broadcast reaches the peer at a time this process cannot know, so the state is asked for
    // again until it changes.
    ASSERT_TRUE(waitFor([&] {
        peer.write("state\n");
        state = readLine();
        return state == "state 4";
    })) << state.constData();
    peer.write("quit\n");
    ASSERT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0);

    OzPDataManager check(box);
    // Starts at -1 so that a count that never wrote its result cannot pass for the expected 0.
    int holding = -1;
    EXPECT_TRUE(check.count(&holding, OzPDtm::OzPDataManagerExpression::category(work).constData(), 0));
    EXPECT_EQ(holding, 0);
}

class CategoryStoreTest : public CategoriesTest
{
};

// Uses the plain DataManagerTest because the SetUp() of CategoriesTest already creates the store.
// The first OzCategories is gone before createFile(), and those after it are new objects, so each
// finds the box as it is by then.
TEST_F(DataManagerTest, ANewHomeHasNoCategoryStoreUntilItIsCreated)
{
    {
        MessageLog log;
        OzCategories store;
        EXPECT_EQ(store.addCategory(QStringLiteral("Work")), 0) << "the store never creates its box";
        EXPECT_FALSE(QFile::exists(OzCategories::boxFileName()));
    }
    ASSERT_TRUE(OzCategories::createFile());
    const int work = OzCategories().addCategory(QStringLiteral("Work"));
    EXPECT_NE(work, 0);
    ASSERT_TRUE(OzCategories::createFile()) << "a second call keeps the store";
    EXPECT_EQ(OzCategories().id(QStringLiteral("Work")), work);
}

TEST_F(CategoryStoreTest, UnfiledIsNeverStored)
{
    OzCategories store;
    // The label is translated, so it is compared through the same tr() call. Its id 254 is fixed
    // and needs no card: labels(true) lists it even in an empty store, labels(false) leaves it
    // out.
    const QString unfiled = QObject::tr("Unfiled");
    EXPECT_EQ(store.addCategory(unfiled), 0);
    EXPECT_EQ(store.labels(true), QStringList{unfiled});
    EXPECT_EQ(store.ids(true), QList<int>{254});
    EXPECT_TRUE(store.labels(false).isEmpty());
    EXPECT_EQ(store.id(unfiled), 254);
    EXPECT_TRUE(store.exists(unfiled));
    EXPECT_TRUE(store.isSystemCategory(unfiled));
    EXPECT_TRUE(store.isSystemCategory(254));
    EXPECT_EQ(store.ids(QStringList{unfiled, QStringLiteral("nothing")}), QList<int>{254});

    const int work = store.addCategory(QStringLiteral("Work"));
    EXPECT_FALSE(store.renameCategory(QStringLiteral("Work"), unfiled));
    EXPECT_FALSE(store.renameCategory(unfiled, QStringLiteral("Other")));
    EXPECT_FALSE(store.removeCategory(unfiled));
    EXPECT_EQ(store.label(work), "Work");

    ASSERT_TRUE(QFile::remove(OzCategories::boxFileName()));
    EXPECT_EQ(store.label(254), unfiled) << "without the box";
}

TEST_F(CategoryStoreTest, ListsLookupsAndRenames)
{
    OzCategories store;
    EXPECT_EQ(store.addCategory(QStringLiteral("Work")), 1);
    EXPECT_EQ(store.addCategory(QStringLiteral("Home")), 2);
    EXPECT_EQ(store.addSystemCategory(QStringLiteral("Business")), 3);
    EXPECT_EQ(store.addCategory(QStringLiteral("Home")), 0) << "an existing label";
    // Lists are sorted by label, not by id, with Unfiled last. ids(false) follows the same order:
    // Business 3, Home 2, Work 1.
    EXPECT_EQ(store.labels(true), (QStringList{"Business", "Home", "Work", QObject::tr("Unfiled")}));
    EXPECT_EQ(store.ids(false), (QList<int>{3, 2, 1}));
    // A lookup by labels keeps the order of the request and skips unknown ones, so Work, None,
    // Business gives 1, 3.
    EXPECT_EQ(store.ids(QStringList{"Work", "None", "Business"}), (QList<int>{1, 3}));
    EXPECT_TRUE(store.isSystemCategory(QStringLiteral("Business")));
    EXPECT_FALSE(store.isSystemCategory(2));
    EXPECT_FALSE(store.isSystemCategory(246));
    EXPECT_FALSE(store.exists(QStringLiteral("None")));

    MessageLog log;
    for (int id : {0, 246, 255}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(store.label(id).isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("OzCategories: not found id %1").arg(id)));
    }

    EXPECT_FALSE(store.renameCategory(QStringLiteral("Business"), QStringLiteral("Firm")));
    // Unlike addCategory(), a rename accepts a label that exists, so ids 1 and 2 are both called
    // Home from here on.
    EXPECT_TRUE(store.renameCategory(QStringLiteral("Work"), QStringLiteral("Home")));
    EXPECT_EQ(store.labels(false), (QStringList{"Business", "Home", "Home"}));
    const int home = store.id(QStringLiteral("Home"));
    // The label does not settle which of the two comes first, so either id will do, but it must be
    // the one listed right after Business.
    EXPECT_TRUE(home == 1 || home == 2);
    EXPECT_EQ(store.ids(false).indexOf(home), 1) << "the first card of that label in index order";

    EXPECT_TRUE(store.removeCategory(QStringLiteral("Business"))) << "a system category can be removed";
    EXPECT_FALSE(store.exists(QStringLiteral("Business")));
    EXPECT_FALSE(store.removeCategory(QStringLiteral("Business")));
}

TEST_F(CategoryStoreTest, NewIdsStartPastTheCountAndWrapAround)
{
    const auto range = [](int from, int to) {
        QList<int> ids;
        for (int id = from; id <= to; ++id)
            ids.append(id);
        return ids;
    };
    struct Case
    {
        const char *what;
        QList<int> stored;
        int expected;
    };
    // With n cards stored, the search starts at n + 1, goes up to 245 and then on from 1. Ids {1,
    // 3}: n is 2, 3 is taken, so 4, and the free 2 is not used yet. Ids 4 to 245: n is 242, 243 to
    // 245 are taken, so it wraps round to 1. Ids 1 to 243 and 245: n is 244, 245 is taken, 1 to
    // 243 are taken, and 244, n itself, is the last one tried.
    const Case cases[] = {
        {"an empty store", {}, 1},
        {"ids 1 to 3", {1, 2, 3}, 4},
        {"n + 1 taken", {2, 3, 4}, 5},
        {"a gap below the count stays for later", {1, 3}, 4},
        {"the top full: the lowest free id", range(4, 245), 1},
        {"the top full: n itself", range(1, 243) + QList<int>{245}, 244},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(OzPDataManager::deleteFile(categoryBox));
        ASSERT_TRUE(OzCategories::createFile());
        {
            // Planted straight, since addCategory() would choose the ids itself. The block closes
            // this manager before the store counts the cards.
            OzPDataManager raw(categoryBox);
            for (int id : c.stored)
                storeCategory(raw, QStringLiteral("c%1").arg(id), id);
        }
        OzCategories store;
        EXPECT_EQ(store.addCategory(QStringLiteral("new")), c.expected);
        EXPECT_EQ(store.id(QStringLiteral("new")), c.expected);
    }
}

TEST_F(CategoryStoreTest, AFullStoreAddsNothing)
{
    {
        // Fills every id from 1 to 245. The refused add must leave no card without an id behind,
        // hence the checks of both the count and the label.
        OzPDataManager raw(categoryBox);
        for (int id = 1; id <= 245; ++id)
            storeCategory(raw, QStringLiteral("c%1").arg(id), id);
    }
    OzCategories store;
    MessageLog log;
    EXPECT_EQ(store.addCategory(QStringLiteral("one more")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("no more ids")));
    EXPECT_EQ(store.ids(false).size(), 245);
    EXPECT_FALSE(store.exists(QStringLiteral("one more")));
}

TEST_F(CategoryStoreTest, ACategoryWithoutAnIdIsDeletedWithoutARemovalBroadcast)
{
    {
        OzPDataManager raw(categoryBox);
        // Id 0 leaves out the "SCTG" item. The card can still be found and deleted by its label,
        // but there is no id that other boxes could be told to strip, so nothing is sent and a
        // keeps category 1.
        storeCategory(raw, QStringLiteral("Broken"), 0);
    }
    const unsigned long card = addCard({"a", 1, "\x01"});
    OzCategories store;
    QCopRecorder recorder;
    EXPECT_EQ(store.id(QStringLiteral("Broken")), 0);
    EXPECT_TRUE(store.removeCategory(QStringLiteral("Broken")));
    EXPECT_FALSE(store.exists(QStringLiteral("Broken")));
    EXPECT_EQ(recorder.count(systemChannel, categoryRemovedMessage), 0);
    EXPECT_EQ(manager->readCategories(card), QList<int>{1});
}

TEST_F(CategoryStoreTest, TwoApplicationsAddingAtOnceGetDistinctIds)
{
    manager.reset();
    // Three writers, the two peers and this process, add 15 categories each. The prefixes t, d and
    // s keep the labels apart, so none is refused as existing. A new id is derived from the number
    // of cards stored, so two writers that both counted before either had written would arrive at
    // the same one.
    constexpr int each = 15;
    QProcess first;
    QProcess second;
    first.start(peerPath(), {QStringLiteral("todo"), QStringLiteral("add"), QStringLiteral("t"), QString::number(each)});
    second.start(peerPath(),
                 {QStringLiteral("datebook"), QStringLiteral("add"), QStringLiteral("d"), QString::number(each)});
    OzCategories store;
    QList<int> ids;
    // Runs without waiting for the peers to start or finish, so that the adds can overlap.
    for (int i = 0; i < each; ++i)
        ids.append(store.addCategory(QStringLiteral("s%1").arg(i)));
    for (QProcess *peer : {&first, &second}) {
        ASSERT_TRUE(peer->waitForFinished(60000));
        EXPECT_EQ(peer->exitCode(), 0);
        for (const QByteArray &line : peer->readAllStandardOutput().split('\n')) {
            if (line.startsWith("id "))
                ids.append(line.mid(3).toInt());
        }
    }
    ASSERT_EQ(ids.size(), 3 * each);
    // A failed add of this process is in the list as 0, so it shows up here and not as a missing
    // entry.
    EXPECT_FALSE(ids.contains(0));
    EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), 3 * each) << "no id was given twice";
    EXPECT_EQ(store.ids(false).size(), 3 * each);
}

} // namespace

} // namespace PimTest
