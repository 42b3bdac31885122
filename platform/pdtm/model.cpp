/*
 * Turns item tables, cards, sort expressions and search expressions from their stored bytes into
 * objects, and judges cards by them. A card stays in its stored form, a two-byte count and then
 * the items one after another, so reading a value is a walk over those bytes and encoding is a
 * plain copy. The parsers yield Condition and SortKey lists; matches() and sortKeyInto() then look
 * each name up in the ItemTable for its type and in the Card for its value. An item with no value
 * and an item that is absent are the same thing throughout: both read as an empty view.
 */
#include "model_p.h"

#include "pdtm/pdtm.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>

namespace pdtm {

// The stored size in bytes of a type whose values all have one size, and -1 for text, binary and
// unknown types. Callers rely on the negative result: it never equals a real value's size, and it
// fails their "greater than 0" tests.
int fixedValueSize(uint8_t type)
{
    switch (type) {
    case DTM_TYPE_TIME:
        return 5;
    case DTM_TYPE_FLAG:
    case DTM_TYPE_UCHAR:
    case DTM_TYPE_CATEGORY:
        return 1;
    case DTM_TYPE_USHORT:
    case DTM_TYPE_USHORT2:
        return 2;
    case DTM_TYPE_COLOR:
    case DTM_TYPE_ULONG:
        return 4;
    default:
        return -1;
    }
}

bool isTextType(uint8_t type)
{
    return type == DTM_TYPE_TEXT || type == DTM_TYPE_SJIS || type == DTM_TYPE_SJIS2;
}

bool isKnownType(uint8_t type)
{
    return isTextType(type) || type == DTM_TYPE_BINARY || fixedValueSize(type) > 0;
}

// Only the first byte is looked at, so whatever follows a leading zero does not matter.
bool isNoName(const Name &n)
{
    return n[0] == 0;
}

// The position of the first item of that name, or -1. Decoding refuses a second item of one name,
// so in a decoded table the first is the only one.
int ItemTable::find(const Name &n) const
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (sameName(items[i].name, n))
            return int(i);
    }
    return -1;
}

int ItemTable::categoryItem() const
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].type == DTM_TYPE_CATEGORY)
            return int(i);
    }
    return -1;
}

// The pointer goes into items: adding to or clearing the table makes it invalid.
const ItemDef *ItemTable::item(const Name &n) const
{
    const int i = find(n);
    return i < 0 ? nullptr : &items[size_t(i)];
}

// Writes the fields in exactly the order decode() reads them, with no tags between them, so the
// two must change together. The item count and each label's length take one byte each, which
// limits both to 255; decode() takes labels of at most 37 bytes.
void ItemTable::encode(ByteWriter &w) const
{
    w.u8(uint8_t(items.size()));
    for (const ItemDef &d : items) {
        w.name(d.name);
        w.u8(d.type);
        w.u8(d.kind);
        w.u8(d.extFlags);
        w.name(d.companion);
        w.name(d.readingPair);
        w.u8(uint8_t(d.label.size()));
        w.bytes(d.label.data(), d.label.size());
    }
    w.name(defaultSort);
    w.u8(sortDirection);
    w.name(defaultSearch);
}

// False for a label over 37 bytes, an unknown type, a repeated name or input that ends early. The
// table then keeps what was read up to that point, so the caller must not use it.
bool ItemTable::decode(ByteReader &r)
{
    items.clear();
    const int count = r.u8();
    for (int i = 0; i < count && !r.failed(); ++i) {
        ItemDef d;
        d.name = r.name();
        d.type = r.u8();
        d.kind = r.u8();
        d.extFlags = r.u8();
        d.companion = r.name();
        d.readingPair = r.name();
        const size_t labelSize = r.u8();
        if (labelSize > 37)
            return false;
        d.label = r.string(labelSize);
        // Checked before the item is added, as find() would otherwise meet the item itself.
        if (!isKnownType(d.type) || find(d.name) >= 0)
            return false;
        items.push_back(d);
    }
    defaultSort = r.name();
    sortDirection = r.u8();
    defaultSearch = r.name();
    return !r.failed();
}

