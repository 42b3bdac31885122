#ifndef OZ_OZFILEICONVIEW_H
#define OZ_OZFILEICONVIEW_H

#include <oz/ozglobal.h>
#include <oz/ozfilelistitem.h>

#include <QList>
#include <QListWidget>
#include <QListWidgetItem>

#include <memory>

class OzFileIconView;
class OzFileIconViewItemPrivate;
class OzFileIconViewPrivate;
class QKeyEvent;
class QMouseEvent;

// One cell of the file icon view over an entry it does not own: the entry's name under its
// big icon, or under a thumbnail for a picture. A thumbnail cell holds only the shared
// placeholder; its thumbnail is read from the cache (or made) while the cell is painted.
class OZ_EXPORT OzFileIconViewItem : public QListWidgetItem
{
public:
    // Appends the cell to view.
    OzFileIconViewItem(OzFileIconView *view, OzFileListItem *item);
    ~OzFileIconViewItem() override;

    // The sort key by the view's sort column.
    virtual QString key() const;
    // The entry's thumbnail, from the cache or freshly made.
    QPixmap getItemPixmap() const;
    // Drops the entry's cached thumbnails and repaints the cell, which makes it again.
    void recreateIcon();
    // The entry on disk.
    const QFileInfo &file() const;
    OzFileListItem *fItem() const;

    bool operator<(const QListWidgetItem &other) const override;

private:
    friend class OzFileIconViewDelegate;
    // A picture's cell, which paints a thumbnail in place of its placeholder.
    bool isThumbnail() const;

    std::unique_ptr<OzFileIconViewItemPrivate> d;
};

// The icon form of the file selector: a cell per entry with the entry's big icon or a
// thumbnail of its picture. Thumbnails are cached on disk and decoded only for cells that
// are painted. It owns its cells, never the entries.
class OZ_EXPORT OzFileIconView : public QListWidget
{
    Q_OBJECT
public:
    explicit OzFileIconView(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzFileIconView() override;

    // The position in the column configuration the cells sort by, and the order; the next
    // filling or added cell sorts.
    void setSorting(int column, bool ascending);
    int sortColumn() const;

    // The column configuration, used only for sorting.
    QList<OzFileListItem::ColumnItem> columnConf() const;
    void setColumnConf(const QList<OzFileListItem::ColumnItem> &conf);

    // Replaces every cell by one per entry in one batch, sorts once and selects the first.
    void createFileList(const QList<OzFileListItem *> &items);
    // Adds, selects and shows a cell for a new entry.
    void createItem(OzFileListItem *item);
    // Makes the cell again from its entry with a new thumbnail, selects and shows it; another view's
    // cell changes nothing.
    void updateItem(OzFileIconViewItem *cell);
    // Removes the cell and selects the next one, else the previous one.
    void deleteItem(OzFileIconViewItem *cell);
    void deleteItem(const QString &path);
    // The cell whose entry has exactly that path, or null.
    OzFileIconViewItem *searchItem(const QString &path) const;
    // Removes and deletes the cell; its entry is left alone.
    virtual void takeItem(OzFileIconViewItem *cell);
    using QListWidget::takeItem;
    // Repaints every cell, so that thumbnails are read again.
    void repaintItemsForce();
    // The number of cells.
    int fileCount() const;

Q_SIGNALS:
    // Every key press before the view acts on it; a receiver that sets handled keeps it from the view.
    void keyPressed(QKeyEvent *event, bool &handled);
    // Return, Enter, the space bar or the device's action key on the current cell (null when none).
    void returnPressed(QListWidgetItem *cell);
    // A right press, or a pen held still, on the view: the cell under it (null when none) and
    // the global position.
    void rightButtonPressed(QListWidgetItem *cell, const QPoint &position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class OzFileIconViewItem;
    friend class OzFileIconViewDelegate;
    // The kind the cells sort by; Title when the sort column is past the configuration.
    int sortKind() const;
    // A new cell for item, sorted in when sorting is on, in place of replaced when that is given.
    OzFileIconViewItem *addCell(OzFileListItem *item, OzFileIconViewItem *replaced);

    std::unique_ptr<OzFileIconViewPrivate> d;
};

#endif
