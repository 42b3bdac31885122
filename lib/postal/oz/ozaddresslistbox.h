#ifndef OZ_OZADDRESSLISTBOX_H
#define OZ_OZADDRESSLISTBOX_H

#include <oz/ozglobal.h>
#include <oz/ozaddressitem.h>

#include <QListWidget>

#include <memory>

class OzAddressListBoxPrivate;

// The list of a postal lookup's addresses: row i shows item i.
class OZ_EXPORT OzAddressListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit OzAddressListBox(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzAddressListBox() override;

    // The item of the current row; null when no row is current.
    OZAddressItem *currentAdrItem();
    // Takes the items over and adds a row for each: the code first when showZip is set, then state
    // and city.
    void insertAdrsList(QList<OZAddressItem> &items);

public Q_SLOTS:
    // Removes every item and row.
    void clear();

private:
    std::unique_ptr<OzAddressListBoxPrivate> d;
};

#endif
