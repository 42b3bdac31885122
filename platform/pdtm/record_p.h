#ifndef PDTM_RECORD_P_H
#define PDTM_RECORD_P_H

#include "model_p.h"
#include "pdtm/pdtm.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace pdtm {

// Box file, all numbers little-endian:
//   header (48 bytes): "OZPDTMBX", u32 version, u32 application id, char[8] language,
//                      u64 epoch, 12 reserved bytes, u32 CRC-32 of the 44 bytes before it
//   (version 4) two durable-end slots of 24 bytes: u64 sequence, u64 end, u32 chain value of
//                      the records at end, u32 CRC-32 of these 20 bytes seeded with the header's
//   records, appended: u32 payload length, u8 kind, u16 card (version 5: the id of the card a
//                      card, patch or kept record is of, as its payload begins; 0 for the others),
//                      1 zero byte, u32 CRC-32 of the payload, u32 CRC-32 of these 12 header
//                      bytes; then the payload. (Before version 5 the three bytes are zero.)
// From version 3 the records' header checksums form a chain: each is seeded with the one of
// the record before, the first with the file header's checksum (its last 4 bytes), so that no
// record passes as the next but the one appended there. The payload's stays plain.
// A slot says the file was on the medium up to its end: it is written in place, the one of the
// lower sequence, only after a flush that covered that end succeeded, and never flushed itself;
// a torn slot fails its checksum and the other stands (a write torn by a cut changes no byte
// outside it: the store assumes it of the medium). It holds only where the replay meets its
// chain value at its end, so that it travels with the file (a copy, a restore) and describes no
// other bytes than its own file's.
// A capped slot (the sequence's top bit) says more: a flush of the file failed past its end, so
// the file is durable only to there until a collection replaces it. No slot past a capped one
// is believed, and no process writes another over it.
// The card a header names is under its checksum, so that a record whose payload fails is still
// known as that card's; one whose header fails names none (the reader: recordreader_p.h).
// The state is the replay of the records in order, each checked whole before it is applied. The
// first bad record past the durable end (box_p.h) ends the box: a crash or a power cut during an
// append, cut off by the next writer; a bad record before it is damage. A collection writes the
// live state as a new file (a new epoch) and renames it into place; a box of an earlier version is
// rewritten so at its first change.
constexpr char kBoxMagic[8] = {'O', 'Z', 'P', 'D', 'T', 'M', 'B', 'X'};
constexpr uint32_t kBoxVersion = 5;        // 2 added patch records, 3 the chain, 4 the slots,
                                           // 5 the card in the record header, kept records
constexpr uint32_t kChainedBoxVersion = 3; // the first whose records are chained
constexpr uint32_t kSlottedBoxVersion = 4; // the first with durable-end slots
constexpr uint32_t kNamingBoxVersion = 5;  // the first whose record headers name their card
constexpr uint32_t kBoxOldestVersion = 1;  // still read
constexpr size_t kHeaderSize = 48;         // what every version's header begins with
constexpr size_t kSlotSize = 24;
constexpr size_t kSlotCount = 2;
constexpr size_t kSlottedHeaderSize = kHeaderSize + kSlotCount * kSlotSize;
constexpr size_t kRecordHeaderSize = 16;
constexpr size_t kCardFixedSize = 13;
constexpr size_t kLanguageSize = 8;
constexpr size_t kPatchFixedSize = 17;
// A card with this many patches is written whole at its next change: a read stays cheap.
constexpr size_t kMaxPatches = 32;
// Limits that keep a damaged file from asking for absurd amounts of memory.
constexpr size_t kMaxItemSize = 16u << 20;
constexpr size_t kMaxRecordSize = 64u << 20;

enum RecordKind : uint8_t {
    RecordItems = 1,    // the item table
    RecordCard = 2,     // one card, whole: id, serial, cursor, attr, item bytes, items
    RecordDelete = 3,   // ids of deleted cards
    RecordCounters = 4, // sync id, allocation cursor, next card serial
    RecordRegistry = 5, // base names of the box's index files, in creation order
    RecordPatch = 6,    // changed items of a card: id, serial, cursor, attr, item bytes,
                        // replaced bytes, then the items as a card's (length 0: removed)
    RecordKept = 7,     // damage a collection found: a card's (its id, then the card's records,
                        // header and payload each, byte for byte as they were; it reads damaged;
                        // a long one split over several of the card, each going on from the one
                        // before), or, id 0, bytes of damage naming no card an earlier version
                        // kept, moved beside the box by the next collection. It checks as any
                        // record; the check at level 255 reports it
};

// Whether records of kind are of one card, their payload beginning with its id.
constexpr bool isCardKind(uint8_t kind)
{
    return kind == RecordCard || kind == RecordPatch || kind == RecordKept;
}

// Where the records of a box file of version begin.
constexpr size_t recordsStart(uint32_t version)
{
    return version >= kSlottedBoxVersion ? kSlottedHeaderSize : kHeaderSize;
}

