/*
 * Drives an OzFileSelector from folder to folder and checks the breadcrumb combo, the history, the
 * writable-only mode and the recent files. The fixture lays a small tree below the documents
 * folder and one file on the card; a test then acts on a selector through taps, keys, signals or
 * calls, and compares combo, folder, history and selection. The history leaves out the folder
 * shown and puts the folder left last in front. Combo choices run in a deferred step, so the event
 * loop must turn before their result is read.
 */
#include "selectortest.h"

#include "ozfileoperations_p.h"

#include <modalanswerer.h>
#include <qcoprecorder.h>
#include <oz/ozfileiconview.h>
#include <oz/ozfilelistview.h>

#include <QAction>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// First entry of the combo. It stands for the top page, whose currentDir() is "." and whose rows
// are the storages.
const QString myPirlan = QStringLiteral("My Pirlan");

// While it lives (when asked for), places are writable exactly when their owner may write.
class WritableSeam
{
public:
    // With needed false nothing is installed, and the selector goes on asking the file system
    // itself.
    explicit WritableSeam(bool needed)
    {
        if (needed)
            OzFileOperations::setWritable(
                [](const QString &path) { return QFileInfo(path).permission(QFile::WriteOwner); });
    }
    // Clears the function even if none was installed, so that no later test inherits it.
    ~WritableSeam() { OzFileOperations::setWritable({}); }
    // A copy's destructor would clear the function while the first object still relies on it.
    WritableSeam(const WritableSeam &) = delete;
    WritableSeam &operator=(const WritableSeam &) = delete;
};

} // namespace

class SelectorNavigationTest : public SelectorTest
{
protected:
    void SetUp() override
    {
        // GoogleTest runs only the most derived SetUp, so the base one has to be called by hand.
        SelectorTest::SetUp();
        // A name ending in a slash makes a folder with nothing in it: a/b/e is the empty folder
        // the tests need.
        makeDocuments({QStringLiteral("a/b/c/deep.txt"), QStringLiteral("a/b/e/"), QStringLiteral("a/file1.txt"),
                       QStringLiteral("a/file2.txt"), QStringLiteral("top.txt")});
        makeCardFiles({QStringLiteral("x.txt")});
    }

    // Opens doc/a/b/c by taps on rows of the list view.
    void tapDown(OzFileSelector *selector)
    {
        // The order matters: each path must be a row of the page the tap before it opened,
        // beginning with the internal storage on the top page.
        activate(selector, documentsDir());
        for (const char *folder : {"a", "a/b", "a/b/c"})
            activate(selector, doc(QLatin1String(folder)));
    }

    // The combo of doc/a/b/c.
    QStringList deepCombo() const
    {
        // The breadcrumb sits between its storage and the next one, each level indented one space
        // more: five for a, six for b, seven for c. That puts c at index 4 and the card at 5.
        return {myPirlan, internalText(), QStringLiteral("     a"), QStringLiteral("      b"),
                QStringLiteral("       c"), cardText()};
    }
};

