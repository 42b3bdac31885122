/*
 * Turns the parts of a box file into bytes and back. On the way out a record is first sealed
 * alone, its header checksum unseeded, and chainRecords rewrites that checksum once the record's
 * place in the chain is known. On the way in the file header comes first, since its checksum,
 * taken by headerChain, seeds the slots and the first record of a chain. The block reader at the
 * end spares such parsing a system call per record.
 */
#include "record_p.h"

#include "files_p.h"
#include "recordreader_p.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <unistd.h>

namespace pdtm {

std::string headerBytes(uint32_t appId, const std::string &language)
{
    ByteWriter w;
    w.bytes(kBoxMagic, sizeof kBoxMagic);
    w.u32(kBoxVersion);
    w.u32(appId);
    char lang[kLanguageSize] = {};
    std::memcpy(lang, language.data(), std::min(language.size(), kLanguageSize));
    w.bytes(lang, sizeof lang);
    std::random_device random;
    w.u64((uint64_t(random()) << 32) | random()); // epoch: tells one file generation from another
    const char reserved[12] = {};
    w.bytes(reserved, sizeof reserved);
    w.u32(crc32(w.data().data(), w.data().size()));
    // Added after the checksum, which covers the first 44 bytes alone, so that a slot can later be
    // rewritten in place without resealing the header.
    w.data().append(kSlotCount * kSlotSize, '\0');
    return w.data();
}

std::string slotBytes(const DurableSlot &slot, uint32_t headerChain)
{
    ByteWriter w;
    w.u64(slot.capped ? slot.sequence | kCappedSlot : slot.sequence);
    w.u64(slot.end);
    w.u32(slot.chain);
    w.u32(crc32(w.data().data(), w.data().size(), headerChain));
    return w.data();
}

DurableSlot parseSlot(const uint8_t *p, uint32_t headerChain)
{
    ByteReader r(p, kSlotSize);
    DurableSlot slot;
    const uint64_t sequence = r.u64();
    slot.sequence = sequence & ~kCappedSlot;
    slot.capped = (sequence & kCappedSlot) != 0;
    slot.end = r.u64();
    slot.chain = r.u32();
    // No end can lie below 96, the size of header and slots; this also turns down a slot still all
    // zeros, whatever its checksum.
    if (!checksumMatches(r.u32(), p, kSlotSize - 4, headerChain) || slot.end < kSlottedHeaderSize)
        return DurableSlot();
    return slot;
}

DurableSlots parseSlots(const uint8_t *bytes, uint32_t headerChain)
{
    DurableSlots slots;
    for (size_t i = 0; i < kSlotCount; ++i)
        slots[i] = parseSlot(bytes + i * kSlotSize, headerChain);
    return slots;
}

bool readSlots(int fd, uint32_t headerChain, DurableSlots &slots)
{
    uint8_t bytes[kSlotCount * kSlotSize];
    if (!readAt(fd, bytes, sizeof bytes, kHeaderSize))
        return false;
    slots = parseSlots(bytes, headerChain);
    return true;
}

bool recordsHold(const uint8_t *bytes, size_t size, bool chained, uint32_t chain)
{
    // The first header's own check is seeded with a chain value not known here: its payload and
    // the headers after it, chained on it, vouch for it.
    RecordReader reader(bytes, size, chained ? kChainedBoxVersion : kBoxOldestVersion);
    std::optional<uint32_t> before = chained ? std::nullopt : std::optional<uint32_t>(0);
    for (size_t at = 0; at < size;) {
        const RecordReader::Record record = reader.at(at, before);
        if (record.verdict != RecordReader::Verdict::Good)
            return false;
        before = record.chainAfter;
        at = size_t(record.end());
    }
    // The last header's checksum must be the caller's chain value; with no bytes at all, a chained
    // call holds only for chain 0.
    return !chained || before.value_or(0) == chain;
}

DtmResult parseHeader(const uint8_t *p, size_t size, uint32_t *appId, std::string *language, uint64_t *epoch,
                      uint32_t *version)
{
    // Fewer than 8 bytes, or a wrong beginning, mean no box; 8 to 47 bytes that begin rightly mean
    // a damaged one.
    if (size < sizeof kBoxMagic || std::memcmp(p, kBoxMagic, sizeof kBoxMagic) != 0)
        return DTM_ERR_NOTBOX;
    if (size < kHeaderSize)
        return DTM_ERR_DAMAGED;
    ByteReader r(p, kHeaderSize);
    r.string(sizeof kBoxMagic);
    const uint32_t fileVersion = r.u32();
    const uint32_t app = r.u32();
    const std::string lang = r.string(kLanguageSize);
    const uint64_t fileEpoch = r.u64();
    r.string(12);
    // Checked before the version, so that a changed version number is reported as damage and not
    // as an unknown version.
    if (!checksumMatches(r.u32(), p, kHeaderSize - 4))
        return DTM_ERR_DAMAGED;
    if (fileVersion < kBoxOldestVersion || fileVersion > kBoxVersion)
        return DTM_ERR_VERSION;
    if (appId)
        *appId = app;
    // Copying from c_str() stops at the first zero and so drops the padding: "en" and six zeros
    // read back as "en".
    if (language)
        *language = std::string(lang.c_str());
    if (epoch)
        *epoch = fileEpoch;
    if (version)
        *version = fileVersion;
    return DTM_OK;
}

uint32_t headerChain(const char *header)
{
    return uint32_t(loadLittleEndian(header + kHeaderSize - 4, 4));
}

void sealBoxFile(std::string &file)
{
    const uint32_t header = headerChain(file.data());
    // Chaining rewrites checksums in place and the slot replaces 24 bytes by 24, so the size taken
    // as end stays right. Sequence 1 goes to offset 48 + 1 * 24 = 72, the second slot; the first
    // stays empty.
    const DurableSlot slot{1, file.size(), chainRecords(file, kSlottedHeaderSize, header)};
    file.replace(slotOffset(slot.sequence), kSlotSize, slotBytes(slot, header));
}

std::string recordBytes(uint8_t kind, const std::string &payload)
{
    std::string record(kRecordHeaderSize, '\0');
    record += payload;
    sealRecord(kind, record);
    return record;
}

void sealRecord(uint8_t kind, std::string &record)
{
    const size_t length = record.size() - kRecordHeaderSize;
    char *h = record.data();
    storeLittleEndian(h, length, 4);
    h[4] = char(kind);
    // One store of three bytes: the card's id in the low two, zero in the spare one. A payload too
    // short for an id names card 0.
    storeLittleEndian(h + 5, isCardKind(kind) && length >= 2 ? loadLittleEndian(h + kRecordHeaderSize, 2) : 0, 3);
    storeLittleEndian(h + 8, crc32(h + kRecordHeaderSize, length), 4);
    storeLittleEndian(h + 12, crc32(h, 12), 4);
}

// Each link covers 12 header bytes; the payload counts through its checksum among them and is not
// read again. Lengths are followed unchecked, so bytes must be whole records: a counters record at
// 96, with 10 payload bytes, leads to 96 + 16 + 10 = 122.
uint32_t chainRecords(std::string &bytes, size_t at, uint32_t chain)
{
    while (at < bytes.size()) {
        char *h = bytes.data() + at;
        chain = crc32(h, 12, chain);
        storeLittleEndian(h + 12, chain, 4);
        at += kRecordHeaderSize + size_t(loadLittleEndian(h, 4));
    }
    return chain;
}

RecordHeader sealedHeader(const char *h)
{
    RecordHeader header;
    header.length = uint32_t(loadLittleEndian(h, 4));
    header.kind = uint8_t(h[4]);
    header.card = uint16_t(loadLittleEndian(h + 5, 2));
    header.crc = uint32_t(loadLittleEndian(h + 8, 4));
    header.good = true;
    return header;
}

bool namesItsCard(const RecordHeader &header, const uint8_t *payload)
{
    if (!isCardKind(header.kind))
        return header.card == 0 && header.spare == 0;
    return header.spare == 0 && header.length >= 2
        && header.card == loadLittleEndian(reinterpret_cast<const char *>(payload), 2);
}

bool payloadHolds(const RecordHeader &header, const uint8_t *payload, uint32_t version)
{
    // Boxes before the naming version hold zero where the card would be, so comparing it there
    // would fail good card records.
    return checksumMatches(header.crc, payload, header.length)
        && (version < kNamingBoxVersion || namesItsCard(header, payload));
}

RecordHeader parseRecordHeader(const uint8_t *h, uint32_t chain)
{
    ByteReader r(h, kRecordHeaderSize);
    RecordHeader header;
    header.length = r.u32();
    header.kind = r.u8();
    header.card = r.u16();
    header.spare = r.u8();
    header.crc = r.u32();
    header.check = r.u32();
    header.good = checksumMatches(header.check, h, 12, chain);
    return header;
}

std::string countersPayload(uint32_t syncId, uint16_t cursor, uint32_t nextSerial)
{
    ByteWriter w;
    w.u32(syncId);
    w.u16(cursor);
    w.u32(nextSerial);
    return w.data();
}

std::string itemsPayload(const ItemTable &items)
{
    ByteWriter w;
    items.encode(w);
    return w.data();
}

std::string registryPayload(const std::vector<std::string> &names)
{
    // The count takes two bytes and each name's length one, so callers must keep to 65535 names of
    // at most 255 bytes.
    ByteWriter w;
    w.u16(uint16_t(names.size()));
    for (const std::string &name : names) {
        w.u8(uint8_t(name.size()));
        w.bytes(name.data(), name.size());
    }
    return w.data();
}

std::string cardRecord(uint16_t id, uint32_t serial, uint16_t cursor, const Card &card)
{
    // The first 16 bytes stay unset until sealRecord fills them all. It has to run after the items
    // are encoded, as it takes length, card and checksum from the finished payload.
    char fixed[kRecordHeaderSize + kCardFixedSize];
    storeLittleEndian(fixed + kRecordHeaderSize, id, 2);
    storeLittleEndian(fixed + kRecordHeaderSize + 2, serial, 4);
    storeLittleEndian(fixed + kRecordHeaderSize + 6, cursor, 2);
    fixed[kRecordHeaderSize + 8] = char(card.attr());
    storeLittleEndian(fixed + kRecordHeaderSize + 9, card.itemBytes(), 4);
    ByteWriter w;
    w.reserve(sizeof fixed + card.encodedSize());
    w.bytes(fixed, sizeof fixed);
    card.encodeItems(w);
    sealRecord(RecordCard, w.data());
    return std::move(w.data());
}

int64_t modificationTime(const struct stat &st)
{
    return nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

int64_t realNanoseconds(clockid_t clock)
{
    struct timespec ts;
    ::clock_gettime(clock, &ts);
    return nanoseconds(ts.tv_sec, ts.tv_nsec);
}

uint16_t nextCursor(uint16_t id)
{
    return id >= DTM_CARD_MAX ? 1 : uint16_t(id + 1);
}

const uint8_t *BlockReader::get(uint64_t offset, size_t size)
{
    if (offset < m_start || offset + size > m_start + m_size) {
        const size_t left = offset < m_end ? size_t(std::min<uint64_t>(m_end - offset, kBlockSize)) : 0;
        // size outranks both limits, so a payload larger than a block still comes in one piece.
        // With m_end at 20000, a first small get at 0 reads 16384 bytes; one at 16380 then reads
        // the 3620 left, not 32768.
        const size_t want = std::max(size, std::min(m_next, left));
        m_next = std::min(m_next * 2, kBlockSize);
        if (want > m_capacity) {
            m_block.reset(new uint8_t[want]);
            m_capacity = want;
        }
        const ssize_t n = ::pread(m_fd, m_block.get(), want, off_t(offset));
        // Emptied before the result is looked at: the buffer may already be overwritten, and after
        // a failed read the old range must not be served from it.
        m_size = 0;
        if (n < 0 || size_t(n) < size)
            return nullptr;
        m_size = size_t(n);
        m_start = offset;
    }
    return m_block.get() + (offset - m_start);
}

} // namespace pdtm
