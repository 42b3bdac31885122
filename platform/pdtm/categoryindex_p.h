#ifndef PDTM_CATEGORYINDEX_P_H
#define PDTM_CATEGORYINDEX_P_H

#include "checkedparts_p.h"
#include "pdtm/pdtm.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pdtm {

class Box;

using CategoryBits = std::vector<uint64_t>; // bit n of word w: card w * 64 + n; trimmed after the last card

// The category sets an index file keeps after its order. Files of version 4 keep a table and
// each set apart, a checked part of the file read when first asked for; earlier files keep them
// as one block, read and checked at once.
class SavedSets
{
public:
    SavedSets() { m_part.fill(-1); }
    // Reads the sets at from, up to the end of a file of size bytes; false when they do not
    // check (item() is -1 then).
    bool read(const SharedFile &file, uint64_t from, uint64_t size, bool paged);
    // The category item (item index of the box's table) the sets are of, -1 when none.
    int item() const { return m_item; }
    // Whether a category id has a set (else no card had it).
    bool has(uint8_t id) const { return m_part[id] >= 0; }
    // The set of a category id; false when it does not check.
    bool bits(uint8_t id, CategoryBits &out) { return decode(m_part[id], out); }
    // The cards with an attribute bit set; false when they do not check.
    bool attributed(CategoryBits &out) { return decode(m_attributedPart, out); }
    void clear();

private:
    bool decode(int part, CategoryBits &out);
    bool readTable(const SharedFile &file, uint64_t from, uint64_t size);
    bool readBlock(int fd, uint64_t from, uint64_t size);

    int m_item = -1;
    CheckedParts m_parts;                    // the sets of a table
    std::string m_block;                     // the sets as one block
    std::vector<CheckedParts::Part> m_inBlock; // where each set lies in it
    std::array<int16_t, 256> m_part;         // by category id: its part, -1: none
    int m_attributedPart = -1;
};

// The cards of a box by category id, for one category item: a bitset over card ids per id,
// built when first asked for (or taken from an index file that keeps it, each set read when
// first asked for) and kept up to date as cards change. Beside them the cards with any
// attribute bit set, so that a count with an attribute filter looks at no other card's
// attributes.
class CategoryIndex
{
public:
    using Bits = CategoryBits;

    // The cards whose category item (item index of the box's table) holds the id; null when a
    // card cannot be read (the caller then reads the cards itself).
    const Bits *members(Box &box, int item, uint8_t id);
    // Whether a card of the last members() has an attribute bit set (else its attributes are 0).
    bool attributed(uint16_t id) const { return id / 64 < m_attributed.size() && (m_attributed[id / 64] >> (id % 64) & 1); }
    // The cards of the last members() with an attribute bit set.
    const Bits &attributedCards() const { return m_attributed; }
    // The item the index is of, -1 when it is not built.
    int item() const { return m_item; }
    // Whether sets taken from an index file did not check: the file is to be written again.
    bool savedDamaged() const { return m_savedDamaged; }
    // A card changed: it is placed again at the next question.
    void noteChanged(uint16_t id);
    // The card last noted as changed is in memory: it is placed now.
    void placeWritten(Box &box, uint16_t id);
    // Reads the sets still in an index file, for encode(); false when one does not check (the
    // index is then built afresh when next asked for).
    bool complete(Box &box);
    // Forgets everything (a new item table, a reload).
    void reset();

    // The sets' bytes, checksummed, as an index file keeps them after its order; empty when the
    // index is not built, cards changed since the last question, or a set is still in a file.
    std::string encode() const;

private:
    DtmResult place(Box &box, uint16_t id);
    // Whether the card's category item holds the id; false for a card that is gone.
    DtmResult holds(Box &box, uint16_t card, uint8_t id, bool &on);
    // Takes the sets an index file of the box keeps, with the cards changed since to place.
    bool adopt(Box &box, int item);
    // Reads a set still in the file, with the cards placed since the sets were taken.
    bool takeSet(Box &box, uint8_t id);
    // Notes that a category's set holds words.
    void noteHeld(uint8_t id);
    // Lets go of the sets still in a file, and of what was noted for them.
    void forgetSaved();

    int m_item = -1;
    bool m_savedDamaged = false;
    std::vector<Bits> m_bits; // by category id; empty: no card has it
    std::vector<uint8_t> m_held; // the ids whose set has words
    Bits m_attributed;
    std::vector<uint16_t> m_pending; // cards changed since
    std::vector<bool> m_isPending;
    SavedSets m_saved;               // the sets not read yet
    std::vector<bool> m_inFile;      // by category id: its set is still in m_saved
    std::vector<uint16_t> m_placed;  // cards placed since the sets were taken, for those
    std::vector<bool> m_isPlaced;
};

} // namespace pdtm

#endif