// Reaches doc/a/b/c by one call, by list taps and by icon taps. Combo, folder and selected file
// must agree; only the traces differ, as setCurrentFile emits no dirOpened and leaves the history
// empty, while four taps give four signals and four entries.
TEST_F(SelectorNavigationTest, EveryWayDownBuildsTheSameBreadcrumb)
{
    struct Way
    {
        const char *name;
        std::function<void(OzFileSelector *)> go;
        int dirOpened;
        QStringList history;
    };
    // Each tap records the folder it leaves, the latest in front. The first tap leaves the top
    // page, so "." comes last, and doc/a/b/c is absent because it is still shown.
    const QStringList tapHistory{doc(QStringLiteral("a/b")), doc(QStringLiteral("a")), documentsDir(),
                                 QStringLiteral(".")};
    const Way ways[] = {
        {"setCurrentFile",
         [this](OzFileSelector *s) { s->setCurrentFile(doc(QStringLiteral("a/b/c/*"))); },
         0, {}},
        {"list taps", [this](OzFileSelector *s) { tapDown(s); }, 4, tapHistory},
        {"icon taps",
         [this](OzFileSelector *s) {
             // Cells are filled in only while the selector is visible, so it is shown before the
             // switch; otherwise searchItem would find nothing.
             showSelector(s);
             s->setViewType(OzFileSelector::IconView);
             OzFileIconView *view = iconView(s);
             for (const QString &path : {documentsDir(), doc(QStringLiteral("a")), doc(QStringLiteral("a/b")),
                                         doc(QStringLiteral("a/b/c"))}) {
                 OzFileIconViewItem *cell = view->searchItem(path);
                 // A failed ASSERT leaves this lambda only; the checks in the loop below still
                 // run.
                 ASSERT_NE(cell, nullptr) << qPrintable(path);
                 view->setCurrentItem(cell);
                 // Return opens the folder of the current cell, and the view is filled anew with
                 // its entries, among which the next path is then searched.
                 QTest::keyClick(view, Qt::Key_Return);
             }
         },
         4, tapHistory},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        OzFileSelector *selector = makeSelector();
        // Made after makeSelector, so the page opened at the start is not counted.
        QSignalSpy opened(selector, &OzFileSelector::dirOpened);
        way.go(selector);
        EXPECT_EQ(comboTexts(selector), deepCombo());
        EXPECT_EQ(combo(selector)->currentIndex(), 4);
        EXPECT_EQ(selector->currentDir(), doc(QStringLiteral("a/b/c")));
        EXPECT_EQ(opened.count(), way.dirOpened);
        // The setCurrentFile way emits nothing, and last() must not be called on an empty list.
        if (!opened.isEmpty()) {
            EXPECT_EQ(opened.last().at(0).value<QDir>().path(), doc(QStringLiteral("a/b/c")));
        }
        EXPECT_EQ(selector->history(), way.history);
        // No way named deep.txt: it is selected as the first entry of the folder.
        EXPECT_EQ(selectedPath(selector), doc(QStringLiteral("a/b/c/deep.txt")));
    }
}

