#include "box_p.h"

#include "files_p.h"
#include "flusher_p.h"
#include "indexfile_p.h"
#include "record_p.h"
#include "recordreader_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

Box::Box(std::string path)
    : m_path(std::move(path)), m_flushState(std::make_shared<FlushState>()), m_lock(m_path)
{
}

std::string Box::folder() const
{
    return folderOf(m_path);
}

void Box::resetState()
{
    m_items = ItemTable();
    m_foundItems.fill(FoundItem());
    m_syncId = 1;
    m_cursor = 1;
    m_nextSerial = 1;
    m_garbage = 0;
    m_registry.clear();
    m_chain = m_firstChain;
    m_tailAt = 0;
    m_tail.clear();
    m_durableEnd = m_recordsStart;
    m_damagedRecords = 0;
    m_namelessDamage.clear();
    m_walkBroken = false;
    // Chunks come when first needed: a small box, or a large one barely used, costs little.
    m_chunks.clear();
    m_chunkCount = 0;
    m_cardCount = 0;
    m_singleReads = 0;
    m_allDecoded = true;
    m_categories.reset();
}

const ItemDef *Box::item(const Name &n) const
{
    uint32_t key;
    std::memcpy(&key, n.data(), sizeof key);
    // A card's items are few: the names found last are all kept, the oldest making room.
    for (const FoundItem &found : m_foundItems) {
        if (found.index >= 0 && found.name == key)
            return &m_items.items[size_t(found.index)];
    }
    const int i = m_items.find(n);
    if (i < 0)
        return nullptr;
    FoundItem &slot = m_foundItems[m_nextFound++ % m_foundItems.size()];
    slot.name = key;
    slot.index = int16_t(i);
    return &m_items.items[size_t(i)];
}

void Box::growTo(uint16_t id)
{
    const size_t c = id / kChunkCards;
    if (c >= m_chunkCount)
        m_chunkCount = c + 1;
    chunkOf(id);
}

Box::Chunk *Box::loadChunk(size_t c) const
{
    if (c >= m_chunks.size())
        m_chunks.resize(c + 1);
    m_chunks[c] = std::make_unique<Chunk>();
    if (c < m_directory.size() && m_directory[c].offset != 0 && !readChunk(c, *m_chunks[c]))
        rebuildChunk(c);
    return m_chunks[c].get();
}

void Box::loadAllChunks() const
{
    // The chunks the directory describes come a window of it at a time: chunk by chunk, a walk
    // of every card would make a read of each. The window is used again, so that its memory
    // stays the same few pages.
    constexpr size_t kWindow = 64 * 1024;
    std::string window;
    uint64_t windowAt = 0;
    if (m_chunks.size() < m_chunkCount)
        m_chunks.resize(m_chunkCount);
    for (size_t c = 0; c < m_chunkCount; ++c) {
        if (m_chunks[c])
            continue;
        const ChunkPlace place = c < m_directory.size() ? m_directory[c] : ChunkPlace();
        if (place.offset == 0 || m_directoryFd < 0 || place.length > kWindow) {
            loadChunk(c);
            continue;
        }
        if (window.empty() || place.offset < windowAt || uint64_t(place.offset) + place.length > windowAt + window.size()) {
            window.resize(kWindow);
            const ssize_t n = ::pread(m_directoryFd, window.data(), window.size(), off_t(place.offset));
            window.resize(n > 0 ? size_t(n) : 0);
            windowAt = place.offset;
            if (window.size() < place.length) {
                loadChunk(c);
                continue;
            }
        }
        m_chunks[c] = std::make_unique<Chunk>();
        if (!parseChunk(c, window.data() + (place.offset - windowAt), *m_chunks[c]))
            rebuildChunk(c);
    }
}

void Box::setDecoded(uint16_t id, bool on) const
{
    uint64_t &bits = m_chunks[id / kChunkCards]->decoded;
    const uint64_t bit = uint64_t(1) << (id % kChunkCards);
    bits = on ? (bits | bit) : (bits & ~bit);
}

