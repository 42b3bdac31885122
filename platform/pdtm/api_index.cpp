// Index files: creation, information records, grouping, walking, counting, searching.
#include "api_p.h"
#include "filelock_p.h"
#include "files_p.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unistd.h>

using namespace pdtm;

namespace pdtm {

namespace {

// Whether the call's handle, when it needs one, is open on the box.
bool handleFits(DtmHandle h, bool needHandle, const Box *box)
{
    if (!needHandle)
        return true;
    const Handle *handle = Library::instance().handle(h);
    return handle && handle->box.get() == box;
}

} // namespace

IndexCall::IndexCall(const char *path, bool exclusive, DtmHandle h, bool needHandle, Order order)
{
    int64_t now = 0;
    if ((m_result = resolveIndex(path, m_index, &now)) != DTM_OK)
        return;
    // A walk calls once a step: an index in step with a box that needs no lock (inStep asks
    // BoxLock::needless) is read as it is.
    if (!exclusive && m_index->inStep(now)) {
        m_result = handleFits(h, needHandle, m_index->box().get()) ? DTM_OK : DTM_ERR_PARAM;
        return;
    }
    // The definition is read under the box's lock; the box it named last time is locked first,
    // and once more when the definition names another.
    if (!m_index->box() && (m_result = m_index->load()) != DTM_OK)
        return;
    for (int attempt = 0, moves = 0; attempt < 2; ++attempt) {
        Box *const box = m_index->box().get();
        if (!box) {
            m_result = DTM_ERR_ABSENT;
            return;
        }
        if (!handleFits(h, needHandle, box)) {
            m_result = DTM_ERR_PARAM;
            return;
        }
        box->reachedBy(m_index->boxPath());
        m_lock.emplace(*box, exclusive);
        if (m_lock->moved() && moves++ < kMostMoves) {
            // The box name names another box's file now: the index goes there.
            m_lock.reset();
            m_index->followBoxName();
            --attempt;
            continue;
        }
        if ((m_result = m_lock->result()) != DTM_OK || (exclusive && (m_result = box->beginChange()) != DTM_OK)
            || (m_result = m_index->load()) != DTM_OK)
            return;
        if (m_index->box().get() == box) {
            m_result = order == Order::Current ? m_index->sync() : DTM_OK;
            if (m_result == DTM_OK && exclusive)
                m_result = m_index->readWhole();
            return;
        }
        m_lock.reset();
    }
    m_result = DTM_ERR_ABSENT;
}

IndexCall::~IndexCall()
{
    m_lock.reset();
    if (m_index && m_index->box())
        Library::instance().releaseIfIdle(*m_index->box());
}

bool isIndexOf(const std::string &indexPath, const std::shared_ptr<Box> &box)
{
    return registeredIndexNames(indexPath, [&box](const Index &index) { return index.box() == box; });
}

DtmResult registerIndex(Box &box, const std::string &indexPath)
{
    BoxLock lock(box, true);
    if (lock.result() != DTM_OK)
        return lock.result() == DTM_ERR_ABSENT ? DTM_OK : lock.result();
    return addToRegistry(box, indexPath);
}

DtmResult addToRegistry(Box &box, const std::string &indexPath)
{
    std::vector<std::string> names = box.registry();
    const std::string name = baseNameOf(indexPath);
    if (std::find(names.begin(), names.end(), name) != names.end())
        return DTM_OK;
    names.push_back(name);
    return box.setRegistry(names);
}

} // namespace pdtm