// Starts each time in doc/a/b/c, index 4 of six entries, and picks another entry. Whatever the
// target, the choice emits dirOpened once and records just the folder left, since the
// setCurrentFile before it adds nothing to the history.
TEST_F(SelectorNavigationTest, ComboChoicesFromAFolderDeepInTheBreadcrumb)
{
    struct Case
    {
        // An index into the six entries present before the choice, whereas current below counts in
        // the combo as rebuilt after it.
        int chosen;
        QStringList combo;
        int current;
        QString dir;
    };
    const Case cases[] = {
        // Another storage: the breadcrumb goes, the card moves up to index 2.
        {5, {myPirlan, internalText(), cardText()}, 2, cardDir()},
        // An ancestor: the entries below it go.
        {2, {myPirlan, internalText(), QStringLiteral("     a"), cardText()}, 2, doc(QStringLiteral("a"))},
        {1, {myPirlan, internalText(), cardText()}, 1, documentsDir()},
        {0, {myPirlan, internalText(), cardText()}, 0, QStringLiteral(".")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        OzFileSelector *selector = makeSelector();
        selector->setCurrentFile(doc(QStringLiteral("a/b/c/*")));
        QSignalSpy opened(selector, &OzFileSelector::dirOpened);
        chooseInCombo(selector, c.chosen);
        EXPECT_EQ(comboTexts(selector), c.combo);
        EXPECT_EQ(combo(selector)->currentIndex(), c.current);
        EXPECT_EQ(selector->currentDir(), c.dir);
        EXPECT_EQ(selector->isTopDir(), c.current == 0);
        EXPECT_EQ(selector->history(), QStringList{doc(QStringLiteral("a/b/c"))});
        ASSERT_EQ(opened.count(), 1);
        EXPECT_EQ(opened.at(0).at(0).value<QDir>().path(), c.dir);
    }
}

// The activated signal only schedules the change of folder. A later signal replaces a pending one,
// and an index that no longer fits the combo when the step runs must do no harm.
TEST_F(SelectorNavigationTest, TwoQuickComboChoicesRunOnceWithTheLastAndNeverReadPastTheCombo)
{
    OzFileSelector *selector = makeSelector();
    selector->setCurrentFile(doc(QStringLiteral("a/b/c/*")));
    // Both signals go out before the event loop turns. The card at 5 is never opened: the selector
    // ends in doc/a, index 2, with one history entry instead of two.
    Q_EMIT combo(selector)->activated(5);
    Q_EMIT combo(selector)->activated(2);
    settle();
    EXPECT_EQ(selector->currentDir(), doc(QStringLiteral("a")));
    EXPECT_EQ(selector->history().size(), 1);

    // The entry chosen is gone when the deferred step runs.
    selector->setCurrentFile(doc(QStringLiteral("a/b/c/*")));
    Q_EMIT combo(selector)->activated(5);
    // Goes to the card while index 5 is still pending, which takes a, b and c out of the combo and
    // cuts it from six entries to three.
    selector->setCurrentFile(card(QStringLiteral("x.txt")));
    // Proves that the pending index 5 now lies past the end; with a longer combo the rest of the
    // test would show nothing.
    ASSERT_EQ(combo(selector)->count(), 3);
    settle();
    EXPECT_EQ(selector->currentDir(), cardDir());
    EXPECT_EQ(selectedPath(selector), card(QStringLiteral("x.txt")));
}

// Feeds what currentFile(false) returns to a second selector, which must then show the same
// folder, selection and combo. With true, currentFile gives the plain path of the selected entry.
TEST_F(SelectorNavigationTest, SetCurrentFileAndCurrentFileRoundTrip)
{
    struct Case
    {
        QString path;
        QString dir;
        QString selected;
        // Equals selected, except on the top page, where a "." goes in front of the storage's
        // path. setCurrentFile reads that form as the top page with this storage selected.
        QString restorable;
    };
    const Case cases[] = {
        // Folders list first in the ascending Title order.
        {doc(QStringLiteral("a")) + QLatin1String("/*"), doc(QStringLiteral("a")), doc(QStringLiteral("a/b")),
         doc(QStringLiteral("a/b"))},
        {doc(QStringLiteral("a/file2.txt")), doc(QStringLiteral("a")), doc(QStringLiteral("a/file2.txt")),
         doc(QStringLiteral("a/file2.txt"))},
        {card(QStringLiteral("x.txt")), cardDir(), card(QStringLiteral("x.txt")), card(QStringLiteral("x.txt"))},
        // The first level exists, the second not: the deepest existing level is listed.
        {doc(QStringLiteral("a/gone/more/file.txt")), doc(QStringLiteral("a")), doc(QStringLiteral("a/b")),
         doc(QStringLiteral("a/b"))},
        {QStringLiteral("./*"), QStringLiteral("."), documentsDir(), QLatin1Char('.') + documentsDir()},
        {QLatin1Char('.') + cardDir(), QStringLiteral("."), cardDir(), QLatin1Char('.') + cardDir()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        OzFileSelector *selector = makeSelector();
        selector->setCurrentFile(c.path);
        EXPECT_EQ(selector->currentDir(), c.dir);
        EXPECT_EQ(selectedPath(selector), c.selected);
        EXPECT_EQ(selector->currentFile(true), c.selected);
        const QString restorable = selector->currentFile(false);
        EXPECT_EQ(restorable, c.restorable);

        // Starts on the card, so for the rows about other places the folder and selection checked
        // below can only come from the restored string.
        OzFileSelector *again = makeSelector(cardDir());
        again->setCurrentFile(restorable);
        EXPECT_EQ(again->currentDir(), c.dir);
        EXPECT_EQ(selectedPath(again), c.selected);
        EXPECT_EQ(comboTexts(again), comboTexts(selector));
    }
}

// Checks three edges with one selector: a path outside both storages, a path that shares only its
// first letters with a storage, and a folder with no entry to select.
TEST_F(SelectorNavigationTest, PathsOnNoStorageAndAnEmptyFolder)
{
    // The internal storage is offered through its documents folder only.
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("a")));
    selector->setCurrentFile(sysRoot() + QLatin1String("/home/elsewhere.txt"));
    // The entry for a, where the selector began, is gone: a path on no storage leaves no
    // breadcrumb behind.
    EXPECT_EQ(comboTexts(selector), QStringList({myPirlan, internalText(), cardText()}));
    EXPECT_EQ(selector->isIncludedFile(sysRoot() + QLatin1String("/home/elsewhere.txt")), false);

    // A name that merely begins like the card's folder is not on the card.
    ASSERT_TRUE(QDir().mkpath(cardDir() + QLatin1String("X")));
    EXPECT_TRUE(selector->isIncludedFile(card(QStringLiteral("x.txt"))));
    EXPECT_TRUE(selector->isIncludedFile(doc(QStringLiteral("a/file1.txt"))));
    EXPECT_FALSE(selector->isIncludedFile(cardDir() + QLatin1String("X/y.txt")));

    // Nothing selected in an empty folder: the folder itself, or the folder and "/*".
    selector->setCurrentFile(doc(QStringLiteral("a/b/e/*")));
    EXPECT_EQ(selector->fileCount(), 0);
    EXPECT_EQ(selector->currentFile(true), doc(QStringLiteral("a/b/e")));
    EXPECT_EQ(selector->currentFile(false), doc(QStringLiteral("a/b/e/*")));
}

