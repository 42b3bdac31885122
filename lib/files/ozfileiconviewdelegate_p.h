#ifndef OZ_OZFILEICONVIEWDELEGATE_P_H
#define OZ_OZFILEICONVIEWDELEGATE_P_H

#include <QStyledItemDelegate>

class OzFileIconView;

// Paints the icon view's cells; a thumbnail cell gets its thumbnail for the time of one paint,
// so that no cell keeps a decoded picture and no unseen cell decodes one.
class OzFileIconViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit OzFileIconViewDelegate(OzFileIconView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    OzFileIconView *m_view;
};

#endif
