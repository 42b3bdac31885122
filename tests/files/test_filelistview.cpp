/*
 * Checks the list view from outside, as a tree widget whose headers, row texts, order and current
 * row are read back. The usual path is setColumnConf() for the headers, setSorting() for the order
 * and createFileList() for the rows; createItem() and updateItem() then change single rows.
 * Columns are numbered by their place in the configuration, so a sort column gets a new meaning
 * when the configuration changes. Row texts are made from the configuration in force at that
 * moment, while the sort order follows a later one.
 */
#include "filestest.h"

#include <oz/ozfilelistview.h>
#include <qpe/timestring.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

namespace {

using Conf = QList<OzFileListItem::ColumnItem>;

class FileListViewTest : public FilesTest
{
protected:
    // Names come from the entries and not from the column texts, so the order can be checked even
    // when no Title column is shown. The cast relies on the view making its top-level rows
    // OzFileListViewItem objects.
    QStringList rowNames(const OzFileListView &view) const
    {
        QStringList names;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            names.append(static_cast<OzFileListViewItem *>(view.topLevelItem(i))->fItem()->name());
        return names;
    }
    QStringList headers(const OzFileListView &view) const
    {
        QStringList texts;
        for (int i = 0; i < view.columnCount(); ++i)
            texts.append(view.headerItem()->text(i));
        return texts;
    }
    // Gives a name just when the current row is also selected. Without a current row, or with an
    // unselected one, the result is empty and a comparison with a name fails, so one check covers
    // both states.
    QString currentName(const OzFileListView &view) const
    {
        auto *row = static_cast<OzFileListViewItem *>(view.currentItem());
        return row && row->isSelected() ? row->fItem()->name() : QString();
    }
};

TEST_F(FileListViewTest, ColumnsRowsAndAlignment)
{
    writeIcon(QStringLiteral("mime/text/plain"), 14);
    const QString file = makeFile(QStringLiteral("notes.txt"), 100);
    setModified(file, QDateTime(QDate(2010, 4, 1), QTime(9, 0), Qt::UTC));
    OzFileListView view;
    EXPECT_EQ(0, view.columnCount());
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Type, OzFileListItem::Date});
    EXPECT_EQ(QStringList({"Title", "Type", "Date"}), headers(view));
    EXPECT_EQ(int(Qt::AlignLeft | Qt::AlignVCenter), view.headerItem()->textAlignment(2));
    EXPECT_FALSE(view.header()->sectionsMovable());
    EXPECT_FALSE(view.rootIsDecorated());

    view.createFileList(items({file}));
    ASSERT_EQ(1, view.topLevelItemCount());
    QTreeWidgetItem *row = view.topLevelItem(0);
    EXPECT_EQ(QStringLiteral("notes"), row->text(0));
    EXPECT_EQ(QStringLiteral("txt"), row->text(1));
    EXPECT_EQ(TimeString::numberDateString(QDate(2010, 4, 1), TimeString::currentDateFormat()), row->text(2));
    EXPECT_FALSE(row->data(0, Qt::DecorationRole).value<QPixmap>().isNull());
    EXPECT_TRUE(row->isSelected());
    EXPECT_EQ(1, view.fileCount());
}

TEST_F(FileListViewTest, SizeColumnSortsFoldersFirstThenBySize)
{
    // 3000000000 bytes is past the signed 32-bit limit of 2147483647, so a size cut to 32 bits
    // would put huge.txt in the wrong place. Its text is 3000000000 / 1048576 = 2861.02, rounded
    // down.
    const QStringList paths = {makeFile(QStringLiteral("big.txt"), 5000), makeFolder(QStringLiteral("zeta")),
                               makeFile(QStringLiteral("small.txt"), 10),
                               makeFile(QStringLiteral("huge.txt"), Q_INT64_C(3000000000))};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
    EXPECT_EQ(int(Qt::AlignRight | Qt::AlignVCenter), view.headerItem()->textAlignment(1));
    view.setSorting(1, true);
    view.createFileList(items(paths));
    EXPECT_EQ(QStringList({"zeta", "small", "big", "huge"}), rowNames(view));
    EXPECT_EQ(int(Qt::AlignRight | Qt::AlignVCenter), view.topLevelItem(3)->textAlignment(1));
    EXPECT_EQ(QStringLiteral("2861MB "), view.topLevelItem(3)->text(1));
    EXPECT_EQ(QString(), view.topLevelItem(0)->text(1));
}