// Climbs from doc/a/b/c to the top page, where each step selects the folder it came out of and not
// the first entry.
TEST_F(SelectorNavigationTest, UpDirSelectsThePlaceLeft)
{
    OzFileSelector *selector = makeSelector();
    selector->setCurrentFile(doc(QStringLiteral("a/b/c/*")));
    QSignalSpy opened(selector, &OzFileSelector::dirOpened);
    struct Step
    {
        QString dir;
        QString selected;
    };
    const Step steps[] = {
        {doc(QStringLiteral("a/b")), doc(QStringLiteral("a/b/c"))},
        {doc(QStringLiteral("a")), doc(QStringLiteral("a/b"))},
        {documentsDir(), doc(QStringLiteral("a"))},
        {QStringLiteral("."), documentsDir()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(qPrintable(step.dir));
        EXPECT_TRUE(selector->upDir());
        EXPECT_EQ(selector->currentDir(), step.dir);
        EXPECT_EQ(selectedPath(selector), step.selected);
    }
    // The fifth call has nowhere to go: it returns false, emits no signal and adds no history
    // entry, so both counts below stay at 4.
    EXPECT_FALSE(selector->upDir());
    EXPECT_EQ(opened.count(), 4);
    EXPECT_EQ(selector->history().size(), 4);

    // Backspace in a view goes up too, and counts as handled on the top page as well.
    selector->setCurrentFile(doc(QStringLiteral("a/*")));
    QTest::keyClick(listView(selector), Qt::Key_Backspace);
    EXPECT_EQ(selector->currentDir(), documentsDir());
}

// A tap on a file emits fileSelected and puts the file among the recent ones without touching the
// history. A tap on a folder that has gone leaves the selector where it is and sends a linkChanged
// message.
TEST_F(SelectorNavigationTest, TapsOnFilesAndVanishedFolders)
{
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("a")));
    QSignalSpy chosen(selector, &OzFileSelector::fileSelected);
    activate(selector, doc(QStringLiteral("a/file1.txt")));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<QFileInfo>().filePath(), doc(QStringLiteral("a/file1.txt")));
    EXPECT_EQ(selector->recent(), QStringList{doc(QStringLiteral("a/file1.txt"))});
    EXPECT_TRUE(selector->history().isEmpty());

    // A folder removed behind the selector's back is announced, not opened.
    ASSERT_TRUE(QDir(doc(QStringLiteral("a/b"))).removeRecursively());
    // Created only now, so that it holds just the messages caused by the tap that follows.
    OzTest::QCopRecorder recorder;
    activate(selector, doc(QStringLiteral("a/b")));
    EXPECT_EQ(selector->currentDir(), doc(QStringLiteral("a")));
    const QList<OzTest::QCopRecorder::Message> sent = recorder.sent("QPE/System", "linkChanged(QString)");
    ASSERT_EQ(sent.size(), 1);
    QDataStream stream(sent.at(0).data);
    // Starts out non-empty, so that the check for an empty path depends on what the stream
    // delivers.
    QString path = QStringLiteral("unset");
    stream >> path;
    EXPECT_TRUE(path.isEmpty());
    settle();
    EXPECT_EQ(selector->searchItem(doc(QStringLiteral("a/b"))), nullptr);
}

