// The item table: box information copies, sort keys, defaults and item extensions.
#include "api_p.h"

#include <cstring>
#include <functional>

using namespace pdtm;

namespace {

// Locks a box for a change of its item table.
DtmResult changeItems(const char *path, const std::function<DtmResult(ItemTable &)> &change)
{
    const BoxCall call(path, true);
    if (call.result() != DTM_OK)
        return call.result();
    ItemTable table = call.box().items();
    if (const DtmResult r = change(table))
        return r;
    return call.box().setItems(table);
}

// The stored name of an item given by the caller; zeros for none, false when the box lacks it.
bool itemName(const ItemTable &table, const char *name, Name &out)
{
    // Clearing first means a null name and a failed lookup both leave zeros in out, not an old
    // name.
    out = Name{};
    if (!name)
        return true;
    const ItemDef *item = table.item(makeName(name));
    if (!item)
        return false;
    // Taken from the table, not from the caller's text, so later byte copies use the box's own
    // form of the name.
    out = item->name;
    return true;
}

// Item numbers start at 1: with three items, 1 to 3 map to indexes 0 to 2, while 0 and 4 give
// null.
const ExtItemInfo *itemAt(const ExtBoxInfo *info, int no)
{
    if (!info || !info->items || no < 1 || no > info->itemCount)
        return nullptr;
    return &info->items[no - 1];
}

} // namespace

extern "C" {

ExtBoxInfo *_PioNewExtBoxInfo(const char *path, DtmHandle h)
{
    PDTM_GUARD();
    Library &lib = Library::instance();
    if (lib.forced("_PioNewExtBoxInfo"))
        return nullptr;
    std::shared_ptr<Box> box;
    // A non-zero handle decides the box alone; path is then ignored.
    if (h) {
        const Handle *handle = lib.handle(h);
        if (!handle)
            return nullptr;
        box = handle->box;
        box->reachedBy(handle->path);
    } else {
        std::string real;
        if (resolvePath(path, real) != DTM_OK)
            return nullptr;
        box = lib.box(real);
    }
    // Held until return, because table below is a reference into the box and not a copy.
    BoxLock lock(*box, false);
    if (lock.result() != DTM_OK)
        return nullptr;
    const ItemTable &table = box->items();
    auto block = std::make_unique<InfoBlock>();
    // Both vectors get their full size before the loop. Pointers to their elements are stored in
    // the block, so growing either one later would leave those pointers dangling.
    block->items.resize(table.items.size());
    block->extensions.resize(table.items.size());
    for (size_t i = 0; i < table.items.size(); ++i) {
        const ItemDef &d = table.items[i];
        ExtItemInfo &e = block->items[i];
        ItemExtension &x = block->extensions[i];
        std::memset(&e, 0, sizeof e);
        std::memset(&x, 0, sizeof x);
        std::memcpy(e.name, d.name.data(), 4);
        e.type = d.type;
        e.kind = d.kind;
        // A long label is cut to leave one byte, which the memset above has already made the
        // terminating zero.
        std::memcpy(e.label, d.label.data(), std::min<size_t>(d.label.size(), sizeof e.label - 1));
        e.companionWord = isNoName(d.companion) ? 0 : DTM_ITEM_COMPANION;
        std::memcpy(e.readingPair, d.readingPair.data(), 4);
        x.flags = d.extFlags;
        std::memcpy(x.companion, d.companion.data(), 4);
        e.extension = &x;
    }
    ExtBoxInfo &info = block->info;
    std::memcpy(info.defaultSortItem, table.defaultSort.data(), 4);
    info.defaultSortDirection = table.sortDirection;
    std::memcpy(info.defaultSearchItem, table.defaultSearch.data(), 4);
    info.itemCount = uint8_t(table.items.size());
    info.items = block->items.data();
    // Moving the unique_ptr hands over ownership without moving the block, so its inner pointers
    // stay valid. The caller gives the result back through _PioDisposeExtBoxInfo.
    return lib.keep(std::move(block));
}

void _PioDisposeExtBoxInfo(ExtBoxInfo *info)
{
    PDTM_GUARD();
    Library::instance().dispose(info);
}

// Returns the number of the first match, counted from 1, so 0 is free to mean not found.
int _PioExtGetItemNo(const ExtBoxInfo *info, const char *name)
{
    if (!info || !name)
        return 0;
    const Name wanted = makeName(name);
    for (int no = 1; no <= info->itemCount; ++no) {
        Name n;
        std::memcpy(n.data(), info->items[no - 1].name, 4);
        if (sameName(n, wanted))
            return no;
    }
    return 0;
}

int _PioExtGetYomiPairItemNo(const ExtBoxInfo *info, int no)
{
    const ExtItemInfo *item = itemAt(info, no);
    if (!item || item->readingPair[0] == 0)
        return 0;
    // Item names fill four bytes with no terminator; the fifth byte makes this one a C string.
    char name[5] = {};
    std::memcpy(name, item->readingPair, 4);
    return _PioExtGetItemNo(info, name);
}

// Writes six bytes without a terminator, so buf needs room for them: name in 0 to 3, separator in
// 4, direction in 5. Returns the length, or 0 with buf untouched.
int PioSetSortCond(unsigned char *buf, const ExtBoxInfo *info, int no, int ascending)
{
    PDTM_GUARD();
    if (Library::instance().forced("PioSetSortCond"))
        return 0;
    const ExtItemInfo *item = itemAt(info, no);
    if (!buf || !item)
        return 0;
    std::memcpy(buf, item->name, 4);
    buf[4] = DTM_EXP_SEP;
    buf[5] = ascending ? DTM_KEY_ASCENDING : DTM_KEY_DESCENDING;
    return 6;
}

DtmResult DtmSetBoxDefaults(const char *path, const char *sortItem, unsigned char sortDirection,
                            const char *searchItem)
{
    PDTM_ENTRY("DtmSetBoxDefaults");
    return changeItems(path, [&](ItemTable &table) -> DtmResult {
        // A null name clears that default. If the second lookup fails after the first has been
        // stored, only the working copy has changed.
        if (!itemName(table, sortItem, table.defaultSort) || !itemName(table, searchItem, table.defaultSearch))
            return DTM_ERR_NOITEM;
        table.sortDirection = sortDirection;
        return DTM_OK;
    });
}

DtmResult DtmSetItemExtension(const char *path, const char *item, unsigned char flags, const char *companion,
                              const char *readingPair)
{
    PDTM_ENTRY("DtmSetItemExtension");
    if (!item)
        return DTM_ERR_PARAM;
    return changeItems(path, [&](ItemTable &table) -> DtmResult {
        const int i = table.find(makeName(item));
        // The empty ItemDef is a placeholder for an unknown item; the i < 0 test below returns
        // before it could be stored.
        ItemDef updated = i >= 0 ? table.items[size_t(i)] : ItemDef();
        if (i < 0 || !itemName(table, companion, updated.companion)
            || !itemName(table, readingPair, updated.readingPair))
            return DTM_ERR_NOITEM;
        updated.extFlags = flags;
        // Stored only once both names are resolved; fields not set here keep their values from the
        // copied entry.
        table.items[size_t(i)] = updated;
        return DTM_OK;
    });
}

} // extern "C"
