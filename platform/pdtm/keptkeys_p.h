#ifndef PDTM_KEPTKEYS_P_H
#define PDTM_KEPTKEYS_P_H

#include <cstdint>
#include <string>
#include <vector>

namespace pdtm {

// Sort keys of cards by id, as an index of every card learnt them, so that a card's place in
// the order of (key, id) is found without the cards: each with its first eight bytes as a
// number, compared before the bytes.
class KeptKeys
{
public:
    bool has(uint16_t id) const { return id / 64 < m_kept.size() && (m_kept[id / 64] >> (id % 64) & 1); }
    // How many cards have their key kept.
    size_t size() const { return m_count; }
    void keep(uint16_t id, std::string key);
    void forget(uint16_t id);
    // Lets go of every key and of the memory.
    void clear();
    // Whether kept card a sorts before kept card b.
    bool before(uint16_t a, uint16_t b) const
    {
        return m_prefix[a] != m_prefix[b] ? m_prefix[a] < m_prefix[b] : tiedBefore(a, b);
    }
    // How many kept cards sort before kept card id.
    uint32_t countBefore(uint16_t id) const;

private:
    bool tiedBefore(uint16_t a, uint16_t b) const;

    std::vector<uint64_t> m_kept; // bit n of word w: card w * 64 + n
    std::vector<uint64_t> m_prefix; // by id: the key's first eight bytes, big-endian, zeros after its end
    std::vector<std::string> m_keys; // by id
    size_t m_count = 0;
};

} // namespace pdtm

#endif
