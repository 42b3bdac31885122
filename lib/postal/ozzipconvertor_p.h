/*
 * Holds the ZIP dialog's search input, open dictionary, result kind and widgets.
 */
#ifndef OZ_OZZIPCONVERTOR_P_H
#define OZ_OZZIPCONVERTOR_P_H

#include "oz/ydic.h"

#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class OzAddressListBox;

class OzZIPPrivate
{
public:
    // How the dialog was closed.
    enum ResultKind { None = -1, Zip = 0, Address = 1, AddressAndZip = 2 };

    int searchMode = 0;
    ydic_info *dictionary = nullptr;
    QString zip;
    QString address;
    // Set when an address search found several codes; stepping with the arrow keys then needs a
    // confirmation.
    bool multi = false;
    int resultKind = AddressAndZip;

    // The widgets stay null unless init() opened a dictionary.
    OzAddressListBox *addressList = nullptr;
    QPushButton *zipButton = nullptr;
    QPushButton *addressButton = nullptr;
    QPushButton *addressZipButton = nullptr;
    QCheckBox *stateCheck = nullptr;
    QLabel *codeLabel = nullptr;
};

#endif
