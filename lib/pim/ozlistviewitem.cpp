/*
 * Rows that keep no text of their own: at each paint a row works out its line from its place in
 * the view, then asks the view for that line's text and pixmap and has the shared cell painting
 * draw them.
 */
#include "oz/ozlistviewitem.h"
#include "oz/ozlistview.h"
#include "ozlistview_p.h"

OzListViewItem::OzListViewItem(OzListView *parent)
{
    // While setAllDataNum fills the view, the row only waits in its batch and has no line yet.
    OzListViewPrivate::place(parent, this);
}

OzListViewItem::~OzListViewItem() = default;

int OzListViewItem::lineNo() const
{
    return OzListViewPrivate::lineOf(this);
}

QString OzListViewItem::itemText(int line, int column) const
{
    const OzListView *view = OzListViewPrivate::viewOf(this);
    return view ? view->itemText(line, column) : QString();
}

const QPixmap *OzListViewItem::itemPixmap(int line, int column) const
{
    const OzListView *view = OzListViewPrivate::viewOf(this);
    return view ? view->itemPixmap(line, column) : nullptr;
}

void OzListViewItem::paintCell(QPainter *painter, const QPalette &palette, int column, int width, int alignment)
{
    if (!painter)
        return;
    const int line = lineNo();
    OzListViewPrivate::paintTextCell(this, itemText(line, column), itemPixmap(line, column), painter, palette,
                                     column, width, alignment);
}