TEST_F(FileListViewTest, TitleSortPutsFoldersFirstAscending)
{
    const QStringList paths = {makeFile(QStringLiteral("alpha.txt")), makeFolder(QStringLiteral("zeta")),
                               makeFile(QStringLiteral("file10.txt")), makeFile(QStringLiteral("file2.txt"))};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Type, OzFileListItem::Date});
    view.setSorting(0, true);
    view.createFileList(items(paths));
    // Digits count as a number: character by character, file10 would come before file2. zeta leads
    // as the folder although its name sorts last; descending turns the whole order round and puts
    // it at the end.
    EXPECT_EQ(QStringList({"zeta", "alpha", "file2", "file10"}), rowNames(view));
    view.setSorting(0, false);
    EXPECT_EQ(QStringList({"file10", "file2", "alpha", "zeta"}), rowNames(view));
}

TEST_F(FileListViewTest, DateSortIsOldestFirstAcrossNineteenSeventyAndTwentyThirtyEight)
{
    // Set before the table is built, as its times are local. Midnight on 1 January 1970 in New
    // York is 05:00 UTC, 18000 seconds after the epoch, while 1965 has a negative count and 2040
    // lies past the signed 32-bit range.
    setTimeZone("America/New_York");
    struct Dated
    {
        const char *name;
        QDateTime local;
    };
    const Dated files[] = {
        {"y2040", QDateTime(QDate(2040, 1, 1), QTime(0, 0))},
        {"y1965", QDateTime(QDate(1965, 1, 1), QTime(0, 0))},
        {"y2001", QDateTime(QDate(2001, 1, 1), QTime(0, 0))},
        {"y2000", QDateTime(QDate(2000, 1, 1), QTime(0, 0))},
        {"y1970", QDateTime(QDate(1970, 1, 1), QTime(0, 0))},
    };
    QStringList paths;
    for (const Dated &f : files) {
        paths.append(makeFile(QLatin1String(f.name) + QLatin1String(".txt")));
        setModified(paths.last(), f.local);
    }
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Date});
    view.setSorting(1, true);
    view.createFileList(items(paths));
    EXPECT_EQ(QStringList({"y1965", "y1970", "y2000", "y2001", "y2040"}), rowNames(view));
    const auto *y2000 = static_cast<OzFileListViewItem *>(view.topLevelItem(2));
    const auto *y2001 = static_cast<OzFileListViewItem *>(view.topLevelItem(3));
    // The keys are compared as text here. The one for 2000 starts with "-" and must still be
    // smaller than the one for 2001.
    EXPECT_EQ(16, y2000->key(1, true).size());
    EXPECT_EQ(QChar('-'), y2000->key(1, true).at(0));
    EXPECT_LT(y2000->key(1, true), y2001->key(1, true));
}

TEST_F(FileListViewTest, ConfigurationsWithoutColumnsOrWithUnknownKinds)
{
    const QString file = makeFile(QStringLiteral("a.txt"));
    OzFileListView view;
    view.setColumnConf({});
    EXPECT_EQ(0, view.columnCount());
    EXPECT_TRUE(view.columnWidthInfos().isEmpty());

    // Kind 5 gets no header, yet its position still takes a text, shifting the rest.
    view.setColumnConf({OzFileListItem::Title, static_cast<OzFileListItem::ColumnItem>(5), OzFileListItem::Type});
    EXPECT_EQ(QStringList({"Title", "Type"}), headers(view));
    view.createFileList(items({file}));
    // Row texts go by configuration position: 0 holds the title, 1, the place of kind 5, holds the
    // title again, and 2 holds the type. With two headers, "a" stands under "Type" and "txt" lies
    // past the last header.
    EXPECT_EQ(QStringLiteral("a"), view.topLevelItem(0)->text(1));
    EXPECT_EQ(QStringLiteral("txt"), view.topLevelItem(0)->text(2));
    EXPECT_EQ(2, view.columnWidthInfos().size());
}

