#ifndef OZ_OZLISTVIEW_H
#define OZ_OZLISTVIEW_H

#include <oz/ozglobal.h>
#include <oz/ozchecklistitem.h>
#include <oz/ozlistviewitem.h>

#include <QString>
#include <QTreeWidget>

#include <memory>

class OzListViewPrivate;
class QFont;
class QPixmap;

// A list whose rows hold no data: it is told how many lines it has, and each painted cell asks
// itemText (and itemPixmap) for its line, so a list over thousands of records keeps no
// per-record strings.
class OZ_EXPORT OzListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit OzListView(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzListView() override;

    // Replaces every row by count new placeholder rows made by newItem().
    void setAllDataNum(int count);

    // The text of a cell, for lines from 1 to the row count.
    virtual QString itemText(int line, int column) const = 0;
    // The pixmap of a cell; none by default.
    virtual const QPixmap *itemPixmap(int line, int column) const;
    // Makes one placeholder row in the view; an OzListViewItem by default.
    virtual QTreeWidgetItem *newItem();
    // Removes row, or the current row when null, or the first row when there is none.
    virtual void deleteItem(QTreeWidgetItem *row);

    // Applies the font and, with the automatic line step on, gives the horizontal scroll bar a
    // line step of the font's widest character times the step.
    void setFont(const QFont &font);
    // Takes effect at the next setFont.
    void setAutoLineStep(bool on, int step);

    // The space left and right of a cell's text and between a pixmap and its text.
    int itemMargin() const;
    // Repaints every visible row, as texts may have changed.
    void triggerUpdate();

private:
    friend class OzListViewPrivate;
    friend class OzListViewDelegate;
    std::unique_ptr<OzListViewPrivate> d;
};

#endif
