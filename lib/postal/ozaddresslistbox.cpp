#include "oz/ozaddresslistbox.h"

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
}

OzAddressListBox::~OzAddressListBox() = default;

OZAddressItem *OzAddressListBox::currentAdrItem()
{
    const int row = currentRow();
    return row >= 0 && row < d->items.size() ? &d->items[row] : nullptr;
}

void OzAddressListBox::insertAdrsList(QList<OZAddressItem> &items)
{
    for (OZAddressItem &item : items) {
        const QString text = (item.showZip ? item.zip + QLatin1Char(' ') : QString()) + item.state + item.city;
        d->items.append(std::move(item));
        addItem(text);
    }
    items.clear();
}

void OzAddressListBox::clear()
{
    d->items.clear();
    QListWidget::clear();
}
