/*
 * Paints ordinary cells as the base class does, and for a thumbnail cell fills in the usual style
 * option, swaps the icon and lets the style draw the result.
 */
#include "ozfileiconviewdelegate_p.h"

#include "oz/ozfileiconview.h"

#include <QApplication>
#include <QStyle>

OzFileIconViewDelegate::OzFileIconViewDelegate(OzFileIconView *view) : QStyledItemDelegate(view), m_view(view) {}

void OzFileIconViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const auto *cell = dynamic_cast<const OzFileIconViewItem *>(m_view->itemFromIndex(index));
    if (!cell || !cell->isThumbnail()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The placeholder sets the cell's layout; the thumbnail is drawn in its place.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // This must follow initStyleOption, which fills in the icon from the cell's own data and would
    // put the placeholder back.
    opt.icon = QIcon(cell->getItemPixmap());
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}