namespace {

constexpr size_t kMaxExpression = 64 * 1024;

// Makes an index file (make: DTM_ERR_EXISTS when one is there), also where a power cut left a
// blank or torn one of a file being written: that is no index, and is made anew.
template<typename Make>
DtmResult makeIndexFile(const std::string &path, Make make)
{
    const DtmResult r = make();
    return r == DTM_ERR_EXISTS && removeTornIndexFile(path) ? make() : r;
}

// Parses a caller's search expression (ended by its 0x00).
bool searchConditions(const void *exp, std::vector<Condition> &conditions)
{
    return exp && parseSearchExpression(exp, kMaxExpression, conditions);
}

// The cards one condition "holds category id" on a category item names, as the box's category
// index gives them without reading a card; unfiled cards (an empty list) are those outside
// every set.
struct CategoryMembers
{
    CategoryBits bits;
    bool outside = false; // the members are the cards outside bits
    bool has(uint16_t card) const
    {
        const bool in = card / 64 < bits.size() && (bits[card / 64] >> (card % 64) & 1);
        return in != outside;
    }
};

// False when the expression is another, or the category index cannot be had.
bool categoryMembers(Box &box, const std::vector<Condition> &conditions, CategoryMembers &out)
{
    if (conditions.size() != 1)
        return false;
    const Condition &c = conditions.front();
    if (c.type != DTM_TYPE_CATEGORY || (c.op != DTM_OP_CONTAINS && c.op != DTM_OP_EQUAL) || c.value.size() != 1)
        return false;
    const int item = box.items().find(c.name);
    if (item < 0 || box.items().items[size_t(item)].type != DTM_TYPE_CATEGORY)
        return false;
    const uint8_t id = uint8_t(c.value[0]);
    out.outside = id == DTM_CATEGORY_UNFILED;
    out.bits.clear();
    for (int category = 0; category < 256; ++category) {
        if (out.outside || category == id) {
            const CategoryBits *set = box.categoryMembers(item, uint8_t(category));
            if (!set)
                return false;
            out.bits.resize(std::max(out.bits.size(), set->size()), 0);
            for (size_t word = 0; word < set->size(); ++word)
                out.bits[word] |= (*set)[word];
        }
    }
    return true;
}

// The members of a static index as they stand (each card with its serial), leaving out drop.
std::vector<std::pair<uint16_t, uint32_t>> liveMembers(Index &index, Box &box, uint16_t drop)
{
    std::vector<std::pair<uint16_t, uint32_t>> members;
    for (uint16_t pos = 1; pos <= index.size(); ++pos) {
        const uint16_t id = index.cardAt(pos);
        if (id != drop)
            members.emplace_back(id, box.serial(id));
    }
    return members;
}

// The card at a position when it passes the filter and, when given, the conditions; else 0.
DtmResult test(IndexCall &call, uint16_t pos, unsigned char mask, unsigned char value,
               const std::vector<Condition> *conditions, uint16_t &passed)
{
    const uint16_t id = call.index().cardGiven(pos);
    passed = id != 0 && (call.index().attrAt(pos, id) & mask) == value ? id : 0;
    if (!passed || !conditions || conditions->empty())
        return DTM_OK;
    const Card *card = nullptr;
    if (const DtmResult r = call.box().card(id, card))
        return r;
    passed = matches(*conditions, *card, call.box().items()) ? id : 0;
    return DTM_OK;
}

// A walk reads the card found next, then steps on: its data and that of the cards after it are
// fetched while the caller works. A card whose part of the directory the box has not read is
// read from the index's copy, as the cards after it most likely are: nothing is fetched then.
void prefetchAfter(IndexCall &call, int pos, uint16_t id, int direction)
{
    Box &box = call.box();
    if (!box.directoryRead(id))
        return;
    Index &index = call.index();
    const int n = index.size();
    box.prefetchCard(id);
    if (pos + 2 * direction >= 1 && pos + 2 * direction <= n)
        box.prefetchCard(index.cardAt(uint16_t(pos + 2 * direction)));
    if (pos + 4 * direction >= 1 && pos + 4 * direction <= n)
        box.prefetchSlot(index.cardAt(uint16_t(pos + 4 * direction)));
}

// The first position after (or before) start that passes; 0 when none.
DtmResult step(IndexCall &call, bool backward, unsigned short start, unsigned char mask, unsigned char value,
               const std::vector<Condition> *conditions, uint16_t &found)
{
    const int n = call.index().size();
    found = 0;
    int pos;
    if (backward)
        pos = (start == DTM_POS_AFTER_LAST || start > n) ? n : int(start) - 1;
    else
        pos = start == DTM_POS_AFTER_LAST ? n + 1 : int(start) + 1;
    const int direction = backward ? -1 : 1;
    for (; pos >= 1 && pos <= n; pos += direction) {
        uint16_t passed = 0;
        if (const DtmResult r = test(call, uint16_t(pos), mask, value, conditions, passed))
            return r;
        if (passed) {
            found = uint16_t(pos);
            prefetchAfter(call, found, passed, direction);
            return DTM_OK;
        }
    }
    return DTM_OK;
}

DtmResult stepCall(const char *path, bool backward, unsigned char mask, unsigned char value, unsigned short *pos)
{
    if (!pos)
        return DTM_ERR_PARAM;
    IndexCall call(path, false);
    if (call.result() != DTM_OK)
        return call.result();
    const uint16_t start = *pos;
    return call.run([&]() -> DtmResult {
        uint16_t found = 0;
        if (const DtmResult r = step(call, backward, start, mask, value, nullptr, found))
            return r;
        if (!found)
            return DTM_ERR_ABSENT;
        *pos = found;
        return DTM_OK;
    });
}

DtmResult writeInfo(const char *path, int no, const void *data, unsigned long len, bool check)
{
    if (no < 1 || no > 255 || (len > 0 && !data) || len > kMaxExpression)
        return DTM_ERR_PARAM;
    const std::string bytes(static_cast<const char *>(data), len);
    std::vector<SortKey> keys;
    std::vector<Condition> conditions;
    if (check && ((no == DTM_INFO_SORT && len > 0 && !parseSortExpression(bytes.data(), len, keys))
                  || (no == DTM_INFO_SEARCH && !parseSearchExpression(bytes.data(), len, conditions))))
        return DTM_ERR_EXPRESSION;
    if (no == DTM_INFO_BOXNAME) {
        const std::string name(bytes.c_str());
        if (name.empty() || name.find('/') != std::string::npos)
            return DTM_ERR_PARAM;
    }
    std::string real;
    if (const DtmResult r = resolvePath(path, real))
        return r;
    Index &index = Library::instance().index(real);
    if (const DtmResult r = index.load())
        return r;
    // The file is written under the lock of the box it names, and of the box it named before
    // when that is another: both kinds of reader must look again.
    std::vector<Box *> boxes;
    if (index.box())
        boxes.push_back(index.box().get());
    if (no == DTM_INFO_BOXNAME) {
        Box *named = Library::instance().box(followLink(folderOf(real) + "/" + bytes.c_str())).get();
        if (boxes.empty() || boxes.front() != named)
            boxes.push_back(named);
    }
    // In the order of their files (their paths where there are none). That order may be stale by
    // the time a lock is had (a collection moved a box to another file), so a later box is only
    // tried while an earlier one is held, never waited for: no two calls can wait for each other.
    // A box found busy so is waited for alone, then both are locked again, all within the call's
    // one bound.
    const auto fileOf = [](const Box *box) {
        FileLook look;
        return lookAtFile(box->path(), false, look) ? std::make_tuple(look.device, look.inode, std::string())
                                                    : std::make_tuple(uint64_t(0), uint64_t(0), box->path());
    };
    std::vector<std::unique_ptr<BoxLock>> locks;
    while (locks.empty() && !boxes.empty()) {
        Box *busy = nullptr;
        std::sort(boxes.begin(), boxes.end(), [&fileOf](const Box *a, const Box *b) { return fileOf(a) < fileOf(b); });
        for (Box *box : boxes) {
            const LockWaitScope wait(locks.empty() ? LockWaitScope::Bounded : LockWaitScope::NoWait);
            locks.push_back(std::make_unique<BoxLock>(*box, true));
            // A box that is not there yet (named before it is made) is locked all the same.
            const DtmResult r = locks.back()->result();
            if (r == DTM_ERR_BUSY && locks.size() > 1) {
                busy = box;
                break;
            }
            if (r != DTM_OK && r != DTM_ERR_ABSENT)
                return r;
        }
        if (busy) {
            locks.clear();
            if (LockWaitScope::expired())
                return DTM_ERR_BUSY;
            if (const DtmResult r = BoxLock(*busy, true).result(); r != DTM_OK && r != DTM_ERR_ABSENT)
                return r;
        }
    }
    if (!locks.empty()) {
        if (const DtmResult r = index.load())
            return r;
        // A definition another process changed meanwhile may name another box.
        if (index.box() && std::find(boxes.begin(), boxes.end(), index.box().get()) == boxes.end())
            return DTM_ERR_LOCKED;
    }
    IndexDef def = index.def();
    if (len == 0)
        def.info.erase(no);
    else
        def.info[no] = bytes;
    if (const DtmResult r = index.replace(def))
        return r;
    // Under the locks still: the index is never left naming a box that does not list it.
    if (no == DTM_INFO_BOXNAME && index.box())
        return registerIndex(*index.box(), real);
    return DTM_OK;
}

} // namespace

