#ifndef OZ_OZPDATABASEITEMINFO_H
#define OZ_OZPDATABASEITEMINFO_H

#include <oz/ozglobal.h>

#include <QSharedDataPointer>
#include <QString>

namespace OzPDtm {
class OzPDataManagerItemInfo;
}

struct OzPdbItemInfo;
class OzPDataBaseItemInfoData;

// A field table: field id to the item that holds the field. Implicitly shared.
class OZ_EXPORT OzPDataBaseItemInfo
{
public:
    enum ItemType : int {
        TextItem = 0,
        UcharItem = 1,
        UshortItem = 2,
        UlongItem = 3,
        ColorItem = 4,
        TimeItem = 5,
        BinaryItem = 6,
        CategoryItem = 7
    };

    OzPDataBaseItemInfo();
    OzPDataBaseItemInfo(const OzPDataBaseItemInfo &other);
    OzPDataBaseItemInfo &operator=(const OzPDataBaseItemInfo &other);
    ~OzPDataBaseItemInfo();

    // Sets the field, adding or replacing it. The first four characters of code are kept.
    // flag false declares the item with the first letter of its code in lower case.
    void addItemInfo(int id, const char *code, ItemType type, const QString &description, bool flag = true);
    // The field's entry; an empty one for an id the table lacks.
    OzPdbItemInfo itemInfo(int id);
    OzPdbItemInfo itemInfo(int id) const;
    bool contains(int id) const;
    int count() const;
    // The field ids in ascending order.
    QList<int> ids() const;
    // Appends one item descriptor a field, in ascending field-id order.
    void toOzPdtmItemInfo(OzPDtm::OzPDataManagerItemInfo *out) const;

    bool operator==(const OzPDataBaseItemInfo &other) const;
    bool isSharedWith(const OzPDataBaseItemInfo &other) const;

private:
    QSharedDataPointer<OzPDataBaseItemInfoData> d;
};

// One field of a table.
struct OZ_EXPORT OzPdbItemInfo
{
    char code[4] = {' ', ' ', ' ', ' '};
    OzPDataBaseItemInfo::ItemType type = OzPDataBaseItemInfo::TextItem;
    QString description;
    bool flag = true;

    bool operator==(const OzPdbItemInfo &other) const;
};

#endif
