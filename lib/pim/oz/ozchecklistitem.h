#ifndef OZ_OZCHECKLISTITEM_H
#define OZ_OZCHECKLISTITEM_H

#include <oz/ozglobal.h>

#include <QPalette>
#include <QString>
#include <QTreeWidgetItem>

class OzListView;
class QPainter;
class QPixmap;

// A placeholder row of an OzListView with a check box in column 0. Column 0 shows the box and
// the row's own text; the other columns show the view's text for the row's line.
class OZ_EXPORT OzCheckListItem : public QTreeWidgetItem
{
public:
    // The kinds of check rows; only CheckBox rows are checkable.
    enum Type { RadioButton, CheckBox, Controller };

    // Appends the row to parent with no text of its own.
    OzCheckListItem(OzListView *parent, Type type);
    ~OzCheckListItem() override;

    Type type() const;
    // The check box state of column 0.
    bool isOn() const;
    void setOn(bool on);

    // The row's line, counted from 1 at the top of the list; 0 outside a view.
    virtual int lineNo() const;
    virtual QString itemText(int line, int column) const;
    virtual const QPixmap *itemPixmap(int line, int column) const;

    // Column 0: the check box and the row's own text, as the view's style paints them. Other
    // columns: fills the cell with the base colour, then paints it as paintTextCell does.
    virtual void paintCell(QPainter *painter, const QPalette &palette, int column, int width, int alignment);
    // Paints the cell exactly as OzListViewItem::paintCell does.
    void paintTextCell(QPainter *painter, const QPalette &palette, int column, int width, int alignment);

private:
    Type m_type;
};

#endif
