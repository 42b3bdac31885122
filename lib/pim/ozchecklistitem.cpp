/*
 * Gives a list view row an optional check box and lets it be read and drawn by its line in the
 * view. Line number, text and pixmap are looked up in the owning view through OzListViewPrivate on
 * each call, so a row without a view yields an empty text and a null pixmap. Painting sends column
 * 0 to the private helper and the other columns through a background fill to paintTextCell().
 */
#include "oz/ozchecklistitem.h"
#include "oz/ozlistview.h"
#include "ozlistview_p.h"

#include <QPainter>

OzCheckListItem::OzCheckListItem(OzListView *parent, Type type)
    : m_type(type)
{
    OzListViewPrivate::place(parent, this);
    if (type == CheckBox) {
        setFlags(flags() | Qt::ItemIsUserCheckable);
        setCheckState(0, Qt::Unchecked);
    }
}

OzCheckListItem::~OzCheckListItem() = default;

OzCheckListItem::Type OzCheckListItem::type() const
{
    return m_type;
}

bool OzCheckListItem::isOn() const
{
    return checkState(0) == Qt::Checked;
}

void OzCheckListItem::setOn(bool on)
{
    // Rows of another type ignore the call, so they gain no check state without the checkable
    // flag.
    if (m_type == CheckBox)
        setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

int OzCheckListItem::lineNo() const
{
    return OzListViewPrivate::lineOf(this);
}

QString OzCheckListItem::itemText(int line, int column) const
{
    const OzListView *view = OzListViewPrivate::viewOf(this);
    return view ? view->itemText(line, column) : QString();
}

const QPixmap *OzCheckListItem::itemPixmap(int line, int column) const
{
    const OzListView *view = OzListViewPrivate::viewOf(this);
    return view ? view->itemPixmap(line, column) : nullptr;
}

void OzCheckListItem::paintCell(QPainter *painter, const QPalette &palette, int column, int width, int alignment)
{
    if (!painter)
        return;
    if (column == 0) {
        OzListViewPrivate::paintOwnCell(this, painter, palette, column, width);
        return;
    }
    // The background goes down first; filled after the text, it would cover it.
    painter->fillRect(0, 0, width, OzListViewPrivate::rowHeight(this), palette.brush(QPalette::Base));
    paintTextCell(painter, palette, column, width, alignment);
}

void OzCheckListItem::paintTextCell(QPainter *painter, const QPalette &palette, int column, int width, int alignment)
{
    if (!painter)
        return;
    const int line = lineNo();
    OzListViewPrivate::paintTextCell(this, itemText(line, column), itemPixmap(line, column), painter, palette,
                                     column, width, alignment);
}
