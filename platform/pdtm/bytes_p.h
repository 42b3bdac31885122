#ifndef PDTM_BYTES_P_H
#define PDTM_BYTES_P_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <string>

namespace pdtm {

// Four-letter item name, no terminator.
using Name = std::array<char, 4>;

// The name at s: up to four characters (a shorter C string is padded with blanks).
Name makeName(const char *s);
// Item names match with the first letter case-insensitive and the rest exact. Looked up on
// every item access, so it compares the four bytes at once.
inline bool sameName(const Name &a, const Name &b)
{
    uint32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    if (x == y)
        return true;
    // Only the case bit of the first byte may differ, and only for a letter.
    const unsigned char first = static_cast<unsigned char>(a[0] | 0x20);
    return (static_cast<unsigned char>(a[0]) ^ static_cast<unsigned char>(b[0])) == 0x20 && first >= 'a'
        && first <= 'z' && std::memcmp(a.data() + 1, b.data() + 1, 3) == 0;
}
bool isBlankName(const Name &n);

// Stores the size low bytes of v at p, least significant first.
inline void storeLittleEndian(char *p, uint64_t v, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        p[i] = char(v >> (8 * i));
}

// The little-endian number of size bytes at p.
inline uint64_t loadLittleEndian(const char *p, size_t size)
{
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v |= uint64_t(uint8_t(p[i])) << (8 * i);
    return v;
}

uint32_t crc32(const void *data, size_t size, uint32_t crc = 0);
// Whether a stored checksum matches data. A fuzzing build takes every checksum as good, so
// that the fuzzer reaches the parsers behind them.
bool checksumMatches(uint32_t stored, const void *data, size_t size, uint32_t crc = 0);

// Little-endian writer of the stored formats.
class ByteWriter
{
public:
    void u8(uint8_t v) { m_buf.push_back(char(v)); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void bytes(const void *data, size_t size) { m_buf.append(static_cast<const char *>(data), size); }
    void reserve(size_t size) { m_buf.reserve(size); }
    void name(const Name &n) { bytes(n.data(), n.size()); }
    // A length-prefixed (32-bit) byte string.
    void blob(const std::string &s);
    const std::string &data() const { return m_buf; }
    std::string &data() { return m_buf; }

private:
    std::string m_buf;
};

// Bounds-checked little-endian reader: a read past the end sets failed() and yields zeros.
// The numbers are read inline: the readers of directories and category sets take thousands.
class ByteReader
{
public:
    ByteReader(const void *data, size_t size)
        : m_p(static_cast<const uint8_t *>(data)), m_size(size) {}
    uint8_t u8()
    {
        if (!take(1))
            return 0;
        return m_p[m_off++];
    }
    uint16_t u16() { return le16toh(number<uint16_t>()); }
    uint32_t u32() { return le32toh(number<uint32_t>()); }
    uint64_t u64() { return le64toh(number<uint64_t>()); }
    bool bytes(void *out, size_t size);
    Name name();
    // A byte string of the given length; at most remaining() bytes.
    std::string string(size_t size);
    std::string blob(size_t maxSize);
    // Steps over size bytes.
    void skip(size_t size)
    {
        if (take(size))
            m_off += size;
    }
    // The bytes at an offset already read.
    const void *at(size_t offset) const { return m_p + offset; }
    size_t remaining() const { return m_failed ? 0 : m_size - m_off; }
    size_t offset() const { return m_off; }
    bool failed() const { return m_failed; }
    bool atEnd() const { return !m_failed && m_off == m_size; }

private:
    bool take(size_t size)
    {
        if (m_failed || size > m_size - m_off) {
            m_failed = true;
            return false;
        }
        return true;
    }
    // Each number is taken whole, with one bounds check.
    template<typename T>
    T number()
    {
        T v = 0;
        if (take(sizeof v)) {
            std::memcpy(&v, m_p + m_off, sizeof v);
            m_off += sizeof v;
        }
        return v;
    }

    const uint8_t *m_p;
    size_t m_size;
    size_t m_off = 0;
    bool m_failed = false;
};

} // namespace pdtm

#endif
