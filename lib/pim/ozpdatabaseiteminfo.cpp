/*
 * Keeps a table of item descriptions keyed by an integer id and converts it to the item list of
 * the data manager. Entries go in through addItemInfo(), are looked up by id, and are replayed by
 * toOzPdtmItemInfo() as one typed add call per entry. The table sits in a reference-counted block,
 * so copying the object shares it instead of duplicating it.
 */
#include <oz/ozpdatabaseiteminfo.h>

#include <oz/ozpdatamanageriteminfo.h>

#include <QMap>

#include <cctype>
#include <cstring>

class OzPDataBaseItemInfoData : public QSharedData
{
public:
    // QMap keeps its keys sorted, so ids() and the conversion both run in ascending id order,
    // whatever the order of insertion.
    QMap<int, OzPdbItemInfo> items;
};

bool OzPdbItemInfo::operator==(const OzPdbItemInfo &other) const
{
    // The code is compared as raw bytes over its full size, not as a string, so bytes behind a
    // short code count too.
    return std::memcmp(code, other.code, sizeof code) == 0 && type == other.type && description == other.description
        && flag == other.flag;
}

OzPDataBaseItemInfo::OzPDataBaseItemInfo()
    : d(new OzPDataBaseItemInfoData)
{
}

OzPDataBaseItemInfo::OzPDataBaseItemInfo(const OzPDataBaseItemInfo &other) = default;
OzPDataBaseItemInfo &OzPDataBaseItemInfo::operator=(const OzPDataBaseItemInfo &other) = default;
OzPDataBaseItemInfo::~OzPDataBaseItemInfo() = default;

void OzPDataBaseItemInfo::addItemInfo(int id, const char *code, ItemType type, const QString &description, bool flag)
{
    OzPdbItemInfo info;
    // The copy stops at the terminator or at the field's size, so a longer code is cut and then
    // has no terminator in the field. A null code copies nothing.
    if (code)
        std::memcpy(info.code, code, strnlen(code, sizeof info.code));
    info.type = type;
    info.description = description;
    info.flag = flag;
    // Inserting an id that is already present replaces its entry.
    d->items.insert(id, info);
}

OzPdbItemInfo OzPDataBaseItemInfo::itemInfo(int id)
{
    // An unknown id yields a default-constructed entry; contains() tells the two cases apart.
    return d->items.value(id);
}

OzPdbItemInfo OzPDataBaseItemInfo::itemInfo(int id) const
{
    return d->items.value(id);
}

bool OzPDataBaseItemInfo::contains(int id) const
{
    return d->items.contains(id);
}

int OzPDataBaseItemInfo::count() const
{
    return int(d->items.size());
}

QList<int> OzPDataBaseItemInfo::ids() const
{
    return d->items.keys();
}

void OzPDataBaseItemInfo::toOzPdtmItemInfo(OzPDtm::OzPDataManagerItemInfo *out) const
{
    if (!out)
        return;
    for (const OzPdbItemInfo &info : std::as_const(d->items)) {
        // The stored code may fill its four bytes without a terminator, so the fifth byte here
        // supplies it.
        char code[5] = {};
        std::memcpy(code, info.code, 4);
        // An entry without the flag is passed on with a lower-case first letter: "ABCD" becomes
        // "aBCD". The cast is needed because tolower() is undefined for negative char values.
        if (!info.flag)
            code[0] = char(std::tolower(static_cast<unsigned char>(code[0])));
        switch (info.type) {
        case TextItem:
            out->addTextItem(code, info.description);
            break;
        case UcharItem:
            out->addUcharItem(code, info.description);
            break;
        case UshortItem:
            out->addUshortItem(code, info.description, false);
            break;
        case UlongItem:
            out->addUlongItem(code, info.description);
            break;
        case ColorItem:
            out->addColorItem(code, info.description);
            break;
        case TimeItem:
            out->addTimeItem(code, info.description);
            break;
        case BinaryItem:
            out->addBinaryItem(code, info.description);
            break;
        case CategoryItem:
            out->addCategoryItem();
            break;
        }
    }
}

bool OzPDataBaseItemInfo::operator==(const OzPDataBaseItemInfo &other) const
{
    // Copies that still share one block are equal without looking at the entries.
    return d == other.d || d->items == other.d->items;
}

bool OzPDataBaseItemInfo::isSharedWith(const OzPDataBaseItemInfo &other) const
{
    return d.constData() == other.d.constData();
}
