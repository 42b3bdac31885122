#ifndef OZ_OZCOLORTABLE_H
#define OZ_OZCOLORTABLE_H

#include <oz/ozglobal.h>

#include <QColor>
#include <QFrame>

#include <memory>

class OzColorTablePrivate;

// A grid of colour cells chosen by stylus or keys. The cell under the stylus or the key cursor
// is "current" (framed black); releasing or Return makes it the selected one.
class OZ_EXPORT OzColorTable : public QFrame
{
    Q_OBJECT

public:
    // colors: rows x columns values, row by row, kept by the caller for the table's life;
    // null gives the library's 6 x 8 default palette. Cells are 20 x 18 pixels.
    OzColorTable(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {}, int rows = 6,
                 int columns = 8, const QRgb *colors = nullptr);
    ~OzColorTable() override;

    QSize sizeHint() const override;

    // The colour of a cell; 0 for a cell outside the table.
    QRgb getRgbInCell(int row, int column) const;
    // A cell outside the table means none.
    void setCurrent(int row, int column);
    // Selecting the selected cell again emits reSelected, another cell selected.
    void setSelected(int row, int column);
    // The first cell holding color becomes current (none when no cell does); no signal.
    void setCurrentColor(QRgb color);

Q_SIGNALS:
    void selected(QRgb color);
    void reSelected(QRgb color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Paints one cell, in the cell's own coordinates.
    void paintCell(QPainter *painter, int row, int column);

private:
    std::unique_ptr<OzColorTablePrivate> d;
};

#endif
