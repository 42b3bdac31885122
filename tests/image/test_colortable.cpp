// The colour table, selector and popup: taps, keys, signals and painting.

#include "imagetest.h"

#include <oz/ozcolorselector.h>
#include <oz/ozcolorselectorpopup.h>
#include <oz/ozcolortable.h>

#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>

#include <vector>

using namespace ImageTest;

namespace {

// The last cell is therefore row 5, column 7, which the tests below write as the (column, row)
// point (7, 5).
const int Rows = 6;
const int Columns = 8;

// A palette whose every cell tells its place: 0xFF00rrcc.
std::vector<QRgb> placePalette()
{
    // The colours go in row by row, so cell (row, column) has index row * 8 + column: (2, 3) is
    // entry 19. The table is handed a bare pointer and must read the cells in this same order.
    std::vector<QRgb> colors;
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column)
            colors.push_back(qRgb(0, row, column));
    }
    return colors;
}

// Maps a cell to widget pixels for cells 20 wide and 18 high. The row comes first here but x comes
// first in the point: cell (2, 3) gives (3 * 20 + 10, 2 * 18 + 9) = (70, 45).
QPoint cellCentre(int row, int column)
{
    return QPoint(column * 20 + 10, row * 18 + 9);
}

void key(QWidget *widget, int code)
{
    // sendEvent delivers before it returns and leaves the event with its caller, so it may live on
    // the stack and the signals it causes can be checked on the next line.
    QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

class ColorTableTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        // QRgb is a mere alias of unsigned int, so its name is registered with the meta-type
        // system before a spy has to store signal arguments as QVariant.
        qRegisterMetaType<QRgb>("QRgb");
    }

    // The cell Return selects, as (column, row); (-1, -1) when nothing is emitted.
    QPoint chosenByReturn(OzColorTable &table)
    {
        QPoint chosen(-1, -1);
        // Reads the place back out of the colour as placePalette() packed it: blue is the column
        // and green the row. It means nothing for a table with the default palette.
        const auto record = [&](QRgb color) { chosen = QPoint(qBlue(color), qGreen(color)); };
        // Return reports a newly chosen cell and an already selected one through different
        // signals; listening to both makes the answer independent of the selection.
        const auto a = QObject::connect(&table, &OzColorTable::selected, record);
        const auto b = QObject::connect(&table, &OzColorTable::reSelected, record);
        key(&table, Qt::Key_Return);
        // The lambda writes to the local variable by reference, so both connections have to go
        // before this function returns, or a later signal would write to a dead variable.
        QObject::disconnect(a);
        QObject::disconnect(b);
        return chosen;
    }

    // A member rather than a local, so that the storage behind palette.data() outlives the tables
    // the tests build on it. It holds Rows * Columns = 48 colours.
    std::vector<QRgb> palette = placePalette();
};

struct KeyCase
{
    const char *name;
    QPoint start; // (column, row); (-1, -1) for no current cell
    int key;
    QPoint expected; // (column, row)
};

TEST_F(ColorTableTest, ArrowKeysMoveTheCurrentCell)
{
    // Left and right walk the cells in reading order, crossing row ends. The two ends differ:
    // right stops at the last cell, while left from the first wraps to the last. Up and down keep
    // the column and stop at the edges. With no current cell, right and down enter at the first
    // cell, left at the last, and up at the start of the bottom row.
    const KeyCase cases[] = {
        {"left on a fresh table", {-1, -1}, Qt::Key_Left, {7, 5}},
        {"right on a fresh table", {-1, -1}, Qt::Key_Right, {0, 0}},
        {"up on a fresh table", {-1, -1}, Qt::Key_Up, {0, 5}},
        {"down on a fresh table", {-1, -1}, Qt::Key_Down, {0, 0}},
        {"right stops at the last cell", {7, 5}, Qt::Key_Right, {7, 5}},
        {"right to the next row", {7, 1}, Qt::Key_Right, {0, 2}},
        {"left from the first cell to the last", {0, 0}, Qt::Key_Left, {7, 5}},
        {"left to the row above", {0, 2}, Qt::Key_Left, {7, 1}},
        {"left in a row", {4, 3}, Qt::Key_Left, {3, 3}},
        {"up stops at the top", {3, 0}, Qt::Key_Up, {3, 0}},
        {"up", {3, 4}, Qt::Key_Up, {3, 3}},
        {"down stops at the bottom", {2, 5}, Qt::Key_Down, {2, 5}},
        {"down", {2, 3}, Qt::Key_Down, {2, 4}},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case keeps the current cell and the selection of the case before
        // out of it.
        OzColorTable table(nullptr, nullptr, {}, Rows, Columns, palette.data());
        // setCurrent() takes the row first, so y goes before x.
        table.setCurrent(c.start.y(), c.start.x());
        key(&table, c.key);
        // The current cell is not read directly; Return makes the table report where the arrow key
        // has put it.
        const QPoint chosen = chosenByReturn(table);
        EXPECT_EQ(chosen, c.expected);
    }
}

