#ifndef OZ_OZDBLISTVIEW_H
#define OZ_OZDBLISTVIEW_H

#include <oz/ozglobal.h>
#include <oz/ozlistview.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace OzPDtm {
class OzPDataManager;
}

class OzDbListViewPrivate;

// One configured column of a record list view: the box item it shows and its header. An entry
// with an empty title gets no view column.
struct OZ_EXPORT OzDbListViewColumn
{
    // item: the item's four-letter name (only its first four characters count).
    explicit OzDbListViewColumn(const char *item = nullptr, const QString &title = QString());

    char item[4];
    QString title;
};

// The list of the cards of one record-store box: a row per card of the data manager's current
// index, a column per configured item, texts read from the box at paint time. A header tap
// sorts the box; the header shows the index's real sort order. Times follow the 12/24-hour
// setting, live through "clockChange(bool)" on "QPE/System".
class OZ_EXPORT OzDbListView : public OzListView
{
    Q_OBJECT
public:
    explicit OzDbListView(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzDbListView() override;

    using OzListView::update;

    // Replaces the view's columns by one per entry that has a title.
    void setColumns(const QList<OzDbListViewColumn> &columns);
    // Binds the data manager (not owned; null unbinds) and makes a row per card of its
    // current index.
    void setDb(OzPDtm::OzPDataManager *db);
    // Makes the rows again after the index changed elsewhere, then selects card.
    void update(unsigned long card);
    // Selects and shows the card's row (0: the first row).
    void setCurrentCardId(unsigned long card);
    // The card of row, or of the selected row when null; 0 for none.
    unsigned long currentCardId(const QTreeWidgetItem *row = nullptr) const;
    // The row showing the card, of whichever row class newItem makes; null when the current
    // index does not hold it.
    QTreeWidgetItem *findCard(unsigned long card) const;
    // Deletes the card (0: the selected row's) from the box and its row from the view, then
    // selects its neighbour. False when the card has no row or the deletion failed.
    // It hides the row overload on purpose: with both in scope deleteItem(0) would be ambiguous.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    bool deleteItem(unsigned long card);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    // Sorts the box's current index by the item of a view column.
    void sort(int column, bool ascending);
    // Shows on the header the sort item and direction of the current index.
    void updateSortIndicator();
    // Takes the sort column and direction from the data manager.
    void setSortInfo();

    QString itemText(int line, int column) const override;

public Q_SLOTS:
    // A header tap: the sort column again reverses the order, another column sorts ascending.
    void headerClicked(int column);
    // "clockChange(bool)" switches between the 12- and the 24-hour form of times.
    void systemMessage(const QByteArray &message, const QByteArray &data);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<OzDbListViewPrivate> d;
};

#endif
