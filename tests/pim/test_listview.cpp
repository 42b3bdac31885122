// The virtual-row list: placeholder rows, texts asked for the painted cells only, the shortened
// text of a cell that is too narrow, and the scroll bar's line step.
#include "environment.h"

#include "ozlistview_p.h"

#include <oz/ozlistview.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSet>

#include <numeric>
#include <vector>

namespace {

// Answers "<line>:<column>" and remembers which cells were asked for.
class LinesView : public OzListView
{
public:
    // With checkRows set, newItem makes check box rows, which lets one test body run over both
    // kinds of row.
    explicit LinesView(bool checkRows = false) : m_checkRows(checkRows) {}

    QString itemText(int line, int column) const override
    {
        // Lines count from 1. The set is mutable because the view asks through a const method, and
        // tests clear it before the painting they want to observe.
        asked.insert({line, column});
        return QStringLiteral("%1:%2").arg(line).arg(column);
    }
    // Null stands for no pixmap, and the initial column of -1 matches no cell. The pointer refers
    // to a member, so it stays valid as long as the view does.
    const QPixmap *itemPixmap(int, int column) const override { return column == pixmapColumn ? &pixmap : nullptr; }
    QTreeWidgetItem *newItem() override
    {
        QTreeWidgetItem *row = m_checkRows ? new OzCheckListItem(this, OzCheckListItem::CheckBox)
                                           : OzListView::newItem();
        // The view owns the rows. These pointers go stale once a refill replaces them, so clear
        // the list before filling again if it is to be compared.
        made.append(row);
        return row;
    }

