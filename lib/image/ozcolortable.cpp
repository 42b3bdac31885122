/*
 * Draws a grid of fixed-size colour cells and lets the mouse or the keyboard pick one. The current
 * cell follows the pointer and the arrow keys through setCurrent and is drawn with a black frame.
 * Releasing the mouse or pressing Return or Enter hands the current cell to setSelected, which
 * emits selected for a new cell and reSelected for the one selected before. In both pairs of
 * coordinates, -1 and -1 together mean no cell.
 */
#include "oz/ozcolortable.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace {

// Size of a cell in pixels. Painting, sizeHint and the mouse mapping share these values, so a
// click lands on the cell that is drawn there.
const int CellWidth = 20;
const int CellHeight = 18;
const int PaletteRows = 6;
const int PaletteColumns = 8;

// The library's default palette, 6 rows of 8, for tables made without colours of their own.
const QRgb DefaultPalette[PaletteRows * PaletteColumns] = {
    qRgb(255, 255, 255), qRgb(234, 234, 234), qRgb(204, 204, 204), qRgb(179, 179, 179),
    qRgb(128, 128, 128), qRgb(102, 102, 102), qRgb(26, 26, 26),    qRgb(0, 0, 0),
    qRgb(255, 0, 0),     qRgb(255, 204, 255), qRgb(255, 153, 255), qRgb(255, 102, 255),
    qRgb(255, 0, 255),   qRgb(204, 0, 204),   qRgb(204, 0, 153),   qRgb(102, 0, 102),
    qRgb(255, 255, 0),   qRgb(255, 255, 204), qRgb(255, 255, 153), qRgb(255, 255, 102),
    qRgb(255, 255, 51),  qRgb(255, 204, 0),   qRgb(255, 153, 0),   qRgb(204, 102, 0),
    qRgb(0, 255, 0),     qRgb(204, 255, 153), qRgb(153, 255, 102), qRgb(102, 255, 51),
    qRgb(0, 153, 0),     qRgb(0, 128, 0),     qRgb(51, 102, 0),    qRgb(0, 51, 0),
    qRgb(0, 0, 255),     qRgb(153, 255, 204), qRgb(102, 255, 255), qRgb(51, 204, 255),
    qRgb(0, 153, 255),   qRgb(0, 51, 204),    qRgb(0, 0, 153),     qRgb(0, 0, 102),
    qRgb(255, 128, 64),  qRgb(255, 0, 128),   qRgb(128, 128, 255), qRgb(128, 255, 255),
    qRgb(0, 255, 128),   qRgb(255, 255, 128), qRgb(255, 51, 255),  qRgb(0, 0, 51),
};

} // namespace

class OzColorTablePrivate
{
public:
    bool isCell(int row, int column) const { return row >= 0 && row < rows && column >= 0 && column < columns; }
    QRect cellRect(int row, int column, int frame) const
    {
        // With a frame of 1, row 2 and column 3 give a rectangle at x = 1 + 3 * 20 = 61 and y = 1
        // + 2 * 18 = 37.
        return QRect(frame + column * CellWidth, frame + row * CellHeight, CellWidth, CellHeight);
    }

    int columns = 0;
    int rows = 0;
    // Row by row, not owned and not copied: a caller's array must hold rows * columns values and
    // outlive the table.
    const QRgb *colors = nullptr;
    int currentColumn = -1;
    int currentRow = -1;
    int selectedColumn = -1;
    int selectedRow = -1;
};

OzColorTable::OzColorTable(QWidget *parent, const char *name, Qt::WindowFlags flags, int rows, int columns,
                           const QRgb *colors)
    : QFrame(parent, flags)
    , d(std::make_unique<OzColorTablePrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // The default palette has its own shape; a table without colours cannot be larger.
    d->colors = colors ? colors : DefaultPalette;
    d->rows = colors ? qMax(0, rows) : qBound(0, rows, PaletteRows);
    d->columns = colors ? qMax(0, columns) : qBound(0, columns, PaletteColumns);
    setFocusPolicy(Qt::StrongFocus);
}

OzColorTable::~OzColorTable() = default;

QSize OzColorTable::sizeHint() const
{
    return QSize(2 * frameWidth() + d->columns * CellWidth, 2 * frameWidth() + d->rows * CellHeight);
}

QRgb OzColorTable::getRgbInCell(int row, int column) const
{
    // The stride is the table's own column count: with 8 columns, row 2 and column 3 read entry
    // 19. The 0 for no cell differs from opaque black, which has its alpha bits set.
    return d->isCell(row, column) ? d->colors[row * d->columns + column] : 0;
}

void OzColorTable::setCurrent(int row, int column)
{
    // Any position outside the grid becomes the one value for no cell, so the comparison below
    // needs no other case.
    if (!d->isCell(row, column))
        row = column = -1;
    if (row == d->currentRow && column == d->currentColumn)
        return;
    // Only the old and the new cell are repainted. For -1 and -1 the rectangle lies outside the
    // grid, so no cell is redrawn.
    update(d->cellRect(d->currentRow, d->currentColumn, frameWidth()));
    d->currentRow = row;
    d->currentColumn = column;
    update(d->cellRect(row, column, frameWidth()));
}

