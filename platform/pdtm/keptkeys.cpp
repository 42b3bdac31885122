/*
 * Keeps sort keys in parallel arrays indexed by card id, with a bitmap marking which entries are
 * live. Comparisons go from the first eight bytes to the next eight, then head length, tail and
 * finally id, so two different cards never tie. The arrays grow together in keep, and the lookups
 * by id read them unchecked, so an id must have been kept before it is passed to them.
 */
#include "keptkeys_p.h"

#include <algorithm>

namespace pdtm {

namespace {

constexpr size_t kHead = 16;

} // namespace

void KeptKeys::keep(uint16_t id, const std::string &key)
{
    if (m_tails.size() <= id) {
        // Ids are mostly given in turn: room for the next ones at once, in whole words.
        const size_t size = std::min<size_t>(std::max<size_t>(size_t(id) * 2, 1024), 0x10000) / 64 * 64;
        // A multiple of 64 above id, so every bitmap word has 64 entries behind it, as countBefore
        // needs: id 600 gives 1200, rounded down to 1152; id 40000 is capped at 65536.
        m_tails.resize(size);
        m_first.resize(size, 0);
        m_second.resize(size, 0);
        m_headLength.resize(size, 0);
        m_kept.resize(size / 64, 0);
    }
    const auto bytesAt = [&key](size_t from) {
        uint64_t n = 0;
        // First byte highest, so comparing numbers compares bytes as unsigned: "AB" becomes
        // 0x4142000000000000.
        for (size_t i = from; i < from + 8; ++i)
            n = n << 8 | (i < key.size() ? uint8_t(key[i]) : 0);
        return n;
    };
    m_first[id] = bytesAt(0);
    m_second[id] = bytesAt(8);
    m_headLength[id] = uint8_t(std::min(key.size(), kHead));
    m_tails[id].assign(key, m_headLength[id], std::string::npos);
    // Replacing the key of a card already kept must not count it twice.
    if (!has(id)) {
        m_kept[id / 64] |= uint64_t(1) << (id % 64);
        ++m_count;
    }
}

void KeptKeys::forget(uint16_t id)
{
    if (!has(id))
        return;
    // The numbers stay behind in the arrays; the cleared bit alone hides them.
    m_kept[id / 64] &= ~(uint64_t(1) << (id % 64));
    std::string().swap(m_tails[id]);
    --m_count;
}

void KeptKeys::clear()
{
    std::vector<uint64_t>().swap(m_kept);
    std::vector<uint64_t>().swap(m_first);
    std::vector<uint64_t>().swap(m_second);
    std::vector<uint8_t>().swap(m_headLength);
    std::vector<std::string>().swap(m_tails);
    m_count = 0;
}

std::string KeptKeys::key(uint16_t id) const
{
    const size_t head = m_headLength[id];
    std::string key(head + m_tails[id].size(), '\0');
    // Byte 9, for example, is m_second shifted right by 48.
    for (size_t i = 0; i < head; ++i)
        key[i] = char((i < 8 ? m_first[id] : m_second[id]) >> (56 - i % 8 * 8));
    key.replace(head, std::string::npos, m_tails[id]);
    return key;
}

bool KeptKeys::tiedBefore(uint16_t a, uint16_t b) const
{
    if (m_second[a] != m_second[b])
        return m_second[a] < m_second[b];
    // The same sixteen bytes, zeros after an end: the shorter key is the other's start.
    if (m_headLength[a] != m_headLength[b])
        return m_headLength[a] < m_headLength[b];
    const int order = m_tails[a].compare(m_tails[b]);
    return order < 0 || (order == 0 && a < b);
}

uint16_t KeptKeys::greatestOf(const std::vector<uint64_t> &cards) const
{
    uint16_t greatest = 0;
    const size_t words = std::min(cards.size(), m_kept.size());
    for (size_t word = 0; word < words; ++word) {
        for (uint64_t bits = cards[word] & m_kept[word]; bits; bits &= bits - 1) {
            const uint16_t card = uint16_t(word * 64 + size_t(__builtin_ctzll(bits)));
            // Zero means none so far, so the first card found is taken without comparing.
            if (greatest == 0 || before(greatest, card))
                greatest = card;
        }
    }
    return greatest;
}

uint32_t KeptKeys::countBefore(uint16_t id) const
{
    const uint64_t prefix = m_first[id];
    uint32_t n = 0;
    const auto tied = [&](uint16_t card) { return m_first[card] == prefix && tiedBefore(card, id); };
    for (size_t word = 0; word < m_kept.size(); ++word) {
        const uint64_t *const prefixes = &m_first[word * 64];
        if (m_kept[word] == ~uint64_t(0)) {
            // A word of cards all kept, the most of them: the numbers alone, the ties after.
            uint32_t less = 0, same = 0;
            for (size_t i = 0; i < 64; ++i) {
                less += prefixes[i] < prefix;
                same += prefixes[i] == prefix;
            }
            n += less;
            // Skipped when no prefix in the word equals id's; id itself never counts, as
            // tiedBefore is false for equal ids.
            for (size_t i = 0; same > 0 && i < 64; ++i)
                n += tied(uint16_t(word * 64 + i));
            continue;
        }
        for (uint64_t bits = m_kept[word]; bits; bits &= bits - 1) {
            const uint16_t card = uint16_t(word * 64 + size_t(__builtin_ctzll(bits)));
            n += m_first[card] < prefix || tied(card);
        }
    }
    return n;
}

} // namespace pdtm
