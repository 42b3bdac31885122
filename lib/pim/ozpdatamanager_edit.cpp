// The access object's writes: item writes, the attribute byte and edit transactions.
#include "ozpdatamanager_p.h"
#include "ozpimlogging_p.h"

#include <pdtm/pdtmaccess_p.h>

#include <QDebug>
#include <QtEndian>

#include <cstring>
#include <ctime>

namespace OzPDtm {

namespace {

// The attribute byte holds flags and not card content, so writeItem uses this to keep a flag
// change from counting as a modification.
bool isAttribute(const DtmCardRef &ref)
{
    return std::memcmp(ref.name, "ATTR", sizeof ref.name) == 0;
}

} // namespace

bool needsGarbageCollection(unsigned long garbage, unsigned long garbageAtStart)
{
    // Either condition is enough: too much garbage in total, or too much growth since the
    // operation began. The comparison before the subtraction matters because the values are
    // unsigned: with 300 at the start and 100 now, the difference would wrap to a huge number.
    return isGarbageOverLimit(garbage) || (garbage > garbageAtStart && garbage - garbageAtStart > garbageGrowthLimit);
}

unsigned long OzPDataManagerPrivate::boxGarbage() const
{
    // By the open handle where there is one: a call by path looks at the name to find the box.
    unsigned long garbage = 0;
    const DtmResult r = boxHandle ? DtmBoxGarbageSize(boxHandle, &garbage)
                                  : _GetBoxGarbageSize(boxPath().constData(), &garbage);
    // An unreadable size counts as 0, so it does not by itself start a collection.
    return r == DTM_OK ? garbage : 0;
}

// Adds the creation time and the synchronisation id to the work card. It goes through writeItem
// and so needs an open edit, and it must run before the work card is copied to its final place.
bool OzPDataManagerPrivate::stampNewCard()
{
    if (!q->writeCurrentTime("CTTM", true))
        return false;
    const unsigned long syncId = DtmGetSyncId(boxHandle);
    // An id of 0 means that none could be had, and the new card is then refused.
    return syncId != 0 && q->writeItem("SYID", syncId);
}

bool OzPDataManagerPrivate::collectGarbageIfNeeded()
{
    // Callers come here after their change is already in the box. A false result therefore means
    // that the box could not be opened again, not that the change was lost.
    if (!needsGarbageCollection(boxGarbage(), garbageAtStart))
        return true;
    qCDebug(lcOzPim, "OzPDataManager: auto garbage collection %lu", boxGarbage());
    const QByteArray path = boxPath();
    const bool wasOpen = boxHandle != 0;
    if (wasOpen) {
        _BoxClose(boxHandle);
        // With the handle cleared, a failed reopening leaves 0 behind and not the number of a
        // closed box.
        boxHandle = 0;
    }
    _BoxGarbageCollect(path.constData());
    if (!wasOpen)
        return true;
    // The box is opened again in its earlier mode whatever the collection returned. The handle may
    // differ from the old one, so no copy of it may be kept across this call.
    boxHandle = _BoxOpenRwMode(path.constData(), openMode);
    return boxHandle != 0;
}

// The other writeItem overloads and clearItem all end here. A write needs an open edit and goes to
// editCard, which is normally the work card, so the stored card does not change until
// finishEditCard.
bool OzPDataManager::writeItem(const char *name, const char *data, unsigned long length)
{
    if (!d->editing || !name)
        return false;
    const DtmCardRef ref = d->cardRef(d->editCard, name);
    // Null data forces the length to 0, which is how clearItem empties an item.
    d->lastResult = _CardWrite(d->boxHandle, &ref, data, data ? length : 0);
    if (d->lastResult != DTM_OK) {
        qCDebug(lcOzPim, "OzPDataManager::writeItem error in writing %s.", name);
        return false;
    }
    // finishEditCard reads this flag to decide whether MDTM needs a new stamp.
    if (!d->modified && !isAttribute(ref))
        d->modified = true;
    return true;
}

bool OzPDataManager::writeItem(const char *name, unsigned char value)
{
    return writeItem(name, reinterpret_cast<const char *>(&value), 1);
}

bool OzPDataManager::writeItem(const char *name, unsigned short value)
{
    uchar bytes[2];
    // The byte order is fixed whatever the processor: 0x1234 is stored as 34 12.
    qToLittleEndian<quint16>(value, bytes);
    return writeItem(name, reinterpret_cast<const char *>(bytes), sizeof bytes);
}

bool OzPDataManager::writeItem(const char *name, unsigned long value)
{
    // Where long has 64 bits, a larger value would lose its upper half in the cast below:
    // 0x100000000 would be stored as 0.
    if (value > 0xFFFFFFFFul) {
        qCDebug(lcOzPim, "OzPDataManager::writeItem error in writing %s.", name);
        return false;
    }
    uchar bytes[4];
    qToLittleEndian<quint32>(quint32(value), bytes);
    return writeItem(name, reinterpret_cast<const char *>(bytes), sizeof bytes);
}

bool OzPDataManager::writeItem(const char *name, const QString &text)
{
    if (!d->editing)
        return false;
    // The item's declared type picks the coding: UTF-8 for DTM_TYPE_TEXT, Shift-JIS for the two
    // SJIS types. Other types are refused, since text bytes would be misread there.
    const int type = d->itemType(name);
    if (type != DTM_TYPE_TEXT && type != DTM_TYPE_SJIS && type != DTM_TYPE_SJIS2) {
        qCDebug(lcOzPim, "OzPDataManager::writeItem error in writing %s.", name);
        return false;
    }
    const QByteArray bytes = type == DTM_TYPE_TEXT ? text.toUtf8() : SjisString(text);
    return writeItem(name, bytes.constData(), (unsigned long)bytes.size());
}

bool OzPDataManager::writeItem(const char *name, const QDateTime &dateTime)
{
    if (!dateTime.date().isValid() || !dateTime.time().isValid())
        return false;
    unsigned char t5[5];
    createPTime(t5, dateTime);
    return writeItem(name, reinterpret_cast<const char *>(t5), sizeof t5);
}

bool OzPDataManager::writeItem(const char *name, const QDate &date)
{
    if (!date.isValid())
        return false;
    unsigned char t5[5];
    // 31:63:63 is no time of day, so a date alone is written with fields that no valid QDateTime
    // can give.
    createPTime(t5, date.year(), date.month(), date.day(), 31, 63, 63);
    return writeItem(name, reinterpret_cast<const char *>(t5), sizeof t5);
}

bool OzPDataManager::clearItem(const char *name)
{
    return writeItem(name, nullptr, 0);
}

bool OzPDataManager::writeCurrentTime(const char *name, bool flag)
{
    Q_UNUSED(flag);
    if (!d->editing)
        return false;
    // The 5-byte form only makes sense in a time item, so other types are refused before the clock
    // is read.
    if (d->itemType(name) != DTM_TYPE_TIME) {
        qCDebug(lcOzPim, "OzPDataManager::writeCurrentItem it isn't time item %s.", name);
        return false;
    }
    // The UTC fields straight from the clock: a stamp needs no calendar object.
    const time_t now = std::time(nullptr);
    // gmtime_r fills this local structure, so the result is not shared with other callers as that
    // of gmtime would be.
    struct tm utc;
    if (!gmtime_r(&now, &utc))
        return false;
    unsigned char t5[5];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become the year 2024 and month 1.
    createPTime(t5, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return writeItem(name, reinterpret_cast<const char *>(t5), sizeof t5);
}

bool OzPDataManager::writeAttribute(unsigned long card, unsigned char bits, bool set)
{
    // The single write borrows the edit state: it would end an open edit.
    if (d->editing) {
        qCDebug(lcOzPim, "OzPDataManager::writeAttribute refused during an edit");
        return false;
    }
    // Card 0 stands for the card under the cursor. If the cursor has no card either, the next line
    // refuses the call.
    const unsigned long target = card ? card : d->cursorCard;
    if (target == 0 || target > cardIdMask)
        return false;
    const int attribute = readUcharItem("ATTR", target);
    // A negative value means the byte could not be read. Writing then would wipe flags that are
    // not known.
    if (attribute < 0)
        return false;
    // The other flags keep their values: with 0x05 stored, setting 0x02 gives 0x07 and clearing
    // 0x04 gives 0x01.
    const auto value = (unsigned char)(set ? (attribute | bits) : (attribute & ~bits));
    // writeItem accepts data only during an edit and writes to editCard, so both are set for this
    // one call and reset whether or not it succeeds. The stored card is changed directly, without
    // a work card.
    d->editing = true;
    d->editCard = target;
    const bool written = writeItem("ATTR", value);
    d->editing = false;
    d->editCard = 0;
    return written;
}

// Opens an edit on a work card: a copy of the given card, or an empty one for card 0. The id of
// the work card is reserved and cannot itself be edited.
bool OzPDataManager::startEditCard(unsigned long card)
{
    if (d->editing || !d->boxHandle || card > cardIdMask || card == workCardId)
        return false;
    // Measured before the work card causes any deletions, so that the garbage of the whole edit
    // counts towards the growth limit.
    d->garbageAtStart = d->boxGarbage();
    // Clears a work card that an unfinished edit may have left behind. Usually there is none, so
    // the result is not looked at.
    _CardDelete(d->boxHandle, (unsigned short)workCardId);
    unsigned short work = (unsigned short)workCardId;
    if (card) {
        d->lastResult = _CardCopy(d->boxHandle, (unsigned short)card, &work);
        if (d->lastResult != DTM_OK)
            return false;
    } else {
        d->lastResult = _CardCreate(d->boxHandle, &work);
        if (d->lastResult != DTM_OK)
            return false;
        const DtmCardRef ref = d->cardRef(work, "ATTR");
        const unsigned char cleared = 0;
        // Written with _CardWrite directly, because writeItem refuses until editing is set further
        // down.
        d->lastResult = _CardWrite(d->boxHandle, &ref, &cleared, 1);
        if (d->lastResult != DTM_OK) {
            _CardDelete(d->boxHandle, work);
            return false;
        }
    }
    // The edit state is set only once the work card is complete, so every failure above leaves no
    // edit open.
    d->sourceCard = card;
    d->editing = true;
    d->modified = false;
    d->editCard = work;
    return true;
}

bool OzPDataManager::editNewCard()
{
    return startEditCard(0);
}

bool OzPDataManager::finishEditCard(unsigned long *card)
{
    if (!d->editing)
        return false;
    // Even a bad argument ends the edit and discards what was written. A caller cannot correct the
    // id and try again.
    if (!card || *card > cardIdMask || *card == workCardId) {
        cancelEditCard();
        return false;
    }
    // The card counts as new when it is saved under no given id or when it was started empty, even
    // if a target id is named.
    const bool newCard = *card == 0 || d->sourceCard == 0;
    // The order matters: stampNewCard writes through writeItem and so sets modified, which means
    // that a new card gets MDTM as well as CTTM. An old card with only ATTR changed gets neither.
    if ((newCard && !d->stampNewCard()) || (d->modified && !writeCurrentTime("MDTM", true))) {
        cancelEditCard();
        return false;
    }
    unsigned short target = (unsigned short)*card;
    // A new card advances the box's synchronisation id in the same change as its copy.
    int syncIdFailed = 0;
    d->lastResult = newCard ? DtmCardCopyWithNewSyncId(d->boxHandle, (unsigned short)d->editCard, &target, &syncIdFailed)
                            : _CardCopy(d->boxHandle, (unsigned short)d->editCard, &target);
    const bool copied = d->lastResult == DTM_OK;
    // The caller learns the id the copy received, which matters when *card was 0.
    if (copied)
        *card = target;
    else if (!syncIdFailed)
        qCDebug(lcOzPim, "finish card error %x", d->lastResult);
    // The work card is removed after a failed copy too, and before the collection, so that its
    // space can be reclaimed at once. lastResult still holds the result of the copy.
    cancelEditCard();
    // False can also mean that the box did not reopen after the collection. The card is stored in
    // that case and *card is already set.
    return copied && d->collectGarbageIfNeeded();
}

bool OzPDataManager::cancelEditCard()
{
    // Cancelling without an open edit counts as success, so callers may do it at any time.
    if (!d->editing)
        return true;
    _CardDelete(d->boxHandle, (unsigned short)d->editCard);
    d->editCard = 0;
    d->editing = false;
    d->modified = false;
    d->sourceCard = 0;
    return true;
}

} // namespace OzPDtm