bool Box::presentAt(uint16_t id) const
{
    const Chunk *chunk = chunkOf(id);
    return chunk && chunk->slots[id % kChunkCards].present;
}

DtmResult Box::apply(uint8_t kind, std::string_view payload, const RecordPlace &place)
{
    ByteReader r(payload.data(), payload.size());
    switch (kind) {
    case RecordItems:
        return applyItems(r);
    case RecordCard:
        return applyCard(r, place);
    case RecordPatch:
        return applyPatch(r, place);
    case RecordDelete:
        return applyDelete(r);
    case RecordCounters:
        return applyCounters(r);
    case RecordRegistry:
        return applyRegistry(r);
    case RecordKept:
        return m_version >= kNamingBoxVersion ? applyKept(r, place) : DTM_ERR_DAMAGED;
    default:
        return DTM_ERR_DAMAGED;
    }
}

bool Box::applies(uint16_t id) const
{
    return m_onlyChunk < 0 || id / kChunkCards == size_t(m_onlyChunk);
}

DtmResult Box::applyItems(ByteReader &r)
{
    if (m_onlyChunk >= 0)
        return DTM_OK;
    ItemTable t;
    if (!t.decode(r))
        return DTM_ERR_DAMAGED;
    m_items = std::move(t);
    m_foundItems.fill(FoundItem());
    m_categories.reset();
    for (BoxCache *cache : m_caches)
        cache->itemsChanged();
    return DTM_OK;
}

DtmResult Box::applyCard(ByteReader &r, const RecordPlace &place)
{
    const uint16_t id = r.u16();
    Slot s;
    s.serial = r.u32();
    const uint16_t cursor = r.u16();
    s.attr = r.u8();
    s.itemBytes = r.u32();
    if (r.failed() || id == 0 || id == DTM_CARD_WORK || cursor == 0 || cursor > DTM_CARD_MAX)
        return DTM_ERR_DAMAGED;
    if (!applies(id))
        return DTM_OK;
    growTo(id);
    m_allDecoded = false;
    Slot &slot = slotAt(id);
    if (slot.present)
        m_garbage += slot.itemBytes;
    else
        countCard(id, 1);
    s.offset = place.offset;
    s.length = place.length;
    s.crc = place.crc;
    s.damaged = place.damaged;
    s.present = true;
    slot = s;
    stateAt(id) = uint16_t(kPresent | s.attr);
    m_cursor = cursor;
    m_nextSerial = std::max(m_nextSerial, s.serial + 1);
    changed(id);
    return DTM_OK;
}

DtmResult Box::applyPatch(ByteReader &r, const RecordPlace &place)
{
    const uint16_t id = r.u16();
    const uint32_t serial = r.u32();
    const uint16_t cursor = r.u16();
    const uint8_t attr = r.u8();
    const uint32_t itemBytes = r.u32();
    const uint32_t replaced = r.u32();
    if (r.failed() || cursor == 0 || cursor > DTM_CARD_MAX)
        return DTM_ERR_DAMAGED;
    if (!applies(id))
        return DTM_OK;
    if (!presentAt(id))
        return DTM_ERR_DAMAGED;
    Slot &slot = slotAt(id);
    // A damaged card's serial is not known: a patch checked whole is its own, and kept with it.
    if (!slot.damaged && (slot.serial != serial || slot.patches.size() >= kMaxPatches))
        return DTM_ERR_DAMAGED;
    slot.attr = attr;
    slot.itemBytes = itemBytes;
    slot.damaged = slot.damaged || place.damaged;
    slot.patches.push_back(place);
    stateAt(id) = uint16_t(kPresent | attr);
    m_garbage += replaced;
    m_cursor = cursor;
    m_allDecoded = false;
    changed(id);
    return DTM_OK;
}

DtmResult Box::applyKept(ByteReader &r, const RecordPlace &place)
{
    const uint16_t id = r.u16();
    if (r.failed() || id == DTM_CARD_WORK)
        return DTM_ERR_DAMAGED;
    if (id != 0) {
        markDamaged(id, place);
        return DTM_OK;
    }
    // Damage of no card an earlier version carried: moved beside the box by the next collection.
    if (m_onlyChunk < 0)
        m_namelessDamage.push_back(FileRange{place.offset + 2, place.length - 2});
    return DTM_OK;
}