// In writable-only mode a tap on a read-only entry brings up a message box and changes nothing
// else: no folder change, no fileSelected, no history entry. A read-only card picked in the combo,
// or a read-only folder already shown, sends the selector to the top page.
TEST_F(SelectorNavigationTest, WritableOnlySelectorRefusesReadOnlyPlaces)
{
    const QString readOnly = doc(QStringLiteral("a/b"));
    const QString readOnlyFile = doc(QStringLiteral("a/file1.txt"));
    // The execute right stays, so the folder can still be entered and listed; only writing is
    // taken away.
    const QFile::Permissions folderRights = QFile::ReadOwner | QFile::ExeOwner;
    // The rights have to go before the seam below asks isWritable(). An ordinary user then gets
    // false and no seam; a process that may write regardless gets true, and the seam judges by the
    // owner's write right.
    ASSERT_TRUE(QFile::setPermissions(readOnly, folderRights));
    ASSERT_TRUE(QFile::setPermissions(readOnlyFile, QFile::ReadOwner));
    ASSERT_TRUE(QFile::setPermissions(cardDir(), folderRights));
    // Root writes anywhere: the owner's rights then stand for what the file system answers.
    const WritableSeam seam(QFileInfo(readOnly).isWritable());

    OzFileSelector *selector = makeSelector(doc(QStringLiteral("a")));
    selector->showWritableFile(true);
    // Has to exist before the taps, as it collects the boxes they raise.
    OzTest::ModalAnswerer answerer;
    QSignalSpy chosen(selector, &OzFileSelector::fileSelected);
    activate(selector, readOnly);
    activate(selector, readOnlyFile);
    ASSERT_EQ(answerer.boxes().size(), 2);
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("<p>This folder is not writable.<p>"));
    EXPECT_EQ(answerer.boxes().at(1).text, QStringLiteral("<p>This file is not writable. <p>"));
    EXPECT_EQ(answerer.boxes().at(1).title, QStringLiteral("Error"));
    EXPECT_EQ(selector->currentDir(), doc(QStringLiteral("a")));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(selector->history().isEmpty());

    // A read-only card chosen in the combo: the card message, then the top page; the folder
    // left is entered twice.
    answerer.clear();
    // Looked up by its text, because its place depends on the breadcrumb: with doc/a shown one
    // folder entry stands before the card, which makes its index 3.
    chooseInCombo(selector, int(comboTexts(selector).indexOf(cardText())));
    settle();
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("<p>This card is not writable. Please check card lock switch.<p>"));
    EXPECT_TRUE(selector->isTopDir());
    // QStringList(2, x) is a list holding x twice. Only the two newest entries are compared.
    EXPECT_EQ(selector->history().mid(0, 2), QStringList(2, doc(QStringLiteral("a"))));

    // Switched on inside a read-only folder, the selector leaves for the top page.
    OzFileSelector *inside = makeSelector(readOnly);
    // The mode is still off here, so the read-only folder opens like any other.
    EXPECT_FALSE(inside->isTopDir());
    answerer.clear();
    inside->showWritableFile(true);
    settle();
    EXPECT_TRUE(inside->isTopDir());
    // Leaving because the mode was switched on is silent, unlike a tap or a choice in the combo.
    EXPECT_TRUE(answerer.boxes().isEmpty());

    // Entries can be removed only from a folder one may write, so both folders get the right back
    // for the tree to be deleted later. The read-only file needs nothing, as its removal depends
    // on its folder.
    for (const QString &folder : {readOnly, cardDir()})
        ASSERT_TRUE(QFile::setPermissions(folder, folderRights | QFile::WriteOwner));
}