extern "C" {

DtmResult _GetIndexName(const char *box, int n, char *name, int size, int *sticky)
{
    PDTM_ENTRY("_GetIndexName");
    if (!name || size <= 0 || n < 1)
        return DTM_ERR_PARAM;
    std::shared_ptr<Box> b;
    std::vector<std::string> names;
    std::string named;
    if (const DtmResult r = resolveName(box, named))
        return r;
    {
        const BoxCall call(box, false);
        if (call.result() != DTM_OK)
            return call.result();
        b = call.sharedBox();
        names = b->registry();
    }
    // Files that are gone drop out, so the numbering closes up after a deletion. Each name is
    // looked up where the caller will open it: beside the box name it gave.
    int seen = 0;
    for (const std::string &entry : names) {
        const std::string path = followLink(folderOf(named) + "/" + entry);
        if (!isIndexOf(path, b) || ++seen != n)
            continue;
        const char *base = DtmGetBaseNamePtr(box);
        if (!base)
            return DTM_ERR_PARAM;
        const std::string full = std::string(box, size_t(base - box)) + entry;
        if (full.size() >= size_t(size))
            return DTM_ERR_BUFFER;
        std::memcpy(name, full.c_str(), full.size() + 1);
        if (sticky) {
            Index &index = Library::instance().index(path);
            *sticky = index.load() == DTM_OK && index.def().mode == DTM_INDEX_LIVE ? 1 : 0;
        }
        return DTM_OK;
    }
    return DTM_ERR_ABSENT;
}

DtmResult _IndexCreate(const char *path, int mode)
{
    PDTM_ENTRY("_IndexCreate");
    std::string real;
    if (mode != DTM_INDEX_LIVE && mode != DTM_INDEX_STATIC)
        return DTM_ERR_PARAM;
    if (const DtmResult r = resolvePath(path, real))
        return r;
    prepareFolder(path);
    IndexDef def;
    def.mode = uint8_t(mode);
    def.language = Library::instance().language;
    // No box names the new index yet: there is none to lock, and nobody can hold it in step.
    // Flushed as save() writes an index not filled yet.
    return makeIndexFile(real, [&] { return createFile(real, def.encode(), Flush::Soon); });
}

DtmResult _IndexDelete(const char *path)
{
    PDTM_ENTRY("_IndexDelete");
    std::string named;
    std::string real;
    if (const DtmResult r = resolvePath(path, real, &named))
        return r;
    if (!fileExists(real))
        return DTM_ERR_ABSENT;
    Library &lib = Library::instance();
    Index &index = lib.index(real);
    // A damaged index is deleted all the same; it only cannot tell its box.
    const std::shared_ptr<Box> box = index.load() == DTM_OK ? index.box() : nullptr;
    std::unique_ptr<BoxLock> lock;
    if (box) {
        lock = std::make_unique<BoxLock>(*box, true);
        if (lock->result() == DTM_OK) {
            std::vector<std::string> names = box->registry();
            const auto it = std::find(names.begin(), names.end(), baseNameOf(real));
            if (it != names.end()) {
                names.erase(it);
                box->setRegistry(names);
            }
        }
    }
    lib.forgetIndex(real);
    return removeWithLink(named, real);
}

DtmResult _IndexInfoRead(const char *path, int no, void *buf, unsigned long *len)
{
    PDTM_ENTRY("_IndexInfoRead");
    std::string real;
    if (!len)
        return DTM_ERR_PARAM;
    if (const DtmResult r = resolvePath(path, real))
        return r;
    Index &index = Library::instance().index(real);
    if (const DtmResult r = index.load())
        return r;
    const auto it = index.def().info.find(no);
    const unsigned long size = it == index.def().info.end() ? 0 : (unsigned long)it->second.size();
    if (buf && size > *len) {
        *len = size;
        return DTM_ERR_BUFFER;
    }
    if (buf && size)
        std::memcpy(buf, it->second.data(), size);
    *len = size;
    return DTM_OK;
}

DtmResult _IndexInfoWrite(const char *path, int no, const void *data, unsigned long len)
{
    PDTM_ENTRY("_IndexInfoWrite");
    return writeInfo(path, no, data, len, false);
}

DtmResult _IndexInfoWriteWithCheck(const char *path, int no, const void *data, unsigned long len)
{
    PDTM_ENTRY("_IndexInfoWriteWithCheck");
    return writeInfo(path, no, data, len, true);
}

DtmResult _IndexGroup(const char *base, const char *path, DtmHandle h)
{
    PDTM_ENTRY("_IndexGroup");
    std::string baseReal;
    if (const DtmResult r = resolvePath(base, baseReal))
        return r;
    IndexCall call(path, true, h, true);
    if (call.result() != DTM_OK)
        return call.result() == DTM_ERR_ABSENT ? DTM_ERR_GROUP : call.result();
    Index &from = Library::instance().index(baseReal);
    if (from.load() != DTM_OK || from.box() != call.index().box() || from.sync() != DTM_OK || from.readWhole() != DTM_OK)
        return DTM_ERR_GROUP;
    IndexDef def = call.index().def();
    const auto search = def.info.find(DTM_INFO_SEARCH);
    std::vector<Condition> conditions;
    if (search == def.info.end() || !parseSearchExpression(search->second.data(), search->second.size(), conditions))
        return DTM_ERR_GROUP;
    def.state = IndexDef::Grouped;
    def.inheritedSort = from.effectiveSort();
    def.baseName = baseNameOf(from.path()) == baseNameOf(call.realPath()) ? std::string() : baseNameOf(from.path());
    def.members.clear();
    if (def.mode != DTM_INDEX_STATIC)
        return call.index().replace(def);
    // The members in the order of the index they come from, which is this one's: a category
    // is told by the category index, without reading a card.
    std::vector<uint16_t> ids;
    CategoryMembers category;
    const bool byCategory = categoryMembers(call.box(), conditions, category);
    // Each member is stored with its serial, which the directory holds: the walk visits the
    // whole box, so its description of every card is read at once.
    call.box().loadAllChunks();
    for (uint16_t pos = 1; pos <= from.size(); ++pos) {
        const uint16_t id = from.cardAt(pos);
        const Card *card = nullptr;
        if (!byCategory) {
            if (const DtmResult r = call.box().card(id, card))
                return r;
        }
        if (byCategory ? category.has(id) : matches(conditions, *card, call.box().items())) {
            ids.push_back(id);
            def.members.emplace_back(id, call.box().serial(id));
        }
    }
    if (const DtmResult r = call.index().replace(def))
        return r;
    if (call.index().effectiveSort() == from.effectiveSort())
        call.index().takeOrder(std::move(ids));
    return DTM_OK;
}

DtmResult _IndexUnGroup(const char *path, DtmHandle h)
{
    PDTM_ENTRY("_IndexUnGroup");
    IndexCall call(path, true, h, true);
    if (call.result() != DTM_OK)
        return call.result();
    IndexDef def = call.index().def();
    def.state = IndexDef::AllCards;
    def.members.clear();
    if (def.mode == DTM_INDEX_STATIC) {
        for (uint16_t id : call.box().ordinaryCards())
            def.members.emplace_back(id, call.box().serial(id));
    }
    return call.index().replace(def);
}

DtmResult _IndexSort(const char *path, DtmHandle h)
{
    PDTM_ENTRY("_IndexSort");
    // Indexes are kept in the order of their record 2 at all times: the call only checks it.
    IndexCall call(path, false, h, true);
    return call.result();
}

DtmResult _IndexCopy(const char *src, const char *dst, int, const void *sort, unsigned long len)
{
    PDTM_ENTRY("_IndexCopy");
    std::string dstReal;
    std::vector<SortKey> keys;
    if ((len > 0 && !sort) || len > kMaxExpression)
        return DTM_ERR_PARAM;
    if (len > 0 && !parseSortExpression(sort, len, keys))
        return DTM_ERR_EXPRESSION;
    if (const DtmResult r = resolvePath(dst, dstReal))
        return r;
    IndexCall call(src, true);
    if (call.result() != DTM_OK)
        return call.result();
    if (folderOf(dstReal) != folderOf(call.realPath()))
        return DTM_ERR_PARAM;
    IndexDef def = call.index().def();
    def.language = Library::instance().language;
    if (len > 0)
        def.info[DTM_INFO_SORT] = std::string(static_cast<const char *>(sort), len);
    else
        def.info.erase(DTM_INFO_SORT);
    if (def.mode == DTM_INDEX_STATIC) {
        def.members = liveMembers(call.index(), call.box(), 0);
        def.made = BoxStamp::of(call.box());
    }
    if (const DtmResult r = makeIndexFile(dstReal, [&] { return call.box().makeFile(dstReal, def.encode()); }))
        return r;
    Library::instance().forgetIndex(dstReal);
    return addToRegistry(call.box(), dstReal);
}

} // extern "C"

