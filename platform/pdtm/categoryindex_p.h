#ifndef PDTM_CATEGORYINDEX_P_H
#define PDTM_CATEGORYINDEX_P_H

#include "pdtm/pdtm.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pdtm {

class Box;

// The cards of a box by category id, for one category item: a bitset over card ids per id,
// built when first asked for (or taken from an index file that keeps it) and kept up to date
// as cards change. Beside them the cards with any attribute bit set, so that a count with an
// attribute filter looks at no other card's attributes.
class CategoryIndex
{
public:
    using Bits = std::vector<uint64_t>; // trimmed after the last word with a card

    // The cards whose category item (item index of the box's table) holds the id; null when a
    // card cannot be read (the caller then reads the cards itself).
    const Bits *members(Box &box, int item, uint8_t id);
    // Whether a card of the last members() has an attribute bit set (else its attributes are 0).
    bool attributed(uint16_t id) const { return id / 64 < m_attributed.size() && (m_attributed[id / 64] >> (id % 64) & 1); }
    // The item the index is of, -1 when it is not built.
    int item() const { return m_item; }
    // A card changed: it is placed again at the next question.
    void noteChanged(uint16_t id);
    // Forgets everything (a new item table, a reload).
    void reset();

    // The sets' bytes, checksummed, as an index file keeps them after its order; empty when the
    // index is not built or cards changed since the last question.
    std::string encode() const;
    // The item of sets an index file keeps, -1 when they do not check.
    static int savedItem(const char *data, size_t size);

private:
    DtmResult place(Box &box, uint16_t id);
    // Takes the sets an index file of the box keeps, with the cards changed since to place.
    bool adopt(Box &box, int item);
    // Reads sets as encode() wrote them; false when they do not check.
    bool decode(const char *data, size_t size);

    int m_item = -1;
    std::vector<Bits> m_bits; // by category id; empty: no card has it
    Bits m_attributed;
    std::vector<uint16_t> m_pending; // cards changed since
    std::vector<bool> m_isPending;
};

} // namespace pdtm

#endif