ItemTable ItemTable::implicitItems()
{
    ItemTable t;
    auto add = [&t](const char *name, uint8_t type, uint8_t kind, const char *label, uint8_t flags) {
        ItemDef d;
        d.name = makeName(name);
        d.type = type;
        d.kind = kind;
        d.label = label;
        d.extFlags = flags;
        t.items.push_back(d);
    };
    add("ATTR", DTM_TYPE_FLAG, 13, "attribute", 0);
    add("CTTM", DTM_TYPE_TIME, 6, "create time", DTM_EXT_UTC);
    add("MDTM", DTM_TYPE_TIME, 6, "modify time", DTM_EXT_UTC);
    add("SYID", DTM_TYPE_ULONG, 15, "sync id", 0);
    return t;
}

// The count is the first two bytes, low byte first: 03 01 is 3 + 256 = 259. A card that was never
// filled has no bytes at all and counts 0.
size_t Card::count() const
{
    return m_items.size() < 2 ? 0 : size_t(uint8_t(m_items[0])) | size_t(uint8_t(m_items[1])) << 8;
}

// The view points into the card's own bytes and lasts only until the card changes. It is empty for
// an absent item, which no stored item can be confused with, as neither set() nor decodeItems()
// stores an empty value.
std::string_view Card::value(const Name &n) const
{
    std::string_view found;
    forEach([&](const Name &name, std::string_view v) {
        if (!sameName(name, n))
            return true;
        found = v;
        return false;
    });
    return found;
}

namespace {

// Appends one stored item: its name, its 32-bit length and its bytes.
void appendItem(std::string &items, const char *name, std::string_view bytes)
{
    char header[8];
    std::memcpy(header, name, 4);
    storeLittleEndian(header + 4, bytes.size(), 4);
    items.append(header, sizeof header);
    items.append(bytes.data(), bytes.size());
}

} // namespace

// An empty value removes the item. Removing and replacing go through with(), which rebuilds the
// card; a new item is simply appended.
void Card::set(const Name &n, std::string_view bytes)
{
    if (bytes.empty() || !value(n).empty()) {
        *this = with(n, bytes);
        return;
    }
    if (m_items.empty())
        m_items.assign(2, '\0');
    appendItem(m_items, n.data(), bytes);
    // The address is taken after the append, which may have moved the string's bytes.
    storeLittleEndian(&m_items[0], count() + 1, 2);
}

Card Card::with(const Name &n, std::string_view bytes) const
{
    // The items before the named one, its new value, the items after it: three copies.
    const char *first = m_items.data() + (m_items.empty() ? 0 : 2);
    const char *last = m_items.data() + m_items.size();
    const char *start = last, *end = last;
    // Finds the stored range of the named item. The view covers the value alone, so the range
    // starts 8 bytes earlier, at the name and length before it. Without a match start and end both
    // stay at the end of the card, and the new item lands there.
    forEach([&](const Name &name, std::string_view v) {
        if (!sameName(name, n))
            return true;
        start = v.data() - 8;
        end = v.data() + v.size();
        return false;
    });
    const bool found = start != last;
    // For items of 3 and 5 value bytes (2 + 11 + 13 = 26 bytes in all), giving the first a 4-byte
    // value keeps the count at 2 - 1 + 1 = 2 and makes the card 2 + 12 + 13 = 27 bytes.
    const size_t count = this->count() - (found ? 1 : 0) + (bytes.empty() ? 0 : 1);
    Card card;
    std::string &items = card.m_items;
    items.reserve(2 + size_t(start - first) + 8 + bytes.size() + size_t(last - end));
    items.resize(2);
    storeLittleEndian(&items[0], count, 2);
    items.append(first, size_t(start - first));
    if (!bytes.empty())
        appendItem(items, found ? start : n.data(), bytes); // a replaced item keeps its stored name
    items.append(end, size_t(last - end));
    return card;
}

// Value bytes only: neither the count nor the 8 bytes before each value are included.
uint32_t Card::itemBytes() const
{
    uint32_t total = 0;
    forEach([&total](const Name &, std::string_view v) {
        total += uint32_t(v.size());
        return true;
    });
    return total;
}

size_t Card::encodedSize() const
{
    return m_items.empty() ? 2 : m_items.size();
}

// The size set() would lead to, worked out without building the card. Replacing a 3-byte value by
// one of 5 takes away 11 and adds 13, so the card grows by 2.
size_t Card::encodedSizeWith(const Name &n, std::string_view bytes) const
{
    const std::string_view old = value(n);
    return encodedSize() - (old.empty() ? 0 : 8 + old.size()) + (bytes.empty() ? 0 : 8 + bytes.size());
}

