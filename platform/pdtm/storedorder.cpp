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

// Turns n ids as the file holds them into numbers; false when one is no card's.
bool fromFile(uint16_t *ids, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        ids[i] = le16toh(ids[i]);
        if (!isOrdinaryCard(ids[i]))
            return false;
    }
    return true;
}

bool repeats(const uint16_t *ids, size_t n)
{
    std::vector<bool> seen(0x10000, false);
    for (size_t i = 0; i < n; ++i) {
        if (seen[ids[i]])
            return true;
        seen[ids[i]] = true;
    }
    return false;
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
    const uint64_t tableSize = uint64_t(pages) * 4 + 4;
    const uint64_t end = from + tableSize + uint64_t(count) * 2;
    if (count > DTM_CARD_MAX || end > size)
        return 0;
    std::string table(size_t(tableSize), '\0');
    if (!pdtm::readAt(file->fd(), table.data(), table.size(), from)
        || !checksumMatches(ByteReader(table.data() + pages * 4, 4).u32(), table.data(), pages * 4, crc))
        return 0;
    ByteReader r(table.data(), pages * 4);
    m_crcs.resize(pages);
    for (uint32_t &pageCrc : m_crcs)
        pageCrc = r.u32();
    m_state.assign(pages, Unread);
    m_ids.reset(new uint16_t[count]);
    m_file = file;
    m_offset = from + tableSize;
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
    if ((count > 0 && !pdtm::readAt(fd, ids.get(), size_t(count) * 2, from)) || !pdtm::readAt(fd, stored, 4, end - 4)
        || !checksumMatches(ByteReader(stored, 4).u32(), ids.get(), size_t(count) * 2, crc) || !fromFile(ids.get(), count)
        || repeats(ids.get(), count))
        return 0;
    m_state.assign(pageCount(count), Good);
    m_crcs.assign(m_state.size(), 0);
    m_ids = std::move(ids);
    m_count = count;
    return end;
}

StoredOrder &StoredOrder::operator=(const StoredOrder &other)
{
    if (this == &other)
        return *this;
    m_file = other.m_file;
    m_offset = other.m_offset;
    m_count = other.m_count;
    m_crcs = other.m_crcs;
    m_state = other.m_state;
    m_damaged = other.m_damaged;
    m_ids.reset(other.m_ids ? new uint16_t[m_count] : nullptr);
    // Only the pages read are copied: the others stay untouched here too.
    for (size_t p = 0; p < m_state.size(); ++p) {
        const size_t first = p * kPageIds;
        if (m_state[p] == Good)
            std::copy_n(other.m_ids.get() + first, std::min(kPageIds, size_t(m_count) - first), m_ids.get() + first);
    }
    return *this;
}

void StoredOrder::readPage(size_t page)
{
    ++testHooks().orderPagesRead;
    const size_t first = page * kPageIds;
    const size_t n = std::min(kPageIds, size_t(m_count) - first);
    uint16_t *const ids = m_ids.get() + first;
    const bool good = m_file && pdtm::readAt(m_file->fd(), ids, n * 2, m_offset + first * 2)
        && checksumMatches(m_crcs[page], ids, n * 2) && fromFile(ids, n);
    m_state[page] = good ? Good : Bad;
    m_damaged = m_damaged || !good;
}

uint16_t StoredOrder::readAt(size_t place)
{
    const size_t page = place / kPageIds;
    if (m_state[page] == Unread)
        readPage(page);
    return m_state[page] == Good ? m_ids[place] : 0;
}

bool StoredOrder::readAll(std::vector<uint16_t> &ids)
{
    ids.clear();
    for (size_t p = 0; p < m_state.size(); ++p) {
        if (m_state[p] == Unread)
            readPage(p);
        if (m_state[p] == Bad)
            return false;
    }
    m_damaged = repeats(m_ids.get(), m_count);
    if (!m_damaged)
        ids.assign(m_ids.get(), m_ids.get() + m_count);
    return !m_damaged;
}

void StoredOrder::clear()
{
    m_file.reset();
    m_offset = 0;
    m_count = 0;
    std::vector<uint32_t>().swap(m_crcs);
    std::vector<State>().swap(m_state);
    m_ids.reset();
    m_damaged = false;
}

} // namespace pdtm