DtmResult Box::applyDelete(ByteReader &r)
{
    const uint32_t count = r.u32();
    if (count > 0x10000 || r.remaining() != size_t(count) * 2)
        return DTM_ERR_DAMAGED;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t id = r.u16();
        if (!applies(id) || !presentAt(id))
            continue; // (m_loaded is still false while a file is replayed)
        Slot &slot = slotAt(id);
        m_garbage += slot.itemBytes;
        countCard(id, -1);
        slot = Slot();
        stateAt(id) = 0;
        changed(id);
    }
    return DTM_OK;
}

DtmResult Box::applyCounters(ByteReader &r)
{
    if (m_onlyChunk >= 0)
        return DTM_OK;
    const uint32_t sync = r.u32();
    const uint16_t cursor = r.u16();
    // Serials of deleted cards are never given again, across collections too.
    const uint32_t serial = r.u32();
    if (r.failed() || sync == 0 || cursor == 0 || cursor > DTM_CARD_MAX)
        return DTM_ERR_DAMAGED;
    m_syncId = sync;
    m_cursor = cursor;
    m_nextSerial = std::max(m_nextSerial, serial);
    return DTM_OK;
}

DtmResult Box::applyRegistry(ByteReader &r)
{
    if (m_onlyChunk >= 0)
        return DTM_OK;
    // Every name takes at least two bytes: the count is checked before it sizes anything.
    const size_t count = r.u16();
    if (count * 2 > r.remaining())
        return DTM_ERR_DAMAGED;
    std::vector<std::string> names(count);
    for (std::string &name : names) {
        name = r.string(r.u8());
        if (name.empty() || name.find('/') != std::string::npos)
            return DTM_ERR_DAMAGED;
    }
    if (r.failed())
        return DTM_ERR_DAMAGED;
    m_registry = std::move(names);
    return DTM_OK;
}

void Box::changed(uint16_t id)
{
    m_categories.noteChanged(id);
    if (loadedChunk(id) && decodedAt(id)) {
        setDecoded(id, false);
        cardAt(id) = Card();
    }
    if (isOrdinaryCard(id)) {
        for (BoxCache *cache : m_caches)
            cache->cardChanged(id);
    }
}

bool Box::headerFits(const char *header, uint8_t kind, uint16_t id, const RecordPlace &place) const
{
    const RecordHeader h = sealedHeader(header);
    return h.kind == kind && h.length == place.length && h.crc == place.crc && place.length >= 2
        && loadLittleEndian(header + kRecordHeaderSize, 2) == id
        && (m_version < kNamingBoxVersion || (h.card == id && header[7] == 0));
}

DtmResult Box::decode(uint16_t id, const char *record)
{
    const Slot &slot = slotAt(id);
    const char *payload = record + kRecordHeaderSize;
    if (slot.damaged || !headerFits(record, RecordCard, id, RecordPlace{slot.offset, slot.length, slot.crc})
        || !checksumMatches(slot.crc, payload, slot.length))
        return DTM_ERR_DAMAGED;
    ByteReader r(payload, slot.length);
    r.skip(kCardFixedSize);
    Card card;
    if (!card.decodeItems(r, kMaxItemSize) || !r.atEnd())
        return DTM_ERR_DAMAGED;
    for (const RecordPlace &patch : slot.patches) {
        std::string bytes(kRecordHeaderSize + patch.length, '\0');
        if (!readAt(m_fd, bytes.data(), bytes.size(), patch.offset - kRecordHeaderSize)
            || !headerFits(bytes.data(), RecordPatch, id, patch)
            || !checksumMatches(patch.crc, bytes.data() + kRecordHeaderSize, patch.length))
            return DTM_ERR_DAMAGED;
        ByteReader p(bytes.data() + kRecordHeaderSize, patch.length);
        p.skip(kPatchFixedSize);
        const size_t count = p.u16();
        if (count > kMaxItems)
            return DTM_ERR_DAMAGED;
        for (size_t i = 0; i < count && !p.failed(); ++i) {
            const Name name = p.name();
            const uint32_t length = p.u32();
            if (length > kMaxItemSize || length > p.remaining())
                return DTM_ERR_DAMAGED;
            card.set(name, std::string_view(static_cast<const char *>(p.at(p.offset())), length));
            p.skip(length);
        }
        if (!p.atEnd() || card.count() > kMaxItems)
            return DTM_ERR_DAMAGED;
    }
    cardAt(id) = std::move(card);
    setDecoded(id, true);
    return DTM_OK;
}

