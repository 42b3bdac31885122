/*
 * Converts numbers, four-byte names and byte strings to and from little-endian storage, and
 * computes checksums. Writes append to one string; reads advance an offset once take() accepts the
 * size. A refused read sets a flag that fails later reads too, so failed() can be tested after a
 * run of fields.
 */
#include "bytes_p.h"

#include <endian.h>
#include <zlib.h>

#include <cstring>

namespace pdtm {

Name makeName(const char *s)
{
    // Byte by byte: every item access names one, and four bytes cost less than a call.
    Name n{' ', ' ', ' ', ' '};
    // A null s gives four blanks; "ab" gives 'a', 'b' and two blanks.
    for (size_t i = 0; s && i < n.size() && s[i]; ++i)
        n[i] = s[i];
    return n;
}

bool isBlankName(const Name &n)
{
    return n == Name{' ', ' ', ' ', ' '};
}

uint32_t crc32(const void *data, size_t size, uint32_t crc)
{
    return uint32_t(::crc32_z(crc, static_cast<const Bytef *>(data), size));
}

bool checksumMatches(uint32_t stored, const void *data, size_t size, uint32_t crc)
{
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    (void)stored;
    (void)data;
    (void)size;
    (void)crc;
    return true;
#else
    return stored == crc32(data, size, crc);
#endif
}

namespace {

void appendLittleEndian(std::string &buf, uint64_t v, size_t size)
{
    char bytes[8];
    storeLittleEndian(bytes, v, size);
    buf.append(bytes, size);
}

} // namespace

void ByteWriter::u16(uint16_t v)
{
    appendLittleEndian(m_buf, v, 2);
}

void ByteWriter::u32(uint32_t v)
{
    appendLittleEndian(m_buf, v, 4);
}

void ByteWriter::u64(uint64_t v)
{
    appendLittleEndian(m_buf, v, 8);
}

void ByteWriter::blob(const std::string &s)
{
    u32(uint32_t(s.size()));
    m_buf += s;
}

bool ByteReader::bytes(void *out, size_t size)
{
    if (!take(size)) {
        // With 3 bytes left, a read of 4 copies none of them and zeroes all of out.
        std::memset(out, 0, size);
        return false;
    }
    std::memcpy(out, m_p + m_off, size);
    m_off += size;
    return true;
}

Name ByteReader::name()
{
    // After a failed read this holds zero bytes, which isBlankName() does not count as blank.
    Name n{};
    bytes(n.data(), n.size());
    return n;
}

std::string ByteReader::string(size_t size)
{
    if (!take(size))
        return std::string();
    std::string s(reinterpret_cast<const char *>(m_p + m_off), size);
    m_off += size;
    return s;
}

std::string ByteReader::blob(size_t maxSize)
{
    const uint32_t size = u32();
    // A failed u32() yields 0 and passes this test; string() then refuses because the flag is set.
    if (size > maxSize) {
        m_failed = true;
        return std::string();
    }
    return string(size);
}

} // namespace pdtm
