// Cards: reading, writing, creating, copying, deleting, categories, ids.
#include "api_p.h"
#include "private/pdtm/pdtmaccess_p.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace pdtm;

namespace {

// Whether a change goes to the handle's work card only: it needs no lock of the box.
bool onlyWork(unsigned short id)
{
    return id == DTM_CARD_WORK;
}

// The work card of the handle or a stored card.
DtmResult cardOf(HandleCall &call, uint16_t id, const Card *&out)
{
    // The pointer handed out leads into the handle or the box, not to a copy, so it is used while
    // the call is alive. Id 0 names no card here; it has a meaning only as a destination, in
    // storeNew().
    if (id == DTM_CARD_WORK) {
        if (!call.handle().hasWork)
            return DTM_ERR_ABSENT;
        out = &call.handle().work;
        return DTM_OK;
    }
    if (id == 0)
        return DTM_ERR_ABSENT;
    return call.box().card(id, out);
}

DtmResult storeCard(HandleCall &call, uint16_t id, Card card, std::optional<uint32_t> syncId = std::nullopt)
{
    if (id == DTM_CARD_WORK) {
        // An empty one keeps the work card's buffer: the access object fills card after card.
        Card &work = call.handle().work;
        if (card.count() == 0)
            work.clear();
        else
            work = std::move(card);
        call.handle().hasWork = true;
        return DTM_OK;
    }
    // The synchronisation id matters for stored cards alone; the work card's branch above ignores
    // it.
    return call.box().putCard(id, std::move(card), syncId);
}

bool cardExists(HandleCall &call, uint16_t id)
{
    return id == DTM_CARD_WORK ? call.handle().hasWork : call.box().exists(id);
}

// Stores a card under *id; 0 allocates the next free id and reports it.
DtmResult storeNew(HandleCall &call, unsigned short *id, Card card, std::optional<uint32_t> syncId = std::nullopt)
{
    // *id changes only after the card is stored, so a failed call leaves the caller's 0 in place
    // and can be repeated.
    if (*id == 0) {
        const uint16_t fresh = call.box().nextFreeId();
        if (fresh == 0)
            return DTM_ERR_FULL;
        const DtmResult r = storeCard(call, fresh, std::move(card), syncId);
        if (r == DTM_OK)
            *id = fresh;
        return r;
    }
    return storeCard(call, *id, std::move(card), syncId);
}

// Stores a copy of card src under *dst as storeNew() does.
DtmResult copyCard(HandleCall &call, uint16_t src, unsigned short *dst, std::optional<uint32_t> syncId = std::nullopt)
{
    const Card *source = nullptr;
    if (const DtmResult r = cardOf(call, src, source))
        return r;
    // The source is copied into the argument before anything is stored, so source and destination
    // may be the same card.
    return storeNew(call, dst, *source, syncId);
}

// The synchronisation id after the box's: never 0.
uint32_t nextSyncId(const Box &box)
{
    // The sum wraps in 32 bits: after 0xFFFFFFFF comes 0, which is turned into 1. DtmGetSyncId()
    // can thus use 0 for failure.
    const uint32_t next = box.syncId() + 1;
    return next == 0 ? 1 : next;
}

// Changes the card's list of the category item: add (true) or remove an id.
DtmResult changeCategory(DtmHandle h, const DtmCardRef *ref, unsigned char id, bool add)
{
    if (!ref)
        return DTM_ERR_PARAM;
    // The work card belongs to the handle, so changing it takes the shared lock; a stored card
    // needs the exclusive one.
    HandleCall call(h, !onlyWork(ref->id));
    if (call.result() != DTM_OK)
        return call.result();
    const ItemDef *item = call.box().item(makeName(ref->name));
    if (!item)
        return DTM_ERR_NOITEM;
    if (item->type != DTM_TYPE_CATEGORY)
        return DTM_ERR_TYPE;
    const Card *stored = nullptr;
    if (const DtmResult r = cardOf(call, ref->id, stored))
        return r;
    // The value is a string of one-byte ids. With ids 1 and 3 stored, adding 3 succeeds without a
    // write, adding 5 stores 1, 3, 5, and removing 2 gives DTM_ERR_ABSENT.
    std::string ids(stored->value(item->name));
    const bool holds = ids.find(char(id)) != std::string::npos;
    if (add) {
        if (holds)
            return DTM_OK;
        ids.push_back(char(id));
    } else {
        if (!holds)
            return DTM_ERR_ABSENT;
        // Every occurrence goes, should the list hold the id more than once.
        ids.erase(std::remove(ids.begin(), ids.end(), char(id)), ids.end());
    }
    return storeCard(call, ref->id, stored->with(item->name, ids));
}

} // namespace

