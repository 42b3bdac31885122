/*
 * Shows addresses as rows of a QListWidget and keeps an OZAddressItem for each, item i belonging
 * to row i. insertAdrsList() adds to both sides, and the model's signals remove items along with
 * their rows, so currentAdrItem() can find an item by row number alone.
 */
#include "oz/ozaddresslistbox.h"

#include <QAbstractItemModel>

class OzAddressListBoxPrivate
{
public:
    QList<OZAddressItem> items;
};

OzAddressListBox::OzAddressListBox(QWidget *parent, const char *name)
    : QListWidget(parent)
    , d(std::make_unique<OzAddressListBoxPrivate>())
{
    setObjectName(QString::fromLatin1(name));
    // Rows removed by any means, QListWidget's own clear() included, take their items with them.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                if (first >= 0 && last < d->items.size())
                    d->items.remove(first, last - first + 1);
            });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { d->items.clear(); });
}

OzAddressListBox::~OzAddressListBox()
{
    // The rows go after the items, when QListWidget is destroyed.
    model()->disconnect(this);
}

// The pointer goes into the list itself and holds only until items are added or removed.
OZAddressItem *OzAddressListBox::currentAdrItem()
{
    const int row = currentRow();
    return row >= 0 && row < d->items.size() ? &d->items[row] : nullptr;
}

void OzAddressListBox::insertAdrsList(QList<OZAddressItem> &items)
{
    for (OZAddressItem &item : items) {
        // Built before the move below, which may empty the item's strings.
        const QString text = (item.showZip ? item.zip + QLatin1Char(' ') : QString()) + item.state + item.city;
        d->items.append(std::move(item));
        addItem(text);
    }
    items.clear();
}

void OzAddressListBox::clear()
{
    QListWidget::clear();
    d->items.clear();
}