uint8_t Card::attr() const
{
    static constexpr Name kAttr{'A', 'T', 'T', 'R'};
    const std::string_view v = value(kAttr);
    return v.empty() ? 0 : uint8_t(v[0]);
}

void Card::encodeItems(ByteWriter &w) const
{
    if (m_items.empty())
        w.u16(0);
    else
        w.bytes(m_items.data(), m_items.size());
}

// Checks every item first and then copies the whole run of bytes at once. On failure the card is
// left empty, not half filled.
bool Card::decodeItems(ByteReader &r, size_t maxItemSize)
{
    m_items.clear();
    const size_t start = r.offset();
    const size_t count = r.u16();
    // Also what keeps the index into the fixed names array below within its bounds.
    if (count > kMaxItems)
        return false;
    // On the stack: a walk decodes every card, and an allocation each would cost as much again.
    std::array<Name, kMaxItems> names;
    for (size_t i = 0; i < count && !r.failed(); ++i) {
        const Name n = r.name();
        const uint32_t length = r.u32();
        // A zero length would store an item that reads as absent; one beyond the remaining bytes
        // would reach past the input.
        if (length == 0 || length > maxItemSize || length > r.remaining())
            return false;
        // Lookups and replacements stop at the first match, so a second item of the same name
        // could never be reached.
        for (size_t j = 0; j < i; ++j) {
            if (sameName(names[j], n))
                return false;
        }
        names[i] = n;
        r.skip(length);
    }
    if (r.failed())
        return false;
    m_items.assign(static_cast<const char *>(r.at(start)), r.offset() - start);
    return true;
}

// Each key takes 6 bytes: a 4-byte name, the separator and a direction byte whose lowest bit means
// descending. Two keys and the end mark make 13 bytes. An end mark at once is valid and gives no
// keys; input that runs out before one is refused, though keys may already hold some entries by
// then.
bool parseSortExpression(const void *data, size_t size, std::vector<SortKey> &keys)
{
    const auto *p = static_cast<const uint8_t *>(data);
    keys.clear();
    size_t i = 0;
    while (i < size) {
        if (p[i] == DTM_EXP_END)
            return true;
        if (size - i < 6 || p[i + 4] != DTM_EXP_SEP || (p[i + 5] & 0xFC) != DTM_KEY_ASCENDING)
            return false;
        SortKey key;
        std::memcpy(key.name.data(), p + i, 4);
        key.descending = p[i + 5] & 0x01;
        keys.push_back(key);
        i += 6;
    }
    return false;
}

namespace {

bool isComparison(uint8_t op)
{
    return op == DTM_OP_EQUAL || op == DTM_OP_CONTAINS || op == DTM_OP_GREATER_EQUAL
        || op == DTM_OP_LESS_EQUAL || op == DTM_OP_NOT_EQUAL;
}

// Reads a search expression from left to right, with m_i at the next unread byte. A 4-byte name is
// followed by one comparison or more: one connector brings a new name, the other a further
// comparison of the same name.
class SearchParser
{
public:
    SearchParser(const uint8_t *p, size_t size) : m_p(p), m_size(size) {}

    bool parse(std::vector<Condition> &out, size_t *used)
    {
        out.clear();
        if (!need(1))
            return false;
        // An expression that is only the end mark has no conditions, and matches() accepts every
        // card for it.
        if (m_p[0] == DTM_EXP_END)
            return finish(1, used);
        for (;;) {
            if (!need(4))
                return false;
            Name name;
            std::memcpy(name.data(), m_p + m_i, 4);
            m_i += 4;
            if (!comparison(name, out))
                return false;
            for (;;) {
                if (!need(1))
                    return false;
                if (m_p[m_i] == DTM_EXP_END)
                    return finish(m_i + 1, used);
                if (!need(2) || m_p[m_i] != DTM_EXP_SEP)
                    return false;
                const uint8_t connector = m_p[m_i + 1];
                m_i += 2;
                if (connector == DTM_OP_AND)
                    break;
                if (connector != DTM_OP_AND_SAME || !comparison(name, out))
                    return false;
            }
        }
    }

private:
    // Written as a subtraction so that a large k cannot overflow. It holds because m_i advances
    // only over bytes already checked, and so never passes m_size.
    bool need(size_t k) const { return k <= m_size - m_i; }

