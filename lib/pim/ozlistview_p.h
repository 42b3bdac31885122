#ifndef OZ_OZLISTVIEW_P_H
#define OZ_OZLISTVIEW_P_H

#include "oz/ozlistview.h"

#include <QStyledItemDelegate>

class OzListViewDelegate;
class QFontMetrics;

class OzListViewPrivate
{
public:
    OzListViewPrivate();

    // Paints a cell from the row's own data (a check row's column 0) as the view's style
    // does, at the painter's origin in a cell of width.
    static void paintOwnCell(const QTreeWidgetItem *row, QPainter *painter, const QPalette &palette, int column,
                             int width);

    // Puts a new row at the end of view: at once, or while setAllDataNum fills the view, with
    // the other new rows of its batch in one insertion.
    static void place(OzListView *view, QTreeWidgetItem *row);
    // Appends the waiting rows to view in one insertion the model does not signal.
    void insertPendingRows(OzListView *view);
    static OzListView *viewOf(const QTreeWidgetItem *row);
    // The model's index of a row's cell; invalid outside a view.
    static QModelIndex indexOf(const QTreeWidgetItem *row, int column);
    // The row's line from 1; 0 outside a view.
    static int lineOf(const QTreeWidgetItem *row);
    // The row's height: the painted cell's while painting, else its place in the view.
    static int rowHeight(const QTreeWidgetItem *row);
    // text as a cell of width shows it when reserved pixels go to the margin and a pixmap:
    // whole when it fits, else the longest prefix that fits before "...", at least one character.
    static QString shortened(const QString &text, const QFontMetrics &metrics, int reserved, int width);
    // The cell painting the row classes share: text and pixmap for the row's line, at the
    // painter's origin in a cell of width and the row's height.
    static void paintTextCell(const QTreeWidgetItem *row, const QString &text, const QPixmap *pixmap,
                              QPainter *painter, const QPalette &palette, int column, int width, int alignment);

    // With it on, setFont gives the horizontal scroll bar a line step of lineStep characters.
    bool autoLineStep = true;
    int lineStep = 3;
    int itemMargin;
    // The rows made during setAllDataNum, not yet in the view, and how many wait at most.
    QList<QTreeWidgetItem *> pendingRows;
    static constexpr int fillBatch = 512;
    bool filling = false;
    // The height of the row being painted, given by the delegate; 0 outside painting.
    int paintedRowHeight = 0;
    // The style options of the cell being painted, given by the delegate; null outside painting.
    const QStyleOptionViewItem *paintedOption = nullptr;
    // The model's index of the cell being painted; invalid outside painting.
    QModelIndex paintedIndex;
    // The view's own delegate, which paints a row's own data as the style does.
    OzListViewDelegate *delegate = nullptr;
};

// Hands each cell of a placeholder row to the row's own painting.
class OzListViewDelegate : public QStyledItemDelegate
{
public:
    explicit OzListViewDelegate(OzListView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Paints the cell from the index's own data, as the style does.
    void paintOwn(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    OzListView *m_view;
};

#endif
