#ifndef PDTM_VALUECOPY_P_H
#define PDTM_VALUECOPY_P_H

#include "bytes_p.h"
#include "checkedparts_p.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pdtm {

// The item an index sorts by, copied from each of its cards with the card's attribute byte,
// in the order the index file keeps: a walk that reads only that item (a list of names) after
// an open reads no card. The copy is of the state of the box the file's order is of; cards
// changed since are marked and read from the box. Its pages are checked parts of the file,
// read when first asked for.
class ValueCopy
{
public:
    ValueCopy() = default;
    ValueCopy(ValueCopy &&other) noexcept;
    ValueCopy &operator=(ValueCopy &&other) noexcept;
    ValueCopy(const ValueCopy &) = delete;
    ValueCopy &operator=(const ValueCopy &) = delete;

    // The attribute byte and value of the card at a place of the order (from 0); false when
    // the card's value is not copied.
    using Source = std::function<bool(size_t place, uint8_t &attr, std::string_view &value)>;
    // The section's bytes for count cards in order; item zeros (or a copy too large to keep)
    // give a section that copies nothing.
    static std::string encode(const Name &item, size_t count, const Source &source);
    // Reads the table of a section at from in the file of size bytes, for the count cards of
    // the file's order; counted: the table counts each page's cards with attributes (version 4).
    // The end of the section, 0 when it does not check.
    uint64_t readTable(const SharedFile &file, uint64_t from, uint64_t size, uint32_t count, bool counted);

    bool copies() const { return m_pages.count() != 0; }
    const Name &item() const { return m_item; }
    // Starts answering for the cards of the file's order, but for those in changed.
    void activate(const std::vector<uint16_t> &changed);
    bool active() const { return m_active; }
    // The file's order, read whole by its index: a card's place is known from its id from now.
    void setPlaces(const std::vector<uint16_t> &fileOrder);
    bool placesKnown() const { return !m_position.empty(); }
    void markChanged(uint16_t id)
    {
        if (m_active && id < m_changed.size()) {
            m_changed[id] = true;
            m_anyChanged = true;
        }
    }
    // The card's attribute byte and value of item(), when copied and unchanged since. place,
    // when not 0, is the card's position in the file's order, known to the caller; else it is
    // found from the places set.
    bool attr(uint16_t id, uint16_t place, uint8_t &out);
    // Whether the card at a place (from 1) of the file's order is unchanged since and its page
    // holds no card with an attribute bit set: its attributes are 0, and no page is read.
    bool unattributed(uint16_t id, uint16_t place) const
    {
        return m_active && !m_changed[id] && place >= 1 && place <= m_count
            && m_attributed[(place - 1u) / kPageCards] == 0;
    }
    // The same for every card of the page that holds a place, while no card changed since.
    bool pageUnattributed(size_t place) const;
    bool value(uint16_t id, uint16_t place, std::string_view &out);
    // Whether a page read did not check: the file is to be written again.
    bool damaged() const { return m_pages.damaged(); }
    // Lets go of everything, the descriptor too.
    void clear();

    // Cards a page holds.
    static constexpr size_t kPageCards = 256;
    static constexpr uint32_t kUncounted = 0xFFFFFFFF;

private:
    // The entry of a card: its attribute byte, length byte, value; null when unknown.
    const uint8_t *entry(uint16_t id, uint16_t place);
    // The starts of a page's entries, its bytes read and checked; false when it holds other
    // than its cards' number of whole entries.
    bool readPage(size_t page);

    bool m_active = false;
    Name m_item{};
    uint32_t m_count = 0; // cards of the order
    CheckedParts m_pages;
    std::vector<uint32_t> m_attributed;          // by page: cards with attributes, or kUncounted
    std::vector<std::vector<uint32_t>> m_starts; // by page: of each card's entry, once read
    std::vector<uint16_t> m_position;            // by card id: its place in the file's order + 1
    std::vector<bool> m_changed;
    bool m_anyChanged = false;
};

} // namespace pdtm

#endif
