/*
 * Writes a list of 16-bit card ids in checksummed pages and reads it back, either from that form
 * or from one undivided block. readTable() checks the table and lays out the pages but leaves
 * their ids unread until at() or readAll() asks for them, while readBlock() takes every id at
 * once. Both ways end in takeIds(), whose bit set m_seen is shared by all pages, so an id repeated
 * on a later page is caught too. Both start with clear(), which forgets the order read before.
 */
#include "storedorder_p.h"

#include "model_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <endian.h>

namespace pdtm {

namespace {

// Table (all numbers little-endian): per page of kPageIds ids (the last the rest), u32 CRC-32
// of its ids' bytes; u32 CRC-32 of the order's bytes before it and of it. The ids follow, u16
// each.
size_t pageCount(uint32_t ids)
{
    return (size_t(ids) + StoredOrder::kPageIds - 1) / StoredOrder::kPageIds;
}

// The page must be below pageCount(count), or the subtraction wraps. Of 5000 ids, pages 0 and 1
// hold 2048 each and page 2 the remaining 904.
size_t idsOfPage(size_t page, uint32_t count)
{
    return std::min(StoredOrder::kPageIds, size_t(count) - page * StoredOrder::kPageIds);
}

} // namespace

void StoredOrder::encode(ByteWriter &w, const std::vector<uint16_t> &ids)
{
    ByteWriter body;
    for (uint16_t id : ids)
        body.u16(id);
    const std::string &bytes = body.data();
    for (size_t first = 0; first < ids.size(); first += kPageIds) {
        const size_t n = std::min(kPageIds, ids.size() - first);
        w.u32(crc32(bytes.data() + first * 2, n * 2));
    }
    w.u32(crc32(w.data().data(), w.data().size()));
    w.bytes(bytes.data(), bytes.size());
}

uint64_t StoredOrder::readTable(const SharedFile &file, uint64_t from, uint64_t size, uint32_t count, uint32_t crc)
{
    clear();
    const size_t pages = pageCount(count);
    std::string table;
    if (count > DTM_CARD_MAX || !CheckedParts::readTable(file, from, size, pages * 4, table, crc))
        return 0;
    ByteReader r(table.data(), table.size());
    std::vector<CheckedParts::Part> parts(pages);
    for (size_t p = 0; p < pages; ++p) {
        parts[p].length = uint32_t(idsOfPage(p, count) * 2);
        parts[p].crc = r.u32();
    }
    const uint64_t end = CheckedParts::layOut(parts, from + table.size() + 4, size, 2, kPageIds * 2);
    if (end == 0)
        return 0;
    m_parts = CheckedParts(file, std::move(parts));
    // The array is left uninitialised: a place holds an id only once its page has been read and
    // checked.
    m_ids.reset(new uint16_t[count]);
    m_count = count;
    return end;
}

uint64_t StoredOrder::readBlock(int fd, uint64_t from, uint64_t size, uint32_t count, uint32_t crc)
{
    clear();
    const uint64_t end = from + uint64_t(count) * 2 + 4;
    if (count > DTM_CARD_MAX || end > size)
        return 0;
    std::unique_ptr<uint16_t[]> ids(new uint16_t[count]);
    uint8_t stored[4];
    // The checksum is over the ids as stored, so it is compared before takeIds() turns them into
    // the machine's byte order in place.
    if ((count > 0 && !pdtm::readAt(fd, ids.get(), size_t(count) * 2, from)) || !pdtm::readAt(fd, stored, 4, end - 4)
        || !checksumMatches(ByteReader(stored, 4).u32(), ids.get(), size_t(count) * 2, crc) || !takeIds(ids.get(), count))
        return 0;
    m_ids = std::move(ids);
    m_count = count;
    m_parts = CheckedParts::checked(pageCount(count));
    return end;
}

// Bits already set stay set when a later id fails, so the same page must not be handed in twice:
// its own ids would then count as repeats.
bool StoredOrder::takeIds(uint16_t *ids, size_t n)
{
    if (m_seen.empty())
        m_seen.assign(0x10000 / 64, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t id = le16toh(ids[i]);
        uint64_t &word = m_seen[id / 64];
        const uint64_t bit = uint64_t(1) << (id % 64);
        if (!isOrdinaryCard(id) || (word & bit))
            return false;
        word |= bit;
        ids[i] = id;
    }
    return true;
}

uint16_t StoredOrder::readAt(size_t place)
{
    const size_t page = place / kPageIds;
    if (!m_parts.isRead(page))
        ++testHooks().orderPagesRead;
    uint16_t *const ids = m_ids.get() + page * kPageIds;
    const size_t n = idsOfPage(page, m_count);
    return m_parts.readInto(page, ids, [this, ids, n](const void *) { return takeIds(ids, n); }) ? m_ids[place] : 0;
}

bool StoredOrder::readAll()
{
    // Asking for the first id of a page reads and checks the whole page. A 0 is taken for failure,
    // which relies on isOrdinaryCard() refusing id 0.
    for (size_t p = 0; p < m_parts.count(); ++p) {
        if (readAt(p * kPageIds) == 0)
            return false;
    }
    return true;
}

bool StoredOrder::readAll(std::vector<uint16_t> &ids)
{
    ids.clear();
    if (!readAll())
        return false;
    ids.assign(m_ids.get(), m_ids.get() + m_count);
    return true;
}

void StoredOrder::clear()
{
    m_parts.clear();
    m_count = 0;
    m_ids.reset();
    // The swap gives the memory back, and bits left over would make the next order's ids look like
    // repeats.
    std::vector<uint64_t>().swap(m_seen);
}

} // namespace pdtm