// Walks one selector through opening, back and forward. Each step builds on the one before, so the
// table cannot be reordered.
TEST_F(SelectorNavigationTest, HistoryFollowsTheWorkedExample)
{
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("a")));
    const QString a = doc(QStringLiteral("a")), b = doc(QStringLiteral("a/b")), c = doc(QStringLiteral("a/b/c")),
                  e = doc(QStringLiteral("a/b/e"));
    struct Step
    {
        const char *name;
        std::function<void()> act;
        QString shown;
        QStringList history;
        // How many leading entries of history lie forward of the folder shown; those from pos on
        // lie back. With b shown, {c, a} and pos 1, c is forward and a is back.
        int pos;
    };
    // Going back swaps the folder shown with the entry at pos and moves pos on: from c with {b, a}
    // at 0 to b with {c, a} at 1. Opening e from there drops the forward entry c and puts b in
    // front, giving {b, a} at 0.
    const Step steps[] = {
        {"open b", [&] { activate(selector, b); }, b, {a}, 0},
        {"open c", [&] { activate(selector, c); }, c, {b, a}, 0},
        {"back", [&] { EXPECT_TRUE(selector->historyBack()); }, b, {c, a}, 1},
        {"back", [&] { EXPECT_TRUE(selector->historyBack()); }, a, {c, b}, 2},
        {"forward", [&] { EXPECT_TRUE(selector->historyForward()); }, b, {c, a}, 1},
        {"open e", [&] { activate(selector, e); }, e, {b, a}, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(selector->currentDir(), step.shown);
        EXPECT_EQ(selector->history(), step.history);
        EXPECT_EQ(selector->isHistoryForwardAvailable(), step.pos != 0);
        EXPECT_EQ(selector->isHistoryBackAvailable(), step.pos < step.history.size());
    }
    // Back lands on the folder's breadcrumb with its first entry selected.
    EXPECT_TRUE(selector->historyBack());
    EXPECT_EQ(comboTexts(selector),
              QStringList({myPirlan, internalText(), QStringLiteral("     a"), QStringLiteral("      b"), cardText()}));
    // Going back selects the first entry, c, although the selector came from e; upDir would have
    // selected the folder left.
    EXPECT_EQ(selectedPath(selector), c);
    // This second step back reaches a, the oldest folder, so the third call finds nothing and
    // returns false.
    EXPECT_TRUE(selector->historyBack());
    EXPECT_FALSE(selector->historyBack());
    // Both menus are null here, even the forward one, although two steps back leave folders to go
    // forward to. Callers have to allow for null.
    EXPECT_EQ(selector->backHistoryPopupMenu(), nullptr);
    EXPECT_EQ(selector->forwardHistoryPopupMenu(), nullptr);
}

// Seeds ten entries, seven distinct and three times "/old", then pushes one more. All three copies
// of the oldest go, not only the last, so eight remain: "." and /f0 to /f6.
TEST_F(SelectorNavigationTest, HistoryPushDropsEveryCopyOfTheOldestWhenFull)
{
    OzFileSelector *selector = makeSelector();
    QStringList seeded;
    for (int i = 0; i < 7; ++i)
        seeded << QStringLiteral("/f%1").arg(i);
    seeded << QStringLiteral("/old") << QStringLiteral("/old") << QStringLiteral("/old");
    // With true the list given replaces the history as it stands, repeated entries included.
    selector->setHistory(seeded, true);
    ASSERT_EQ(selector->history(), seeded);
    // A null entry stands for the folder shown.
    selector->setHistory({QString()});
    // The selector is on the top page, so the null entry is recorded as ".".
    QStringList expected{QStringLiteral(".")};
    expected << seeded.mid(0, 7);
    EXPECT_EQ(selector->history(), expected);
}

