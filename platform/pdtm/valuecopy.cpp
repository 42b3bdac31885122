/*
 * Keeps a copy of one item's value and of the attribute byte for each card of an order, in
 * checksummed pages, so that a lookup need not read the card. encode() builds the section;
 * readTable() checks its table and leaves the pages unread. Lookups give nothing until activate()
 * has named the cards changed since, and those by id alone also need setPlaces(). attr() and
 * value() both go through entry(), which has readPage() index a page the first time one of its
 * cards is asked for.
 */
#include "valuecopy_p.h"

#include "testhooks_p.h"

#include <algorithm>
#include <utility>

namespace pdtm {

namespace {

// Section of an index file (all numbers little-endian):
//   item name (4 bytes, zeros: nothing copied), u32 page count, per page (u32 length,
//   u32 CRC-32 of its bytes, since version 4 u32 count of its cards with an attribute bit set),
//   u32 CRC-32 of all these bytes; then the pages one after the other, each of kPageCards cards
//   of the order (the last of the rest): per card u8 attribute byte, u8 length (kNotCopied: the
//   value is not copied), the value's bytes.
constexpr uint8_t kNotCopied = 255;
// A copy that would make the index file this large is not kept: the walk reads the cards.
constexpr size_t kMostCopied = 4u << 20;

size_t pageCount(uint32_t cards)
{
    return (size_t(cards) + ValueCopy::kPageCards - 1) / ValueCopy::kPageCards;
}

} // namespace

ValueCopy::ValueCopy(ValueCopy &&other) noexcept
{
    *this = std::move(other);
}

ValueCopy &ValueCopy::operator=(ValueCopy &&other) noexcept
{
    // Without this test a move onto itself would end in clear() and lose the copy. The other
    // object is cleared because its count would otherwise outlive the vectors it describes.
    if (this != &other) {
        m_active = std::exchange(other.m_active, false);
        m_item = other.m_item;
        m_count = other.m_count;
        m_pages = std::move(other.m_pages);
        m_attributed = std::move(other.m_attributed);
        m_starts = std::move(other.m_starts);
        m_position = std::move(other.m_position);
        m_changed = std::move(other.m_changed);
        m_anyChanged = other.m_anyChanged;
        other.clear();
    }
    return *this;
}

void ValueCopy::clear()
{
    m_active = false;
    m_item = Name{};
    m_count = 0;
    m_pages.clear();
    std::vector<uint32_t>().swap(m_attributed);
    std::vector<std::vector<uint32_t>>().swap(m_starts);
    std::vector<uint16_t>().swap(m_position);
    std::vector<bool>().swap(m_changed);
    m_anyChanged = false;
}

std::string ValueCopy::encode(const Name &item, size_t count, const Source &source)
{
    std::vector<std::string> pages;
    std::vector<uint32_t> attributed; // by page
    size_t total = 0;
    // A blank or zero item makes no page. The loop also ends once the pages pass kMostCopied, as
    // the copy is then dropped whole, not cut short.
    for (size_t first = 0; !isBlankName(item) && item != Name{} && first < count && total <= kMostCopied;
         first += kPageCards) {
        ByteWriter page;
        uint32_t withAttributes = 0;
        for (size_t i = first; i < std::min(count, first + kPageCards); ++i) {
            uint8_t attr = 0;
            std::string_view value;
            // The length byte 255 is the mark for a value left out, so the longest value copied
            // has 254 bytes. A longer one leaves just the attribute byte and the mark, and lookups
            // of the card's attribute still work.
            const bool copied = source(i, attr, value) && value.size() < kNotCopied;
            withAttributes += attr != 0 ? 1 : 0;
            page.u8(attr);
            page.u8(copied ? uint8_t(value.size()) : kNotCopied);
            if (copied)
                page.bytes(value.data(), value.size());
        }
        total += page.data().size();
        pages.push_back(std::move(page.data()));
        attributed.push_back(withAttributes);
    }
    // When nothing is copied the section is still written, as 12 bytes: a zero name, a page count
    // of 0 and the checksum. A reader can thus step over it to what follows.
    const bool copies = !pages.empty() && total <= kMostCopied;
    ByteWriter w;
    w.name(copies ? item : Name{});
    w.u32(copies ? uint32_t(pages.size()) : 0);
    for (size_t p = 0; copies && p < pages.size(); ++p) {
        w.u32(uint32_t(pages[p].size()));
        w.u32(crc32(pages[p].data(), pages[p].size()));
        w.u32(attributed[p]);
    }
    w.u32(crc32(w.data().data(), w.data().size()));
    for (size_t p = 0; copies && p < pages.size(); ++p)
        w.bytes(pages[p].data(), pages[p].size());
    return w.data();
}

uint64_t ValueCopy::readTable(const SharedFile &file, uint64_t from, uint64_t size, uint32_t count, bool counted)
{
    clear();
    uint8_t head[8];
    if (from + sizeof head + 4 > size || !readAt(file->fd(), head, sizeof head, from))
        return 0;
    ByteReader r(head, sizeof head);
    const Name item = r.name();
    const uint32_t pages = r.u32();
    const bool none = item == Name{};
    // The page count has to agree with the card count before it sizes the table and the vectors
    // below; entry() and pageUnattributed() later index by page on the strength of it.
    if ((none && pages != 0) || (!none && pages != pageCount(count)))
        return 0;
    const size_t entrySize = counted ? 12 : 8;
    std::string table;
    if (!CheckedParts::readTable(file, from, size, sizeof head + size_t(pages) * entrySize, table))
        return 0;
    ByteReader t(table.data() + sizeof head, size_t(pages) * entrySize);
    std::vector<CheckedParts::Part> parts(pages);
    std::vector<uint32_t> attributed(pages);
    for (size_t p = 0; p < pages; ++p) {
        parts[p].length = t.u32();
        parts[p].crc = t.u32();
        // Tables without the counts get kUncounted, so that pageUnattributed() does not take a
        // missing count for a page without attributes.
        attributed[p] = counted ? t.u32() : kUncounted;
    }
    // Each card takes two bytes at least, a whole page no more than its cards' longest.
    const uint64_t end = CheckedParts::layOut(parts, from + table.size() + 4, size, 2, kPageCards * (2 + kNotCopied));
    if (end == 0)
        return 0;
    m_pages = CheckedParts(file, std::move(parts));
    m_attributed = std::move(attributed);
    m_starts.resize(pages);
    m_count = count;
    m_item = item;
    return end;
}

void ValueCopy::activate(const std::vector<uint16_t> &changed)
{
    if (!copies()) {
        clear();
        return;
    }
    // One flag for each possible 16-bit id, so entry() can index it with whatever id it is given.
    m_changed.assign(0x10000, false);
    for (uint16_t id : changed)
        m_changed[id] = true;
    m_anyChanged = !changed.empty();
    m_active = true;
}

void ValueCopy::setPlaces(const std::vector<uint16_t> &fileOrder)
{
    // The places are built once, and only from an order as long as the copied one, since each
    // place has to lead to the entry written for that card.
    if (!m_active || !m_position.empty() || fileOrder.size() != m_count)
        return;
    // Places count from 1, which leaves 0 for a card that is not in the order: the first card gets
    // 1, and an absent one stays 0.
    m_position.assign(0x10000, 0);
    for (size_t i = 0; i < fileOrder.size(); ++i)
        m_position[fileOrder[i]] = uint16_t(i + 1);
}

bool ValueCopy::readPage(size_t page)
{
    // A page already read must not be walked again, as its offsets would be appended a second
    // time.
    if (m_pages.isRead(page))
        return m_pages.isGood(page);
    ++testHooks().copyPagesRead;
    const auto *p = reinterpret_cast<const uint8_t *>(m_pages.bytes(page));
    if (!p)
        return false;
    const uint32_t length = m_pages.part(page).length;
    const size_t cards = std::min(kPageCards, size_t(m_count) - page * kPageCards);
    std::vector<uint32_t> &starts = m_starts[page];
    starts.reserve(cards);
    uint32_t at = 0;
    // Entries vary in length, so their offsets are found by walking. A first card with a 3-byte
    // value takes 5 bytes and puts the second at 5; if that one's value is not copied, it takes 2
    // and the third starts at 7. Requiring two bytes left keeps the read of the length byte inside
    // the page.
    while (at < length && starts.size() < cards && length - at >= 2) {
        starts.push_back(at);
        at += 2u + (p[at + 1] == kNotCopied ? 0 : p[at + 1]);
    }
    // A last value claiming more bytes than remain leaves at beyond length, and spare bytes or
    // missing cards show here too. Such a page is marked bad although its checksum matched, and
    // its offsets are dropped.
    if (at != length || starts.size() != cards) {
        m_pages.markBad(page);
        std::vector<uint32_t>().swap(starts);
    }
    return m_pages.isGood(page);
}

// Finds the card's attribute byte, with the length byte and the value behind it; null when the
// copy cannot answer. A place given by the caller is not compared with the id, so the two must
// belong together.
const uint8_t *ValueCopy::entry(uint16_t id, uint16_t place)
{
    if (!m_active || m_changed[id])
        return nullptr;
    // Place 0 means the caller does not know it. Before setPlaces() has run m_position is empty,
    // and the lookup ends with null.
    if (place == 0)
        place = id < m_position.size() ? m_position[id] : 0;
    if (place == 0 || place > m_count)
        return nullptr;
    const size_t at = place - 1u;
    const size_t page = at / kPageCards;
    if (!readPage(page))
        return nullptr;
    return reinterpret_cast<const uint8_t *>(m_pages.bytes(page)) + m_starts[page][at % kPageCards];
}

// Answers from the table alone, without reading the page. The counts date from when the copy was
// encoded and a place does not tell which card changed, so a single changed card turns the answer
// to false for every page.
bool ValueCopy::pageUnattributed(size_t place) const
{
    return m_active && !m_anyChanged && place >= 1 && place <= m_count
        && m_attributed[(place - 1) / kPageCards] == 0;
}

bool ValueCopy::attr(uint16_t id, uint16_t place, uint8_t &out)
{
    const uint8_t *e = entry(id, place);
    if (e)
        out = e[0];
    return e != nullptr;
}

// False also for a card whose value was left out, though attr() answers for it. The view points
// into the page's bytes that m_pages holds, so it must not be used after clear().
bool ValueCopy::value(uint16_t id, uint16_t place, std::string_view &out)
{
    const uint8_t *e = entry(id, place);
    if (!e || e[1] == kNotCopied)
        return false;
    out = std::string_view(reinterpret_cast<const char *>(e) + 2, e[1]);
    return true;
}

} // namespace pdtm
