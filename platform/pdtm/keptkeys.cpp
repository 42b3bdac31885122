#include "keptkeys_p.h"

#include <algorithm>

namespace pdtm {

void KeptKeys::keep(uint16_t id, std::string key)
{
    if (m_keys.size() <= id) {
        // Ids are mostly given in turn: room for the next ones at once.
        const size_t size = std::min<size_t>(std::max<size_t>(size_t(id) * 2, 1024), 0x10000);
        m_keys.resize(size);
        m_prefix.resize(size, 0);
        m_kept.resize(size / 64, 0);
    }
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < key.size() ? uint8_t(key[i]) : 0);
    m_prefix[id] = prefix;
    m_keys[id] = std::move(key);
    if (!has(id)) {
        m_kept[id / 64] |= uint64_t(1) << (id % 64);
        ++m_count;
    }
}

void KeptKeys::forget(uint16_t id)
{
    if (!has(id))
        return;
    m_kept[id / 64] &= ~(uint64_t(1) << (id % 64));
    std::string().swap(m_keys[id]);
    --m_count;
}

void KeptKeys::clear()
{
    std::vector<uint64_t>().swap(m_kept);
    std::vector<uint64_t>().swap(m_prefix);
    std::vector<std::string>().swap(m_keys);
    m_count = 0;
}

bool KeptKeys::tiedBefore(uint16_t a, uint16_t b) const
{
    const int order = m_keys[a].compare(m_keys[b]);
    return order < 0 || (order == 0 && a < b);
}

uint32_t KeptKeys::countBefore(uint16_t id) const
{
    const uint64_t prefix = m_prefix[id];
    uint32_t n = 0;
    for (size_t word = 0; word < m_kept.size(); ++word) {
        for (uint64_t bits = m_kept[word]; bits; bits &= bits - 1) {
            const uint16_t card = uint16_t(word * 64 + size_t(__builtin_ctzll(bits)));
            const uint64_t other = m_prefix[card];
            n += other < prefix || (other == prefix && tiedBefore(card, id));
        }
    }
    return n;
}

} // namespace pdtm