    // The length handed back includes the end mark. On a failed parse used is left untouched.
    bool finish(size_t length, size_t *used)
    {
        if (used)
            *used = length;
        return true;
    }

    // [0xFE 0x95] 0xFE operator type value
    bool comparison(const Name &name, std::vector<Condition> &out)
    {
        Condition c;
        c.name = name;
        if (!need(2) || m_p[m_i] != DTM_EXP_SEP)
            return false;
        c.op = m_p[m_i + 1];
        m_i += 2;
        if (c.op == DTM_OP_EXACT) {
            c.exact = true;
            if (!need(2) || m_p[m_i] != DTM_EXP_SEP)
                return false;
            c.op = m_p[m_i + 1];
            m_i += 2;
        }
        if (!isComparison(c.op) || !need(1))
            return false;
        c.type = m_p[m_i++];
        if (isTextType(c.type)) {
            const void *end = std::memchr(m_p + m_i, DTM_EXP_END, m_size - m_i);
            if (!end)
                return false;
            const size_t length = size_t(static_cast<const uint8_t *>(end) - (m_p + m_i));
            c.value.assign(reinterpret_cast<const char *>(m_p + m_i), length);
            m_i += length; // the 0x00 ends the expression: a text condition is the last one
        } else {
            const int size = fixedValueSize(c.type);
            // Turns away binary and unknown types, whose values have no length to read by.
            if (size <= 0 || !need(size_t(size)))
                return false;
            c.value.assign(reinterpret_cast<const char *>(m_p + m_i), size_t(size));
            m_i += size_t(size);
        }
        out.push_back(std::move(c));
        return true;
    }

