#include "categoryindex_p.h"

#include "box_p.h"
#include "bytes_p.h"
#include "testhooks_p.h"

#include <algorithm>

namespace pdtm {

namespace {

constexpr size_t kWords = 0x10000 / 64;
// Up to this many cards changed since an index file kept the sets are placed one by one.
constexpr size_t kAdoptLimit = 512;

// Sets in an index file (all numbers little-endian): u16 item index, u16 set count, per set
// (u8 category id, u32 length, u32 CRC-32 of its bytes), the same two for the cards with
// attributes, u32 CRC-32 of all before it; then the bytes of the cards with attributes, then
// those of each set in the table's order. Before version 4: u16 item index, u16 set count, per
// set (u8 category id, its bytes), the bytes of the cards with attributes, u32 CRC-32 of all
// before it. A set's bytes: u16 word count, the words (u64 each, bit n of word w: card
// w * 64 + n).
constexpr size_t kMostSetBytes = 2 + kWords * 8;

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
bool decodeBits(ByteReader &r, CategoryBits &bits)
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

void setBit(CategoryBits &bits, uint16_t id, bool on)
{
    const size_t word = id / 64;
    const uint64_t bit = uint64_t(1) << (id % 64);
    if (on && bits.size() <= word)
        bits.resize(word + 1, 0);
    if (word < bits.size())
        bits[word] = on ? bits[word] | bit : bits[word] & ~bit;
}

} // namespace

void SavedSets::clear()
{
    m_item = -1;
    m_parts.clear();
    std::string().swap(m_block);
    std::vector<CheckedParts::Part>().swap(m_inBlock);
    m_part.fill(-1);
    m_attributedPart = -1;
}

bool SavedSets::read(const SharedFile &file, uint64_t from, uint64_t size, bool paged)
{
    clear();
    const bool read = paged ? readTable(file, from, size) : readBlock(file->fd(), from, size);
    if (!read)
        clear();
    return read;
}

bool SavedSets::readTable(const SharedFile &file, uint64_t from, uint64_t size)
{
    uint8_t head[4];
    if (from + sizeof head > size || !readAt(file->fd(), head, sizeof head, from))
        return false;
    ByteReader h(head, sizeof head);
    const int item = h.u16();
    const size_t count = h.u16();
    std::string table;
    if (count > 256 || !CheckedParts::readTable(file, from, size, sizeof head + count * 9 + 8, table))
        return false;
    ByteReader r(table.data() + sizeof head, table.size() - sizeof head);
    const auto part = [&r]() {
        CheckedParts::Part p;
        p.length = r.u32();
        p.crc = r.u32();
        return p;
    };
    // The parts lie in the file as the cards with attributes, then each set in the table's order.
    std::vector<CheckedParts::Part> parts(1);
    std::vector<uint8_t> ids;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t id = r.u8();
        if (has(id))
            return false;
        m_part[id] = int16_t(i + 1);
        parts.push_back(part());
    }
    parts.front() = part();
    if (CheckedParts::layOut(parts, from + table.size() + 4, size, 2, kMostSetBytes) != size)
        return false;
    m_parts = CheckedParts(file, std::move(parts));
    m_attributedPart = 0;
    m_item = item;
    return true;
}

bool SavedSets::readBlock(int fd, uint64_t from, uint64_t size)
{
    if (size - from < 2 + 2 + 2 + 4)
        return false;
    m_block.resize(size_t(size - from));
    if (!readAt(fd, m_block.data(), m_block.size(), from)
        || !checksumMatches(ByteReader(m_block.data() + m_block.size() - 4, 4).u32(), m_block.data(), m_block.size() - 4))
        return false;
    ByteReader r(m_block.data(), m_block.size() - 4);
    const int item = r.u16();
    // Each set's place in the block, found by its word count.
    const auto part = [this, &r]() {
        CheckedParts::Part p;
        p.offset = r.offset();
        const size_t words = r.u16();
        r.skip(words * 8);
        p.length = uint32_t(2 + words * 8);
        m_inBlock.push_back(p);
        return int16_t(m_inBlock.size() - 1);
    };
    for (int n = r.u16(); n > 0 && !r.failed(); --n) {
        const uint8_t id = r.u8();
        if (has(id))
            return false;
        m_part[id] = part();
    }
    m_attributedPart = part();
    m_item = item;
    return r.atEnd();
}

