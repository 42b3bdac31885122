#include "storedorder_p.h"

#include "pdtm/pdtm.h"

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

bool isOrdinary(uint16_t id)
{
    return id >= 1 && id <= DTM_CARD_MAX;
}

// Turns ids as the file holds them into numbers; false when one is no card's.
bool fromFile(std::vector<uint16_t> &ids)
{
    for (uint16_t &id : ids) {
        id = le16toh(id);
        if (!isOrdinary(id))
            return false;
    }
    return true;
}

bool repeats(const std::vector<uint16_t> &ids)
{
    std::vector<bool> seen(0x10000, false);
    for (uint16_t id : ids) {
        if (seen[id])
            return true;
        seen[id] = true;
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
    m_pages.resize(pages);
    for (Page &page : m_pages)
        page.crc = r.u32();
    m_file = file;
    m_ids = from + tableSize;
    m_count = count;
    m_pageIds = kPageIds;
    return end;
}

uint64_t StoredOrder::readBlock(int fd, uint64_t from, uint64_t size, uint32_t count, uint32_t crc)
{
    clear();
    const uint64_t end = from + uint64_t(count) * 2 + 4;
    if (count > DTM_CARD_MAX || end > size)
        return 0;
    std::vector<uint16_t> ids(count);
    uint8_t stored[4];
    if ((count > 0 && !pdtm::readAt(fd, ids.data(), size_t(count) * 2, from)) || !pdtm::readAt(fd, stored, 4, end - 4)
        || !checksumMatches(ByteReader(stored, 4).u32(), ids.data(), size_t(count) * 2, crc) || !fromFile(ids)
        || repeats(ids))
        return 0;
    m_count = count;
    m_pageIds = std::max<size_t>(count, 1);
    m_pages.resize(count > 0 ? 1 : 0);
    if (count > 0) {
        m_pages.front().state = Good;
        m_pages.front().ids = std::move(ids);
    }
    return end;
}

void StoredOrder::readPage(Page &page, size_t first)
{
    const size_t n = std::min(m_pageIds, size_t(m_count) - first);
    page.ids.resize(n);
    page.state = m_file && pdtm::readAt(m_file->fd(), page.ids.data(), n * 2, m_ids + first * 2)
            && checksumMatches(page.crc, page.ids.data(), n * 2) && fromFile(page.ids)
        ? Good
        : Bad;
    if (page.state == Bad) {
        std::vector<uint16_t>().swap(page.ids);
        m_damaged = true;
    }
}

uint16_t StoredOrder::readAt(size_t place)
{
    Page &page = m_pages[place / m_pageIds];
    if (page.state == Unread)
        readPage(page, place - place % m_pageIds);
    return page.state == Good ? page.ids[place % m_pageIds] : 0;
}

bool StoredOrder::readAll(std::vector<uint16_t> &ids)
{
    ids.clear();
    ids.reserve(m_count);
    for (size_t p = 0; p < m_pages.size(); ++p) {
        Page &page = m_pages[p];
        if (page.state == Unread)
            readPage(page, p * m_pageIds);
        if (page.state == Bad)
            return false;
        ids.insert(ids.end(), page.ids.begin(), page.ids.end());
    }
    m_damaged = repeats(ids);
    return !m_damaged;
}

void StoredOrder::clear()
{
    m_file.reset();
    m_ids = 0;
    m_count = 0;
    m_pageIds = kPageIds;
    std::vector<Page>().swap(m_pages);
    m_damaged = false;
}

} // namespace pdtm
