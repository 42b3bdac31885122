/*
 * Collects the item definitions of a box and converts them to fixed-layout records. The typed add
 * functions each pick a type and kind and pass them to add(), which appends an entry with the name
 * padded to four characters. toBoxItemRecords() later turns the entries into records in the same
 * order, and only there is the label encoded and shortened.
 */
#include <oz/ozpdatamanageriteminfo.h>

#include "ozpdtmname_p.h"

namespace OzPDtm {

namespace {

constexpr int maxLabelBytes = 37;

// The label's UTF-8 bytes, at most maxLabelBytes, never ending inside a character.
QByteArray cutLabel(const QString &label)
{
    QByteArray bytes = label.toUtf8();
    if (bytes.size() <= maxLabelBytes)
        return bytes;
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte. Thirteen
    // three-byte characters make 39 bytes: byte 37 is inside the last one, byte 36 starts it, so
    // 36 bytes remain.
    int cut = maxLabelBytes;
    while (cut > 0 && (quint8(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

} // namespace

bool OzPDataManagerItemInfo::add(const char *name, quint8 type, qint32 kind, const QString &label)
{
    ItemInfoEntry entry;
    copyItemName(entry.name, name);
    entry.type = type;
    entry.kind = kind;
    entry.label = label;
    append(entry);
    return true;
}

bool OzPDataManagerItemInfo::addTextItem(const char *name, const QString &label)
{
    return add(name, DTM_TYPE_TEXT, 18, label);
}

bool OzPDataManagerItemInfo::addUcharItem(const char *name, const QString &label)
{
    return add(name, DTM_TYPE_UCHAR, 13, label);
}

// Shares kind 13 with addUcharItem(); only the type tells the two apart.
bool OzPDataManagerItemInfo::addBitItem(const char *name, const QString &label)
{
    return add(name, DTM_TYPE_FLAG, 13, label);
}

bool OzPDataManagerItemInfo::addUshortItem(const char *name, const QString &label, bool variant)
{
    return add(name, variant ? DTM_TYPE_USHORT2 : DTM_TYPE_USHORT, 14, label);
}

bool OzPDataManagerItemInfo::addUlongItem(const char *name, const QString &label)
{
    return add(name, DTM_TYPE_ULONG, 15, label);
}

bool OzPDataManagerItemInfo::addCategoryItem()
{
    return add("CTGR", DTM_TYPE_CATEGORY, 8, QStringLiteral("category"));
}

bool OzPDataManagerItemInfo::addColorItem(const char *name, const QString &label)
{
    return add(name, DTM_TYPE_COLOR, 12, label);
}

bool OzPDataManagerItemInfo::addTimeItem(const char *name, const QString &label)
{
    return add(name, DTM_TYPE_TIME, 6, label);
}

bool OzPDataManagerItemInfo::addBinaryItem(const char *name, const QString &label)
{
    return add(name, DTM_TYPE_BINARY, 11, label);
}

std::vector<BoxItemRecord> OzPDataManagerItemInfo::toBoxItemRecords() const
{
    std::vector<BoxItemRecord> records(static_cast<size_t>(size()));
    for (qsizetype i = 0; i < size(); ++i) {
        const ItemInfoEntry &entry = at(i);
        BoxItemRecord &record = records[size_t(i)];
        // Neither name nor label is copied with a terminator, so the zeroed bytes are what follows
        // a shorter label.
        std::memset(&record, 0, sizeof record);
        record.type = entry.type;
        // Only the low eight bits of kind fit the record.
        record.kind = quint8(entry.kind);
        std::memcpy(record.name, entry.name, 4);
        const QByteArray label = cutLabel(entry.label);
        std::memcpy(record.label, label.constData(), size_t(label.size()));
    }
    return records;
}

} // namespace OzPDtm
