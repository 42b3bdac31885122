#ifndef PDTM_PASSCOUNTS_P_H
#define PDTM_PASSCOUNTS_P_H

#include "valuecopy_p.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace pdtm {

// The cards of an index's order that pass an attribute filter, counted in blocks of a copy
// page: by block, the passing positions before it and whether all, none or some of its cards
// pass; for the last, by position, the passing positions of its block up to it. Kept while the
// box and the order stay as they were counted.
class PassCounts
{
public:
    static constexpr size_t kBlock = ValueCopy::kPageCards;

    // Whether the counts are of this filter, box change mark (0: none), order version and size.
    bool current(uint8_t mask, uint8_t value, uint64_t mark, uint64_t version, uint32_t size) const
    {
        return mark != 0 && mark == m_mark && version == m_version && mask == m_mask && value == m_value
            && size == m_size;
    }
    // Counts the size positions of an order: plain(first) tells whether the block from position
    // first holds no card with attributes (it is counted without a look at its cards), passes(pos)
    // whether the card at a position passes.
    template<typename Plain, typename Passes>
    void count(uint8_t mask, uint8_t value, uint64_t mark, uint64_t version, uint32_t size, Plain plain, Passes passes)
    {
        const size_t blocks = (size_t(size) + kBlock - 1) / kBlock;
        const bool plainPasses = (0 & mask) == value; // a card without attributes
        m_before.assign(blocks + 1, 0);
        m_passing.assign(blocks, Passing::Some);
        m_within.reset(new uint16_t[size]);
        for (size_t block = 0; block < blocks; ++block) {
            const uint32_t first = uint32_t(block * kBlock) + 1;
            const uint32_t last = std::min<uint32_t>(size, first + kBlock - 1);
            uint32_t passed = 0;
            if (mask == 0 || plain(first)) {
                m_passing[block] = plainPasses ? Passing::All : Passing::None;
                passed = plainPasses ? last - first + 1 : 0;
            } else {
                for (uint32_t pos = first; pos <= last; ++pos) {
                    passed += passes(pos) ? 1 : 0;
                    m_within[pos - 1] = uint16_t(passed);
                }
            }
            m_before[block + 1] = m_before[block] + passed;
        }
        m_mask = mask;
        m_value = value;
        m_mark = mark;
        m_version = version;
        m_size = size;
    }
    // How many of the positions 1..pos pass.
    uint32_t passedUpTo(uint32_t pos) const;
    // The position of the n-th card (from 1) that passes, 0 when fewer pass.
    uint16_t nthPassing(uint32_t n) const;
    uint32_t total() const { return m_before.empty() ? 0 : m_before.back(); }
    // Forgets the counts.
    void clear() { m_mark = 0; }

private:
    enum class Passing : uint8_t { All, None, Some };
    std::vector<uint32_t> m_before;
    std::vector<Passing> m_passing;
    // Untouched for the blocks counted whole.
    std::unique_ptr<uint16_t[]> m_within;
    uint8_t m_mask = 0, m_value = 0;
    uint64_t m_mark = 0; // 0: not kept
    uint64_t m_version = 0;
    uint32_t m_size = 0;
};

} // namespace pdtm

#endif
