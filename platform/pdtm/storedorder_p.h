#ifndef PDTM_STOREDORDER_P_H
#define PDTM_STOREDORDER_P_H

#include "bytes_p.h"
#include "files_p.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdtm {

// The card ids of the order an index file keeps. Files of version 4 keep them in checksummed
// pages, read when first asked for through the descriptor of the file they were found in (a
// file written anew meanwhile does not mix with them): an open that counts or shows a first
// screen reads a page or two, whatever the card count. Earlier files keep them as one block,
// read and checked at once.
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

    StoredOrder() = default;
    StoredOrder(const StoredOrder &other) { *this = other; }
    StoredOrder &operator=(const StoredOrder &other);
    StoredOrder(StoredOrder &&) noexcept = default;
    StoredOrder &operator=(StoredOrder &&) noexcept = default;

    uint32_t size() const { return m_count; }
    // The id at a place (from 0), 0 when its page does not check.
    uint16_t at(size_t place) { return m_state[place / kPageIds] == Good ? m_ids[place] : readAt(place); }
    // Every id in order, each page read once; false when a page does not check or an id is
    // there twice.
    bool readAll(std::vector<uint16_t> &ids);
    // Whether a page read did not check.
    bool damaged() const { return m_damaged; }
    // Lets go of the ids and of the file.
    void clear();

private:
    enum State : uint8_t { Unread, Good, Bad };
    uint16_t readAt(size_t place);
    void readPage(size_t page);

    SharedFile m_file;
    uint64_t m_offset = 0; // of the ids in the file
    uint32_t m_count = 0;
    std::vector<uint32_t> m_crcs; // by page
    std::vector<State> m_state;   // by page
    // Pages are read into their place: memory the system gives untouched costs nothing until
    // a page of ids is read into it.
    std::unique_ptr<uint16_t[]> m_ids;
    bool m_damaged = false;
};

} // namespace pdtm

#endif
