#ifndef PDTM_CATEGORYINDEX_P_H
#define PDTM_CATEGORYINDEX_P_H

#include "pdtm/pdtm.h"

#include <cstdint>
#include <vector>

namespace pdtm {

class Box;

// The cards of a box by category id, for one category item: a bitset over card ids per id,
// built when first asked for and kept up to date as cards change.
class CategoryIndex
{
public:
    // The cards whose category item (item index of the box's table) holds the id; null when a
    // card cannot be read (the caller then reads the cards itself).
    const std::vector<uint64_t> *members(Box &box, int item, uint8_t id);
    // A card changed: it is placed again at the next question.
    void noteChanged(uint16_t id);
    // Forgets everything (a new item table, a reload).
    void reset();

private:
    DtmResult place(Box &box, uint16_t id);

    int m_item = -1;
    std::vector<std::vector<uint64_t>> m_bits; // by category id; empty: no card has it
    std::vector<uint16_t> m_pending;           // cards changed since
    std::vector<bool> m_isPending;
};

} // namespace pdtm

#endif
