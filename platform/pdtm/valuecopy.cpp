#include "valuecopy_p.h"

#include "files_p.h"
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

ValueCopy::~ValueCopy()
{
    clear();
}

ValueCopy::ValueCopy(ValueCopy &&other) noexcept
{
    *this = std::move(other);
}

ValueCopy &ValueCopy::operator=(ValueCopy &&other) noexcept
{
    if (this != &other) {
        clear();
        m_file = std::move(other.m_file);
        m_active = std::exchange(other.m_active, false);
        m_damaged = std::exchange(other.m_damaged, false);
        m_item = other.m_item;
        m_count = other.m_count;
        m_order = std::move(other.m_order);
        m_placesRead = other.m_placesRead;
        m_pages = std::move(other.m_pages);
        m_position = std::move(other.m_position);
        m_changed = std::move(other.m_changed);
        m_anyChanged = other.m_anyChanged;
        other.clear();
    }
    return *this;
}

void ValueCopy::clear()
{
    m_file.reset();
    m_active = false;
    m_damaged = false;
    m_item = Name{};
    m_count = 0;
    m_order.clear();
    m_placesRead = false;
    std::vector<Page>().swap(m_pages);
    std::vector<uint16_t>().swap(m_position);
    std::vector<bool>().swap(m_changed);
    m_anyChanged = false;
}

std::string ValueCopy::encode(const Name &item, size_t count, const Source &source)
{
    std::vector<std::string> pages;
    std::vector<uint32_t> attributed; // by page
    size_t total = 0;
    for (size_t first = 0; !isBlankName(item) && item != Name{} && first < count && total <= kMostCopied;
         first += kPageCards) {
        ByteWriter page;
        uint32_t withAttributes = 0;
        for (size_t i = first; i < std::min(count, first + kPageCards); ++i) {
            uint8_t attr = 0;
            std::string_view value;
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

uint64_t ValueCopy::readTable(const SharedFile &file, uint64_t from, uint64_t size, const StoredOrder &order,
                              bool counted)
{
    clear();
    const int fd = file->fd();
    const uint32_t count = order.size();
    uint8_t head[8];
    if (from + sizeof head + 4 > size || !readAt(fd, head, sizeof head, from))
        return 0;
    ByteReader r(head, sizeof head);
    const Name item = r.name();
    const uint32_t pages = r.u32();
    const bool none = item == Name{};
    if ((none && pages != 0) || (!none && pages != pageCount(count)))
        return 0;
    const size_t entrySize = counted ? 12 : 8;
    const size_t tableSize = sizeof head + size_t(pages) * entrySize;
    if (from + tableSize + 4 > size)
        return 0;
    std::string table(tableSize + 4, '\0');
    if (!readAt(fd, table.data(), table.size(), from)
        || !checksumMatches(ByteReader(table.data() + tableSize, 4).u32(), table.data(), tableSize))
        return 0;
    ByteReader t(table.data() + sizeof head, size_t(pages) * entrySize);
    uint64_t offset = from + table.size();
    std::vector<Page> read(pages);
    for (Page &page : read) {
        page.length = t.u32();
        page.crc = t.u32();
        page.attributed = counted ? t.u32() : kUncounted;
        page.offset = offset;
        // Each card takes two bytes at least, a whole page no more than its cards' longest.
        if (page.length < 2 || page.length > kPageCards * (2 + kNotCopied) || offset + page.length > size)
            return 0;
        offset += page.length;
    }
    if (pages > 0) {
        m_file = file;
        m_order = order;
    }
    m_count = count;
    m_item = item;
    m_pages = std::move(read);
    return offset;
}

void ValueCopy::activate(const std::vector<uint16_t> &changed)
{
    if (!m_file) {
        clear();
        return;
    }
    m_changed.assign(0x10000, false);
    for (uint16_t id : changed)
        m_changed[id] = true;
    m_anyChanged = !changed.empty();
    m_active = true;
}

bool ValueCopy::readPlaces()
{
    m_placesRead = true;
    std::vector<uint16_t> ids;
    const bool read = m_order.readAll(ids);
    m_order.clear();
    if (!read)
        return false;
    const uint16_t last = ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end());
    m_position.assign(size_t(last) + 1, 0);
    for (size_t i = 0; i < ids.size(); ++i)
        m_position[ids[i]] = uint16_t(i + 1);
    return true;
}

void ValueCopy::readPage(Page &page, size_t cards)
{
    ++testHooks().copyPagesRead;
    page.read = true;
    page.bad = true;
    page.bytes.resize(page.length);
    if (!readAt(m_file->fd(), page.bytes.data(), page.length, page.offset) || !checksumMatches(page.crc, page.bytes.data(), page.length))
        return;
    // A page of other than its cards' number of whole entries copies nothing.
    const auto *p = reinterpret_cast<const uint8_t *>(page.bytes.data());
    page.starts.reserve(cards);
    uint32_t at = 0;
    while (at < page.length && page.starts.size() < cards) {
        if (page.length - at < 2)
            return;
        page.starts.push_back(at);
        at += 2u + (p[at + 1] == kNotCopied ? 0 : p[at + 1]);
    }
    page.bad = at != page.length || page.starts.size() != cards;
}

const uint8_t *ValueCopy::entry(uint16_t id, uint16_t place)
{
    if (!m_active || m_changed[id])
        return nullptr;
    if (place == 0 && !m_placesRead && !readPlaces())
        m_position.clear();
    if (place == 0)
        place = id < m_position.size() ? m_position[id] : 0;
    if (place == 0 || place > m_count)
        return nullptr;
    const size_t at = place - 1u;
    const size_t p = at / kPageCards;
    Page &page = m_pages[p];
    if (!page.read) {
        readPage(page, std::min(kPageCards, size_t(m_count) - p * kPageCards));
        m_damaged = m_damaged || page.bad;
    }
    return page.bad ? nullptr : reinterpret_cast<const uint8_t *>(page.bytes.data()) + page.starts[at % kPageCards];
}

bool ValueCopy::pageUnattributed(size_t place) const
{
    return m_active && !m_anyChanged && place >= 1 && place <= m_count
        && m_pages[(place - 1) / kPageCards].attributed == 0;
}

bool ValueCopy::attr(uint16_t id, uint16_t place, uint8_t &out)
{
    const uint8_t *e = entry(id, place);
    if (e)
        out = e[0];
    return e != nullptr;
}

bool ValueCopy::value(uint16_t id, uint16_t place, std::string_view &out)
{
    const uint8_t *e = entry(id, place);
    if (!e || e[1] == kNotCopied)
        return false;
    out = std::string_view(reinterpret_cast<const char *>(e) + 2, e[1]);
    return true;
}

} // namespace pdtm