bool SavedSets::decode(int part, CategoryBits &out)
{
    out.clear();
    if (part < 0)
        return true;
    const char *data = nullptr;
    size_t length = 0;
    if (m_parts.count() != 0) {
        data = m_parts.bytes(size_t(part));
        length = m_parts.part(size_t(part)).length;
    } else if (m_inBlock[size_t(part)].offset + m_inBlock[size_t(part)].length <= m_block.size()) {
        data = m_block.data() + m_inBlock[size_t(part)].offset;
        length = m_inBlock[size_t(part)].length;
    }
    if (!data)
        return false;
    ByteReader r(data, length);
    return decodeBits(r, out) && r.atEnd();
}

void CategoryIndex::reset()
{
    m_item = -1;
    m_savedDamaged = false;
    std::vector<Bits>().swap(m_bits);
    std::vector<uint8_t>().swap(m_held);
    Bits().swap(m_attributed);
    std::vector<uint16_t>().swap(m_pending);
    std::vector<bool>().swap(m_isPending);
    forgetSaved();
}

void CategoryIndex::forgetSaved()
{
    m_saved.clear();
    std::vector<bool>().swap(m_inFile);
    std::vector<uint16_t>().swap(m_placed);
    std::vector<bool>().swap(m_isPlaced);
}

void CategoryIndex::noteHeld(uint8_t id)
{
    if (!m_bits[id].empty() && std::find(m_held.begin(), m_held.end(), id) == m_held.end())
        m_held.push_back(id);
}

void CategoryIndex::noteChanged(uint16_t id)
{
    if (m_item >= 0 && !m_isPending[id]) {
        m_isPending[id] = true;
        m_pending.push_back(id);
    }
}

void CategoryIndex::placeWritten(Box &box, uint16_t id)
{
    if (m_pending.empty() || m_pending.back() != id)
        return;
    m_pending.pop_back();
    m_isPending[id] = false;
    if (place(box, id) != DTM_OK)
        reset(); // built afresh when next asked for
}

DtmResult CategoryIndex::holds(Box &box, uint16_t card, uint8_t id, bool &on)
{
    on = false;
    if (!isOrdinaryCard(card) || !box.exists(card))
        return DTM_OK;
    const Card *c = nullptr;
    if (const DtmResult r = box.card(card, c))
        return r;
    for (const char category : c->value(box.items().items[size_t(m_item)].name))
        on = on || uint8_t(category) == id;
    return DTM_OK;
}

DtmResult CategoryIndex::place(Box &box, uint16_t id)
{
    const auto inFile = [this](size_t category) { return category < m_inFile.size() && m_inFile[category]; };
    if (!m_inFile.empty()) {
        // The sets still in the file learn of it when they are read.
        if (m_isPlaced.empty())
            m_isPlaced.assign(0x10000, false);
        if (!m_isPlaced[id]) {
            m_isPlaced[id] = true;
            m_placed.push_back(id);
        }
    }
    // The card leaves the sets that hold cards at all: a card's few categories are looked up,
    // not the 256 sets.
    for (const uint8_t category : m_held) {
        if (!inFile(category))
            setBit(m_bits[category], id, false);
    }
    setBit(m_attributed, id, false);
    if (!isOrdinaryCard(id) || !box.exists(id))
        return DTM_OK;
    const Card *card = nullptr;
    if (const DtmResult r = box.card(id, card))
        return r;
    for (const char category : card->value(box.items().items[size_t(m_item)].name)) {
        if (!inFile(uint8_t(category))) {
            setBit(m_bits[uint8_t(category)], id, true);
            noteHeld(uint8_t(category));
        }
    }
    setBit(m_attributed, id, box.attr(id) != 0);
    return DTM_OK;
}

