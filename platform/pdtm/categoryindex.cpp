#include "categoryindex_p.h"

#include "box_p.h"
#include "bytes_p.h"
#include "index_p.h"
#include "testhooks_p.h"

namespace pdtm {

namespace {

constexpr size_t kWords = 0x10000 / 64;
// Up to this many cards changed since an index file kept the sets are placed one by one.
constexpr size_t kAdoptLimit = 512;

// Set layout: u16 word count, the words (u64 each, bit n of word w: card w * 64 + n).
void encodeBits(ByteWriter &w, const CategoryIndex::Bits &bits)
{
    size_t used = bits.size();
    while (used > 0 && bits[used - 1] == 0)
        --used;
    w.u16(uint16_t(used));
    for (size_t i = 0; i < used; ++i)
        w.u64(bits[i]);
}

// False when the set is longer than card ids go or holds an id no card has.
bool decodeBits(ByteReader &r, CategoryIndex::Bits &bits)
{
    const size_t used = r.u16();
    if (used > kWords || r.remaining() < used * 8)
        return false;
    bits.resize(used);
    for (uint64_t &word : bits)
        word = r.u64();
    const bool noCardZero = used == 0 || !(bits[0] & 1);
    const size_t last = DTM_CARD_MAX / 64;
    const uint64_t allowed = (uint64_t(2) << (DTM_CARD_MAX % 64)) - 1; // the ids up to the highest in its word
    const bool noneTooHigh = used <= last || (bits[last] & ~allowed) == 0;
    for (size_t i = last + 1; i < used; ++i) {
        if (bits[i])
            return false;
    }
    return noCardZero && noneTooHigh;
}

} // namespace

void CategoryIndex::reset()
{
    m_item = -1;
    std::vector<Bits>().swap(m_bits);
    Bits().swap(m_attributed);
    std::vector<uint16_t>().swap(m_pending);
    std::vector<bool>().swap(m_isPending);
}

void CategoryIndex::noteChanged(uint16_t id)
{
    if (m_item >= 0 && !m_isPending[id]) {
        m_isPending[id] = true;
        m_pending.push_back(id);
    }
}

DtmResult CategoryIndex::place(Box &box, uint16_t id)
{
    const size_t word = id / 64;
    const uint64_t bit = uint64_t(1) << (id % 64);
    const auto set = [word, bit](Bits &bits, bool on) {
        if (on && bits.size() <= word)
            bits.resize(word + 1, 0);
        if (word < bits.size())
            bits[word] = on ? bits[word] | bit : bits[word] & ~bit;
    };
    for (Bits &bits : m_bits)
        set(bits, false);
    set(m_attributed, false);
    if (id == 0 || id > DTM_CARD_MAX || !box.exists(id))
        return DTM_OK;
    const Card *card = nullptr;
    if (const DtmResult r = box.card(id, card))
        return r;
    for (const char category : card->value(box.items().items[size_t(m_item)].name))
        set(m_bits[uint8_t(category)], true);
    set(m_attributed, box.attr(id) != 0);
    return DTM_OK;
}

bool CategoryIndex::adopt(Box &box, int item)
{
    std::vector<uint16_t> changed;
    const Index *index = box.savedCategories(item, changed);
    if (!index || changed.size() > kAdoptLimit
        || !decode(index->stored().categories(), index->stored().categoriesSize()))
        return false;
    m_pending = std::move(changed);
    return true;
}

const CategoryIndex::Bits *CategoryIndex::members(Box &box, int item, uint8_t id)
{
    if (!box.loaded() || item < 0 || size_t(item) >= box.items().items.size()
        || box.items().items[size_t(item)].type != DTM_TYPE_CATEGORY)
        return nullptr;
    if (m_item != item) {
        reset();
        m_bits.resize(256);
        m_item = item;
        m_isPending.assign(0x10000, false);
        if (!adopt(box, item)) {
            ++testHooks().categoryBuilds;
            m_bits.assign(256, Bits());
            m_attributed.clear();
            box.readAll();
            m_pending = box.ordinaryCards();
        }
    }
    for (uint16_t card : m_pending) {
        m_isPending[card] = false;
        if (place(box, card) != DTM_OK) {
            reset(); // built afresh next time; the caller falls back to reading
            return nullptr;
        }
    }
    m_pending.clear();
    return &m_bits[id];
}

// Layout: u16 item index, u16 set count, per set (u8 category id, its bits), the bits of the
// cards with attributes, u32 CRC-32 of all before it.
std::string CategoryIndex::encode() const
{
    if (m_item < 0 || !m_pending.empty())
        return std::string();
    ByteWriter w;
    w.u16(uint16_t(m_item));
    uint16_t count = 0;
    for (const Bits &bits : m_bits)
        count += bits.empty() ? 0 : 1;
    w.u16(count);
    for (size_t id = 0; id < m_bits.size(); ++id) {
        if (!m_bits[id].empty()) {
            w.u8(uint8_t(id));
            encodeBits(w, m_bits[id]);
        }
    }
    encodeBits(w, m_attributed);
    w.u32(crc32(w.data().data(), w.data().size()));
    return w.data();
}

int CategoryIndex::savedItem(const char *data, size_t size)
{
    if (size < 2 + 2 + 2 + 4 || !checksumMatches(ByteReader(data + size - 4, 4).u32(), data, size - 4))
        return -1;
    return ByteReader(data, 2).u16();
}

bool CategoryIndex::decode(const char *data, size_t size)
{
    if (savedItem(data, size) != m_item)
        return false;
    ByteReader r(data + 2, size - 2 - 4);
    std::vector<bool> seen(256, false);
    for (int n = r.u16(); n > 0; --n) {
        const uint8_t id = r.u8();
        if (r.failed() || seen[id] || !decodeBits(r, m_bits[id]))
            return false;
        seen[id] = true;
    }
    return decodeBits(r, m_attributed) && !r.failed() && r.atEnd();
}

const Index *Box::savedCategories(int item, std::vector<uint16_t> &changed) const
{
    for (const Index *index : m_indexes) {
        const Index::Stored &stored = index->stored();
        if (stored.end != 0 && CategoryIndex::savedItem(stored.categories(), stored.categoriesSize()) == item
            && changedSince(stored.epoch, stored.end, stored.tail, changed))
            return index;
    }
    return nullptr;
}

} // namespace pdtm