TEST_F(FileListViewTest, SetColumnConfReplacesAndUpdateColumnAppends)
{
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Type, OzFileListItem::Date});
    view.setColumnConf({OzFileListItem::Size, OzFileListItem::Title});
    EXPECT_EQ(QStringList({"Size", "Title"}), headers(view));
    // Appends the headers of the stored configuration without clearing those already there; for a
    // fresh set a caller needs setColumnConf(), which replaces them.
    view.updateColumn();
    EXPECT_EQ(QStringList({"Size", "Title", "Size", "Title"}), headers(view));
    EXPECT_EQ(int(Qt::AlignRight | Qt::AlignVCenter), view.headerItem()->textAlignment(2));
}

TEST_F(FileListViewTest, SortColumnAndOrderOutlastANewConfiguration)
{
    const QStringList paths = {makeFile(QStringLiteral("a.txt"), 30), makeFile(QStringLiteral("b.txt"), 10),
                               makeFile(QStringLiteral("c.txt"), 20)};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Type});
    // Column 1 is Type here and Size after the next call, so what has to be remembered is the
    // position, not the kind.
    view.setSorting(1, false);
    // The selector keeps its sort column across a configuration change and lists again; the
    // rows must follow the kind the new configuration shows there, as the icon view's cells do.
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
    view.createFileList(items(paths));
    // By size, descending: 30, 20, 10. The three files share the type txt, so a sort still going
    // by Type could not tell them apart.
    EXPECT_EQ(QStringList({"a", "c", "b"}), rowNames(view));
    EXPECT_EQ(1, view.header()->sortIndicatorSection());
    EXPECT_EQ(Qt::DescendingOrder, view.header()->sortIndicatorOrder());

    // Past the new configuration it sorts by Title, still in the order asked for.
    view.setSorting(2, true);
    // With a single column there is no column 2, so the names decide; the sizes 30, 10, 20 would
    // give b, c, a.
    view.setColumnConf({OzFileListItem::Size});
    view.createFileList(items(paths));
    EXPECT_EQ(QStringList({"a", "b", "c"}), rowNames(view));

    // Rows left in the view follow the kind the new configuration shows at the sort column, so
    // that an added row finds its place among them.
    const QStringList typed = {makeFile(QStringLiteral("e.zz"), 30), makeFile(QStringLiteral("f.yy"), 10),
                               makeFile(QStringLiteral("g.xx"), 20)};
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
    view.setSorting(1, true);
    view.createFileList(items(typed));
    EXPECT_EQ(QStringList({"f", "g", "e"}), rowNames(view));
    // No refill follows: this call alone sorts the rows again, from sizes 10, 20, 30 (f, g, e) to
    // types xx, yy, zz (g, f, e).
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Type});
    EXPECT_EQ(QStringList({"g", "f", "e"}), rowNames(view));
    view.createItem(item(makeFile(QStringLiteral("h.ww"), 15)));
    // Type ww comes before xx, so h goes first. By size its 15 bytes would belong between f (10)
    // and g (20).
    EXPECT_EQ(QStringList({"h", "g", "f", "e"}), rowNames(view));
}