DtmResult Box::card(uint16_t id, const Card *&out)
{
    // Where the records could not all be followed, a card not found may lie past the break.
    if (!exists(id))
        return m_walkBroken ? DTM_ERR_DAMAGED : DTM_ERR_ABSENT;
    // Many cards read one by one (a walk over all of them) are read faster all at once.
    if (!decodedAt(id) && ++m_singleReads > kSingleReads) {
        m_singleReads = 0;
        readAll();
    }
    if (!decodedAt(id)) {
        const Slot &slot = slotAt(id);
        if (slot.damaged)
            return DTM_ERR_DAMAGED;
        // The record's header with its payload: a directory that stood for the records leaves
        // the header for the read to check.
        std::string record(kRecordHeaderSize + slot.length, '\0');
        ++testHooks().cardReads;
        if (!readAt(m_fd, record.data(), record.size(), slot.offset - kRecordHeaderSize))
            return DTM_ERR_DAMAGED;
        if (const DtmResult r = decode(id, record.data()))
            return r;
    }
    out = &cardAt(id);
    return DTM_OK;
}

DtmResult Box::value(uint16_t id, const Name &item, std::string_view &out)
{
    if (!m_loaded || !loadedChunk(id) || !decodedAt(id)) {
        for (BoxCache *cache : m_caches) {
            if (cache->copiedValue(id, item, out))
                return DTM_OK;
        }
    }
    const Card *found = nullptr;
    if (const DtmResult r = card(id, found))
        return r;
    out = found->value(item);
    return DTM_OK;
}

void Box::readAll()
{
    if (m_allDecoded || !m_loaded)
        return;
    loadAllChunks();
    std::vector<uint16_t> ids;
    for (size_t id = 0; id < m_chunkCount * kChunkCards; ++id) {
        if (presentAt(uint16_t(id)) && !decodedAt(uint16_t(id)))
            ids.push_back(uint16_t(id));
    }
    std::sort(ids.begin(), ids.end(), [this](uint16_t a, uint16_t b) { return slotAt(a).offset < slotAt(b).offset; });
    // Records lie in file order: read in large blocks, not one read a card.
    constexpr uint64_t kBlock = 1u << 20;
    std::string block;
    uint64_t start = 0;
    bool complete = true;
    for (uint16_t id : ids) {
        const Slot &slot = slotAt(id);
        const uint64_t at = slot.offset - kRecordHeaderSize; // the record's header, then its payload
        if (at < start || slot.offset + slot.length > start + block.size()) {
            start = at;
            block.resize(std::max<uint64_t>(kBlock, kRecordHeaderSize + slot.length));
            const ssize_t n = ::pread(m_fd, block.data(), block.size(), off_t(start));
            ++testHooks().cardReads;
            block.resize(n > 0 ? size_t(n) : 0);
            if (kRecordHeaderSize + slot.length > block.size()) {
                complete = false; // left for card() to report
                continue;
            }
        }
        if (decode(id, block.data() + (at - start)) != DTM_OK)
            complete = false;
    }
    m_allDecoded = complete;
}

std::vector<uint16_t> Box::presentCards() const
{
    std::vector<uint16_t> ids;
    for (size_t id = 1; m_loaded && id < m_chunkCount * kChunkCards; ++id) {
        if (presentAt(uint16_t(id)))
            ids.push_back(uint16_t(id));
    }
    return ids;
}

