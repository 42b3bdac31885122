#ifndef PDTM_MODEL_P_H
#define PDTM_MODEL_P_H

#include "bytes_p.h"
#include "pdtm/pdtm.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdtm {

// Whether an id names an ordinary card (not the work card, not none).
inline bool isOrdinaryCard(uint32_t id)
{
    return id >= 1 && id <= DTM_CARD_MAX;
}

// Items a box may declare; a card holds at most one value of each.
constexpr size_t kMaxItems = 255;

// Size of a value of an item type: 1, 2, 4 or 5 bytes, or -1 for texts and binary data.
int fixedValueSize(uint8_t type);
bool isTextType(uint8_t type);
bool isKnownType(uint8_t type);

struct ItemDef
{
    Name name{};
    uint8_t type = 0;
    uint8_t kind = 0;
    std::string label;     // at most 37 bytes
    uint8_t extFlags = 0;  // DTM_EXT_UTC
    Name companion{};      // zeros: none
    Name readingPair{};    // zeros: none
};

bool isNoName(const Name &n);

// The item table of a box with its defaults.
struct ItemTable
{
    std::vector<ItemDef> items;
    Name defaultSort{};       // zeros: none
    uint8_t sortDirection = 1;
    Name defaultSearch{};     // zeros: none

    // Index of the item named n, -1 when none.
    int find(const Name &n) const;
    // The first item of the category type, -1 when there is none.
    int categoryItem() const;
    const ItemDef *item(const Name &n) const;
    void encode(ByteWriter &w) const;
    bool decode(ByteReader &r);
    // The table of a new box: the implicit items.
    static ItemTable implicitItems();
};

// The stored items of one card, under the names of the item table, kept as one buffer in the
// form they are stored in (a 16-bit count, then per item its name, 32-bit length and bytes):
// a card is one allocation, read without copying. Empty items are absent.
class Card
{
public:
    size_t count() const;
    // The item's bytes; empty when the card has none.
    std::string_view value(const Name &n) const;
    // Sets an item; a new one is added in place, in the buffer the card has.
    void set(const Name &n, std::string_view bytes);
    // The card with the item set so: the one copy a change of a card makes.
    Card with(const Name &n, std::string_view bytes) const;
    // Removes every item; the buffer stays for the next items.
    void clear() { m_items.clear(); }
    uint32_t itemBytes() const;
    uint8_t attr() const;
    // Bytes that encodeItems writes, now and with the item set so.
    size_t encodedSize() const;
    size_t encodedSizeWith(const Name &n, std::string_view bytes) const;
    void encodeItems(ByteWriter &w) const;
    bool decodeItems(ByteReader &r, size_t maxItemSize);

    // Calls f(name, bytes) for each item in stored order while it returns true.
    template<typename F>
    void forEach(F f) const
    {
        const char *p = m_items.data() + 2;
        for (size_t i = 0, n = count(); i < n; ++i) {
            Name name;
            std::memcpy(name.data(), p, 4);
            const uint32_t length = uint32_t(uint8_t(p[4])) | uint32_t(uint8_t(p[5])) << 8
                | uint32_t(uint8_t(p[6])) << 16 | uint32_t(uint8_t(p[7])) << 24;
            if (!f(name, std::string_view(p + 8, length)))
                return;
            p += 8 + length;
        }
    }

    void prefetch() const { __builtin_prefetch(m_items.data()); }

private:
    std::string m_items;
};

// One key of a sort expression.
struct SortKey
{
    Name name{};
    bool descending = false;
};

// Parses a sort expression of at most size bytes (keys, then 0x00). False when malformed.
bool parseSortExpression(const void *data, size_t size, std::vector<SortKey> &keys);

// A condition of a search expression.
struct Condition
{
    Name name{};
    bool exact = false;
    uint8_t op = 0;
    uint8_t type = 0;
    std::string value;
};

// Parses a search expression of at most size bytes; an expression of one 0x00 has no
// conditions. False when malformed. *used = the expression's length with its 0x00.
bool parseSearchExpression(const void *data, size_t size, std::vector<Condition> &conditions,
                           size_t *used = nullptr);

// Whether the card meets every condition.
bool matches(const std::vector<Condition> &conditions, const Card &card, const ItemTable &table);

// A byte string whose memcmp order is the order the keys give to the card, made in key (its
// buffer used again).
void sortKeyInto(const std::vector<SortKey> &keys, const Card &card, const ItemTable &table, std::string &key);

} // namespace pdtm

#endif
