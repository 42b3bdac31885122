/*
 * Checks how OzMisc sets, saves and restores the column widths of a tree view. A column is
 * described by a kind, a text and a number; widths saved in a Config take precedence over these
 * defaults. Saved widths are stored divided by the display scale, under keys ending in _w for
 * landscape and _h for portrait. The tests choose the orientation by overriding the desktop size
 * and the scale through the dpi.
 */
#include <oz/ozmisc.h>

#include "environment.h"
#include "messagelog.h"
#include "ozmisc_p.h"

#include <qpe/config.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

#include <limits>

namespace {

using Column = OzMisc::OzListColumnInfo;
using Columns = OzMisc::ColumnList;

const QSize landscapeDesktop(640, 480);
const QSize portraitDesktop(480, 640);

class OzMiscColumnsTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        OzMiscPrivate::setDesktopSize(landscapeDesktop);
        view.setColumnCount(4);
        // A stretched last section would take up the spare width and spoil the exact comparisons.
        view.header()->setStretchLastSection(false);
        for (int i = 0; i < 4; ++i)
            view.setColumnWidth(i, 33);
    }
    void TearDown() override
    {
        // The override lies outside the fixture, so it is taken back here before the next test.
        OzMiscPrivate::setDesktopSize(QSize());
        OzTest::Environment::TearDown();
    }

    // The width that share columns divide among themselves, after the other columns have taken
    // theirs.
    int avail() const { return OzMisc::getMaximizedWidgetContentsWidth() - 4; }
    QList<int> widths(int count = 4) const
    {
        QList<int> result;
        for (int i = 0; i < count; ++i)
            result << view.columnWidth(i);
        return result;
    }

    QTreeWidget view;
};

TEST_F(OzMiscColumnsTest, DefaultWidthsByKind)
{
    const int a = avail();
    // The expected widths subtract up to 100 pixels from this, so it has to leave clear room.
    ASSERT_GT(a, 300);
    const int textWidth = view.fontMetrics().horizontalAdvance(QStringLiteral("Modified")) + 8;
    struct Case { const char *name; Columns columns; QList<int> widths; };
    // Kind 0 is a fixed width, 1 the width of the text plus 8, 2 a weighted share of the rest and
    // 3 plain pixels. With 100 pixels left, weights 1 and 2 give 33 and 66, and the odd pixel
    // stays unused. An unknown kind ignores its number and gets the available width divided by the
    // number of columns.
    const Case cases[] = {
        {"fixed, share, pixels", {{0, QString(), 40}, {2, QString(), 1}, {3, QString(), 50}}, {40, a - 90, 50}},
        {"shares drop remainders", {{3, QString(), a - 100}, {2, QString(), 1}, {2, QString(), 2}}, {a - 100, 33, 66}},
        {"zero weights share evenly", {{2, QString(), 0}, {2, QString(), 0}}, {a / 2, a / 2}},
        {"overfull gives the share from the excess", {{3, QString(), a + 30}, {2, QString(), 1}}, {a + 30, 30}},
        {"unknown kind shares evenly", {{7, QString(), 99}, {0, QString(), 40}, {3, QString(), 35}}, {a / 3, 40, 35}},
        {"text width", {{1, QStringLiteral("Modified"), 0}, {2, QString(), 1}}, {textWidth, a - textWidth}},
    };
    for (const Case &c : cases) {
        OzMisc::setListColumnsWidth(&view, c.columns, nullptr);
        EXPECT_EQ(widths(int(c.widths.size())), c.widths) << c.name;
    }
}

TEST_F(OzMiscColumnsTest, FixedWidthsGrowWithTheScale)
{
    setDpi(144);
    // At scale 2 kind 0 doubles from 20 to 40 and the text's padding from 8 to 16, while kind 3
    // stays at 50.
    const Columns columns = {{0, QString(), 20}, {3, QString(), 50},
                             {1, QStringLiteral("Size"), 0}};
    OzMisc::setListColumnsWidth(&view, columns, nullptr);
    EXPECT_EQ(widths(3), QList<int>({40, 50, view.fontMetrics().horizontalAdvance(QStringLiteral("Size")) + 16}));
}

