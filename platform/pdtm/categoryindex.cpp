#include "categoryindex_p.h"

#include "box_p.h"

namespace pdtm {

namespace {

constexpr size_t kWords = 0x10000 / 64;

} // namespace

void CategoryIndex::reset()
{
    m_item = -1;
    std::vector<std::vector<uint64_t>>().swap(m_bits);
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
    for (std::vector<uint64_t> &bits : m_bits) {
        if (!bits.empty())
            bits[id / 64] &= ~bit;
    }
    if (id == 0 || id > DTM_CARD_MAX || !box.exists(id))
        return DTM_OK;
    const Card *card = nullptr;
    if (const DtmResult r = box.card(id, card))
        return r;
    for (const char category : card->value(box.items().items[size_t(m_item)].name)) {
        std::vector<uint64_t> &bits = m_bits[uint8_t(category)];
        if (bits.empty())
            bits.assign(kWords, 0);
        bits[id / 64] |= bit;
    }
    return DTM_OK;
}

const std::vector<uint64_t> *CategoryIndex::members(Box &box, int item, uint8_t id)
{
    if (!box.loaded() || item < 0 || size_t(item) >= box.items().items.size())
        return nullptr;
    if (m_item != item) {
        reset();
        box.readAll();
        m_bits.resize(256);
        m_item = item;
        m_isPending.assign(0x10000, false);
        for (uint16_t card : box.ordinaryCards())
            m_pending.push_back(card);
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

} // namespace pdtm
