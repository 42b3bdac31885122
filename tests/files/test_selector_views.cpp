/*
 * Checks how the list and icon views share one set of entries: sorting, stepping, column widths,
 * icon scale, thumbnails and the selection carried across a switch. Only the view in use holds
 * entries. Changes reach the list view at once, while the icon view puts its work off as long as
 * the selector is hidden and catches up when it is shown. The order of show(), hide() and
 * setViewType() in a test therefore decides which path is taken.
 */
#include "selectortest.h"

#include "ozfileicons_p.h"

#include <oz/ozfileiconview.h>
#include <oz/ozfilelistview.h>
#include <qpe/config.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// Empty when nothing is selected, as selectedItem() is then null. It asks the selector and not a
// view, so it also works while the icon view is still unfilled.
QString currentName(OzFileSelector *selector)
{
    const OzFileListItem *entry = selector->selectedItem();
    return entry ? entry->file().fileName() : QString();
}

} // namespace

class SelectorViewsTest : public SelectorTest
{
protected:
    void SetUp() override
    {
        SelectorTest::SetUp();
        makeDocuments({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    }

    // A selector over the documents shown in the icon view, then hidden again.
    OzFileSelector *hiddenIconSelector()
    {
        // Shown first so that the switch fills the icon view; whatever a test does after hide() is
        // then left pending on cells that exist.
        OzFileSelector *selector = makeSelector(documentsDir());
        showSelector(selector);
        selector->setViewType(OzFileSelector::IconView);
        selector->hide();
        return selector;
    }
};

// Each case leaves a selector hidden with work pending in the icon view. Showing it must give the
// expected cells and selection, without touching a cell that was deleted or replaced in the
// meantime.
TEST_F(SelectorViewsTest, IconWorkDeferredWhileHiddenIsDoneOnceAndNeverOnCellsThatWent)
{
    struct Case
    {
        const char *name;
        // Returns the selector still hidden; the loop below does the showing.
        std::function<OzFileSelector *()> steps;
        QStringList cells;
        // A file name with its extension, while cells holds the titles, which lack it.
        QString current;
    };
    const Case cases[] = {
        {"switch, add, delete the pending entry, switch back",
         [this] {
             OzFileSelector *s = hiddenIconSelector();
             // No such file is written to disk: createItem adds the entry from the path alone.
             s->createItem(doc(QStringLiteral("new.txt")));
             s->deleteItem(doc(QStringLiteral("new.txt")));
             s->setViewType(OzFileSelector::ListView);
             s->setViewType(OzFileSelector::IconView);
             return s;
         },
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("a.txt")},
        {"two additions become one refill",
         [this] {
             // Both additions wait for the same showing, which must yield five cells with the one
             // added last selected.
             OzFileSelector *s = hiddenIconSelector();
             s->createItem(doc(QStringLiteral("n1.txt")));
             s->createItem(doc(QStringLiteral("n2.txt")));
             return s;
         },
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("n1"), QStringLiteral("n2")},
         QStringLiteral("n2.txt")},
        {"a rebuild of a cell removed meanwhile",
         [this] {
             OzFileSelector *s = hiddenIconSelector();
             // Leaves a rebuild of b's cell pending; the next call then removes the very entry it
             // was meant for.
             s->updateItem(doc(QStringLiteral("b.txt")));
             s->deleteItem(doc(QStringLiteral("b.txt")));
             return s;
         },
         // The removal selects the neighbour of the entry removed.
         {QStringLiteral("a"), QStringLiteral("c")}, QStringLiteral("c.txt")},
        {"a rebuild pending when the icon view is emptied and filled again",
         [this] {
             OzFileSelector *s = hiddenIconSelector();
             s->updateItem(doc(QStringLiteral("b.txt")));
             s->setViewType(OzFileSelector::ListView);
             // Shown in between, so that the switch back fills the icon view at once with new
             // cells. The rebuild asked for earlier referred to a cell that is gone by then.
             s->show();
             s->setViewType(OzFileSelector::IconView);
             s->hide();
             return s;
         },
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("a.txt")},
        {"a switch while hidden carries the selection",
         [this] {
             OzFileSelector *s = makeSelector(documentsDir());
             s->setSelected(doc(QStringLiteral("c.txt")));
             s->setViewType(OzFileSelector::IconView);
             // This selector was never shown, so the icon view has no cells yet; the selection is
             // known all the same and is applied when they are made.
             EXPECT_EQ(iconView(s)->count(), 0);
             EXPECT_EQ(currentName(s), QStringLiteral("c.txt"));
             return s;
         },
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("c.txt")},
        // Last, as it adds a file to the folder.
        {"an addition pending when the folder is listed again",
         [this] {
             OzFileSelector *s = hiddenIconSelector();
             // Here the file must exist, because updateView reads the folder again and would lose
             // an entry that is not on disk.
             makeDocuments({QStringLiteral("n1.txt")});
             s->createItem(doc(QStringLiteral("n1.txt")));
             s->updateView();
             return s;
         },
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("n1")}, QStringLiteral("n1.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OzFileSelector *selector = c.steps();
        // Showing the selector is what carries out the pending work.
        selector->show();
        EXPECT_EQ(shownNames(selector), c.cells);
        EXPECT_EQ(currentName(selector), c.current);
        // Nothing is left to run at the next showing.
        selector->hide();
        selector->show();
        EXPECT_EQ(shownNames(selector), c.cells);
    }
}

// Counterpart to the deferred icon work: the selector is never shown, yet rows and selection are
// right after each call.
TEST_F(SelectorViewsTest, ListViewChangesAtOnceWhileHidden)
{
    OzFileSelector *selector = makeSelector(documentsDir());
    QSignalSpy lost(selector, &OzFileSelector::selectionLost);
    selector->createItem(doc(QStringLiteral("d.txt")));
    EXPECT_EQ(shownNames(selector).size(), 4);
    EXPECT_EQ(currentName(selector), QStringLiteral("d.txt"));
    // Without a path the selected entry goes, here d.txt. Its neighbour c.txt takes over the
    // selection, which is why selectionLost is not emitted.
    selector->deleteItem();
    EXPECT_EQ(shownNames(selector).size(), 3);
    EXPECT_EQ(currentName(selector), QStringLiteral("c.txt"));
    EXPECT_TRUE(lost.isEmpty());
}

// Deleting the only entry leaves nothing to select, so selectionLost comes once. The entry also
// leaves the recent files and its cached thumbnail is deleted, but the file itself stays on disk:
// deleteItem does not remove it.
TEST_F(SelectorViewsTest, RemovingTheLastEntryForgetsItEverywhere)
{
    // Clears the fixture's three files, so that the folder holds a single entry.
    ASSERT_TRUE(QDir(documentsDir()).removeRecursively());
    makeDocuments({QStringLiteral("only.jpg")});
    OzFileSelector *selector = makeSelector(documentsDir());
    selector->setRecent({doc(QStringLiteral("only.jpg")), doc(QStringLiteral("other.txt"))});
    // Asked for before the deletion, as the item that knows the path is gone afterwards.
    const QString thumbnail = selector->searchItem(doc(QStringLiteral("only.jpg")))->getItemIconFilePath();
    writeFile(thumbnail, "cached");
    QSignalSpy lost(selector, &OzFileSelector::selectionLost);
    selector->deleteItem(doc(QStringLiteral("only.jpg")));
    EXPECT_EQ(selector->fileCount(), 0);
    EXPECT_EQ(selector->selectedItem(), nullptr);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(selector->recent(), QStringList{doc(QStringLiteral("other.txt"))});
    EXPECT_FALSE(QFile::exists(thumbnail));
    EXPECT_TRUE(QFile::exists(doc(QStringLiteral("only.jpg"))));
}

// The selection is carried over by path, since a switch empties the view left and fills the other
// with items of its own.
TEST_F(SelectorViewsTest, SelectionCrossesAViewSwitchByPath)
{
    OzFileSelector *selector = makeSelector(documentsDir());
    showSelector(selector);
    QSignalSpy changed(selector, &OzFileSelector::selectionChanged);
    selector->setSelected(doc(QStringLiteral("b.txt")));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QFileInfo>().fileName(), QStringLiteral("b.txt"));
    EXPECT_FALSE(changed.at(0).at(1).toBool());
    selector->setViewType(OzFileSelector::IconView);
    EXPECT_EQ(selector->viewType(), OzFileSelector::IconView);
    // The list view is emptied as soon as the icon view takes over, and the reverse holds after
    // the switch back.
    EXPECT_EQ(listView(selector)->topLevelItemCount(), 0);
    EXPECT_EQ(iconView(selector)->count(), 3);
    EXPECT_EQ(currentName(selector), QStringLiteral("b.txt"));

    selector->setSelected(doc(QStringLiteral("c.txt")));
    // 5 is no view type the tests know; such a value ends in the list view.
    selector->setViewType(OzFileSelector::OzFileSelectorViewType(5));
    EXPECT_EQ(selector->viewType(), OzFileSelector::ListView);
    EXPECT_EQ(iconView(selector)->count(), 0);
    EXPECT_EQ(currentName(selector), QStringLiteral("c.txt"));

    // A path nobody has selects the first entry.
    selector->setSelected(doc(QStringLiteral("missing.txt")));
    EXPECT_EQ(currentName(selector), QStringLiteral("a.txt"));
}

// The dates run b, c, a, so sorting by date cannot be mistaken for sorting by name in either
// direction.
TEST_F(SelectorViewsTest, HeaderTapsSortBothViews)
{
    setModified(doc(QStringLiteral("a.txt")), QDateTime(QDate(2020, 1, 3), QTime(0, 0)));
    setModified(doc(QStringLiteral("b.txt")), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    setModified(doc(QStringLiteral("c.txt")), QDateTime(QDate(2020, 1, 2), QTime(0, 0)));
    OzFileSelector *selector = makeSelector(documentsDir());
    showSelector(selector, QSize(320, 240));
    // Three columns of 80 take 240 of the 320 pixels, which keeps every header section within
    // reach of a click.
    for (int column = 0; column < 3; ++column)
        selector->setColumnWidth(column, 80);
    QHeaderView *header = listView(selector)->header();
    // Clicks the middle of the section, away from its edges, where a press would resize the
    // column.
    const auto tap = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2));
    };
    struct Step
    {
        int section;
        int column;
        bool ascending;
        QStringList order;
    };
    const QStringList byName{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList byDate{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")};
    // A tap on another column sorts it ascending, and a tap on the same one reverses it. The first
    // tap turns the order round because Title ascending is the start; the last finds Title
    // ascending again although it was left descending.
    const Step steps[] = {
        {0, 0, false, {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}},
        {2, 2, true, byDate},
        {2, 2, false, {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}},
        {2, 2, true, byDate},
        {0, 0, true, byName},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.section);
        tap(step.section);
        EXPECT_EQ(selector->sortColumn(), step.column);
        EXPECT_EQ(selector->ascending(), step.ascending);
        EXPECT_EQ(shownNames(selector), step.order);
    }
    selector->setSorting(2, false);
    EXPECT_EQ(shownNames(selector), QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
    // The icon view has no header, but it takes over the column and direction already set.
    selector->setViewType(OzFileSelector::IconView);
    EXPECT_EQ(shownNames(selector), QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
}

// Folders come first, so the order is folder, a, b, c. With false a step onto a folder is refused
// and the selection stays; both views must behave alike.
TEST_F(SelectorViewsTest, SteppingStopsAtFoldersUnlessAllowed)
{
    makeDocuments({QStringLiteral("folder/")});
    OzFileSelector *selector = makeSelector(documentsDir());
    for (const auto type : {OzFileSelector::ListView, OzFileSelector::IconView}) {
        SCOPED_TRACE(type);
        showSelector(selector);
        selector->setViewType(type);
        selector->setSelected(doc(QStringLiteral("a.txt")));
        EXPECT_FALSE(selector->setSelectedPrev(false));
        EXPECT_EQ(currentName(selector), QStringLiteral("a.txt"));
        EXPECT_TRUE(selector->setSelectedPrev(true));
        EXPECT_EQ(currentName(selector), QStringLiteral("folder"));
        // The folder is the first entry, so even with folders allowed there is nothing before it.
        EXPECT_FALSE(selector->setSelectedPrev(true));
        // Leaving a folder for a file is permitted with false: the first step goes to a.txt, the
        // second to b.txt.
        EXPECT_TRUE(selector->setSelectedNext(false));
        EXPECT_TRUE(selector->setSelectedNext(false));
        EXPECT_EQ(currentName(selector), QStringLiteral("b.txt"));
    }
}

// Passes the selector to the OzMisc functions that load, save and rotate column widths, which
// reach it through its column methods.
TEST_F(SelectorViewsTest, ColumnInterfaceServesOzMiscWidths)
{
    OzFileSelector *selector = makeSelector(documentsDir());
    EXPECT_EQ(selector->columns(), 3);
    selector->setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
    // Fewer columns must not cost any rows: the three files are still listed.
    EXPECT_EQ(selector->columns(), 2);
    EXPECT_EQ(selector->fileCount(), 3);
    selector->setColumnWidth(1, 50);
    EXPECT_EQ(selector->columnWidth(1), 50);

    Config config(QStringLiteral("widths"));
    config.setGroup(QStringLiteral("List"));
    // Widths are kept separately for landscape and portrait, told apart by the key's suffix.
    const QString suffix = OzMisc::isLandscape() ? QStringLiteral("_w") : QStringLiteral("_h");
    config.writeEntry(QStringLiteral("zcolw0") + suffix, 70);
    OzMisc::ColumnList infos = selector->columnWidthInfos();
    ASSERT_EQ(infos.size(), 2);
    OzMisc::setListColumnsWidth(selector, infos, config);
    // The stored width is multiplied by the resolution scale, which counts as at least 1: 70 stays
    // 70 at scale 1 and becomes 140 at scale 2.
    EXPECT_EQ(selector->columnWidth(0), 70 * qMax(1, OzMisc::getResolutionScale()));

    selector->setColumnWidth(1, 44);
    // Works with an empty list too: the width of column 1 is written all the same, divided by the
    // scale, so 44 is stored as 22 at scale 2.
    OzMisc::writeListColumnsWidth(selector, OzMisc::ColumnList(), config);
    EXPECT_EQ(config.readNumEntry(QStringLiteral("zcolw1") + suffix, 0), 44 / qMax(1, OzMisc::getResolutionScale()));
    OzMisc::rotateListColumnsWidth(selector, infos, config);
    EXPECT_EQ(selector->columns(), 2);
}

// At 144 dpi scale 0 gives the large grid with 64 pixel icons, and a scale other than 0 gives half
// of that. Each size has a cache folder of its own, so thumbnails of one size do not stand in for
// the other.
TEST_F(SelectorViewsTest, IconScaleFollowsTheScreen)
{
    setDpi(144);
    OzFileSelector *selector = makeSelector(documentsDir());
    EXPECT_EQ(OzFileIcons::iconCacheDirName(), QStringLiteral(".icons144"));
    struct Case
    {
        int scale;
        // What scale() returns afterwards: 0 stays 0, while 1 and -2 are both kept as -1.
        int kept;
        QSize grid;
        QString cache;
        int bigIcon;
    };
    const Case cases[] = {
        {-1, -1, QSize(65, 60), QStringLiteral(".icons"), 32},
        {1, -1, QSize(65, 60), QStringLiteral(".icons"), 32},
        {-2, -1, QSize(65, 60), QStringLiteral(".icons"), 32},
        {0, 0, QSize(130, 120), QStringLiteral(".icons144"), 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        selector->setScale(c.scale);
        EXPECT_EQ(selector->scale(), c.kept);
        EXPECT_EQ(iconView(selector)->gridSize(), c.grid);
        EXPECT_EQ(OzFileIcons::iconCacheDirName(), c.cache);
        EXPECT_EQ(OzFileIcons::fileBigIconSize(), c.bigIcon);
    }
    // At 72 dpi the reduced size is not accepted, and -1 ends up as 0.
    setDpi(72);
    selector->setScale(-1);
    EXPECT_EQ(selector->scale(), 0);
}

// Both ways of dropping thumbnails go by entry: recreateIcon takes those of the files listed,
// updateFile those of one file.
TEST_F(SelectorViewsTest, RecreateIconDropsTheThumbnailsOfEveryEntryListed)
{
    OzFileSelector *selector = makeSelector(documentsDir());
    QStringList cached;
    for (const char *name : {"a.txt", "b.txt"})
        cached << writeFile(selector->searchItem(doc(QLatin1String(name)))->getItemIconFilePath(), "cached");
    // Lies in the same cache folder but belongs to no entry, so it shows that the folder is not
    // simply emptied.
    const QString unlisted = writeFile(documentsDir() + QLatin1String("/.icons/other_jpg.jpg"), "cached");
    selector->recreateIcon();
    for (const QString &path : cached)
        EXPECT_FALSE(QFile::exists(path)) << qPrintable(path);
    EXPECT_TRUE(QFile::exists(unlisted));
    // updateFile drops one file's thumbnails without listing again.
    const QString again = writeFile(cached.first(), "cached");
    // cached.first() was the thumbnail path of a.txt, hence the same file is named here.
    selector->updateFile(doc(QStringLiteral("a.txt")));
    EXPECT_FALSE(QFile::exists(again));
    EXPECT_EQ(selector->fileCount(), 3);
}

// A path to a file lists its folder and selects the file. The sort column and direction given must
// arrive unchanged, and the selection is already known before the icon view has any cell.
TEST_F(SelectorViewsTest, FullConstructorInTheIconViewFillsItWhenFirstShown)
{
    const QList<OzFileListItem::ColumnItem> columns{OzFileListItem::Title, OzFileListItem::Size};
    OzFileSelector *selector = own(new OzFileSelector(doc(QStringLiteral("b.txt")), OzFileSelector::IconView,
                                                      QStringLiteral("text/*"), columns, 1, false, nullptr, false));
    EXPECT_EQ(selector->viewType(), OzFileSelector::IconView);
    EXPECT_EQ(selector->columns(), 2);
    EXPECT_EQ(selector->sortColumn(), 1);
    EXPECT_FALSE(selector->ascending());
    EXPECT_EQ(selector->currentDir(), documentsDir());
    // Never shown so far, so the three cells appear only with show() below.
    EXPECT_EQ(iconView(selector)->count(), 0);
    EXPECT_EQ(currentName(selector), QStringLiteral("b.txt"));
    selector->show();
    EXPECT_EQ(iconView(selector)->count(), 3);
    EXPECT_EQ(currentName(selector), QStringLiteral("b.txt"));
}