// One durable-end slot of a box file's header.
struct DurableSlot
{
    uint64_t sequence = 0;
    uint64_t end = 0;   // 0: the slot holds nothing that checks
    uint32_t chain = 0; // the records' chain value at end
    bool capped = false; // the file is durable only to end until a collection
};
constexpr uint64_t kCappedSlot = uint64_t(1) << 63; // the flag in a slot's stored sequence
// The bytes of a slot of the file whose header's checksum is headerChain.
std::string slotBytes(const DurableSlot &slot, uint32_t headerChain);
// Reads a slot; end 0 when it does not check.
DurableSlot parseSlot(const uint8_t *p, uint32_t headerChain);
using DurableSlots = std::array<DurableSlot, kSlotCount>;
// The slots from their bytes, which follow the file's header.
DurableSlots parseSlots(const uint8_t *bytes, uint32_t headerChain);
// The slots of the box file open at fd as they are now; false when they cannot be read.
bool readSlots(int fd, uint32_t headerChain, DurableSlots &slots);
// Where the slot that a write of sequence takes lies in the file.
constexpr uint64_t slotOffset(uint64_t sequence)
{
    return kHeaderSize + (sequence % kSlotCount) * kSlotSize;
}
// Whether bytes are whole records, each payload matching its checksum and each header after the
// first chained on the one before (chained: the last one's check is chain, else each checks
// alone): records read back as they were appended.
bool recordsHold(const uint8_t *bytes, size_t size, bool chained, uint32_t chain);

// The header bytes of a new box file, with a new epoch, its slots empty.
std::string headerBytes(uint32_t appId, const std::string &language);
// Checks and reads a box file's header: DTM_OK, DTM_ERR_NOTBOX, DTM_ERR_DAMAGED or DTM_ERR_VERSION.
DtmResult parseHeader(const uint8_t *p, size_t size, uint32_t *appId, std::string *language, uint64_t *epoch = nullptr,
                      uint32_t *version = nullptr);
// The chain value the first record of a chained box is sealed with: the header's checksum.
uint32_t headerChain(const char *header);
// Seals the records of a new box file (its header, then whole records) into the chain and has
// a slot say the file ends there: a new file is flushed whole before anyone reads it.
void sealBoxFile(std::string &file);
// A record with its header: length, kind, checksums, then the payload.
std::string recordBytes(uint8_t kind, const std::string &payload);
// Fills in the header of a record whose payload was written after kRecordHeaderSize bytes
// left for it: a record is built in one buffer.
void sealRecord(uint8_t kind, std::string &record);
// Seals the header checksums of the whole records in bytes from at on as a chain that goes on
// from chain (the checksum of the record before); returns the chain value after the last.
uint32_t chainRecords(std::string &bytes, size_t at, uint32_t chain);
std::string countersPayload(uint32_t syncId, uint16_t cursor, uint32_t nextSerial);
std::string itemsPayload(const ItemTable &items);
std::string registryPayload(const std::vector<std::string> &names);
// A card's whole record.
std::string cardRecord(uint16_t id, uint32_t serial, uint16_t cursor, const Card &card);

// A file's modification time and the real clock (CLOCK_REALTIME_COARSE: the one file times
// come from), in nanoseconds.
int64_t modificationTime(const struct stat &st);
int64_t realNanoseconds(clockid_t clock = CLOCK_REALTIME);
// A modification time no file has: a file compared with it is read afresh.
constexpr int64_t kUnknownTime = INT64_MIN;
// The allocation cursor after id.
uint16_t nextCursor(uint16_t id);

// A record's 16 header bytes, read.
struct RecordHeader
{
    uint32_t length = 0;
    uint8_t kind = 0;
    uint16_t card = 0;  // the card it names (version 5)
    uint8_t spare = 0;  // the zero byte after it
    uint32_t crc = 0;   // of the payload
    uint32_t check = 0; // the header's own checksum: the chain value after the record
    bool good = false;  // it matches, seeded with the chain value before the record
};
// Reads a record header; chain is the chain value before it (0 in a box without the chain).
RecordHeader parseRecordHeader(const uint8_t *h, uint32_t chain);
// The header of a record sealed here, read without a check of its own checksum.
RecordHeader sealedHeader(const char *h);
// Whether a record of a box that names cards in its headers (kNamingBoxVersion) tells the same
// card in its header and its payload, and nothing in its spare byte.
bool namesItsCard(const RecordHeader &header, const uint8_t *payload);
// Whether the payload of a record of a box file of version is as its header says: its checksum,
// and from kNamingBoxVersion the card the header names.
bool payloadHolds(const RecordHeader &header, const uint8_t *payload, uint32_t version);

// Sequential reader of a file range in large blocks, for replaying many small records.
class BlockReader
{
public:
    // Reads of the file up to end: a block never reaches past it, so a look at a few records
    // near the end reads (and touches the memory of) no more than those.
    explicit BlockReader(int fd, uint64_t end = UINT64_MAX) : m_fd(fd), m_end(end) {}

    // Pointer to size bytes at offset, valid until the next call; null on a read failure.
    const uint8_t *get(uint64_t offset, size_t size);

private:
    // The first block is small; each next one twice as large, up to the largest.
    static constexpr size_t kFirstBlock = 16 * 1024;
    static constexpr size_t kBlockSize = 256 * 1024;
    int m_fd;
    uint64_t m_end;
    uint64_t m_start = 0;
    size_t m_next = kFirstBlock;
    size_t m_capacity = 0;
    size_t m_size = 0;
    std::unique_ptr<uint8_t[]> m_block; // not cleared: only what a read filled is used
};

} // namespace pdtm

#endif
