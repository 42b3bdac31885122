// The box's directory: the state of a prefix of the box file, so that an open need not replay it.
#include "box_p.h"

#include "files_p.h"
#include "flusher_p.h"
#include "index_p.h"
#include "record_p.h"

#include <algorithm>
#include <cstring>

namespace pdtm {

namespace {

// The directory "<box>.dir" describes the state up to an end offset of the box file, so that an
// open reads it instead of replaying the records before that end:
//   "OZPDTMDR", u32 version, u64 epoch of the box file, u64 end, the 16 bytes before end,
//   counters (blob), u64 garbage, item table (blob), index registry (blob),
//   u32 card count, per card (u16 id, u32 serial, u8 attr, u32 item bytes, u64 record offset,
//   u32 record length, u32 record CRC, u8 patch count, per patch the same three), u32 CRC-32
//   of all before it.
// It is a cache: written at close after changes, passed over when it does not fit the file.
constexpr char kDirectoryMagic[8] = {'O', 'Z', 'P', 'D', 'T', 'M', 'D', 'R'};
constexpr size_t kDirectoryTail = 16;

} // namespace

std::string Box::directoryBytes() const
{
    ByteWriter w;
    w.bytes(kDirectoryMagic, sizeof kDirectoryMagic);
    w.u32(kBoxVersion);
    w.u64(m_epoch);
    w.u64(m_validEnd);
    // The bytes before the end tell the prefix it describes: a directory without them is none.
    char tail[kDirectoryTail];
    if (!readAt(m_fd, tail, sizeof tail, m_validEnd - sizeof tail))
        return std::string();
    w.bytes(tail, sizeof tail);
    w.blob(countersPayload(m_syncId, m_cursor, m_nextSerial));
    w.u64(m_garbage);
    w.blob(itemsPayload(m_items));
    w.blob(registryPayload(m_registry));
    uint32_t count = 0;
    for (const Slot &slot : m_slots)
        count += slot.present ? 1 : 0;
    w.u32(count);
    for (size_t id = 0; id < m_slots.size(); ++id) {
        const Slot &slot = m_slots[id];
        if (!slot.present)
            continue;
        w.u16(uint16_t(id));
        w.u32(slot.serial);
        w.u8(slot.attr);
        w.u32(slot.itemBytes);
        w.u64(slot.offset);
        w.u32(slot.length);
        w.u32(slot.crc);
        w.u8(uint8_t(slot.patches.size()));
        for (const RecordPlace &patch : slot.patches) {
            w.u64(patch.offset);
            w.u32(patch.length);
            w.u32(patch.crc);
        }
    }
    w.u32(crc32(w.data().data(), w.data().size()));
    return w.data();
}

void Box::saveDirectory()
{
    // Only after changes made here, of a state that is a whole prefix of the file.
    if (!m_changedHere || !m_loaded || m_tornTail || m_fd < 0 || m_validEnd < kHeaderSize + kDirectoryTail)
        return;
    const std::string bytes = directoryBytes();
    if (!bytes.empty() && replaceFile(m_path + ".dir", bytes, false) == DTM_OK)
        m_changedHere = false;
}

uint64_t Box::loadDirectory(uint64_t fileSize)
{
    std::string bytes;
    if (readWholeFile(m_path + ".dir", kMaxRecordSize, bytes) != DTM_OK || bytes.size() < 4
        || !checksumMatches(ByteReader(bytes.data() + bytes.size() - 4, 4).u32(), bytes.data(), bytes.size() - 4))
        return kHeaderSize;
    ByteReader r(bytes.data(), bytes.size() - 4);
    char magic[sizeof kDirectoryMagic];
    r.bytes(magic, sizeof magic);
    const uint32_t version = r.u32();
    const uint64_t epoch = r.u64();
    const uint64_t end = r.u64();
    char tail[kDirectoryTail], fileTail[kDirectoryTail];
    r.bytes(tail, sizeof tail);
    // The directory of another file, of another generation of this one, or of a prefix that
    // is no longer there, is passed over.
    if (r.failed() || std::memcmp(magic, kDirectoryMagic, sizeof magic) != 0 || version != kBoxVersion
        || epoch != m_epoch || end > fileSize || end < kHeaderSize + kDirectoryTail
        || !readAt(m_fd, fileTail, sizeof fileTail, end - sizeof fileTail)
        || std::memcmp(tail, fileTail, sizeof tail) != 0)
        return kHeaderSize;
    const RecordPlace none{0, 0, 0};
    const std::string counters = r.blob(64);
    m_garbage = r.u64();
    const std::string items = r.blob(kMaxRecordSize);
    const std::string registry = r.blob(kMaxRecordSize);
    if (r.failed() || apply(RecordCounters, counters, none) != DTM_OK || apply(RecordItems, items, none) != DTM_OK
        || apply(RecordRegistry, registry, none) != DTM_OK) {
        resetState();
        return kHeaderSize;
    }
    const uint32_t count = r.u32();
    for (uint32_t i = 0; i < count && !r.failed(); ++i) {
        const uint16_t id = r.u16();
        Slot slot;
        slot.serial = r.u32();
        slot.attr = r.u8();
        slot.itemBytes = r.u32();
        slot.offset = r.u64();
        slot.length = r.u32();
        slot.crc = r.u32();
        slot.present = true;
        const size_t patches = r.u8();
        for (size_t p = 0; p < patches && !r.failed(); ++p) {
            RecordPlace patch;
            patch.offset = r.u64();
            patch.length = r.u32();
            patch.crc = r.u32();
            if (patch.offset < kHeaderSize || patch.length < kPatchFixedSize || patch.length > kMaxRecordSize
                || patch.offset + patch.length > end)
                break;
            slot.patches.push_back(patch);
        }
        if (slot.patches.size() != patches || patches > kMaxPatches || id == 0 || id == DTM_CARD_WORK || slot.offset < kHeaderSize || slot.length < kCardFixedSize
            || slot.length > kMaxRecordSize || slot.offset + slot.length > end) {
            resetState();
            return kHeaderSize;
        }
        growTo(id);
        m_slots[id] = slot;
        m_state[id] = uint16_t(kPresent | slot.attr);
        m_nextSerial = std::max(m_nextSerial, slot.serial + 1);
        m_allDecoded = false;
    }
    if (r.failed() || !r.atEnd()) {
        resetState();
        return kHeaderSize;
    }
    return end;
}

} // namespace pdtm