bool CategoryIndex::adopt(Box &box, int item)
{
    std::vector<uint16_t> changed;
    SavedSets *saved = box.savedCategories(item, changed);
    if (!saved || changed.size() > kAdoptLimit)
        return false;
    if (!saved->attributed(m_attributed)) {
        saved->clear();
        m_savedDamaged = true;
        return false;
    }
    // The sets themselves are read when asked for; they are this index's from now.
    m_saved = std::move(*saved);
    saved->clear();
    m_inFile.assign(256, false);
    for (size_t id = 0; id < m_inFile.size(); ++id)
        m_inFile[id] = m_saved.has(uint8_t(id));
    m_pending = std::move(changed);
    return true;
}

bool CategoryIndex::takeSet(Box &box, uint8_t id)
{
    m_inFile[id] = false;
    if (!m_saved.bits(id, m_bits[id]))
        return false;
    noteHeld(id);
    for (uint16_t card : m_placed) {
        bool on = false;
        if (holds(box, card, id, on) != DTM_OK)
            return false;
        setBit(m_bits[id], card, on);
    }
    return true;
}

bool CategoryIndex::complete(Box &box)
{
    for (size_t id = 0; id < m_inFile.size(); ++id) {
        if (m_inFile[id] && !takeSet(box, uint8_t(id))) {
            reset();
            m_savedDamaged = true;
            return false;
        }
    }
    forgetSaved();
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
            forgetSaved();
            m_bits.assign(256, Bits());
            m_attributed.clear();
            box.readAll();
            m_pending = box.ordinaryCards();
        }
    }
    for (uint16_t card : m_pending) {
        m_isPending[card] = false;
        testHooks().cardsLookedAt += box.exists(card);
        if (place(box, card) != DTM_OK) {
            reset(); // built afresh next time; the caller falls back to reading
            return nullptr;
        }
    }
    m_pending.clear();
    // Past a few changes the sets still in the file are read, rather than keep a longer list.
    if ((m_placed.size() > kAdoptLimit && !complete(box)) || (id < m_inFile.size() && m_inFile[id] && !takeSet(box, id))) {
        // A set in the file that does not check: the index is built from the cards instead.
        reset();
        const Bits *bits = members(box, item, id);
        m_savedDamaged = true;
        return bits;
    }
    return &m_bits[id];
}

std::string CategoryIndex::encode() const
{
    if (m_item < 0 || !m_pending.empty() || std::find(m_inFile.begin(), m_inFile.end(), true) != m_inFile.end())
        return std::string();
    std::vector<std::pair<uint8_t, std::string>> sets;
    for (size_t id = 0; id < m_bits.size(); ++id) {
        if (!m_bits[id].empty()) {
            ByteWriter set;
            encodeBits(set, m_bits[id]);
            sets.emplace_back(uint8_t(id), std::move(set.data()));
        }
    }
    ByteWriter attributed;
    encodeBits(attributed, m_attributed);
    ByteWriter w;
    w.u16(uint16_t(m_item));
    w.u16(uint16_t(sets.size()));
    for (const auto &set : sets) {
        w.u8(set.first);
        w.u32(uint32_t(set.second.size()));
        w.u32(crc32(set.second.data(), set.second.size()));
    }
    w.u32(uint32_t(attributed.data().size()));
    w.u32(crc32(attributed.data().data(), attributed.data().size()));
    w.u32(crc32(w.data().data(), w.data().size()));
    w.bytes(attributed.data().data(), attributed.data().size());
    for (const auto &set : sets)
        w.bytes(set.second.data(), set.second.size());
    return w.data();
}

} // namespace pdtm