void Box::countCard(uint16_t id, int change)
{
    // A chunk made anew replays cards the count holds already.
    if (m_cardCount >= 0 && m_onlyChunk < 0 && isOrdinaryCard(id))
        m_cardCount += change;
}

size_t Box::cardCount() const
{
    if (m_cardCount < 0) {
        loadAllChunks();
        m_cardCount = 0;
        for (size_t id = 1; id <= DTM_CARD_MAX && id < m_chunkCount * kChunkCards; ++id)
            m_cardCount += presentAt(uint16_t(id)) ? 1 : 0;
    }
    return size_t(m_cardCount);
}

std::vector<uint16_t> Box::ordinaryCards() const
{
    std::vector<uint16_t> ids;
    if (!m_loaded)
        return ids;
    loadAllChunks();
    const size_t end = std::min<size_t>(m_chunkCount * kChunkCards, size_t(DTM_CARD_MAX) + 1);
    for (size_t id = 1; id < end; ++id) {
        if (presentAt(uint16_t(id)))
            ids.push_back(uint16_t(id));
    }
    return ids;
}

uint16_t Box::nextFreeId() const
{
    if (!m_loaded)
        return 0;
    uint16_t id = m_cursor;
    for (uint32_t n = 0; n < DTM_CARD_MAX; ++n, id = nextCursor(id)) {
        if (!exists(id))
            return id;
    }
    return 0;
}

DtmResult Box::putCard(uint16_t id, Card card, std::optional<uint32_t> syncId)
{
    if (id == 0 || id == DTM_CARD_WORK)
        return DTM_ERR_PARAM;
    if (!m_loaded)
        return DTM_ERR_ABSENT;
    keepCategoriesLive();
    const bool present = exists(id);
    const bool allocated = !present && id == nextFreeId();
    const uint32_t serial = present ? slotAt(id).serial : m_nextSerial;
    const uint16_t cursor = allocated ? nextCursor(id) : m_cursor;
    const bool allDecoded = m_allDecoded;
    // An existing card changes by its changed items alone when that is the smaller record.
    const Card *old = nullptr;
    std::string patch;
    if (present && slotAt(id).patches.size() < kMaxPatches && this->card(id, old) == DTM_OK)
        patch = patchPayload(id, *old, card);
    std::string records = patch.empty() ? cardRecord(id, serial, cursor, card) : recordBytes(RecordPatch, patch);
    // The id before the card, as two calls would have written them.
    if (syncId)
        records.insert(0, recordBytes(RecordCounters, countersPayload(*syncId, m_cursor, m_nextSerial)));
    const DtmResult r = append(std::move(records));
    if (r == DTM_OK) {
        cardAt(id) = std::move(card);
        setDecoded(id, true);
        m_allDecoded = allDecoded;
        written(id);
    }
    return r;
}

void Box::written(uint16_t id)
{
    // The card is at hand now: it is placed at once rather than read again at a question.
    m_categories.placeWritten(*this, id);
    for (BoxCache *cache : m_caches)
        cache->cardWritten(id, cardAt(id));
}

void Box::keepCategoriesLive()
{
    // Cards written are placed in the sets at the next question, from the cards in memory: a
    // count after a run of writes reads no card. The sets are taken from an index file that
    // keeps them in step, or made while the box holds few cards.
    // Looked into once a state of the box: what the index files keep does not change between.
    constexpr size_t kFewCards = 512;
    const int item = m_items.categoryItem();
    if (item < 0 || m_categories.item() == item || m_categoriesSought == m_loadCount)
        return;
    m_categoriesSought = m_loadCount;
    std::vector<uint16_t> changed;
    if (savedCategories(item, changed) || cardCount() <= kFewCards)
        m_categories.members(*this, item, 0);
}

