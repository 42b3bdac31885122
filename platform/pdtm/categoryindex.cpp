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
    const uint64_t bit = uint64_t(1) << (id % 64);
    for (Bits &bits : m_bits) {
        if (!bits.empty())
            bits[id / 64] &= ~bit;
    }
    m_attributed[id / 64] &= ~bit;
    if (id == 0 || id > DTM_CARD_MAX || !box.exists(id))
        return DTM_OK;
    const Card *card = nullptr;
    if (const DtmResult r = box.card(id, card))
        return r;
    for (const char category : card->value(box.items().items[size_t(m_item)].name)) {
        Bits &bits = m_bits[uint8_t(category)];
        if (bits.empty())
            bits.assign(kWords, 0);
        bits[id / 64] |= bit;
    }
    if (box.attr(id))
        m_attributed[id / 64] |= bit;
    return DTM_OK;
}

bool CategoryIndex::adopt(Box &box, int item)
{
    std::vector<uint16_t> changed;
    const Saved *saved = box.savedCategories(item, changed);
    if (!saved || changed.size() > kAdoptLimit)
        return false;
    for (const auto &set : saved->sets) {
        m_bits[set.first] = set.second;
        m_bits[set.first].resize(kWords, 0);
    }
    m_attributed = saved->attributed;
    m_attributed.resize(kWords, 0);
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
            m_attributed.assign(kWords, 0);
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

CategoryIndex::Saved CategoryIndex::decode(const char *data, size_t size)
{
    Saved saved;
    if (size < 2 + 2 + 2 + 4 || !checksumMatches(ByteReader(data + size - 4, 4).u32(), data, size - 4))
        return saved;
    ByteReader r(data, size - 4);
    const int item = r.u16();
    std::vector<bool> seen(256, false);
    for (int n = r.u16(); n > 0; --n) {
        const uint8_t id = r.u8();
        Bits bits;
        if (r.failed() || seen[id] || !decodeBits(r, bits))
            return saved;
        seen[id] = true;
        saved.sets.emplace_back(id, std::move(bits));
    }
    if (!decodeBits(r, saved.attributed) || r.failed() || !r.atEnd())
        return Saved();
    saved.item = item;
    return saved;
}

const CategoryIndex::Saved *Box::savedCategories(int item, std::vector<uint16_t> &changed) const
{
    for (const Index *index : m_indexes) {
        const Index::Stored &stored = index->stored();
        if (stored.categories.item == item && stored.end != 0
            && changedSince(stored.epoch, stored.end, stored.tail, changed))
            return &stored.categories;
    }
    return nullptr;
}

} // namespace pdtm
