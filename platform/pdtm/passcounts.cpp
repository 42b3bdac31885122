/*
 * Answers both queries from what count() stored: block totals narrow the search to one block, and
 * per-position counts finish it there.
 */
#include "passcounts_p.h"

namespace pdtm {

uint32_t PassCounts::passedUpTo(uint32_t pos) const
{
    pos = std::min(pos, m_size);
    // At 0, pos - 1 below would wrap around.
    if (pos == 0)
        return 0;
    const size_t block = (pos - 1) / kBlock;
    const uint32_t before = m_before[block];
    switch (m_passing[block]) {
    case Passing::All:
        return before + pos - uint32_t(block * kBlock);
    case Passing::None:
        return before;
    case Passing::Some:
        break;
    }
    return before + m_within[pos - 1];
}

uint16_t PassCounts::nthPassing(uint32_t n) const
{
    if (n == 0 || n > total())
        return 0;
    // The block whose cards hold the n-th, then the place in it.
    const size_t block = size_t(std::lower_bound(m_before.begin(), m_before.end(), n) - m_before.begin()) - 1;
    // Here m_before[block] < n <= m_before[block + 1], so the block is never None, whose m_within
    // entries are unset.
    const uint32_t k = n - m_before[block];
    const size_t first = block * kBlock;
    if (m_passing[block] == Passing::All)
        return uint16_t(first + k);
    const size_t end = std::min<size_t>(m_size, first + kBlock);
    // The first count to reach k is at a passing card: counts 0, 1, 1, 2 with k = 2 give the
    // fourth.
    return uint16_t(std::lower_bound(m_within.get() + first, m_within.get() + end, k) - m_within.get() + 1);
}

} // namespace pdtm
