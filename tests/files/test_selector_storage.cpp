/*
 * Checks how a selector follows changes beneath it: a card put in or taken out, files that come
 * and go, and recursive mode switched on and off. A test first changes the files or the mount
 * table and then injects the card or link message, because the selector relists on the message and
 * not on the change itself. Combo, row count, selection and signals show the result.
 */
#include "selectortest.h"

#include <oz/ozfilelistview.h>
#include <qcoprecorder.h>

#include <QComboBox>
#include <QDir>
#include <QSignalSpy>

namespace {

const QString myPirlan = QStringLiteral("My Pirlan");

// Call it after mountCard or removeCard, since the selector looks at the storages when this
// message arrives.
void cardChanged()
{
    OzTest::QCopRecorder::inject("QPE/Card", "mtabChanged()");
}

void linkChanged(const QString &path)
{
    OzTest::QCopRecorder::inject("QPE/System", "linkChanged(QString)", OzTest::QCopRecorder::pack(path));
}

} // namespace

class SelectorStorageTest : public SelectorTest
{
protected:
    void SetUp() override
    {
        SelectorTest::SetUp();
        makeDocuments({QStringLiteral("work/a.txt"), QStringLiteral("work/b.txt")});
        makeCardFiles({QStringLiteral("photos/p.jpg")});
    }

    // Takes the card out: its files go with it and the table no longer names it.
    void removeCard()
    {
        ASSERT_TRUE(QDir(cardDir()).removeRecursively());
        mountCard(false);
    }
};

// The folder shown vanishes with its card, so the selector opens the top page, with one
// selectionLost and one dirOpened.
TEST_F(SelectorStorageTest, CardRemovedUnderTheFolderShownFallsBackToTheTopPage)
{
    OzFileSelector *selector = makeSelector(card(QStringLiteral("photos")));
    // My Pirlan, the internal storage, the card and photos.
    ASSERT_EQ(comboTexts(selector).size(), 4);
    QSignalSpy lost(selector, &OzFileSelector::selectionLost);
    QSignalSpy opened(selector, &OzFileSelector::dirOpened);
    removeCard();
    cardChanged();
    EXPECT_EQ(comboTexts(selector), QStringList({myPirlan, internalText()}));
    EXPECT_TRUE(selector->isTopDir());
    EXPECT_EQ(selector->fileCount(), 1);
    EXPECT_EQ(lost.count(), 1);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<QDir>().path(), QStringLiteral("."));
}

TEST_F(SelectorStorageTest, CardInsertedKeepsTheFolderAndEntryShown)
{
    mountCard(false);
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("work")));
    ASSERT_EQ(comboTexts(selector), QStringList({myPirlan, internalText(), QStringLiteral("     work")}));
    // b.txt is not the first entry, so finding it selected later proves that the selection was
    // kept.
    selector->setSelected(doc(QStringLiteral("work/b.txt")));
    mountCard(true);
    cardChanged();
    EXPECT_EQ(comboTexts(selector), QStringList({myPirlan, internalText(), QStringLiteral("     work"), cardText()}));
    EXPECT_EQ(selector->currentDir(), doc(QStringLiteral("work")));
    EXPECT_EQ(selectedPath(selector), doc(QStringLiteral("work/b.txt")));

    // With nothing selected the folder opens again with its first entry.
    selector->setCurrentFile(doc(QStringLiteral("work/*")));
    listView(selector)->clearSelection();
    ASSERT_EQ(selector->selectedItem(), nullptr);
    cardChanged();
    EXPECT_EQ(selector->currentDir(), doc(QStringLiteral("work")));
    EXPECT_EQ(selectedPath(selector), doc(QStringLiteral("work/a.txt")));
}