TEST_F(ColorTableTest, TapsSelectAndReselect)
{
    OzColorTable table(nullptr, nullptr, {}, Rows, Columns, palette.data());
    QSignalSpy selected(&table, &OzColorTable::selected);
    QSignalSpy reSelected(&table, &OzColorTable::reSelected);
    stroke(&table, {cellCentre(2, 3)});
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<QRgb>(), qRgb(0, 2, 3));
    // The same cell again counts as a repeat and goes out through the other signal; the count of
    // selected is still 1 further down.
    stroke(&table, {cellCentre(2, 3)});
    ASSERT_EQ(reSelected.size(), 1);
    EXPECT_EQ(reSelected.at(0).at(0).value<QRgb>(), qRgb(0, 2, 3));

    // Dragged off the table: the selection is cleared and nothing is emitted.
    stroke(&table, {cellCentre(4, 4), QPoint(500, 40)});
    EXPECT_EQ(selected.size(), 1);
    EXPECT_EQ(reSelected.size(), 1);
    // Were the selection still on (2, 3), this tap would count as a repeat and leave selected at
    // 1.
    stroke(&table, {cellCentre(2, 3)});
    EXPECT_EQ(selected.size(), 2) << "the cell is chosen anew";
}

TEST_F(ColorTableTest, ReturnWithoutACellEmitsNothing)
{
    OzColorTable table(nullptr, nullptr, {}, Rows, Columns, palette.data());
    EXPECT_EQ(chosenByReturn(table), QPoint(-1, -1));
    table.setCurrent(9, 2);
    EXPECT_EQ(chosenByReturn(table), QPoint(-1, -1)) << "a cell outside the table is none";
    QSignalSpy selected(&table, &OzColorTable::selected);
    // Row 6 is one past the last row and -1 one before the first; both are ignored without a
    // signal.
    table.setSelected(6, 0);
    table.setSelected(-1, 3);
    EXPECT_TRUE(selected.isEmpty());
    // 0 cannot be mistaken for a cell's colour here, since qRgb() sets the alpha byte: even black
    // is 0xFF000000.
    EXPECT_EQ(table.getRgbInCell(-1, 0), 0u);
    // The column needs its own bound: 0 * 8 + 8 = 8 is a valid index, but it belongs to cell (1,
    // 0).
    EXPECT_EQ(table.getRgbInCell(0, 8), 0u);
    EXPECT_EQ(table.getRgbInCell(5, 7), qRgb(0, 5, 7));
}

TEST_F(ColorTableTest, DefaultPaletteAndCurrentColour)
{
    OzColorTable table;
    // 8 columns of 20 and 6 rows of 18 pixels, so cellCentre() fits the default table too.
    EXPECT_EQ(table.sizeHint(), QSize(160, 108));
    const struct { int row, column; QRgb color; } cells[] = {
        {0, 0, qRgb(255, 255, 255)}, {0, 7, qRgb(0, 0, 0)},     {1, 0, qRgb(255, 0, 0)},
        {2, 5, qRgb(255, 204, 0)},   {3, 6, qRgb(51, 102, 0)},  {4, 3, qRgb(51, 204, 255)},
        {5, 0, qRgb(255, 128, 64)},  {5, 7, qRgb(0, 0, 51)},
    };
    for (const auto &cell : cells)
        EXPECT_EQ(table.getRgbInCell(cell.row, cell.column), cell.color) << cell.row << "," << cell.column;

    QSignalSpy selected(&table, &OzColorTable::selected);
    // Setting the colour moves the current cell without a signal; the Return that follows is what
    // chooses it.
    table.setCurrentColor(qRgb(255, 255, 255));
    EXPECT_TRUE(selected.isEmpty());
    key(&table, Qt::Key_Return);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<QRgb>(), qRgb(255, 255, 255));
    // An unknown colour leaves no current cell rather than the white one set before, so Return has
    // nothing to report.
    table.setCurrentColor(qRgb(1, 2, 3));
    key(&table, Qt::Key_Return);
    EXPECT_EQ(selected.size(), 1) << "no cell holds the colour";
}

TEST_F(ColorTableTest, PaintsCellsAndFramesTheCurrentOne)
{
    OzColorTable table;
    table.resize(table.sizeHint());
    table.setCurrent(1, 2);
    const QImage picture = render(&table);
    EXPECT_TRUE(isColor(picture, cellCentre(4, 3), QColor(51, 204, 255)));
    // Cell (1, 2) starts at x = 2 * 20 = 40, y = 1 * 18 = 18. The point (60, 36) below is the same
    // corner of cell (2, 3), which has no frame.
    EXPECT_TRUE(isColor(picture, QPoint(40, 18), Qt::black)) << "the current cell's frame";
    EXPECT_FALSE(isColor(picture, QPoint(60, 36), Qt::black)) << "another cell's corner";
}