TEST_F(FileListViewTest, DefaultWidthInfos)
{
    OzFileListView view;
    view.setColumnConf(OzFileListView::columnItemList());
    const OzMisc::ColumnList infos = view.columnWidthInfos();
    ASSERT_EQ(4, infos.size());
    EXPECT_EQ(OzMisc::ShareOfRest, infos[0].kind);
    EXPECT_EQ(1, infos[0].value);
    EXPECT_EQ(OzMisc::TextWidth, infos[1].kind);
    EXPECT_EQ(QStringLiteral("Type"), infos[1].text);
    // The sample date has two digits in both day and month, so the column also has room for dates
    // with fewer.
    EXPECT_EQ(TimeString::numberDateString(QDate(2000, 12, 30), TimeString::currentDateFormat()), infos[2].text);
    EXPECT_EQ(QStringLiteral("00000KB"), infos[3].text);
    EXPECT_EQ(QString(), OzFileListView::columnItemName(static_cast<OzFileListItem::ColumnItem>(0)));
}

TEST_F(FileListViewTest, AddedAndRebuiltRowsAreSortedSelectedAndOwnedByTheView)
{
    const QStringList paths = {makeFile(QStringLiteral("a.txt")), makeFile(QStringLiteral("c.txt"))};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
    view.setSorting(0, true);
    view.createFileList(items(paths));
    OzFileListItem *added = item(makeFile(QStringLiteral("b.txt"), 10));
    view.createItem(added);
    EXPECT_EQ(QStringList({"a", "b", "c"}), rowNames(view));
    EXPECT_EQ(QStringLiteral("b"), currentName(view));

    // Writes the same path again with a new size, so the row of the added entry is out of date
    // until updateItem() runs.
    makeFile(QStringLiteral("b.txt"), 5000);
    OzFileListViewItem *row = view.searchItem(added->file().filePath());
    view.updateItem(row);
    EXPECT_EQ(QStringList({"a", "b", "c"}), rowNames(view));
    EXPECT_EQ(QStringLiteral("b"), currentName(view));
    // The row is searched for anew, and it must still refer to the same entry object: an update
    // rebuilds the row, not the entry.
    EXPECT_EQ(added, view.searchItem(added->file().filePath())->fItem());
}

TEST_F(FileListViewTest, HeaderTapOnAnotherColumnSortsAscending)
{
    const QStringList paths = {makeFile(QStringLiteral("b.txt"), 10), makeFile(QStringLiteral("a.txt"), 20)};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
    // The clicks below need header sections with real positions, so the view gets a size and is
    // shown first.
    view.resize(300, 200);
    view.show();
    view.setSorting(0, false);
    view.createFileList(items(paths));
    EXPECT_EQ(QStringList({"b", "a"}), rowNames(view));
    const QPoint sizeHeader(view.header()->sectionViewportPosition(1) + 5, 5);
    QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, Qt::NoModifier, sizeHeader);
    // Ascending by size gives b (10) and a (20), the same order as descending by title just
    // before. The names alone cannot show that the tap did anything; the order indicator on the
    // next line does. The second tap then turns the sizes round to a, b.
    EXPECT_EQ(QStringList({"b", "a"}), rowNames(view));
    EXPECT_EQ(Qt::AscendingOrder, view.header()->sortIndicatorOrder());
    QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, Qt::NoModifier, sizeHeader);
    EXPECT_EQ(QStringList({"a", "b"}), rowNames(view));
}

TEST_F(FileListViewTest, PaintsOffscreen)
{
    writeIcon(QStringLiteral("ozfolder"), 14);
    writeIcon(QStringLiteral("mime/text/plain"), 14);
    const QStringList paths = {makeFolder(QStringLiteral("docs")), makeFile(QStringLiteral("a.txt"))};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Type, OzFileListItem::Date, OzFileListItem::Size});
    view.resize(240, 120);
    view.createFileList(items(paths));
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(QSize(240, 120), shot.size());
    // The icons (dark cyan) are drawn; the second row's is not tinted by the selection.
    bool found = false;
    // Scans the first 40 pixels of each line, where the icons of column 0 lie, and stops at the
    // first exact match. A pixel blended with a selection colour would not be equal and does not
    // count.
    for (int y = 0; y < shot.height() && !found; ++y)
        for (int x = 0; x < 40 && !found; ++x)
            found = shot.pixelColor(x, y) == QColor(Qt::darkCyan);
    EXPECT_TRUE(found);
}