// The top page has one row for each storage, two with the card and one without. The combo counts
// one more, for My Pirlan.
TEST_F(SelectorStorageTest, CardChangeOnTheTopPageListsTheStoragesAnew)
{
    OzFileSelector *selector = makeSelector();
    ASSERT_EQ(selector->fileCount(), 2);
    removeCard();
    cardChanged();
    EXPECT_EQ(selector->fileCount(), 1);
    mountCard(true);
    cardChanged();
    EXPECT_EQ(selector->fileCount(), 2);
    EXPECT_EQ(comboTexts(selector).size(), 3);
}

// Each new file shows whether a relisting took place: c is seen (3), d is missed with the channel
// off (3) until a card change brings it in (4), and e is seen once the channel is on again (5).
TEST_F(SelectorStorageTest, AnnouncementsRelistTheFolderUnlessSwitchedOff)
{
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("work")));
    selector->setSelected(doc(QStringLiteral("work/b.txt")));
    makeDocuments({QStringLiteral("work/c.txt")});
    // Whatever path the announcement names, the folder is listed again.
    linkChanged(QStringLiteral("/somewhere/else"));
    EXPECT_EQ(selector->fileCount(), 3);
    EXPECT_EQ(selectedPath(selector), doc(QStringLiteral("work/b.txt")));

    selector->setEnabledSystemChannel(false);
    makeDocuments({QStringLiteral("work/d.txt")});
    linkChanged(doc(QStringLiteral("work/d.txt")));
    settle();
    EXPECT_EQ(selector->fileCount(), 3);
    // Card changes are still followed.
    cardChanged();
    EXPECT_EQ(selector->fileCount(), 4);

    selector->setEnabledSystemChannel(true);
    // Switching on twice in a row must leave the channel working.
    selector->setEnabledSystemChannel(true);
    makeDocuments({QStringLiteral("work/e.txt")});
    OzTest::QCopRecorder recorder;
    linkChanged(QString());
    EXPECT_EQ(selector->fileCount(), 5);
}

TEST_F(SelectorStorageTest, FolderGoneElsewhereListsTheTopPageAndMaySwitchTheChannelOffMeanwhile)
{
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("work")));
    // An application that stops listening while the announcement is being delivered.
    QObject::connect(selector, &OzFileSelector::dirOpened, selector,
                     [selector] { selector->setEnabledSystemChannel(false); });
    // The folder's loss makes the selector open the top page; that emits dirOpened, whose handler
    // switches the channel off in the midst of the delivery.
    ASSERT_TRUE(QDir(doc(QStringLiteral("work"))).removeRecursively());
    linkChanged(doc(QStringLiteral("work")));
    settle();
    EXPECT_TRUE(selector->isTopDir());
    EXPECT_EQ(comboTexts(selector).size(), 3);
    makeDocuments({QStringLiteral("new.txt")});
    linkChanged(QString());
    EXPECT_TRUE(selector->isTopDir());
}

// Recursive mode hides the combo and lists the documents of both storages in one flat list. The
// second argument says whether to list again at once.
TEST_F(SelectorStorageTest, RecursiveModeCanBeSwitchedWithARelisting)
{
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("work")));
    selector->setRecursive(true, true);
    EXPECT_TRUE(combo(selector)->isHidden());
    QStringList names;
    for (int i = 0; i < selector->fileCount(); ++i)
        names << listView(selector)->topLevelItem(i)->text(0);
    // Sorted here because the order of the rows is not what is tested.
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("p")}));
    // A card change in recursive mode lists every document again.
    removeCard();
    cardChanged();
    EXPECT_EQ(selector->fileCount(), 2);
    EXPECT_TRUE(combo(selector)->isHidden());

    selector->setRecursive(false, false);
    EXPECT_FALSE(combo(selector)->isHidden());
    // The mode is off, but without a relisting the two documents stay until the next call, which
    // ends on the top page with its single storage.
    EXPECT_EQ(selector->fileCount(), 2);
    selector->setRecursive(false, true);
    EXPECT_TRUE(selector->isTopDir());
    EXPECT_EQ(selector->fileCount(), 1);
}
