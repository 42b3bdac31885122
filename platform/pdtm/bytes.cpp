#include "bytes_p.h"

#include <cctype>
#include <cstring>

namespace pdtm {

Name makeName(const char *s)
{
    Name n{' ', ' ', ' ', ' '};
    if (s)
        std::memcpy(n.data(), s, strnlen(s, n.size()));
    return n;
}

bool sameName(const Name &a, const Name &b)
{
    return std::tolower(static_cast<unsigned char>(a[0])) == std::tolower(static_cast<unsigned char>(b[0]))
        && std::memcmp(a.data() + 1, b.data() + 1, 3) == 0;
}

bool isBlankName(const Name &n)
{
    return n == Name{' ', ' ', ' ', ' '};
}

namespace {

struct CrcTable
{
    uint32_t entries[256];
    CrcTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};

} // namespace

uint32_t crc32(const void *data, size_t size, uint32_t crc)
{
    static const CrcTable table;
    const auto *p = static_cast<const uint8_t *>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table.entries[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool checksumMatches(uint32_t stored, const void *data, size_t size)
{
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    (void)stored;
    (void)data;
    (void)size;
    return true;
#else
    return stored == crc32(data, size);
#endif
}

void ByteWriter::u16(uint16_t v)
{
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
}

void ByteWriter::u32(uint32_t v)
{
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
}

void ByteWriter::u64(uint64_t v)
{
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

void ByteWriter::blob(const std::string &s)
{
    u32(uint32_t(s.size()));
    m_buf += s;
}

bool ByteReader::take(size_t size)
{
    if (m_failed || size > m_size - m_off) {
        m_failed = true;
        return false;
    }
    return true;
}

uint8_t ByteReader::u8()
{
    if (!take(1))
        return 0;
    return m_p[m_off++];
}

uint16_t ByteReader::u16()
{
    const uint16_t lo = u8();
    return uint16_t(lo | (uint16_t(u8()) << 8));
}

uint32_t ByteReader::u32()
{
    const uint32_t lo = u16();
    return lo | (uint32_t(u16()) << 16);
}

uint64_t ByteReader::u64()
{
    const uint64_t lo = u32();
    return lo | (uint64_t(u32()) << 32);
}

bool ByteReader::bytes(void *out, size_t size)
{
    if (!take(size)) {
        std::memset(out, 0, size);
        return false;
    }
    std::memcpy(out, m_p + m_off, size);
    m_off += size;
    return true;
}

Name ByteReader::name()
{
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
    if (size > maxSize) {
        m_failed = true;
        return std::string();
    }
    return string(size);
}

} // namespace pdtm