// Entries are told apart by full path, not by name. The list given counts as newest first, and the
// menu must follow recent() after each change.
TEST_F(SelectorNavigationTest, RecentFilesKeepTenDistinctNewestFirst)
{
    OzFileSelector *selector = makeSelector();
    // Fetches the actions on every call, because setRecent changes them.
    const auto menuTexts = [selector] {
        QStringList texts;
        for (const QAction *action : recentButton(selector)->menu()->actions())
            texts << action->text();
        return texts;
    };
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("/docs/f%1.txt").arg(i);
    selector->setRecent(twelve);
    // /docs/f0.txt to /docs/f9.txt stay; f10 and f11, the last two given, are cut.
    EXPECT_EQ(selector->recent(), twelve.mid(0, 10));
    QStringList names;
    for (const QString &path : twelve.mid(0, 10))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(menuTexts(), names);

    selector->setRecent({QStringLiteral("/a/same.txt"), QStringLiteral("/b/x.txt"), QStringLiteral("/a/same.txt"),
                         QStringLiteral("/c/same.txt")},
                        true);
    // The second /a/same.txt is dropped, while /c/same.txt stays in spite of its equal name. The
    // true argument also cleared the ten entries from before.
    EXPECT_EQ(selector->recent(), QStringList({QStringLiteral("/a/same.txt"), QStringLiteral("/b/x.txt"),
                                               QStringLiteral("/c/same.txt")}));
    EXPECT_EQ(menuTexts(), QStringList({QStringLiteral("same.txt"), QStringLiteral("x.txt"), QStringLiteral("same.txt")}));

    // What was there stays behind the new entries as far as there is room.
    selector->setRecent({QStringLiteral("/b/x.txt"), QStringLiteral("/n/new.txt")});
    // Without true the old list is appended: /b/x.txt moves to the front instead of appearing
    // twice, which leaves four entries.
    EXPECT_EQ(selector->recent(), QStringList({QStringLiteral("/b/x.txt"), QStringLiteral("/n/new.txt"),
                                               QStringLiteral("/a/same.txt"), QStringLiteral("/c/same.txt")}));
    EXPECT_EQ(menuTexts().size(), 4);
}

// In an action's text Qt reads a single ampersand as the mark of a shortcut letter and a doubled
// one as a plain ampersand, so file names have to be escaped before they go into the menu.
TEST_F(SelectorNavigationTest, RecentMenuShowsNamesAsWritten)
{
    OzFileSelector *selector = makeSelector();
    // Ampersands before a space, at the start, already doubled and at the end: each place could
    // lose a character or gain a shortcut.
    const QStringList names = {QStringLiteral("Tom & Jerry.txt"), QStringLiteral("&first.txt"),
                               QStringLiteral("a&&b.txt"), QStringLiteral("last&")};
    QStringList paths;
    for (const QString &name : names)
        paths << QStringLiteral("/docs/") + name;
    selector->setRecent(paths, true);
    const QList<QAction *> entries = recentButton(selector)->menu()->actions();
    ASSERT_EQ(entries.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // What the menu draws, its marks read as Qt reads them; and no entry has a shortcut letter.
        EXPECT_EQ(entries.at(i)->iconText(), names.at(i));
        EXPECT_TRUE(QKeySequence::mnemonic(entries.at(i)->text()).isEmpty()) << qPrintable(names.at(i));
    }
}

// Covers three outcomes of a choice in the recent menu: the file is missing, it opens, or the
// filter hides it.
TEST_F(SelectorNavigationTest, RecentMenuChoiceOpensTheFile)
{
    OzFileSelector *selector = makeSelector();
    selector->setRecent({doc(QStringLiteral("a/file1.txt")), doc(QStringLiteral("gone.txt")), doc(QStringLiteral("top.txt"))});
    QSignalSpy chosen(selector, &OzFileSelector::fileSelected);
    OzTest::ModalAnswerer answerer;
    // The same QMenu is used to the end, so the test relies on the selector refilling this menu
    // and not setting another.
    QMenu *menu = recentButton(selector)->menu();

    menu->actions().at(1)->trigger();
    settle();
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("File is not found"));
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("the file was not found."));
    // A missing file is reported but keeps its place in the list.
    EXPECT_EQ(selector->recent().size(), 3);

    menu->actions().at(2)->trigger();
    settle();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<QFileInfo>().filePath(), doc(QStringLiteral("top.txt")));
    EXPECT_EQ(selector->currentDir(), documentsDir());
    // Opening moves the file to the front: {file1, gone, top} becomes {top, file1, gone}, so index
    // 1 means file1 further down.
    EXPECT_EQ(selector->recent().first(), doc(QStringLiteral("top.txt")));
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("top.txt"));

    // A file the MIME filter drops: its folder is listed, nothing is chosen.
    selector->setMimeFilter(QStringLiteral("image/*"));
    menu->actions().at(1)->trigger();
    settle();
    EXPECT_EQ(selector->currentDir(), doc(QStringLiteral("a")));
    EXPECT_EQ(chosen.count(), 1);
    // As nothing was chosen, file1 is not moved to the front either.
    EXPECT_EQ(selector->recent().at(1), doc(QStringLiteral("a/file1.txt")));
}