void OzColorTable::setSelected(int row, int column)
{
    if (!d->isCell(row, column))
        row = column = -1;
    // Choosing the same cell again changes no state and needs no repaint, but listeners such as a
    // popup still have to hear of it.
    if (row == d->selectedRow && column == d->selectedColumn) {
        if (d->isCell(row, column))
            Q_EMIT reSelected(getRgbInCell(row, column));
        return;
    }
    update(d->cellRect(d->selectedRow, d->selectedColumn, frameWidth()));
    // Stored before the signal goes out, so a slot that calls back finds the new selection in
    // place.
    d->selectedRow = row;
    d->selectedColumn = column;
    update(d->cellRect(row, column, frameWidth()));
    if (d->isCell(row, column))
        Q_EMIT selected(getRgbInCell(row, column));
}

void OzColorTable::setCurrentColor(QRgb color)
{
    for (int row = 0; row < d->rows; ++row) {
        for (int column = 0; column < d->columns; ++column) {
            // Compares alpha too, so a half-transparent red does not match an opaque one. Where a
            // colour occurs twice, the first cell in row order wins.
            if (getRgbInCell(row, column) == color) {
                setCurrent(row, column);
                return;
            }
        }
    }
    setCurrent(-1, -1);
}

void OzColorTable::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    for (int row = 0; row < d->rows; ++row) {
        for (int column = 0; column < d->columns; ++column) {
            const QRect cell = d->cellRect(row, column, frameWidth());
            // Cells outside the area to be repainted are skipped; moving the current cell normally
            // touches just two.
            if (!event->rect().intersects(cell))
                continue;
            painter.save();
            // paintCell draws in coordinates relative to its cell; the save and restore around it
            // undo this shift and the pen and brush it sets.
            painter.translate(cell.topLeft());
            paintCell(&painter, row, column);
            painter.restore();
        }
    }
}

void OzColorTable::paintCell(QPainter *painter, int row, int column)
{
    const QBrush fill{QColor(getRgbInCell(row, column))};
    // The panel is inset by one pixel on each side, which leaves room for the frame of the current
    // cell.
    qDrawShadePanel(painter, 1, 1, CellWidth - 2, CellHeight - 2, palette(), true, 1, &fill);
    if (row == d->currentRow && column == d->currentColumn) {
        painter->setPen(Qt::black);
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than its rectangle each way, so 19 by 17 fills
        // exactly the 20 by 18 cell.
        painter->drawRect(0, 0, CellWidth - 1, CellHeight - 1);
    }
}

void OzColorTable::mousePressEvent(QMouseEvent *event)
{
    // A press counts as a move, so a plain click has made its cell current before the release
    // selects it.
    mouseMoveEvent(event);
}

void OzColorTable::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint() - QPoint(frameWidth(), frameWidth());
    // Outside the cells there is no cell (not the nearest one).
    const int row = at.y() >= 0 ? at.y() / CellHeight : -1;
    // Division truncates toward zero, so -5 / 20 would give column 0 without the test. Positions
    // past the last column give too large an index, which setCurrent turns into no cell.
    const int column = at.x() >= 0 ? at.x() / CellWidth : -1;
    setCurrent(row, column);
}

void OzColorTable::mouseReleaseEvent(QMouseEvent *)
{
    // Releasing outside the cells clears the selection without a signal.
    setSelected(d->currentRow, d->currentColumn);
}

void OzColorTable::keyPressEvent(QKeyEvent *event)
{
    const int r = d->currentRow;
    const int c = d->currentColumn;
    const int lastRow = d->rows - 1;
    const int lastColumn = d->columns - 1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        setSelected(r, c);
        break;
    case Qt::Key_Left:
        // Backwards through the rows, and from the first cell round to the last.
        if (c > 0)
            setCurrent(r, c - 1);
        else if (r > 0)
            setCurrent(r - 1, lastColumn);
        else
            setCurrent(lastRow, lastColumn);
        break;
    case Qt::Key_Right:
        // With no current cell, the first one is taken. From the last column it goes on to the
        // next row, but at the last cell it stays, unlike Key_Left.
        if (r < 0 && c < 0)
            setCurrent(0, 0);
        else if (c < lastColumn)
            setCurrent(r, c + 1);
        else if (r < lastRow)
            setCurrent(r + 1, 0);
        break;
    case Qt::Key_Up:
        // Keeps the column and stops at the top row; with no current cell it enters at the start
        // of the last row.
        if (r > 0)
            setCurrent(r - 1, c);
        else if (c < 0)
            setCurrent(lastRow, 0);
        break;
    case Qt::Key_Down:
        // With no current cell r is -1, so this lands on row 0, and qMax turns column -1 into 0.
        if (r < lastRow)
            setCurrent(r + 1, qMax(c, 0));
        break;
    default:
        // Lets the parent have keys the table does not use, such as Escape to close a menu.
        event->ignore();
        return;
    }
}