TEST_F(OzMiscColumnsTest, ColumnsBeyondTheListKeepTheirWidths)
{
    OzMisc::setListColumnsWidth(&view, {{0, QString(), 30}, {0, QString(), 31}}, nullptr);
    // The list covers two of the four columns; the others stay at the 33 set in SetUp.
    EXPECT_EQ(widths(), QList<int>({30, 31, 33, 33}));
    EXPECT_EQ(view.header()->sectionResizeMode(0), QHeaderView::Interactive);

    OzMisc::setListColumnsWidth(&view, Columns(), nullptr);
    EXPECT_EQ(widths(), QList<int>({30, 31, 33, 33}));
}

TEST_F(OzMiscColumnsTest, SavedWidthsPerOrientation)
{
    Config cfg(QStringLiteral("columns"));
    cfg.setGroup(QStringLiteral("List"));
    cfg.writeEntry(QStringLiteral("zcolw0_w"), 30);
    // A saved 0 counts as no width, so column 1 falls back to its default of 41.
    cfg.writeEntry(QStringLiteral("zcolw1_w"), 0);
    cfg.writeEntry(QStringLiteral("zcolw0_h"), 35);
    cfg.writeEntry(QStringLiteral("zcolw2_h"), 45);
    const Columns columns = {{0, QString(), 40}, {0, QString(), 41}, {0, QString(), 42}};

    struct Case { QSize desktop; int dpi; QList<int> widths; };
    // Saved widths and defaults are scaled alike: at 144 dpi the saved 30 becomes 60 and the
    // default 41 becomes 82.
    const Case cases[] = {
        {landscapeDesktop, 72, {30, 41, 42}},
        {landscapeDesktop, 144, {60, 82, 84}},
        {portraitDesktop, 72, {35, 41, 45}},
        // Under 72 dpi the widths count as at scale 1.
        {portraitDesktop, 71, {35, 41, 45}},
    };
    for (const Case &c : cases) {
        OzMiscPrivate::setDesktopSize(c.desktop);
        setDpi(c.dpi);
        OzMisc::setListColumnsWidth(&view, columns, cfg);
        EXPECT_EQ(widths(3), c.widths) << c.desktop.width() << " " << c.dpi;
    }
}

TEST_F(OzMiscColumnsTest, DamagedSavedWidthsStayWithinTheView)
{
    Config cfg(QStringLiteral("columns"));
    cfg.setGroup(QStringLiteral("List"));
    // Doubling this at 144 dpi would overflow an int, so the result has to be limited to what the
    // header accepts.
    cfg.writeEntry(QStringLiteral("zcolw0_w"), std::numeric_limits<int>::max());
    setDpi(144);
    OzMisc::setListColumnsWidth(&view, {{0, QString(), 40}, {3, QString(), std::numeric_limits<int>::max()},
                                        {2, QString(), std::numeric_limits<int>::max()}}, cfg);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(view.columnWidth(i), 0) << i;
        EXPECT_LE(view.columnWidth(i), view.header()->maximumSectionSize()) << i;
    }
}

TEST_F(OzMiscColumnsTest, WriteSavesWidthsOverScaleUnderTheOrientationsKeys)
{
    Config cfg(QStringLiteral("columns"));
    cfg.setGroup(QStringLiteral("List"));
    setDpi(144);
    for (int i = 0; i < 4; ++i)
        view.setColumnWidth(i, 61 + i);
    // False selects the portrait keys although the desktop is landscape. Only the two listed
    // columns are saved, whatever their kind: 61 / 2 gives 30 and 62 / 2 gives 31.
    OzMisc::writeListColumnsWidth(&view, {{0, QString(), 1}, {9, QString(), 1}}, cfg, false);
    EXPECT_EQ(cfg.readNumEntry(QStringLiteral("zcolw0_h")), 30);
    EXPECT_EQ(cfg.readNumEntry(QStringLiteral("zcolw1_h")), 31);
    EXPECT_FALSE(cfg.hasKey(QStringLiteral("zcolw2_h")));
    EXPECT_FALSE(cfg.hasKey(QStringLiteral("zcolw0_w")));

    // An empty list saves every column the view has; the current orientation is landscape.
    OzMisc::writeListColumnsWidth(&view, Columns(), cfg);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cfg.readNumEntry(QStringLiteral("zcolw%1_w").arg(i)), (61 + i) / 2) << i;

    // Below 72 dpi the scale counts as 1, so 61 is stored undivided.
    setDpi(71);
    OzMisc::writeListColumnsWidth(&view, Columns(), &cfg);
    EXPECT_EQ(cfg.readNumEntry(QStringLiteral("zcolw0_w")), 61);
}

