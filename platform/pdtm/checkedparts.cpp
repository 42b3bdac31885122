/*
 * Reads parts of a file on demand and hands out their bytes only after a CRC-32 match. fetch()
 * reads and compares but changes no state; its callers pass the result to settle(), and a part
 * settled as Good or Bad is not read again.
 */
#include "checkedparts_p.h"

#include "bytes_p.h"

namespace pdtm {

bool CheckedParts::readTable(const SharedFile &file, uint64_t from, uint64_t fileSize, size_t size, std::string &table,
                             uint32_t crc)
{
    // Subtracting after the from test keeps a huge offset from wrapping: with fileSize 100 and
    // from 90, size 6 fits and size 7 does not.
    if (!file || from > fileSize || fileSize - from < uint64_t(size) + 4)
        return false;
    table.resize(size + 4);
    if (!readAt(file->fd(), table.data(), table.size(), from)
        || !checksumMatches(ByteReader(table.data() + size, 4).u32(), table.data(), size, crc))
        return false;
    table.resize(size);
    return true;
}

uint64_t CheckedParts::layOut(std::vector<Part> &parts, uint64_t start, uint64_t fileSize, uint32_t minLength,
                              uint32_t maxLength)
{
    // Lengths 40 and 60 from start 100 get offsets 100 and 140, and 200 is returned.
    uint64_t offset = start;
    for (Part &part : parts) {
        if (part.length < minLength || part.length > maxLength || offset > fileSize || fileSize - offset < part.length)
            return 0;
        part.offset = offset;
        offset += part.length;
    }
    return offset;
}

// m_state takes its size from m_parts, declared before it, because the parameter is already moved
// from.
CheckedParts::CheckedParts(SharedFile file, std::vector<Part> parts)
    : m_file(std::move(file)), m_parts(std::move(parts)), m_state(m_parts.size(), Unread)
{
}

CheckedParts CheckedParts::checked(size_t count)
{
    CheckedParts parts;
    parts.m_parts.resize(count);
    parts.m_state.assign(count, Good);
    return parts;
}

bool CheckedParts::fetch(size_t i, void *dest) const
{
    const Part &part = m_parts[i];
    return m_file && readAt(m_file->fd(), dest, part.length, part.offset) && checksumMatches(part.crc, dest, part.length);
}

const char *CheckedParts::readBytes(size_t i)
{
    if (m_bytes.size() != m_parts.size())
        m_bytes.resize(m_parts.size());
    if (m_state[i] == Unread) {
        m_bytes[i].resize(m_parts[i].length);
        settle(i, fetch(i, m_bytes[i].data()));
        // Swapping releases the buffer.
        if (m_state[i] == Bad)
            std::string().swap(m_bytes[i]);
    }
    return m_state[i] == Good ? m_bytes[i].data() : nullptr;
}

void CheckedParts::clear()
{
    m_file.reset();
    std::vector<Part>().swap(m_parts);
    std::vector<State>().swap(m_state);
    std::vector<std::string>().swap(m_bytes);
    m_damaged = false;
}

} // namespace pdtm
