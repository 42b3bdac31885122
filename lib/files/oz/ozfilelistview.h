#ifndef OZ_OZFILELISTVIEW_H
#define OZ_OZFILELISTVIEW_H

#include <oz/ozglobal.h>
#include <oz/ozfilelistitem.h>
#include <oz/ozmisc.h>

#include <QList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <memory>

class OzFileListView;
class OzFileListViewItemPrivate;
class OzFileListViewPrivate;
class QKeyEvent;
class QMouseEvent;

// One row of the file list view over an entry it does not own; it sorts by the keys of the
// view's column configuration.
class OZ_EXPORT OzFileListViewItem : public QTreeWidgetItem
{
public:
    // Adds the row to view with the entry's icon and the texts of the view's columns: at its
    // sorted place when the view sorts, else at the end.
    OzFileListViewItem(OzFileListView *view, OzFileListItem *item);
    ~OzFileListViewItem() override;

    // The sort key of a column, by the kind the view's configuration shows there; the order
    // flag is not used.
    virtual QString key(int column, bool ascending) const;
    // The entry on disk.
    const QFileInfo &file() const;
    OzFileListItem *fItem() const;

    bool operator<(const QTreeWidgetItem &other) const override;
    // Text alignment comes from the column's header.
    QVariant data(int column, int role) const override;

private:
    friend class OzFileListView;
    // A row made with the view's texts but not added to it (the view adds many in one call).
    OzFileListViewItem(OzFileListItem *item, OzFileListView &view);
    // The Date or Size text, made on the first call.
    const QString &shownText(int kind) const;

    std::unique_ptr<OzFileListViewItemPrivate> d;
};

// The list form of the file selector: a row per entry under the columns Title, Type, Date
// and Size in the order the application configures. It owns its rows, never the entries.
class OZ_EXPORT OzFileListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit OzFileListView(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzFileListView() override;

    // Adds the configured columns after those present and gives them their default widths.
    void updateColumn();
    // The default widths of the configured columns, for OzMisc's column helpers.
    OzMisc::ColumnList columnWidthInfos() const;

    // The translated header of a kind; "" for a value that is none.
    static QString columnItemName(OzFileListItem::ColumnItem item);
    // Every kind: Title, Type, Date, Size.
    static QList<OzFileListItem::ColumnItem> columnItemList();

    QList<OzFileListItem::ColumnItem> columnConf() const;
    // Replaces every column by those of conf; rows already shown keep their texts.
    void setColumnConf(const QList<OzFileListItem::ColumnItem> &conf);
    // Sorts by the column at that position of the configuration, now and after every change.
    void setSorting(int column, bool ascending);

    // Replaces every row by one per entry and selects the first.
    void createFileList(const QList<OzFileListItem *> &items);
    // Adds, selects and shows a row for a new entry.
    void createItem(OzFileListItem *item);
    // Makes the row again from its entry, selects and shows it; another view's row changes nothing.
    void updateItem(OzFileListViewItem *row);
    // Removes the row and selects the one below it, else the one above.
    void deleteItem(OzFileListViewItem *row);
    void deleteItem(const QString &path);
    // The row whose entry has exactly that path, or null.
    OzFileListViewItem *searchItem(const QString &path) const;
    // Removes and deletes the row; its entry is left alone.
    virtual void takeItem(OzFileListViewItem *row);
    // The number of rows.
    int fileCount() const;

Q_SIGNALS:
    // Every key press before the view acts on it; a receiver that sets handled keeps it from the view.
    void keyPressed(QKeyEvent *event, bool &handled);
    // Return, Enter, the space bar or the device's action key on the current row (null when none).
    void returnPressed(QTreeWidgetItem *row);
    // A right press, or a pen held still, on the view: the row under it (null when none),
    // the global position and the column.
    void rightButtonPressed(QTreeWidgetItem *row, const QPoint &position, int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class OzFileListViewItem;
    // The kind the configuration shows at a position; Title past its end.
    int columnKind(int position) const;
    // A new row for item, sorted in, in place of replaced when that is given.
    OzFileListViewItem *addRow(OzFileListItem *item, OzFileListViewItem *replaced);
    // Adds row at its sorted place when the view sorts, else at the end.
    void insertRow(OzFileListViewItem *row);
    // Puts the rows in the order of the sort column and order again; the current row stays current.
    void sortRows();
    // Sorts rows by the sort column and order.
    void sortList(QList<QTreeWidgetItem *> &rows) const;
    // A row's key of the sort column's kind; "" for a row of another class.
    const QString &sortKeyOf(const QTreeWidgetItem *row) const;

    std::unique_ptr<OzFileListViewPrivate> d;
};

#endif
