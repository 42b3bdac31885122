#ifndef PDTM_KEPTKEYS_P_H
#define PDTM_KEPTKEYS_P_H

#include <cstdint>
#include <string>
#include <vector>

namespace pdtm {

// Sort keys of cards by id, as an index of every card learnt them, so that a card's place in
// the order of (key, id) is found without the cards: each with its first sixteen bytes as two
// numbers, compared before the rest (names share their first eight often), which is kept
// apart, mostly short enough to need no allocation of its own.
class KeptKeys
{
public:
    bool has(uint16_t id) const { return id / 64 < m_kept.size() && (m_kept[id / 64] >> (id % 64) & 1); }
    // How many cards have their key kept.
    size_t size() const { return m_count; }
    void keep(uint16_t id, const std::string &key);
    void forget(uint16_t id);
    std::string key(uint16_t id) const;
    // Lets go of every key and of the memory.
    void clear();
    // Whether kept card a sorts before kept card b.
    bool before(uint16_t a, uint16_t b) const
    {
        return m_first[a] != m_first[b] ? m_first[a] < m_first[b] : tiedBefore(a, b);
    }
    // The kept card of a set (bit n of word w: card w * 64 + n) that sorts last, 0 when none.
    uint16_t greatestOf(const std::vector<uint64_t> &cards) const;
    // How many kept cards sort before kept card id.
    uint32_t countBefore(uint16_t id) const;

private:
    // The same for cards whose keys share their first eight bytes.
    bool tiedBefore(uint16_t a, uint16_t b) const;

    std::vector<uint64_t> m_kept; // bit n of word w: card w * 64 + n
    // By id: the key's bytes 0-7 and 8-15, big-endian, zeros after its end; how many of its
    // bytes they hold; its bytes after them.
    std::vector<uint64_t> m_first;
    std::vector<uint64_t> m_second;
    std::vector<uint8_t> m_headLength;
    std::vector<std::string> m_tails;
    size_t m_count = 0;
};

} // namespace pdtm

#endif