TEST_F(ColorTableTest, SelectorTransparentToggle)
{
    OzColorSelector selector(true);
    auto *button = selector.findChild<QPushButton *>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Transparent"));
    EXPECT_FALSE(button->isChecked());
    QSignalSpy on(&selector, &OzColorSelector::transparentSelected);
    QSignalSpy off(&selector, &OzColorSelector::transparentReSelected);
    // The button is a toggle: switching it on and switching it off are reported by two different
    // signals.
    button->click();
    EXPECT_EQ(on.size(), 1);
    button->click();
    EXPECT_EQ(off.size(), 1);

    selector.setCurrentColorTransparent();
    EXPECT_EQ(on.size(), 2);
    // A colour and transparency exclude each other, so setting one releases the button, which
    // brings the second off signal.
    selector.setCurrentColor(qRgb(255, 0, 0));
    EXPECT_EQ(off.size(), 2) << "switching off by program reports it like a tap";
    EXPECT_FALSE(button->isChecked());

    // Created after setCurrentColor(), so the count holds just what Return causes. That red comes
    // back shows that the selector passed the colour on to its table.
    QSignalSpy selected(&selector, &OzColorSelector::selected);
    auto *table = selector.findChild<OzColorTable *>();
    ASSERT_NE(table, nullptr);
    key(table, Qt::Key_Return);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<QRgb>(), qRgb(255, 0, 0));
}

TEST_F(ColorTableTest, SelectorWithoutButtonIgnoresTransparent)
{
    OzColorSelector selector(false);
    EXPECT_EQ(selector.findChild<QPushButton *>(), nullptr);
    QSignalSpy on(&selector, &OzColorSelector::transparentSelected);
    // The log has to exist before the call whose message it is to catch.
    MessageLog log;
    selector.setCurrentColorTransparent();
    EXPECT_EQ(log.count(QStringLiteral("GOD")), 1);
    EXPECT_TRUE(on.isEmpty());
}

TEST_F(ColorTableTest, PopupClosesOnAChoice)
{
    OzColorSelectorPopup popup(true);
    QSignalSpy selected(&popup, &OzColorSelectorPopup::selected);
    QSignalSpy transparent(&popup, &OzColorSelectorPopup::transparentSelected);
    // The popup is hidden and shown again, not rebuilt, so these pointers and the state of the
    // cell and button last through the whole test.
    auto *table = popup.findChild<OzColorTable *>();
    auto *button = popup.findChild<QPushButton *>();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(button, nullptr);

    popup.popup(QPoint(10, 10));
    ASSERT_TRUE(popup.isVisible());
    stroke(table, {cellCentre(1, 0)});
    EXPECT_FALSE(popup.isVisible());
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<QRgb>(), qRgb(255, 0, 0));

    popup.popup(QPoint(10, 10));
    // The table sees a repeat of the selected cell: the popup closes, but its selected signal
    // stays at one.
    stroke(table, {cellCentre(1, 0)});
    EXPECT_FALSE(popup.isVisible()) << "the chosen cell again closes it";
    EXPECT_EQ(selected.size(), 1);

    popup.popup(QPoint(10, 10));
    button->click();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(transparent.size(), 1);
    popup.popup(QPoint(10, 10));
    // This click switches the button off again. That closes the popup as well, without another
    // transparentSelected.
    button->click();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(transparent.size(), 1);
}

// The selector at two screen densities: its cells keep their size, kept beside the test program.
TEST_F(ColorTableTest, SelectorRendersAtEveryDpi)
{
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(OZ_TEST_ARTEFACT_DIR)));
    for (int dpi : {100, 216}) {
        SCOPED_TRACE(dpi);
        // Set before the selector is built, so that its construction already meets the new
        // density.
        setDpi(dpi);
        OzColorSelector selector(true);
        selector.resize(selector.sizeHint());
        selector.show();
        auto *table = selector.findChild<OzColorTable *>();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->size(), QSize(160, 108));
        const QImage picture = render(&selector);
        // The picture is of the whole selector, so the table's own position is added to the cell
        // centres.
        const QPoint origin = table->geometry().topLeft();
        EXPECT_TRUE(isColor(picture, origin + cellCentre(2, 5), QColor(255, 204, 0)));
        EXPECT_TRUE(isColor(picture, origin + cellCentre(5, 7), QColor(0, 0, 51)));
        EXPECT_TRUE(picture.save(QStringLiteral(OZ_TEST_ARTEFACT_DIR "/color-selector-%1dpi.png").arg(dpi)));
    }
}

} // namespace