std::string Box::patchPayload(uint16_t id, const Card &old, const Card &card) const
{
    ByteWriter items;
    uint16_t count = 0;
    uint32_t replaced = 0;
    const auto add = [&](const Name &name, std::string_view bytes) {
        items.name(name);
        items.u32(uint32_t(bytes.size()));
        items.bytes(bytes.data(), bytes.size());
        ++count;
    };
    card.forEach([&](const Name &name, std::string_view v) {
        const std::string_view was = old.value(name);
        if (was != v) {
            add(name, v);
            replaced += uint32_t(was.size());
        }
        return true;
    });
    old.forEach([&](const Name &name, std::string_view v) {
        if (card.value(name).empty()) {
            add(name, std::string_view());
            replaced += uint32_t(v.size());
        }
        return true;
    });
    // A copy that changes nothing is written whole, as a copy; so is a change of most of it.
    if (count == 0 || items.data().size() >= card.encodedSize())
        return std::string();
    ByteWriter w;
    w.u16(id);
    w.u32(serial(id));
    w.u16(m_cursor);
    w.u8(card.attr());
    w.u32(card.itemBytes());
    w.u32(replaced);
    w.u16(count);
    w.bytes(items.data().data(), items.data().size());
    return w.data();
}

DtmResult Box::deleteCards(const std::vector<uint16_t> &ids)
{
    ByteWriter w;
    w.u32(uint32_t(ids.size()));
    for (uint16_t id : ids)
        w.u16(id);
    return append(RecordDelete, w.data());
}

DtmResult Box::setSyncId(uint32_t value)
{
    return append(RecordCounters, countersPayload(value, m_cursor, m_nextSerial));
}

DtmResult Box::setItems(const ItemTable &items)
{
    return append(RecordItems, itemsPayload(items));
}

DtmResult Box::setRegistry(const std::vector<std::string> &names)
{
    return append(RecordRegistry, registryPayload(names));
}

DtmResult Box::collect()
{
    if (!m_loaded)
        return DTM_ERR_ABSENT;
    // A collection moves no card: the orders of the indexes stay those of the new file.
    std::vector<BoxCache *> inStep;
    for (BoxCache *cache : m_caches) {
        if (cache->rewriting())
            inStep.push_back(cache);
    }
    std::string file = headerBytes(m_appId, m_language);
    file += recordBytes(RecordItems, itemsPayload(m_items));
    file += recordBytes(RecordRegistry, registryPayload(m_registry));
    for (uint16_t id : presentCards()) {
        // A chunk rebuilt for a card before may have left this one no records.
        if (!exists(id))
            continue;
        const Card *card = nullptr;
        DtmResult r = this->card(id, card);
        if (r == DTM_ERR_DAMAGED && !slotAt(id).damaged) {
            // A directory stood for a record of the card that fails now: the records alone tell
            // what the chunk's cards hold, this one's version before that record too. A record
            // they no longer give a card (its header failed: it names none) is damage of no card.
            const size_t c = id / kChunkCards;
            const Chunk stood = *m_chunks[c];
            const bool broken = m_walkBroken;
            const size_t nameless = m_namelessDamage.size();
            rebuildChunk(c);
            if (m_walkBroken && !broken) {
                // Where the records cannot be followed past a break the directory could, the
                // directory's cards stand, and this one goes with its records as they are.
                *m_chunks[c] = stood;
                m_namelessDamage.resize(nameless);
                m_walkBroken = false;
            } else {
                for (size_t i = 0; i < kChunkCards; ++i) {
                    const uint16_t other = uint16_t(c * kChunkCards + i);
                    if (!(stood.state[i] & kPresent))
                        continue;
                    const std::vector<RecordPlace> now = exists(other) ? placesOf(other) : std::vector<RecordPlace>();
                    for (const RecordPlace &place : placesIn(stood.slots[i])) {
                        if (std::none_of(now.begin(), now.end(), [&](const RecordPlace &p) { return p.offset == place.offset; }))
                            m_namelessDamage.push_back(FileRange{place.offset - kRecordHeaderSize, kRecordHeaderSize + place.length});
                    }
                }
                if (!exists(id))
                    continue;
                r = this->card(id, card);
            }
        }
        if (r == DTM_OK) {
            file += cardRecord(id, slotAt(id).serial, m_cursor, *card);
            continue;
        }
        // A damaged card is never dropped, nor made whole from bytes nobody can vouch for: its
        // records go as they are, and it reads damaged in the new file too.
        if (const DtmResult k = r == DTM_ERR_DAMAGED ? keepCard(id, file) : r)
            return k;
    }
    file += recordBytes(RecordCounters, countersPayload(m_syncId, m_cursor, m_nextSerial));
    sealBoxFile(file);
    // Damage that names no card is what the state lacks: its bytes go beside the box, on the
    // medium before the new file takes the name (where the records could not all be followed,
    // every byte from the break on).
    if (const DtmResult r = moveNamelessDamage())
        return r;
    bool placed = false;
    const DtmResult written = writeFile(m_path, file, Flush::Now, &placed);
    if (!placed)
        return written;
    // The new file is in place, though its name may not be on the medium where the flush of the
    // folder failed: the process goes on from it, as a fresh one would, and then tells that.
    // The directory of the old file fits no more: the next close writes one.
    const DtmResult loaded = fullLoad(false);
    for (BoxCache *cache : m_caches) {
        if (loaded == DTM_OK && std::find(inStep.begin(), inStep.end(), cache) != inStep.end())
            cache->rewritten();
        else
            cache->reloaded();
    }
    if (written != DTM_OK)
        return written;
    if (loaded != DTM_OK)
        return loaded;
    // The indexes' orders written for the new file are the collection's too.
    return takeFlushFailure();
}

