#include "filestest.h"

#include <oz/ozfilelistview.h>
#include <qpe/timestring.h>

#include <QHeaderView>
#include <QTest>

namespace {

using Conf = QList<OzFileListItem::ColumnItem>;

class FileListViewTest : public FilesTest
{
protected:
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
    EXPECT_EQ(QStringList({"zeta", "alpha", "file2", "file10"}), rowNames(view));
    view.setSorting(0, false);
    EXPECT_EQ(QStringList({"file10", "file2", "alpha", "zeta"}), rowNames(view));
}

TEST_F(FileListViewTest, DateSortIsOldestFirstAcrossNineteenSeventyAndTwentyThirtyEight)
{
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
    view.updateColumn();
    EXPECT_EQ(QStringList({"Size", "Title", "Size", "Title"}), headers(view));
    EXPECT_EQ(int(Qt::AlignRight | Qt::AlignVCenter), view.headerItem()->textAlignment(2));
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

    makeFile(QStringLiteral("b.txt"), 5000);
    OzFileListViewItem *row = view.searchItem(added->file().filePath());
    view.updateItem(row);
    EXPECT_EQ(QStringList({"a", "b", "c"}), rowNames(view));
    EXPECT_EQ(QStringLiteral("b"), currentName(view));
    EXPECT_EQ(added, view.searchItem(added->file().filePath())->fItem());
}

TEST_F(FileListViewTest, HeaderTapOnAnotherColumnSortsAscending)
{
    const QStringList paths = {makeFile(QStringLiteral("b.txt"), 10), makeFile(QStringLiteral("a.txt"), 20)};
    OzFileListView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Size});
    view.resize(300, 200);
    view.show();
    view.setSorting(0, false);
    view.createFileList(items(paths));
    EXPECT_EQ(QStringList({"b", "a"}), rowNames(view));
    const QPoint sizeHeader(view.header()->sectionViewportPosition(1) + 5, 5);
    QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, Qt::NoModifier, sizeHeader);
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
    for (int y = 0; y < shot.height() && !found; ++y)
        for (int x = 0; x < 40 && !found; ++x)
            found = shot.pixelColor(x, y) == QColor(Qt::darkCyan);
    EXPECT_TRUE(found);
}

} // namespace
