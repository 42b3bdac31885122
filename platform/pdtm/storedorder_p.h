#ifndef PDTM_STOREDORDER_P_H
#define PDTM_STOREDORDER_P_H

#include "bytes_p.h"
#include "checkedparts_p.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdtm {

// The card ids of the order an index file keeps. Files of version 4 keep them in checksummed
// pages, read when first asked for: an open that counts or shows a first screen reads a page
// or two, whatever the card count. Earlier files keep them as one block, read and checked at
// once. Every id read is checked to name an ordinary card and to appear once, across pages: a
// page that fails either is damaged, and its ids are none.
class StoredOrder
{
public:
    // Ids a page holds.
    static constexpr size_t kPageIds = 2048;

    // Appends the table of pages for ids, with the CRC-32 of all of w up to it, then the ids.
    static void encode(ByteWriter &w, const std::vector<uint16_t> &ids);
    // Reads the table encode() wrote at from in a file of size bytes, for count ids; crc is
    // that of the file's bytes of the order before from. The end of the ids, 0 when it does not
    // check.
    uint64_t readTable(const SharedFile &file, uint64_t from, uint64_t size, uint32_t count, uint32_t crc);
    // Reads count ids as one block at from, followed by the CRC-32 of the bytes of the order
    // before them (crc) and of them. The end, 0 when they do not check.
    uint64_t readBlock(int fd, uint64_t from, uint64_t size, uint32_t count, uint32_t crc);

    uint32_t size() const { return m_count; }
    // The id at a place (from 0), 0 when its page does not check (damaged() tells then).
    uint16_t at(size_t place) { return m_parts.isGood(place / kPageIds) ? m_ids[place] : readAt(place); }
    // Reads and checks every page once; false when one does not check.
    bool readAll();
    // The same, with every id in order.
    bool readAll(std::vector<uint16_t> &ids);
    // Whether a page read did not check.
    bool damaged() const { return m_parts.damaged(); }
    // Lets go of the ids and of the file.
    void clear();

private:
    uint16_t readAt(size_t place);
    // Turns a page's ids as the file holds them into numbers; false when one is no card's or
    // was seen before.
    bool takeIds(uint16_t *ids, size_t n);

    CheckedParts m_parts; // the pages; those of a block are checked with it
    uint32_t m_count = 0;
    // Pages are read into their place: memory the system gives untouched costs nothing until
    // a page of ids is read into it.
    std::unique_ptr<uint16_t[]> m_ids;
    std::vector<uint64_t> m_seen; // bit per card id, of the pages read
};

} // namespace pdtm

#endif
