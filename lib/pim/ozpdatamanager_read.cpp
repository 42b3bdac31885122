// The access object's reads: items of a card, the item table and the UTC marking.
#include "ozpdatamanager_p.h"
#include "ozpimlogging_p.h"

#include <qpe/timeconversion.h>

#include <QDebug>
#include <QtEndian>

#include <climits>
#include <cstring>
#include <initializer_list>

namespace OzPDtm {

namespace {

// The types readItem accepts. DTM_TYPE_TEXT is decoded as UTF-8 and the other two as Shift-JIS, so
// a type added here also needs its decoder chosen there.
bool isTextType(int type)
{
    return type == DTM_TYPE_SJIS || type == DTM_TYPE_SJIS2 || type == DTM_TYPE_TEXT;
}

bool isOneOf(int type, std::initializer_list<int> types)
{
    for (int t : types) {
        if (type == t)
            return true;
    }
    return false;
}

// Positions in the six-element arrays that readTime fills. The values must stay within 0 to 5, as
// the arrays have no more room.
enum Field { Year, Month, Day, Hour, Minute, Second };

// Fields that form no real date or time give an invalid QDateTime, not an adjusted one.
QDateTime dateTimeOfFields(const int fields[6], Qt::TimeSpec spec)
{
    return QDateTime(QDate(fields[Year], fields[Month], fields[Day]),
                     QTime(fields[Hour], fields[Minute], fields[Second]), spec);
}

} // namespace

// The pointer leads into itemTable and is good only while that table lives. Null stands for no
// table, a null name or a name the table does not have.
const ExtItemInfo *OzPDataManagerPrivate::itemInfo(const char *name) const
{
    if (!itemTable || !name)
        return nullptr;
    const int number = _PioExtGetItemNo(itemTable.get(), ItemName(name).data());
    if (number < 1 || number > itemTable->itemCount)
        return nullptr;
    // Item numbers start at 1 and the array at 0: item 3 is items[2].
    return &itemTable->items[number - 1];
}

// The item's type as the open box declares it; 0 when unknown.
int OzPDataManagerPrivate::itemType(const char *name) const
{
    if (!boxHandle || !name)
        return 0;
    BoxItemRecord record;
    unsigned long length = sizeof record;
    if (_BoxItemReadHeap(boxHandle, ItemName(name).data(), &record, &length) != DTM_OK)
        return 0;
    return record.type;
}

// An unknown item, or one without an extension record, counts as not UTC, so its fields are read
// as local time.
bool OzPDataManagerPrivate::isUtcItem(const char *name) const
{
    const ExtItemInfo *info = itemInfo(name);
    return info && info->extension && (info->extension->flags & DTM_EXT_UTC);
}

DtmCardRef OzPDataManagerPrivate::cardRef(unsigned long card, const char *name) const
{
    DtmCardRef ref;
    // The cast would cut a larger id to 16 bits, 0x10005 becoming card 5, so callers compare card
    // with cardIdMask first. Card 0 stands for the cursor card.
    ref.id = (unsigned short)(card ? card : cursorCard);
    std::memcpy(ref.name, ItemName(name).data(), sizeof ref.name);
    return ref;
}

bool OzPDataManagerPrivate::readFixed(const char *name, unsigned long card, void *buffer, unsigned long size,
                                      DtmResult *code, unsigned long *length) const
{
    if (card > cardIdMask) {
        *code = DTM_ERR_PARAM;
        return false;
    }
    const DtmCardRef ref = cardRef(card, name);
    unsigned long got = size;
    *code = _CardRead(boxHandle, &ref, buffer, &got);
    // The length is passed on even when the read failed, for the callers' log lines. An id refused
    // above leaves it untouched.
    if (length)
        *length = got;
    // An item of another size fails although its code is DTM_OK, so callers must test the result
    // and not *code alone.
    return *code == DTM_OK && got == size;
}

bool OzPDataManagerPrivate::readVariable(const char *name, unsigned long card, QByteArray *bytes) const
{
    if (card > cardIdMask)
        return false;
    const DtmCardRef ref = cardRef(card, name);
    // Most items are short: they come in one read, and only a longer one needs a second.
    char shortItem[256];
    unsigned long length = sizeof shortItem;
    const DtmResult code = _CardRead(boxHandle, &ref, shortItem, &length);
    if (code == DTM_OK && length <= sizeof shortItem) {
        *bytes = length ? QByteArray(shortItem, int(length)) : QByteArray();
        return true;
    }
    // With DTM_ERR_BUFFER the library has put the needed size in length: an item of 600 bytes
    // fails the first read and gets a buffer of 600 for the second. The INT_MAX bound keeps the
    // casts to int below from overflowing.
    if (code != DTM_ERR_BUFFER || length >= static_cast<unsigned long>(INT_MAX))
        return false;
    QByteArray buffer(int(length), '\0');
    unsigned long got = length;
    if (_CardRead(boxHandle, &ref, buffer.data(), &got) != DTM_OK || got > length)
        return false;
    // The second read may deliver less than was announced; without the cut the zero filling would
    // pass for item data.
    buffer.truncate(int(got));
    *bytes = buffer;
    return true;
}

bool OzPDataManagerPrivate::readTime(const char *name, unsigned long card, int fields[6])
{
    // The type is tested before anything is read, so an item that is no time leaves lastResult as
    // it was.
    if (itemType(name) != DTM_TYPE_TIME)
        return false;
    unsigned char t5[5];
    const bool read = readFixed(name, card, t5, sizeof t5, &lastResult);
    if (!read)
        return false;
    qqgettime(t5, &fields[Year], &fields[Month], &fields[Day], &fields[Hour], &fields[Minute], &fields[Second], 0);
    return true;
}

QString OzPDataManager::readItem(const char *name, unsigned long card)
{
    const int type = d->itemType(name);
    QByteArray bytes;
    if (!isTextType(type) || !d->readVariable(name, card, &bytes))
        return QString();
    // An empty item gives an empty string that is not null, which callers can tell from the null
    // string of a failed read.
    if (bytes.isEmpty())
        return QString(QLatin1String(""));
    return type == DTM_TYPE_TEXT ? QString::fromUtf8(bytes) : sjisDecode(bytes);
}

// utc is what the caller wants; the item's own marking tells what the stored fields are. The
// fields are converted only when the two differ.
QDateTime OzPDataManager::readTimeItem(const char *name, unsigned long card, bool utc)
{
    int fields[6];
    if (!d->readTime(name, card, fields))
        return QDateTime();
    const bool utcItem = d->isUtcItem(name);
    if (utc == utcItem)
        return dateTimeOfFields(fields, utc ? Qt::UTC : Qt::LocalTime);
    // Stored as local time, wanted as UTC. The last return is the opposite case, stored as UTC and
    // wanted as local time.
    if (utc)
        return TimeConversion::fromRawUTC(TimeConversion::toUTC(dateTimeOfFields(fields, Qt::LocalTime)));
    return TimeConversion::fromUTC(TimeConversion::toRawUTC(dateTimeOfFields(fields, Qt::UTC)));
}

// The day comes from the stored fields as they are, with no conversion between UTC and local time.
QDate OzPDataManager::readDateItem(const char *name, unsigned long card)
{
    int fields[6];
    if (!d->readTime(name, card, fields))
        return QDate();
    return QDate(fields[Year], fields[Month], fields[Day]);
}

// Failure is -1, which no byte value from 0 to 255 can be. The library's code stays in a local, so
// lastResult does not change.
int OzPDataManager::readUcharItem(const char *name, unsigned long card)
{
    if (!isOneOf(d->itemType(name), {DTM_TYPE_UCHAR, DTM_TYPE_FLAG}))
        return -1;
    unsigned char value = 0;
    DtmResult code = 0;
    return d->readFixed(name, card, &value, 1, &code) ? int(value) : -1;
}

int OzPDataManager::readUshortItem(const char *name, unsigned long card)
{
    if (!isOneOf(d->itemType(name), {DTM_TYPE_USHORT, DTM_TYPE_USHORT2}))
        return -1;
    uchar value[2];
    DtmResult code = 0;
    unsigned long length = 0;
    if (!d->readFixed(name, card, value, sizeof value, &code, &length)) {
        qCDebug(lcOzPim, "OzPDataManager::readUshortItem error in CardRead %lu %x %lu", card, code, length);
        return -1;
    }
    // The bytes are stored low byte first: 0x34 0x12 gives 0x1234, whatever the byte order of the
    // machine.
    return qFromLittleEndian<quint16>(value);
}

// Every 32-bit number is a possible value, so none is left to mean failure: the result is returned
// apart, and *value is written only on success. A binary item passes only when it is exactly four
// bytes long.
bool OzPDataManager::readUlongItem(const char *name, unsigned long *value, unsigned long card)
{
    if (!value || !isOneOf(d->itemType(name), {DTM_TYPE_ULONG, DTM_TYPE_BINARY}))
        return false;
    uchar bytes[4];
    DtmResult code = 0;
    unsigned long length = 0;
    if (!d->readFixed(name, card, bytes, sizeof bytes, &code, &length)) {
        qCDebug(lcOzPim, "OzPDataManager::readUlongItem error in CardRead %lu %x %lu", card, code, length);
        return false;
    }
    *value = qFromLittleEndian<quint32>(bytes);
    return true;
}

QList<int> OzPDataManager::readCategories(unsigned long card)
{
    QList<int> ids;
    QByteArray bytes;
    if (!d->readVariable("CTGR", card, &bytes))
        return ids;
    for (char byte : std::as_const(bytes)) {
        // Through quint8, because char may be signed: the byte 0xC8 must become 200 and not -56.
        const int id = quint8(byte);
        // Bytes that are no valid category id are skipped, so the list can be shorter than the
        // item. An empty list can also mean a failed read.
        if (FilerCheckCategoryId(id))
            ids.append(id);
    }
    return ids;
}

OzPDataManagerItemInfo OzPDataManager::items() const
{
    OzPDataManagerItemInfo list;
    if (!d->itemTable)
        return list;
    // Entries keep the table's order, so the entry at i belongs to item number i + 1.
    for (int i = 0; i < d->itemTable->itemCount; ++i) {
        const ExtItemInfo &item = d->itemTable->items[i];
        ItemInfoEntry entry;
        std::memcpy(entry.name, item.name, sizeof entry.name);
        entry.type = item.type;
        entry.kind = item.kind;
        // Labels are stored as UTF-8.
        entry.label = QString::fromUtf8(item.label, int(qstrnlen(item.label, sizeof item.label)));
        list.append(entry);
    }
    return list;
}

// Answers from the item table, while itemType asks the open box; this one needs no box handle.
int OzPDataManager::readItemType(const char *name) const
{
    const ExtItemInfo *info = d->itemInfo(name);
    return info ? info->type : 0;
}

// The number starts at 1, as sort(int) expects it; 0 stands for no table or a null name.
int OzPDataManager::nameToItemId(const char *name) const
{
    return d->itemTable && name ? _PioExtGetItemNo(d->itemTable.get(), ItemName(name).data()) : 0;
}

bool OzPDataManager::setInternalUtc(const char *name)
{
    const ExtItemInfo *info = d->itemInfo(name);
    if (!info || info->type != DTM_TYPE_TIME || !info->extension)
        return false;
    // Sets the mark in the table in memory, where isUtcItem looks it up, so later readTimeItem
    // calls take the stored fields as UTC. The values on the cards are not converted.
    info->extension->flags |= DTM_EXT_UTC;
    return true;
}

} // namespace OzPDtm