DtmResult Box::verifyAll()
{
    if (!m_loaded)
        return DTM_ERR_ABSENT;
    if (m_damagedRecords > 0 || !recordsHold())
        return DTM_ERR_DAMAGED;
    readAll(); // what it could not decode, card() reports below
    for (uint16_t id : presentCards()) {
        const Card *card = nullptr;
        if (this->card(id, card) != DTM_OK)
            return DTM_ERR_DAMAGED;
    }
    return DTM_OK;
}

bool Box::recordsHold() const
{
    // Every record whole, whatever a directory stood for: damage below its end shows too.
    RecordReader reader(m_fd, m_version, m_validEnd);
    uint64_t off = m_recordsStart;
    uint32_t chain = m_firstChain;
    while (off < m_validEnd) {
        const RecordReader::Record record = reader.at(off, chain);
        if (record.verdict != RecordReader::Verdict::Good || record.header.kind == RecordKept)
            return false;
        off = record.end();
        chain = record.chainAfter;
    }
    return chain == m_chain;
}

std::vector<Box::RecordPlace> Box::placesOf(uint16_t id)
{
    return placesIn(slotAt(id));
}

std::vector<Box::RecordPlace> Box::placesIn(const Slot &slot)
{
    std::vector<RecordPlace> places{RecordPlace{slot.offset, slot.length, slot.crc}};
    places.insert(places.end(), slot.patches.begin(), slot.patches.end());
    return places;
}

DtmResult Box::keepCard(uint16_t id, std::string &file)
{
    // The card's records as they are: a kept one's bytes after its id, the others with their
    // headers, the card's record first, then its patches and damaged records in their order.
    const std::vector<RecordPlace> places = placesOf(id);
    std::string bytes;
    for (const RecordPlace &place : places) {
        const size_t at = bytes.size();
        bytes.resize(at + kRecordHeaderSize + place.length);
        char *record = bytes.data() + at;
        if (!readAt(m_fd, record, kRecordHeaderSize + place.length, place.offset - kRecordHeaderSize))
            return DTM_ERR_IO;
        if (headerFits(record, RecordKept, id, place) && checksumMatches(place.crc, record + kRecordHeaderSize, place.length))
            bytes.erase(at, kRecordHeaderSize + 2);
    }
    // In pieces of about one size, each within a record's limit: a card of any size is kept.
    constexpr size_t kMostPiece = kMaxRecordSize - 2;
    const size_t pieces = std::max<size_t>(1, (bytes.size() + kMostPiece - 1) / kMostPiece);
    const size_t piece = (bytes.size() + pieces - 1) / pieces;
    for (size_t at = 0; at == 0 || at < bytes.size(); at += piece) {
        ByteWriter w;
        w.u16(id);
        w.bytes(bytes.data() + at, std::min(piece, bytes.size() - at));
        file += recordBytes(RecordKept, w.data());
    }
    return DTM_OK;
}

