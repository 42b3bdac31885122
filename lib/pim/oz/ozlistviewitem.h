#ifndef OZ_OZLISTVIEWITEM_H
#define OZ_OZLISTVIEWITEM_H

#include <oz/ozglobal.h>

#include <QPalette>
#include <QString>
#include <QTreeWidgetItem>

class OzListView;
class QPainter;
class QPixmap;

// A placeholder row of an OzListView: it holds no text of its own and shows the view's text
// for the line it stands on.
class OZ_EXPORT OzListViewItem : public QTreeWidgetItem
{
public:
    // Appends the row to parent.
    explicit OzListViewItem(OzListView *parent);
    ~OzListViewItem() override;

    // The row's line, counted from 1 at the top of the list; 0 outside a view.
    virtual int lineNo() const;
    // The view's text and pixmap of a cell; a row subclass may answer for itself.
    virtual QString itemText(int line, int column) const;
    virtual const QPixmap *itemPixmap(int line, int column) const;

    // Paints one cell of width at the painter's origin: the text shortened with "..." when it
    // does not fit, the pixmap before it.
    virtual void paintCell(QPainter *painter, const QPalette &palette, int column, int width, int alignment);
};

#endif