extern "C" {

DtmResult _CardRead(DtmHandle h, const DtmCardRef *ref, void *buf, unsigned long *len)
{
    PDTM_ENTRY("_CardRead");
    if (!ref || !len)
        return DTM_ERR_PARAM;
    HandleCall call(h, false);
    if (call.result() != DTM_OK)
        return call.result();
    const ItemDef *item = call.box().item(makeName(ref->name));
    if (!item)
        return DTM_ERR_NOITEM;
    std::string_view v;
    // For a stored card the box is asked for the one value instead of the whole card. Id 0 is sent
    // to cardOf() to be refused.
    if (ref->id == DTM_CARD_WORK || ref->id == 0) {
        const Card *card = nullptr;
        if (const DtmResult r = cardOf(call, ref->id, card))
            return r;
        v = card->value(item->name);
    } else if (const DtmResult r = call.box().value(ref->id, item->name, v)) {
        return r;
    }
    const unsigned long size = (unsigned long)v.size();
    // Without a buffer the call just asks for the size, and the result tells whether there is any
    // data.
    if (!buf) {
        *len = size;
        return size ? DTM_HAS_DATA : DTM_OK;
    }
    // Nothing is cut short: for a value of 10 bytes and a buffer of 4, *len becomes 10 and the
    // buffer stays untouched.
    if (size > *len) {
        *len = size;
        return DTM_ERR_BUFFER;
    }
    if (size)
        std::memcpy(buf, v.data(), size);
    *len = size;
    return DTM_OK;
}

DtmResult _CardWrite(DtmHandle h, const DtmCardRef *ref, const void *data, unsigned long len)
{
    PDTM_ENTRY("_CardWrite");
    // A null pointer is accepted with length 0, which writes an empty value.
    if (!ref || (len > 0 && !data) || len > kMaxItemSize)
        return DTM_ERR_PARAM;
    HandleCall call(h, !onlyWork(ref->id));
    if (call.result() != DTM_OK)
        return call.result();
    const ItemDef *item = call.box().item(makeName(ref->name));
    if (!item)
        return DTM_ERR_NOITEM;
    const int size = fixedValueSize(item->type);
    // A type of fixed size takes exactly that many bytes or none. Categories are exempt, since
    // their value is a list of ids of any length.
    if (len > 0 && size > 0 && item->type != DTM_TYPE_CATEGORY && len != (unsigned long)size)
        return DTM_ERR_TYPE;
    const Card *stored = nullptr;
    if (const DtmResult r = cardOf(call, ref->id, stored))
        return r;
    const std::string_view bytes(static_cast<const char *>(data), len);
    // The whole card is measured as it would be with the new value, before either kind of card is
    // changed, so a refusal leaves the old value.
    if (!Box::fits(stored->encodedSizeWith(item->name, bytes)))
        return DTM_ERR_TOOLARGE;
    if (ref->id == DTM_CARD_WORK) {
        // Filled item by item: changed in place, without a copy each time.
        call.handle().work.set(item->name, bytes);
        return DTM_OK;
    }
    return storeCard(call, ref->id, stored->with(item->name, bytes));
}

DtmResult _CardCreate(DtmHandle h, unsigned short *id)
{
    PDTM_ENTRY("_CardCreate");
    if (!id)
        return DTM_ERR_PARAM;
    HandleCall call(h, !onlyWork(*id));
    if (call.result() != DTM_OK)
        return call.result();
    // An id of 0 asks for a free one and cannot clash. A work card already present counts as
    // existing too, and is not emptied.
    if (*id != 0 && cardExists(call, *id))
        return DTM_ERR_EXISTS;
    return storeNew(call, id, Card());
}

DtmResult _CardCopy(DtmHandle h, unsigned short src, unsigned short *dst)
{
    PDTM_ENTRY("_CardCopy");
    if (!dst)
        return DTM_ERR_PARAM;
    // The destination alone decides the lock: copying a stored card to the work card only reads
    // the box. Unlike _CardCreate, an existing destination is not refused.
    HandleCall call(h, !onlyWork(*dst));
    if (call.result() != DTM_OK)
        return call.result();
    return copyCard(call, src, dst);
}

DtmResult _CardDelete(DtmHandle h, unsigned short id)
{
    PDTM_ENTRY("_CardDelete");
    HandleCall call(h, !onlyWork(id));
    if (call.result() != DTM_OK)
        return call.result();
    if (!cardExists(call, id))
        return DTM_ERR_ABSENT;
    // The flag is what makes the work card exist; clearing the card as well keeps its old values
    // from showing up in the next one.
    if (id == DTM_CARD_WORK) {
        call.handle().hasWork = false;
        call.handle().work.clear();
        return DTM_OK;
    }
    return call.box().deleteCards({id});
}

DtmResult _CardAllDelete(DtmHandle h, unsigned char mask, unsigned char value, unsigned char)
{
    PDTM_ENTRY("_CardAllDelete");
    HandleCall call(h, true);
    if (call.result() != DTM_OK)
        return call.result();
    // The ids are collected and filtered first, then deleted in one call, so the box does not
    // change while it is being searched. When no card passes the filter, nothing is written and
    // the call still succeeds.
    std::vector<uint16_t> ids = call.box().ordinaryCards();
    ids.erase(std::remove_if(ids.begin(), ids.end(),
                             [&call, mask, value](uint16_t id) { return !visited(call.box(), id, mask, value); }),
              ids.end());
    return ids.empty() ? DTM_OK : call.box().deleteCards(ids);
}

DtmResult _CardCategoryAppend(DtmHandle h, const DtmCardRef *ref, unsigned char id)
{
    PDTM_ENTRY("_CardCategoryAppend");
    return changeCategory(h, ref, id, true);
}

DtmResult _CardCategoryDelete(DtmHandle h, const DtmCardRef *ref, unsigned char id)
{
    PDTM_ENTRY("_CardCategoryDelete");
    return changeCategory(h, ref, id, false);
}

DtmResult _ExpectNewCardID(DtmHandle h, unsigned short *id)
{
    PDTM_ENTRY("_ExpectNewCardID");
    if (!id)
        return DTM_ERR_PARAM;
    // Nothing is reserved: the shared lock ends with the call, so another writer may take the id
    // first. A full box gives *id 0 and DTM_ERR_FULL.
    HandleCall call(h, false);
    if (call.result() != DTM_OK)
        return call.result();
    *id = call.box().nextFreeId();
    return *id ? DTM_OK : DTM_ERR_FULL;
}

unsigned long DtmGetSyncId(DtmHandle h)
{
    PDTM_GUARD();
    if (Library::instance().forced("DtmGetSyncId"))
        return 0;
    HandleCall call(h, false);
    return call.result() == DTM_OK ? call.box().syncId() : 0;
}

DtmResult DtmUpdateSyncId(DtmHandle h)
{
    PDTM_ENTRY("DtmUpdateSyncId");
    // One exclusive lock spans reading the old id and storing the next, so two callers cannot both
    // arrive at the same number.
    HandleCall call(h, true);
    if (call.result() != DTM_OK)
        return call.result();
    return call.box().setSyncId(nextSyncId(call.box()));
}

DtmResult DtmCardCopyWithNewSyncId(DtmHandle h, unsigned short src, unsigned short *dst, int *syncIdFailed)
{
    PDTM_GUARD();
    int ignored = 0;
    // The reference lets the rest of the function set the flag even when the caller passed no
    // pointer.
    int &syncFailed = syncIdFailed ? *syncIdFailed : ignored;
    // It stands for the two calls: either's forced result is its own.
    syncFailed = 1;
    if (const DtmResult forced = Library::instance().forced("DtmUpdateSyncId"))
        return forced;
    HandleCall call(h, true);
    if (call.result() != DTM_OK)
        return call.result();
    // From here on a failure belongs to the copy. Until now the flag stood at 1, so a failed lock
    // was reported as a failure of the synchronisation id.
    syncFailed = 0;
    if (const DtmResult forced = Library::instance().forced("_CardCopy"))
        return forced;
    // The work card holds no synchronisation id of the box.
    if (!dst || onlyWork(*dst))
        return DTM_ERR_PARAM;
    // The new id travels with the card into a single store, instead of an update followed by a
    // copy.
    return copyCard(call, src, dst, nextSyncId(call.box()));
}

int DtmIsEnoughStorageForOperation(DtmHandle h, int kind)
{
    PDTM_GUARD();
    if (Library::instance().forced("DtmIsEnoughStorageForOperation"))
        return 0;
    // The answer is yes or no: a box that cannot be locked or measured counts as one without room.
    HandleCall call(h, false);
    if (call.result() != DTM_OK)
        return 0;
    struct statvfs fs;
    struct stat st;
    if (::statvfs(call.box().folder().c_str(), &fs) != 0 || ::stat(call.box().path().c_str(), &st) != 0)
        return 0;
    // A rewriting operation may need a second copy of the box; every change needs a little room.
    const uint64_t needed = 64 * 1024 + (kind == 1 ? uint64_t(st.st_size) : 0);
    // Widened to 64 bits before multiplying, so large disks do not overflow. For kind 1 and a box
    // of 1048576 bytes, 1114112 are needed, or 272 blocks of 4096; for other kinds 16 such blocks
    // do.
    return uint64_t(fs.f_bavail) * fs.f_frsize >= needed ? 1 : 0;
}

} // extern "C"