    mutable QSet<std::pair<int, int>> asked;
    // The rows newItem made, in order.
    QList<QTreeWidgetItem *> made;
    int pixmapColumn = -1;
    QPixmap pixmap;

private:
    bool m_checkRows;
};

class ListViewTest : public OzTest::Environment
{
protected:
    // The cast is unchecked, so use this only on views whose rows are OzListViewItem objects.
    static QList<int> lines(const OzListView &view)
    {
        QList<int> result;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            result.append(static_cast<OzListViewItem *>(view.topLevelItem(i))->lineNo());
        return result;
    }
    // The fixed size bounds how many rows can be visible. Handling the pending events lets layout
    // and first paint finish before a test starts recording.
    static void show(QWidget &view)
    {
        view.resize(240, 200);
        view.show();
        QApplication::processEvents();
    }
};

TEST_F(ListViewTest, SetAllDataNumReplacesEveryRow)
{
    struct Case
    {
        int before;
        int count;
        QList<int> lines;
    };
    // A fill of a few batches and a part of one.
    const int batches = 2 * OzListViewPrivate::fillBatch + 3;
    QList<int> batchLines(batches);
    std::iota(batchLines.begin(), batchLines.end(), 1);
    // The cases grow, shrink and empty a filled view. A negative count empties it just as 0 does,
    // and the last case ends in a partly filled batch.
    const Case cases[] = {{0, 3, {1, 2, 3}}, {5, 2, {1, 2}}, {4, 0, {}}, {4, -3, {}}, {2, batches, batchLines}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        LinesView view;
        view.setAllDataNum(c.before);
        // Drops the rows of the first fill, so the comparison below sees just those made by the
        // second.
        view.made.clear();
        view.setAllDataNum(c.count);
        EXPECT_EQ(lines(view), c.lines);
        std::vector<QTreeWidgetItem *> rows;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            rows.push_back(view.topLevelItem(i));
        // Comparing pointers in order shows that no old row was reused and that each row newItem
        // made went into the view at its place.
        EXPECT_EQ(rows, std::vector<QTreeWidgetItem *>(view.made.cbegin(), view.made.cend()));
        for (int i = 0; i < view.topLevelItemCount(); ++i) {
            EXPECT_NE(dynamic_cast<OzListViewItem *>(view.topLevelItem(i)), nullptr);
            // Rows carry no text of their own after a fill; the text comes from itemText when a
            // cell is painted.
            EXPECT_FALSE(view.topLevelItem(i)->data(0, Qt::DisplayRole).isValid());
        }
    }
}

TEST_F(ListViewTest, ARowMadeOutsideAFillIsInTheViewAtOnce)
{
    for (const bool checkRows : {false, true}) {
        SCOPED_TRACE(checkRows);
        LinesView view(checkRows);
        view.setAllDataNum(2);
        // Called directly and not from setAllDataNum, so no fill is under way that would insert
        // the row later.
        QTreeWidgetItem *row = view.newItem();
        ASSERT_EQ(view.topLevelItemCount(), 3);
        EXPECT_EQ(view.topLevelItem(2), row);
        EXPECT_EQ(row->treeWidget(), &view);
        EXPECT_TRUE(view.indexFromItem(row).isValid());
        // The count is a total: the extra row goes with the others, and the view has 4 rows, not
        // 5.
        view.setAllDataNum(4);
        EXPECT_EQ(view.topLevelItemCount(), 4);
    }
}

TEST_F(ListViewTest, DeleteItemTakesTheGivenTheCurrentOrTheFirstRow)
{
    struct Case
    {
        const char *what;
        int rows;
        int current; // -1: none
        int given;   // -1: null
        int removed; // -1: nothing
    };
    // The order of choice is the given row, then the current one, then the first. In the last case
    // row 0 is current, yet row 2 goes because it was given.
    const Case cases[] = {
        {"an empty view", 0, -1, -1, -1},
        {"no current row", 3, -1, -1, 0},
        {"the current row", 3, 1, -1, 1},
        {"the given row", 3, 0, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LinesView view;
        view.setAllDataNum(c.rows);
        if (c.current >= 0)
            view.setCurrentItem(view.topLevelItem(c.current));
        else
            view.setCurrentItem(nullptr);
        // Taken before the deletion. The entry of the deleted row is dropped from the list below,
        // so its stale pointer is never compared.
        QList<QTreeWidgetItem *> rows;
        for (int i = 0; i < c.rows; ++i)
            rows.append(view.topLevelItem(i));
        view.deleteItem(c.given >= 0 ? rows.at(c.given) : nullptr);
        if (c.removed >= 0)
            rows.removeAt(c.removed);
        ASSERT_EQ(view.topLevelItemCount(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(view.topLevelItem(i), rows.at(i));
    }
}

// A text is kept whole if its width plus the reserved room is at most the cell's width. Otherwise
// the result is the longest prefix that stays below that width together with the dots, but at
// least one character, followed by the dots.
TEST_F(ListViewTest, TooWideTextsEndInAnEllipsis)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const QString text = QStringLiteral("Sakura Taro, Chiyoda");
    // Widths are derived from the font in use, so the cases keep their meaning whichever font the
    // machine has.
    const int whole = metrics.horizontalAdvance(text);
    const int margin = 2;
    struct Case
    {
        const char *what;
        QString text;
        int reserved;
        int width;
    };
    const Case cases[] = {
        {"an exact fit", text, margin, whole + margin},
        {"one pixel short", text, margin, whole + margin - 1},
        {"half the width", text, margin, whole / 2},
        {"a pixmap takes room", text, margin + 30, whole / 2 + 30},
        {"not even one character", text, margin, 1},
        {"a text with several lines", QStringLiteral("first\nsecond"), margin, 1000},
        {"a long text", QString(5000, QLatin1Char('x')), margin, 300},
        // Widths that do not grow evenly with the length, away from where the whole width points.
        {"wide letters first", QString(8, QLatin1Char('W')) + QString(40, QLatin1Char('i')), margin, whole / 2},
        {"narrow letters first", QString(40, QLatin1Char('i')) + QString(8, QLatin1Char('W')), margin, whole / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = OzListViewPrivate::shortened(c.text, metrics, c.reserved, c.width);
        // The same test that shortened has to apply; equality still counts as fitting, which the
        // "an exact fit" case relies on.
        if (metrics.horizontalAdvance(c.text) + c.reserved <= c.width) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        ASSERT_TRUE(shown.endsWith(QLatin1String("...")));
        const QString prefix = shown.chopped(3);
        ASSERT_FALSE(prefix.isEmpty());
        EXPECT_TRUE(c.text.startsWith(prefix));
        // The longest prefix that fits, but always one character.
        if (prefix.size() > 1) {
            // The dots are measured in front of the prefix although they are shown after it. With
            // kerning the two orders may differ by a pixel, so keep the order if you change the
            // measurement.
            EXPECT_LT(metrics.horizontalAdvance(QLatin1String("...") + prefix) + c.reserved, c.width);
        }
        if (prefix.size() < c.text.size()) {
            // One more character would reach the limit, which proves that the prefix is not cut
            // shorter than needed.
            EXPECT_GE(metrics.horizontalAdvance(QLatin1String("...") + c.text.left(prefix.size() + 1)) + c.reserved,
                      c.width);
        }
    }
    EXPECT_EQ(OzListViewPrivate::shortened(text, metrics, margin, 1), QStringLiteral("S..."));
    // An empty text where the margin and a pixmap leave no room.
    EXPECT_EQ(OzListViewPrivate::shortened(QString(), metrics, margin + 30, margin), QStringLiteral("..."));
}

TEST_F(ListViewTest, OnlyThePaintedCellsAreAskedFor)
{
    for (const bool checkRows : {false, true}) {
        SCOPED_TRACE(checkRows);
        LinesView view(checkRows);
        view.setColumnCount(2);
        view.setAllDataNum(5000);
        show(view);
        // Showing the view has already painted it, so the record is emptied to leave just what
        // grab asks for.
        view.asked.clear();
        view.grab();
        ASSERT_FALSE(view.asked.isEmpty());
        // The extra row covers one that is partly visible at the bottom: a viewport of 180 pixels
        // with rows of 17 gives 10 + 1 = 11.
        const int visible = view.viewport()->height() / view.visualItemRect(view.topLevelItem(0)).height() + 1;
        for (const auto &[line, column] : std::as_const(view.asked)) {
            EXPECT_GE(line, 1);
            EXPECT_LE(line, visible);
            // Column 0 of a check row shows the box and the row's own text.
            EXPECT_TRUE(!checkRows || column == 1) << column;
        }

        view.scrollToBottom();
        QApplication::processEvents();
        view.asked.clear();
        view.grab();
        ASSERT_FALSE(view.asked.isEmpty());
        for (const auto &[line, column] : std::as_const(view.asked))
            EXPECT_GT(line, 5000 - visible);
        // Column 1 is checked because check rows never ask for column 0.
        EXPECT_TRUE(view.asked.contains({5000, 1}));
    }
}

TEST_F(ListViewTest, CellsPaintTheirPixmapBeforeTheText)
{
    LinesView view;
    view.setColumnCount(1);
    view.setAllDataNum(3);
    view.pixmap = QPixmap(8, 8);
    view.pixmap.fill(Qt::red);
    view.pixmapColumn = 0;
    show(view);
    auto *row = static_cast<OzListViewItem *>(view.topLevelItem(1));
    const int height = view.visualItemRect(row).height();
    // Painting into an image apart from the view gives known pixels, and the white fill cannot be
    // mistaken for the red pixmap.
    QImage cell(60, height, QImage::Format_RGB32);
    cell.fill(Qt::white);
    QPainter painter(&cell);
    row->paintCell(&painter, view.palette(), 0, cell.width(), Qt::AlignLeft);
    painter.end();
    // The pixmap is 8 pixels wide and starts after the margin m, so it covers m to m + 7: m + 4
    // lies inside it and m + 8 is the first pixel behind it.
    const int m = view.itemMargin();
    EXPECT_EQ(cell.pixelColor(m + 4, height / 2), QColor(Qt::red));
    EXPECT_NE(cell.pixelColor(0, height / 2), QColor(Qt::red));
    EXPECT_NE(cell.pixelColor(m + 8, height / 2), QColor(Qt::red));
    // A null painter paints nothing and does not crash.
    row->paintCell(nullptr, view.palette(), 0, 60, Qt::AlignLeft);
}

TEST_F(ListViewTest, ACheckRowShowsItsOwnBoxAndTextInColumnZero)
{
    LinesView view(true);
    view.setColumnCount(2);
    view.setAllDataNum(2);
    show(view);
    auto *row = dynamic_cast<OzCheckListItem *>(view.topLevelItem(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type(), OzCheckListItem::CheckBox);
    EXPECT_FALSE(row->isOn());
    // The box made with the row reaches the view, as the style draws it from there.
    EXPECT_TRUE(view.model()->flags(view.indexFromItem(row)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(view.model()->data(view.indexFromItem(row), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    row->setOn(true);
    row->setText(0, QStringLiteral("own"));
    EXPECT_TRUE(row->isOn());

    const int height = view.visualItemRect(row).height();
    for (const int column : {0, 1}) {
        SCOPED_TRACE(column);
        view.asked.clear();
        QImage cell(80, height, QImage::Format_RGB32);
        // A colour the cell is not expected to use. If it survives in the last pixel column, the
        // background was not filled up to the right edge.
        cell.fill(Qt::magenta);
        QPainter painter(&cell);
        row->paintCell(&painter, view.palette(), column, cell.width(), Qt::AlignLeft);
        painter.end();
        EXPECT_NE(cell.pixelColor(cell.width() - 1, height / 2), QColor(Qt::magenta)); // the cell is filled
        EXPECT_EQ(view.asked.contains({1, column}), column == 1);
    }

    // Declared after the view and so destroyed before it; the row leaves the tree in its
    // destructor, and the view does not delete it a second time.
    OzCheckListItem radio(&view, OzCheckListItem::RadioButton);
    // On a radio button row setOn(true) leaves isOn false.
    radio.setOn(true);
    EXPECT_FALSE(radio.isOn());
}

// A check row that remembers which of its cells the view had it paint.
class WatchedCheckRow : public OzCheckListItem
{
public:
    using OzCheckListItem::OzCheckListItem;
    void paintCell(QPainter *painter, const QPalette &palette, int column, int width, int alignment) override
    {
        painted.insert(column);
        OzCheckListItem::paintCell(painter, palette, column, width, alignment);
    }
    // Shared by all rows, since the view creates them itself. Clear it before the painting to be
    // observed.
    static inline QSet<int> painted;
};

TEST_F(ListViewTest, TheViewPaintsEveryCellOfACheckRowThroughItsPaintCell)
{
    class WatchedCheckView : public LinesView
    {
    public:
        // Bypasses LinesView::newItem, so the made list stays empty in this view.
        QTreeWidgetItem *newItem() override { return new WatchedCheckRow(this, OzCheckListItem::CheckBox); }
    };
    WatchedCheckView view;
    view.setColumnCount(2);
    view.setAllDataNum(1);
    WatchedCheckRow::painted.clear();
    show(view);
    view.grab();
    // The brackets around the set are needed: without them the macro would split its arguments at
    // the comma in the braces.
    EXPECT_EQ(WatchedCheckRow::painted, (QSet<int>{0, 1}));
    // Column 0 is still the box and the row's own text, not the view's.
    EXPECT_FALSE(view.asked.contains({1, 0}));
}

TEST_F(ListViewTest, SetFontSetsTheLineStepInWidestCharacters)
{
    QFont font = QApplication::font();
    // A changed size makes sure that the new font differs from the one the view already has.
    font.setPointSize(font.pointSize() + 3);
    const int widest = QFontMetrics(font).maxWidth();
    struct Case
    {
        bool setStep;
        bool on;
        int step;
        int expected; // -1: unchanged
    };
    // Without a call to setAutoLineStep the step is 3 widest characters; with it the given number
    // counts, here 5. Switched off, the step is left as it was.
    const Case cases[] = {{false, true, 3, 3 * widest}, {true, true, 5, 5 * widest}, {true, false, 5, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        LinesView view;
        view.setColumnCount(3);
        view.setAllDataNum(10);
        show(view);
        // Read after the view is shown, so both values already include what its layout set.
        const int singleStep = view.horizontalScrollBar()->singleStep();
        const int pageStep = view.horizontalScrollBar()->pageStep();
        if (c.setStep)
            view.setAutoLineStep(c.on, c.step);
        view.setFont(font);
        EXPECT_EQ(view.font(), font);
        EXPECT_EQ(view.horizontalScrollBar()->singleStep(), c.expected < 0 ? singleStep : c.expected);
        EXPECT_EQ(view.horizontalScrollBar()->pageStep(), pageStep);
        if (c.expected < 0)
            continue;
        // The view's own layout keeps the step it was given.
        view.resize(view.width() + 30, view.height());
        // The resize is handled here, and the relayout it causes must not put another step in
        // place.
        QApplication::processEvents();
        EXPECT_EQ(view.horizontalScrollBar()->singleStep(), c.expected);
    }
}

} // namespace