    const uint8_t *m_p;
    size_t m_size;
    size_t m_i = 0;
};

// The last byte is the highest, so the loop runs from the end: 34 12 gives 0x1234. Its callers
// pass values of at most 4 bytes.
uint32_t littleEndian(std::string_view v)
{
    uint32_t x = 0;
    for (size_t i = v.size(); i-- > 0;)
        x = (x << 8) | uint8_t(v[i]);
    return x;
}

// Bytes compare as unsigned, and where one value is the start of the other the shorter comes
// first: "ab" before "abc".
int compareBytes(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    const int c = common ? std::memcmp(a.data(), b.data(), common) : 0;
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Takes a three-way result, of which only the sign counts. Contains means equality here; text and
// categories deal with it before they get this far.
bool holds(int comparison, uint8_t op)
{
    switch (op) {
    case DTM_OP_EQUAL:
    case DTM_OP_CONTAINS:
        return comparison == 0;
    case DTM_OP_GREATER_EQUAL:
        return comparison >= 0;
    case DTM_OP_LESS_EQUAL:
        return comparison <= 0;
    case DTM_OP_NOT_EQUAL:
        return comparison != 0;
    default:
        return false;
    }
}

// A value as the conditions and sort keys see it: Shift-JIS text as the UTF-8 that callers
// compare it with, everything else as stored.
std::string_view comparable(uint8_t itemType, std::string_view v, std::string &converted)
{
    // The result views either v or converted, so the caller must keep both alive while using it.
    if ((itemType != DTM_TYPE_SJIS && itemType != DTM_TYPE_SJIS2) || v.empty())
        return v;
    QStringDecoder decoder("Shift_JIS");
    const QString text = decoder.decode(QByteArrayView(v.data(), qsizetype(v.size())));
    const QByteArray utf8 = text.toUtf8();
    converted.assign(utf8.constData(), size_t(utf8.size()));
    return converted;
}

// Whether text holds the text wanted.
bool holdsText(std::string_view text, std::string_view wanted)
{
    if (wanted.empty())
        return true;
    return text.size() >= wanted.size() && ::memmem(text.data(), text.size(), wanted.data(), wanted.size());
}

// The condition's type, not the item's, chooses how the bytes are compared. An absent item arrives
// as an empty view.
bool meets(const Condition &c, std::string_view v)
{
    if (c.type == DTM_TYPE_CATEGORY) {
        // A category item is a list of one-byte ids, so equal and contains both ask whether the id
        // is in it: 02 05 meets a condition for 5. Unfiled is met by the empty list. The ordering
        // operators are never met.
        const uint8_t id = uint8_t(c.value[0]);
        const bool has = id == DTM_CATEGORY_UNFILED ? v.empty() : v.find(char(id)) != std::string_view::npos;
        if (c.op == DTM_OP_EQUAL || c.op == DTM_OP_CONTAINS)
            return has;
        return c.op == DTM_OP_NOT_EQUAL && !has;
    }
    if (isTextType(c.type)) {
        if (c.op == DTM_OP_CONTAINS)
            return holdsText(v, c.value);
        return holds(compareBytes(v, c.value), c.op);
    }
    if (v.size() != c.value.size())
        return c.op == DTM_OP_NOT_EQUAL; // an empty or odd-sized item equals no value
    // Times compare from their first byte on, the highest; the numbers below are stored the other
    // way round and have to be assembled first.
    if (c.type == DTM_TYPE_TIME)
        return holds(std::memcmp(v.data(), c.value.data(), v.size()), c.op);
    const uint32_t a = littleEndian(v);
    const uint32_t b = littleEndian(c.value);
    return holds(a < b ? -1 : (a > b ? 1 : 0), c.op);
}

// One text item that meets the condition is enough, for not-equal too. Text items the card lacks
// take part as empty text.
bool meetsAnyText(const Condition &c, const Card &card, const ItemTable &table)
{
    for (const ItemDef &d : table.items) {
        if (!isTextType(d.type))
            continue;
        std::string converted;
        if (meets(c, comparable(d.type, card.value(d.name), converted)))
            return true;
    }
    return false;
}

// Appends one key's part so that comparing whole keys as unsigned bytes gives the order wanted.
// The first byte is 0 for an absent value and 1 for a present one, so absent ones sort first. The
// number 0x0102, stored as 02 01, becomes 01 01 02.
void appendSortPart(std::string &key, uint8_t type, std::string_view v, bool descending)
{
    const size_t start = key.size();
    if (v.empty()) {
        key.push_back('\0');
    } else if (int(v.size()) == fixedValueSize(type) && type != DTM_TYPE_CATEGORY) {
        key.push_back('\1');
        if (type == DTM_TYPE_TIME)
            key += v;
        else
            key.append(v.rbegin(), v.rend()); // little-endian number as big-endian bytes
    } else {
        key.push_back('\1');
        // Values of varying length end in 00 00, and a zero inside one becomes 00 FF, which sorts
        // after that end. "ab" becomes 01 61 62 00 00 and so comes before "abc", whatever the next
        // key appends.
        for (char ch : v) {
            key.push_back(ch);
            if (ch == '\0')
                key.push_back('\xFF');
        }
        key.append(2, '\0');
    }
    // Flipping every bit reverses the order of this part alone, its first byte and its end
    // included, so absent values come last here.
    if (descending) {
        for (size_t i = start; i < key.size(); ++i)
            key[i] = char(~uint8_t(key[i]));
    }
}

} // namespace

bool parseSearchExpression(const void *data, size_t size, std::vector<Condition> &conditions, size_t *used)
{
    return SearchParser(static_cast<const uint8_t *>(data), size).parse(conditions, used);
}

// Every condition must hold, and the first that fails ends the check.
bool matches(const std::vector<Condition> &conditions, const Card &card, const ItemTable &table)
{
    for (const Condition &c : conditions) {
        bool ok;
        if (isBlankName(c.name) && isTextType(c.type)) {
            ok = meetsAnyText(c, card, table);
        } else {
            // An item the table does not define is judged as empty, even if the card holds a value
            // by that name.
            const ItemDef *d = table.item(c.name);
            std::string converted;
            ok = meets(c, d ? comparable(d->type, card.value(d->name), converted) : std::string_view());
        }
        if (!ok)
            return false;
    }
    return true;
}

// The parts follow one another in the order of the keys, so a later key decides only where the
// earlier ones are equal. A key the table does not define adds the same byte for every card and
// leaves the order alone.
void sortKeyInto(const std::vector<SortKey> &keys, const Card &card, const ItemTable &table, std::string &key)
{
    key.clear();
    for (const SortKey &k : keys) {
        const ItemDef *d = table.item(k.name);
        std::string converted;
        appendSortPart(key, d ? d->type : 0, d ? comparable(d->type, card.value(d->name), converted) : std::string_view(),
                       k.descending);
    }
}

} // namespace pdtm