namespace {

// Whether a card of a category's members passes the attribute filter; a card without
// attributes passes without a look at its own.
bool passesCategory(IndexCall &call, const CategoryMembers &members, uint16_t card, unsigned char mask,
                    unsigned char value)
{
    return members.has(card)
        && (call.box().categories().attributed(card) ? visited(call.box(), card, mask, value) : value == 0);
}

// Counts a category's cards by the box's category index: no card is read. The order is current.
void countByCategory(IndexCall &call, const CategoryMembers &members, unsigned char mask, unsigned char value,
                     unsigned short from, unsigned short &last, unsigned short &n)
{
    last = from;
    n = 0;
    Index &index = call.index();
    const auto passes = [&](uint16_t card) { return passesCategory(call, members, card, mask, value); };
    if (from == 0 && !members.outside && index.def().mode == DTM_INDEX_LIVE && index.def().state == IndexDef::AllCards) {
        // Every card of the box is in the index: count the set, and find the last from the end.
        for (size_t word = 0; word < members.bits.size(); ++word) {
            for (uint64_t bits = members.bits[word]; bits; bits &= bits - 1)
                n += passes(uint16_t(word * 64 + size_t(__builtin_ctzll(bits))));
        }
        for (uint32_t pos = index.size(); n > 0 && pos > 0 && last == 0; --pos)
            last = passes(index.cardAt(uint16_t(pos))) ? uint16_t(pos) : 0;
        return;
    }
    // Along the order, which is in memory: no table of positions is made.
    for (uint32_t pos = uint32_t(from) + 1; pos <= index.size(); ++pos) {
        if (passes(index.cardAt(uint16_t(pos)))) {
            ++n;
            last = uint16_t(pos);
        }
    }
}

// The cards of a category that pass the attribute filter, as a set over card ids: a card
// without attributes passes when the filter asks for none, the others are looked at.
CategoryBits passingCards(IndexCall &call, const CategoryMembers &members, unsigned char mask, unsigned char value)
{
    Box &box = call.box();
    CategoryBits passing;
    if (members.outside) {
        for (const uint16_t card : box.ordinaryCards()) {
            if (passesCategory(call, members, card, mask, value)) {
                passing.resize(std::max(passing.size(), size_t(card / 64) + 1), 0);
                passing[card / 64] |= uint64_t(1) << (card % 64);
            }
        }
        return passing;
    }
    passing = members.bits;
    const CategoryBits &attributed = box.categories().attributedCards();
    for (size_t word = 0; word < passing.size(); ++word) {
        const uint64_t withAttributes = word < attributed.size() ? attributed[word] : 0;
        uint64_t kept = value == 0 ? passing[word] & ~withAttributes : 0;
        for (uint64_t bits = passing[word] & withAttributes; bits; bits &= bits - 1) {
            if (visited(box, uint16_t(word * 64 + size_t(__builtin_ctzll(bits))), mask, value))
                kept |= bits & -bits;
        }
        passing[word] = kept;
    }
    return passing;
}

// The same from the first position for an index of every card whose order would have to be
// sorted first: the cards that pass are counted, and the last one's position found from the
// keys, without the sort.
DtmResult countUnsorted(IndexCall &call, const CategoryMembers &members, unsigned char mask, unsigned char value,
                        unsigned short &last, unsigned short &n)
{
    const CategoryBits passing = passingCards(call, members, mask, value);
    uint32_t passed = 0;
    for (const uint64_t word : passing)
        passed += uint32_t(__builtin_popcountll(word));
    n = uint16_t(passed);
    return call.index().positionOfGreatest(passing, last);
}

} // namespace