DtmResult Box::moveNamelessDamage()
{
    std::string bytes;
    for (const FileRange &range : m_namelessDamage) {
        const size_t at = bytes.size();
        bytes.resize(at + range.length);
        if (!readAt(m_fd, bytes.data() + at, range.length, range.offset))
            return DTM_ERR_IO;
    }
    if (bytes.empty())
        return DTM_OK;
    // After what the file holds; a failed write leaves it as it was and the box with its damage.
    const std::string path = m_path + kDamagedSuffix;
    std::string held;
    if (const DtmResult r = readWholeFile(path, SIZE_MAX, held); r != DTM_OK && r != DTM_ERR_ABSENT)
        return r;
    return writeFile(path, held + bytes, Flush::Now);
}

void Box::attach(BoxCache *cache)
{
    m_caches.push_back(cache);
}

void Box::detach(BoxCache *cache)
{
    m_caches.erase(std::remove(m_caches.begin(), m_caches.end(), cache), m_caches.end());
}

SavedSets *Box::savedCategories(int item, std::vector<uint16_t> &changed) const
{
    for (BoxCache *cache : m_caches) {
        if (SavedSets *sets = cache->categorySets(item, changed))
            return sets;
    }
    return nullptr;
}

DtmResult Box::closeHandle()
{
    // The records first: a directory must never describe records the medium may lack.
    DtmResult flushed = flush();
    if (flushed == DTM_OK && directoryStale()) {
        const BoxLock lock(*this, true);
        // Records another process appended may wait for its flush yet: they are flushed here,
        // and a failure is this close's to return.
        if (lock.result() == DTM_OK && m_durableEnd < m_validEnd)
            flushed = syncRecords();
        if (lock.result() == DTM_OK && flushed == DTM_OK)
            saveDirectory();
    }
    return flushed;
}

void Box::sweepLeftovers()
{
    if (m_leftoversRemoved)
        return;
    m_leftoversRemoved = true;
    // Every name of the folder, not the registry's alone: a creator killed before its link left
    // the new copy of a name no registry holds yet.
    removeLeftovers(folder(), {std::string_view(kBoxMagic, sizeof kBoxMagic), kDirectoryFileMagic, kIndexFileMagic});
}

void Box::unload(bool keepCaches)
{
    // The orders of the indexes go to their files first, where an open reads them.
    if (keepCaches && m_loaded) {
        const std::vector<BoxCache *> caches = m_caches;
        for (BoxCache *cache : caches)
            cache->closing();
    }
    closeFile();
    // The index files written since, whose flushes wait: a failure is the close's to tell.
    if (const DtmResult r = flushNamedNow())
        keepFailure(r);
    m_lock.close();
    std::vector<std::unique_ptr<Chunk>>().swap(m_chunks);
    m_chunkCount = 0;
    m_allDecoded = true;
    m_categories.reset();
    m_wrote = false;
    for (BoxCache *cache : m_caches)
        cache->released();
}

bool Box::fits(size_t encodedSize)
{
    return kCardFixedSize + encodedSize <= kMaxRecordSize;
}

DtmResult Box::create(const std::string &path, uint32_t appId, const std::string &language)
{
    std::string file = headerBytes(appId, language);
    file += recordBytes(RecordItems, itemsPayload(ItemTable::implicitItems()));
    file += recordBytes(RecordCounters, countersPayload(1, 1, 1));
    sealBoxFile(file);
    return createFile(path, file);
}

DtmResult Box::readHeader(const std::string &path, uint32_t *appId, std::string *language)
{
    int fd = -1;
    if (const DtmResult r = openRegular(path, O_RDONLY, &fd))
        return r;
    uint8_t header[kHeaderSize];
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (n < 0)
        return DTM_ERR_IO;
    return parseHeader(header, size_t(n), appId, language);
}

} // namespace pdtm