TEST_F(OzMiscColumnsTest, WriteWithoutConfigWritesNothing)
{
    OzMisc::writeListColumnsWidth(&view, Columns(), nullptr);
    OzMisc::writeListColumnsWidth(&view, Columns(), true, nullptr);
    // The same name as in the other tests: without a Config no file may appear for it.
    EXPECT_FALSE(QFile::exists(Config::configFilename(QStringLiteral("columns"), Config::User)));
}

TEST_F(OzMiscColumnsTest, RotationSavesTheOldOrientationAndAppliesTheNew)
{
    Config cfg(QStringLiteral("columns"));
    cfg.setGroup(QStringLiteral("List"));
    cfg.writeEntry(QStringLiteral("zcolw0_w"), 70);
    cfg.writeEntry(QStringLiteral("zcolw1_w"), 71);
    const Columns columns = {{0, QString(), 40}, {0, QString(), 41}};
    // These are the portrait widths, still on the view when the rotation is handled.
    view.setColumnWidth(0, 30);
    view.setColumnWidth(1, 31);
    view.resize(200, 200);
    // The range is set by hand so that the bar can hold 50 and the reset to 0 is visible.
    view.horizontalScrollBar()->setRange(0, 100);
    view.horizontalScrollBar()->setValue(50);

    // The screen has just turned from portrait to landscape.
    OzMiscPrivate::setDesktopSize(landscapeDesktop);
    // Called after the desktop has changed: it saves the current widths under the orientation just
    // left, and only then applies those of the new one. In the other order 30 and 31 would be
    // lost.
    OzMisc::rotateListColumnsWidth(&view, columns, cfg);
    EXPECT_EQ(cfg.readNumEntry(QStringLiteral("zcolw0_h")), 30);
    EXPECT_EQ(cfg.readNumEntry(QStringLiteral("zcolw1_h")), 31);
    EXPECT_EQ(widths(2), QList<int>({70, 71}));
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);

    // And back: the landscape widths are kept, the portrait ones come back.
    view.setColumnWidth(0, 90);
    OzMiscPrivate::setDesktopSize(portraitDesktop);
    OzMisc::rotateListColumnsWidth(&view, columns, &cfg);
    // Shows that the 90 set while in landscape replaced the earlier 70.
    EXPECT_EQ(cfg.readNumEntry(QStringLiteral("zcolw0_w")), 90);
    EXPECT_EQ(widths(2), QList<int>({30, 31}));

    // Without a Config rotation only applies the defaults.
    OzMisc::rotateListColumnsWidth(&view, columns, nullptr);
    EXPECT_EQ(widths(2), QList<int>({40, 41}));
}

TEST_F(OzMiscColumnsTest, OtherWidgetsAreReportedAndLeftAlone)
{
    QWidget plain;
    Config cfg(QStringLiteral("columns"));
    cfg.setGroup(QStringLiteral("List"));
    OzTest::MessageLog log;
    OzMisc::setListColumnsWidth(&plain, {{0, QString(), 40}}, cfg);
    OzMisc::writeListColumnsWidth(&plain, {{0, QString(), 40}}, cfg);
    // A null widget is left alone like one of the wrong class.
    OzMisc::rotateListColumnsWidth(nullptr, {{0, QString(), 40}}, cfg);
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_EQ(log.lines().first(), QStringLiteral("OzMisc::setListColumnsWidth() doesn't accept QWidget"));
    EXPECT_FALSE(cfg.hasKey(QStringLiteral("zcolw0_w")));
}

} // namespace