extern "C" {

DtmResult _IndexCount(const char *path, DtmHandle h, const void *exp, int, unsigned char mask, unsigned char value,
                      unsigned char, unsigned short from, unsigned short *pos, unsigned short *count)
{
    PDTM_ENTRY("_IndexCount");
    std::vector<Condition> conditions;
    if (!pos || !count)
        return DTM_ERR_PARAM;
    if (!searchConditions(exp, conditions))
        return DTM_ERR_EXPRESSION;
    IndexCall call(path, false, h, true, IndexCall::Order::AsItIs);
    if (call.result() != DTM_OK)
        return call.result();
    CategoryMembers members;
    const bool byCategory = categoryMembers(call.box(), conditions, members);
    if (byCategory && from == 0 && call.index().wouldSort()) {
        unsigned short n = 0;
        unsigned short last = 0;
        if (const DtmResult r = countUnsorted(call, members, mask, value, last, n))
            return r;
        *pos = last;
        *count = n;
        return n ? DTM_OK : DTM_NOTHING;
    }
    if (const DtmResult r = call.index().sync())
        return r;
    return call.run([&]() -> DtmResult {
        unsigned short n = 0;
        unsigned short last = from;
        if (byCategory) {
            countByCategory(call, members, mask, value, from, last, n);
            *pos = last;
            *count = n;
            return n ? DTM_OK : DTM_NOTHING;
        }
        if (conditions.empty()) {
            // The attribute filter alone: from the counts along the order.
            Index &index = call.index();
            const uint32_t start = from == DTM_POS_AFTER_LAST ? index.size() : std::min<uint32_t>(from, index.size());
            const uint32_t all = index.passedUpTo(mask, value, index.size());
            n = uint16_t(all - index.passedUpTo(mask, value, start));
            *pos = n ? index.nthPassing(mask, value, all) : from;
            *count = n;
            return n ? DTM_OK : DTM_NOTHING;
        }
        call.box().readAll();
        uint16_t at = from;
        for (;;) {
            uint16_t found = 0;
            if (const DtmResult r = step(call, false, at, mask, value, &conditions, found))
                return r;
            if (!found)
                break;
            ++n;
            last = at = found;
        }
        *pos = last;
        *count = n;
        return n ? DTM_OK : DTM_NOTHING;
    });
}

DtmResult _IndexSearch(const char *path, DtmHandle h, const void *exp, int backward, unsigned char mask,
                       unsigned char value, unsigned char, unsigned short from, unsigned short *found)
{
    PDTM_ENTRY("_IndexSearch");
    std::vector<Condition> conditions;
    if (!found)
        return DTM_ERR_PARAM;
    if (!searchConditions(exp, conditions))
        return DTM_ERR_EXPRESSION;
    IndexCall call(path, false, h, true);
    if (call.result() != DTM_OK)
        return call.result();
    return call.run([&]() -> DtmResult {
        uint16_t at = 0;
        if (const DtmResult r = step(call, backward != 0, from, mask, value, &conditions, at))
            return r;
        if (!at)
            return DTM_ERR_ABSENT;
        *found = at;
        return DTM_OK;
    });
}

DtmResult _CardIDToIndexNo(const char *path, unsigned short id, unsigned short *pos)
{
    PDTM_ENTRY("_CardIDToIndexNo");
    if (!pos)
        return DTM_ERR_PARAM;
    Index *named = nullptr;
    int64_t now = 0;
    if (resolveIndex(path, named, &now) == DTM_OK && named->namedPosition(id, now, *pos))
        return DTM_OK;
    IndexCall call(path, false);
    if (call.result() != DTM_OK)
        return call.result();
    return call.run([&]() -> DtmResult {
        const uint16_t p = call.index().positionOf(id);
        if (!p)
            return DTM_ERR_ABSENT;
        *pos = p;
        return DTM_OK;
    });
}

DtmResult _IndexNoToCardID(const char *path, unsigned short pos, unsigned short *id)
{
    PDTM_ENTRY("_IndexNoToCardID");
    if (!id)
        return DTM_ERR_PARAM;
    IndexCall call(path, false);
    if (call.result() != DTM_OK)
        return call.result();
    return call.run([&]() -> DtmResult {
        if (pos < 1 || pos > call.index().size())
            return DTM_ERR_ABSENT;
        *id = call.index().cardGiven(pos);
        call.index().notePosition(*id, pos);
        return DTM_OK;
    });
}

DtmResult _NextIndexNo(const char *path, unsigned char mask, unsigned char value, unsigned char, unsigned short *pos)
{
    PDTM_ENTRY("_NextIndexNo");
    return stepCall(path, false, mask, value, pos);
}

DtmResult _PrevIndexNo(const char *path, unsigned char mask, unsigned char value, unsigned char, unsigned short *pos)
{
    PDTM_ENTRY("_PrevIndexNo");
    return stepCall(path, true, mask, value, pos);
}

DtmResult _NumberToIndexNo(const char *path, int backward, unsigned char mask, unsigned char value, unsigned char,
                           unsigned short *pos, unsigned long number)
{
    PDTM_ENTRY("_NumberToIndexNo");
    if (!pos || number == 0)
        return DTM_ERR_PARAM;
    IndexCall call(path, false);
    if (call.result() != DTM_OK)
        return call.result();
    const uint32_t start = *pos;
    return call.run([&]() -> DtmResult {
        Index &index = call.index();
        const uint32_t n = index.size();
        // The cards that pass up to the start (before it, going back), then the one number away.
        const uint32_t before = backward ? (start == DTM_POS_AFTER_LAST || start > n ? n : start == 0 ? 0 : start - 1)
                                         : (start == DTM_POS_AFTER_LAST ? n : std::min(start, n));
        const uint32_t passed = index.passedUpTo(mask, value, before);
        if (backward ? number > passed : number > index.passedUpTo(mask, value, n) - passed)
            return DTM_ERR_ABSENT;
        *pos = index.nthPassing(mask, value, backward ? uint32_t(passed - number + 1) : uint32_t(passed + number));
        return DTM_OK;
    });
}

DtmResult _IndexNoToNumber(const char *path, unsigned char mask, unsigned char value, unsigned char, int,
                           unsigned short pos, unsigned long *number)
{
    PDTM_ENTRY("_IndexNoToNumber");
    if (!number)
        return DTM_ERR_PARAM;
    IndexCall call(path, false);
    if (call.result() != DTM_OK)
        return call.result();
    return call.run([&]() -> DtmResult {
        if (pos < 1 || pos > call.index().size())
            return DTM_ERR_ABSENT;
        *number = call.index().passedUpTo(mask, value, pos);
        return DTM_OK;
    });
}

DtmResult _IndexNoAppend(const char *path, DtmHandle h, unsigned short id, unsigned short *pos)
{
    PDTM_ENTRY("_IndexNoAppend");
    if (!pos)
        return DTM_ERR_PARAM;
    IndexCall call(path, true, h, true);
    if (call.result() != DTM_OK)
        return call.result();
    if (const uint16_t p = call.index().positionOf(id)) {
        *pos = p;
        return DTM_ERR_INDEXED;
    }
    if (id < 1 || id > DTM_CARD_MAX || !call.box().exists(id))
        return DTM_ERR_ABSENT;
    if (call.index().def().mode != DTM_INDEX_STATIC)
        return DTM_ERR_GROUP;
    IndexDef def = call.index().def();
    def.members = liveMembers(call.index(), call.box(), 0);
    def.members.emplace_back(id, call.box().serial(id));
    if (def.state == IndexDef::Empty)
        def.state = IndexDef::Grouped;
    if (const DtmResult r = call.index().replace(def, id))
        return r;
    if (const DtmResult r = call.index().sync())
        return r;
    *pos = call.index().positionOf(id);
    return DTM_OK;
}

DtmResult _IndexNoDelete(const char *path, unsigned short pos)
{
    PDTM_ENTRY("_IndexNoDelete");
    IndexCall call(path, true);
    if (call.result() != DTM_OK)
        return call.result();
    if (pos < 1 || pos > call.index().size())
        return DTM_ERR_ABSENT;
    if (call.index().def().mode != DTM_INDEX_STATIC)
        return DTM_ERR_GROUP;
    const uint16_t id = call.index().cardAt(pos);
    IndexDef def = call.index().def();
    def.members = liveMembers(call.index(), call.box(), id);
    return call.index().replace(def, id);
}

} // extern "C"