// A filling looks icons up per type and dates per day: each row must still show its own.
TEST_F(FileListViewTest, EachRowShowsItsOwnIconAndDay)
{
    // Tokyo is nine hours ahead of UTC, so 16:00 UTC is 01:00 on the next day. c.txt thus shares
    // the UTC day of a.txt but must show 2 April.
    setTimeZone("Asia/Tokyo");
    writeIcon(QStringLiteral("ozfolder"), 15);
    writeIcon(QStringLiteral("ozUnknown14"), 13);
    writeIcon(QStringLiteral("mime/text/plain"), 20); // drawn at the small icon size, 14
    // a.txt and c.txt share a type but not a local day, a.txt and b.bin share a day but not a
    // type, and e.bin comes back to the pair of b.bin after other rows. An icon or date carried
    // over from the row before would show.
    const struct
    {
        const char *name;
        QDateTime modified;
        int iconEdge;
    } rows[] = {
        {"a.txt", QDateTime(QDate(2010, 4, 1), QTime(9, 0), Qt::UTC), 14},
        {"b.bin", QDateTime(QDate(2010, 4, 1), QTime(14, 0), Qt::UTC), 13}, // 23:00 in Tokyo
        {"c.txt", QDateTime(QDate(2010, 4, 1), QTime(16, 0), Qt::UTC), 14}, // the 2nd in Tokyo
        {"d", QDateTime(QDate(2011, 1, 1), QTime(0, 0), Qt::UTC), 15},
        {"e.bin", QDateTime(QDate(2010, 4, 1), QTime(10, 0), Qt::UTC), 13},
    };
    QStringList paths;
    for (const auto &row : rows) {
        paths.append(row.iconEdge == 15 ? makeFolder(QLatin1String(row.name)) : makeFile(QLatin1String(row.name)));
        setModified(paths.last(), row.modified);
    }
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Date});
    view.createFileList(items(paths));
    ASSERT_EQ(view.topLevelItemCount(), int(std::size(rows)));
    const DateFormat format = TimeString::currentDateFormat();
    // No sort is set, so the rows keep the order of the list and row i belongs to rows[i]. A title
    // sort would put the folder d first.
    for (int i = 0; i < view.topLevelItemCount(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QTreeWidgetItem *row = view.topLevelItem(i);
        EXPECT_EQ(TimeString::numberDateString(rows[i].modified.toLocalTime().date(), format), row->text(1));
        EXPECT_EQ(QSize(rows[i].iconEdge, rows[i].iconEdge), row->data(0, Qt::DecorationRole).value<QPixmap>().size());
    }
}

TEST_F(FileListViewTest, RowsKeepTheTextsOfTheColumnsTheyWereMadeFor)
{
    const QString file = makeFile(QStringLiteral("notes.txt"), 2048);
    setModified(file, QDateTime(QDate(2012, 6, 3), QTime(12, 0)));
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Date, OzFileListItem::Size});
    view.createFileList(items({file}));
    view.setColumnConf({OzFileListItem::Size, OzFileListItem::Title});
    const QTreeWidgetItem *row = view.topLevelItem(0);
    // Column 0 is headed Size now, but the row still reads "notes", and the size sits in column 2,
    // past the two headers left. The list has to be filled again to bring texts and headers
    // together.
    EXPECT_EQ(QStringLiteral("notes"), row->text(0));
    EXPECT_EQ(TimeString::numberDateString(QDate(2012, 6, 3), TimeString::currentDateFormat()), row->text(1));
    EXPECT_EQ(QStringLiteral("  2KB "), row->text(2));
}

