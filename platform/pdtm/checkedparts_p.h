#ifndef PDTM_CHECKEDPARTS_P_H
#define PDTM_CHECKEDPARTS_P_H

#include "files_p.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pdtm {

// The checksummed parts of a file that an index keeps (pages of its order, pages of its copy,
// category sets), read when first asked for through the descriptor of the file they were found
// in, so that a file written anew meanwhile does not mix with them. Each part is read and
// checked once: a good one stays at hand, a bad one is remembered, and damaged() tells the
// owner that the file is to be written again.
class CheckedParts
{
public:
    struct Part
    {
        uint64_t offset = 0;
        uint32_t length = 0;
        uint32_t crc = 0;
    };

    // Reads a table of size bytes at from, followed by its u32 CRC-32 (seeded with crc), in a
    // file of fileSize bytes; false when it runs past the file or does not check.
    static bool readTable(const SharedFile &file, uint64_t from, uint64_t fileSize, size_t size, std::string &table,
                          uint32_t crc = 0);
    // Places parts one after the other from start; the end, 0 when one of them runs past
    // fileSize or is not between minLength and maxLength bytes.
    static uint64_t layOut(std::vector<Part> &parts, uint64_t start, uint64_t fileSize, uint32_t minLength,
                           uint32_t maxLength);

    CheckedParts() = default;
    CheckedParts(SharedFile file, std::vector<Part> parts);
    // count parts read and checked already, by their owner, with no file behind them.
    static CheckedParts checked(size_t count);

    size_t count() const { return m_parts.size(); }
    const Part &part(size_t i) const { return m_parts[i]; }
    bool isRead(size_t i) const { return m_state[i] != Unread; }
    bool isGood(size_t i) const { return m_state[i] == Good; }
    // Reads part i into dest (its length) and checks it, once; false when it does not check.
    // check, when given, is a further test of the bytes read.
    template<typename Check>
    bool readInto(size_t i, void *dest, Check check)
    {
        if (m_state[i] == Unread)
            settle(i, fetch(i, dest) && check(dest));
        return m_state[i] == Good;
    }
    bool readInto(size_t i, void *dest)
    {
        return readInto(i, dest, [](const void *) { return true; });
    }
    // Part i's bytes, read and checked once and kept; null when it does not check. Inline for a
    // part at hand: a walk asks for the same page card after card.
    const char *bytes(size_t i)
    {
        if (m_state[i] == Good && i < m_bytes.size())
            return m_bytes[i].data();
        return readBytes(i);
    }
    // Whether a part read did not check.
    bool damaged() const { return m_damaged; }
    // Marks part i bad: a check made after reading it failed.
    void markBad(size_t i)
    {
        settle(i, false);
    }
    // Lets go of the parts and of the file.
    void clear();

private:
    enum State : uint8_t { Unread, Good, Bad };
    bool fetch(size_t i, void *dest) const;
    const char *readBytes(size_t i);
    void settle(size_t i, bool good)
    {
        m_state[i] = good ? Good : Bad;
        m_damaged = m_damaged || !good;
    }

    SharedFile m_file;
    std::vector<Part> m_parts;
    std::vector<State> m_state;
    std::vector<std::string> m_bytes; // of the parts read through bytes()
    bool m_damaged = false;
};

} // namespace pdtm

#endif