// New rows go where a sort would put them: after rows of an equal key, and by Title when the
// sort column lies past the configuration.
TEST_F(FileListViewTest, AddedRowsGoToTheirSortedPlace)
{
    struct Entry
    {
        const char *name;
        qint64 size;
    };
    // x.txt goes after b.txt of equal size both ascending (a, b, x, c) and descending (c, b, x,
    // a): the direction turns the order of the keys but not of ties. Column 5 lies past the two
    // columns, so the title decides there; by size the order would be d, b, a, c.
    const struct
    {
        const char *what;
        int column;
        bool ascending;
        QList<Entry> listed;
        Entry added;
        QStringList expected;
    } cases[] = {
        {"title ascending", 0, true, {{"a.txt", 0}, {"c.txt", 0}, {"e.txt", 0}}, {"d.txt", 0}, {"a", "c", "d", "e"}},
        {"title descending", 0, false, {{"a.txt", 0}, {"c.txt", 0}, {"e.txt", 0}}, {"d.txt", 0}, {"e", "d", "c", "a"}},
        {"first and last", 0, true, {{"b.txt", 0}, {"c.txt", 0}}, {"a.txt", 0}, {"a", "b", "c"}},
        {"size, after an equal size", 1, true, {{"a.txt", 1024}, {"b.txt", 2048}, {"c.txt", 3072}},
         {"x.txt", 2048}, {"a", "b", "x", "c"}},
        {"size descending, after an equal size", 1, false, {{"a.txt", 1024}, {"b.txt", 2048}, {"c.txt", 3072}},
         {"x.txt", 2048}, {"c", "b", "x", "a"}},
        {"column past the configuration", 5, true, {{"a.txt", 3072}, {"b.txt", 2048}, {"d.txt", 1024}},
         {"c.txt", 4096}, {"a", "b", "c", "d"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList paths;
        for (const Entry &entry : c.listed)
            paths.append(makeFile(QLatin1String(entry.name), entry.size));
        OzFileListView view;
        view.setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
        view.setSorting(c.column, c.ascending);
        view.createFileList(items(paths));
        view.createItem(item(makeFile(QLatin1String(c.added.name), c.added.size)));
        EXPECT_EQ(c.expected, rowNames(view));
        EXPECT_EQ(QFileInfo(QLatin1String(c.added.name)).baseName(), currentName(view));
        // Later cases use some of the same names with other sizes, so the files go before the next
        // one starts.
        for (const QString &path : std::as_const(paths))
            QFile::remove(path);
        QFile::remove(folder() + QLatin1Char('/') + QLatin1String(c.added.name));
    }
}

TEST_F(FileListViewTest, SortColumnPastTheConfigurationSortsByTitle)
{
    const QStringList paths = {makeFile(QStringLiteral("b.txt"), 1024), makeFile(QStringLiteral("c.txt"), 3072),
                               makeFile(QStringLiteral("a.txt"), 2048)};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
    view.createFileList(items(paths));
    // Sorting a filled view takes effect at once, with no new createFileList(). Column 4 does not
    // exist, so the title gives a, b, c, where the sizes would give b (1024), a (2048), c (3072).
    view.setSorting(4, true);
    EXPECT_EQ(QStringList({"a", "b", "c"}), rowNames(view));
    view.setSorting(4, false);
    EXPECT_EQ(QStringList({"c", "b", "a"}), rowNames(view));
    view.setSorting(1, true);
    EXPECT_EQ(QStringList({"b", "a", "c"}), rowNames(view));
}

TEST_F(FileListViewTest, SortingAgainKeepsTheCurrentRow)
{
    const QStringList paths = {makeFile(QStringLiteral("a.txt")), makeFile(QStringLiteral("b.txt")),
                               makeFile(QStringLiteral("c.txt"))};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title});
    view.setSorting(0, true);
    view.createFileList(items(paths));
    // Done before the spy is connected, so this change is not counted.
    view.setCurrentItem(view.topLevelItem(1));
    // The selector reports a change of the current row to the application: a sort is none.
    QSignalSpy currentChanges(&view, &QTreeWidget::currentItemChanged);
    view.setSorting(0, false);
    EXPECT_EQ(QStringList({"c", "b", "a"}), rowNames(view));
    EXPECT_EQ(QStringLiteral("b"), currentName(view));
    // The row has to stay current while the rows move; losing it and setting it again would end
    // with the same name but send signals.
    EXPECT_EQ(0, currentChanges.size());
}

} // namespace
