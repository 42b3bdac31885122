// The box's directory: the state of a prefix of the box file, so that an open need not replay it.
#include "box_p.h"

#include "files_p.h"
#include "record_p.h"
#include "recordreader_p.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pdtm {

namespace {

// The directory "<box>.dir" describes the state up to an end offset of the box file, so that an
// open reads it instead of replaying the records before that end. Numbers little-endian:
//   header: "OZPDTMDR", u32 version, u32 length of the whole header, u64 epoch of the box file,
//     u64 end, (version 6) u64 offset of the last record's header before end, then the 16 bytes
//     of that header (before version 6: the 16 bytes before end), counters (blob), u64 garbage,
//     item table (blob), index registry (blob), u32 chunk count, per chunk of 64 card ids (u32
//     offset, u32 length, u32 CRC-32; offset 0: no card), (version 4) u32 count of the ordinary
//     cards, (version 5) u32 chain value of the box's records at end, (version 7) u32 count of
//     the ranges of damage naming no card, each u64 offset, u64 length, then u32 CRC-32 of the
//     header before it;
//   chunks, per card there (u8 id within the chunk, u32 serial, u8 attr, u32 item bytes,
//     u64 record offset, u32 record length, u32 record CRC, u8 patch count with kDamagedCard
//     set for a card that reads damaged, per patch the same three).
// An open reads the header alone, and a chunk when a call first needs one of its cards. It is
// a cache: passed over when it does not fit the file (directories of earlier versions too), and
// written at a close when there is none or the records after its end have grown long, so that a
// close after a few changes writes nothing but the changes. One of version 5 or later is written
// only once the box file is flushed up to its end: its end is durable (box_p.h). The last
// record's header, which holds the chain of every record before it, is what a look at the box
// file compares (Box::prefixKept); an open through a directory of an earlier version does not
// know it, so any change of the file reads it afresh until the directory is written anew.
constexpr char kDirectoryMagic[8] = {'O', 'Z', 'P', 'D', 'T', 'M', 'D', 'R'};
constexpr uint32_t kDirectoryVersion = 7;
// Directories of version 6 stand for no damage that names no card.
constexpr uint32_t kUndamagedDirectoryVersion = 6;
// Directories of version 5 name the bytes before the end instead of the last record's header.
constexpr uint32_t kChainedDirectoryVersion = 5;
// Directories of version 4 lack the chain value, those of version 3 the card count too (then
// counted from the chunks); both are of boxes without the chain, and their end may be any.
constexpr uint32_t kUnchainedDirectoryVersion = 4;
constexpr uint32_t kUncountedDirectoryVersion = 3;
constexpr size_t kFirstRead = 4096;
constexpr size_t kMaxChunks = 0x10000 / 64;
constexpr size_t kPatchEntry = 8 + 4 + 4;
constexpr size_t kCardEntry = 1 + 4 + 1 + 4 + kPatchEntry + 1;
constexpr uint8_t kDamagedCard = 0x80; // in a card's patch count
constexpr size_t kDamageEntry = 8 + 8;
// Records after the directory's end that an open replays before the directory is written anew.
constexpr uint64_t kRewriteAfter = 64 * 1024;

// Where a record lies: u64 offset, u32 length, u32 CRC-32.
void storePlace(char *p, uint64_t offset, uint32_t length, uint32_t crc)
{
    storeLittleEndian(p, offset, 8);
    storeLittleEndian(p + 8, length, 4);
    storeLittleEndian(p + 12, crc, 4);
}

} // namespace

const std::string_view kDirectoryFileMagic(kDirectoryMagic, sizeof kDirectoryMagic);

std::string Box::bytesBefore(uint64_t end) const
{
    std::string tail(kDirectoryTail, '\0');
    if (m_fd < 0 || end < m_recordsStart + kDirectoryTail || !readAt(m_fd, tail.data(), tail.size(), end - tail.size()))
        return std::string();
    return tail;
}

bool Box::lastHeaderAt(uint64_t at, const std::string &header, uint64_t end) const
{
    // A record's header that ends the records at end, sealed as the box seals them, and the
    // file's bytes there.
    if (at < m_recordsStart || header.size() != kRecordHeaderSize || end < at + kRecordHeaderSize
        || end - at - kRecordHeaderSize != sealedHeader(header.data()).length)
        return false;
    char bytes[kRecordHeaderSize];
    return readAt(m_fd, bytes, sizeof bytes, at) && header.compare(0, header.size(), bytes, sizeof bytes) == 0;
}

std::string Box::directoryBytes() const
{
    // The last record's header tells the prefix it describes: a directory without it is none.
    if (!tailKnown())
        return std::string();
    loadAllChunks();
    // Every chunk into one body, each entry stored into place: a large box has many thousands.
    std::string body;
    body.reserve(m_chunkCount * kChunkCards * kCardEntry);
    std::vector<std::pair<size_t, size_t>> chunks(m_chunkCount); // offset in the body, length
    uint32_t cards = 0;
    for (size_t c = 0; c < m_chunkCount; ++c) {
        const size_t start = body.size();
        for (size_t i = 0; i < kChunkCards; ++i) {
            const Slot &slot = m_chunks[c]->slots[i];
            if (!slot.present)
                continue;
            // A card's records past what its count byte holds (a damaged card gathers them):
            // no directory rather than one that leaves some out.
            if (slot.patches.size() >= kDamagedCard)
                return std::string();
            cards += isOrdinaryCard(uint32_t(c * kChunkCards + i)) ? 1 : 0;
            char entry[kCardEntry];
            entry[0] = char(i);
            storeLittleEndian(entry + 1, slot.serial, 4);
            entry[5] = char(slot.attr);
            storeLittleEndian(entry + 6, slot.itemBytes, 4);
            storePlace(entry + 10, slot.offset, slot.length, slot.crc);
            entry[kCardEntry - 1] = char(slot.patches.size() | (slot.damaged ? kDamagedCard : 0));
            body.append(entry, sizeof entry);
            for (const RecordPlace &patch : slot.patches) {
                char place[kPatchEntry];
                storePlace(place, patch.offset, patch.length, patch.crc);
                body.append(place, sizeof place);
            }
        }
        chunks[c] = {start, body.size() - start};
    }
    ByteWriter h;
    h.bytes(kDirectoryMagic, sizeof kDirectoryMagic);
    h.u32(kDirectoryVersion);
    h.u32(0); // the header's length, set below
    h.u64(m_epoch);
    h.u64(m_validEnd);
    h.u64(m_tailAt);
    h.bytes(m_tail.data(), m_tail.size());
    h.blob(countersPayload(m_syncId, m_cursor, m_nextSerial));
    h.u64(m_garbage);
    h.blob(itemsPayload(m_items));
    h.blob(registryPayload(m_registry));
    h.u32(uint32_t(m_chunkCount));
    const size_t headerSize = h.data().size() + m_chunkCount * 12 + 4 + 4 + 4 + m_namelessDamage.size() * kDamageEntry + 4;
    uint64_t offset = headerSize;
    for (const auto &[start, length] : chunks) {
        h.u32(length == 0 ? 0 : uint32_t(offset));
        h.u32(uint32_t(length));
        h.u32(crc32(body.data() + start, length));
        offset += length;
    }
    h.u32(cards);
    h.u32(m_chain);
    h.u32(uint32_t(m_namelessDamage.size()));
    for (const FileRange &range : m_namelessDamage) {
        h.u64(range.offset);
        h.u64(range.length);
    }
    std::string &bytes = h.data();
    storeLittleEndian(&bytes[12], headerSize, 4);
    h.u32(crc32(bytes.data(), bytes.size()));
    bytes.reserve(bytes.size() + body.size());
    bytes += body;
    return std::move(bytes);
}

bool Box::directoryStale() const
{
    // Of a state that is a whole prefix of the file, when the open would otherwise replay much.
    // A directory without the card count is written again, so that opens know it at once.
    // Damage it stands for goes with it: the cards that read damaged and the bytes that name
    // none. Where the records could not be followed the end is not known.
    const bool current = m_directoryEnd != 0 && m_validEnd - m_directoryEnd <= kRewriteAfter && m_directoryCurrent;
    return m_loaded && !m_tornTail && !m_walkBroken && m_fd >= 0 && !current;
}

void Box::findTail()
{
    // Each header checked as the replay checks it, once, as the directory is written anew.
    RecordReader reader(m_fd, m_version, m_validEnd);
    uint64_t off = m_recordsStart;
    uint32_t chain = m_firstChain;
    std::optional<RecordReader::Record> last;
    while (off < m_validEnd) {
        const RecordReader::Record record = reader.at(off, chain, false);
        if (record.verdict != RecordReader::Verdict::Good)
            return;
        off = record.end();
        chain = record.chainAfter;
        last = record;
    }
    if (off == m_validEnd && chain == m_chain && last) {
        m_tailAt = last->offset;
        m_tail.assign(last->headerBytes, kRecordHeaderSize);
    }
}

void Box::saveDirectory()
{
    // Only of records on the medium: its end is durable.
    if (!directoryStale() || m_durableEnd < m_validEnd)
        return;
    if (!tailKnown())
        findTail();
    const std::string bytes = directoryBytes();
    if (!bytes.empty() && writeFile(m_path + ".dir", bytes, Flush::Never) == DTM_OK) {
        m_directoryEnd = m_validEnd; // the chunks read are all in memory: the old file may go
        m_directoryCurrent = true;
    }
}

void Box::closeDirectory()
{
    if (m_directoryFd >= 0)
        ::close(m_directoryFd);
    m_directoryFd = -1;
    m_directory.clear();
    m_directoryEnd = 0;
    m_directoryCurrent = false;
}

uint64_t Box::loadDirectory(uint64_t fileSize)
{
    closeDirectory();
    int fd = -1;
    struct stat st;
    if (openRegular(m_path + ".dir", O_RDONLY, &fd) != DTM_OK)
        return m_recordsStart;
    std::string bytes(kFirstRead, '\0');
    const ssize_t n = ::fstat(fd, &st) == 0 ? ::pread(fd, bytes.data(), bytes.size(), 0) : -1;
    bytes.resize(n > 0 ? size_t(n) : 0);
    ByteReader r(bytes.data(), bytes.size());
    char magic[sizeof kDirectoryMagic];
    r.bytes(magic, sizeof magic);
    const uint32_t version = r.u32();
    const uint32_t headerSize = r.u32();
    const auto passOver = [&] {
        ::close(fd);
        resetState();
        return m_recordsStart;
    };
    // A box with the chain needs the chain value at the end, which version 5 and later hold.
    const bool chained = version >= kChainedDirectoryVersion && version <= kDirectoryVersion;
    const bool known = chained
        || (!m_chained && (version == kUnchainedDirectoryVersion || version == kUncountedDirectoryVersion));
    if (r.failed() || std::memcmp(magic, kDirectoryMagic, sizeof magic) != 0 || !known
        || headerSize < 20 || headerSize > uint64_t(st.st_size) || headerSize > kMaxRecordSize)
        return passOver();
    if (headerSize > bytes.size()) {
        bytes.resize(headerSize);
        if (!readAt(fd, bytes.data(), bytes.size(), 0))
            return passOver();
    }
    if (!checksumMatches(ByteReader(bytes.data() + headerSize - 4, 4).u32(), bytes.data(), headerSize - 4))
        return passOver();
    ByteReader h(bytes.data() + 16, headerSize - 20);
    const uint64_t epoch = h.u64();
    const uint64_t end = h.u64();
    const bool named = version >= kUndamagedDirectoryVersion; // it names the last record's header
    const uint64_t lastAt = named ? h.u64() : 0;
    const std::string tail = h.string(kDirectoryTail);
    // The directory of another file, of another generation of this one, or of a prefix that
    // is no longer there, is passed over.
    if (h.failed() || epoch != m_epoch || end > fileSize || end > cappedEnd()
        || (named ? !lastHeaderAt(lastAt, tail, end) : tail != bytesBefore(end)))
        return passOver();
    const RecordPlace none{0, 0, 0};
    const std::string counters = h.blob(64);
    m_garbage = h.u64();
    const std::string items = h.blob(kMaxRecordSize);
    const std::string registry = h.blob(kMaxRecordSize);
    if (h.failed() || apply(RecordCounters, counters, none) != DTM_OK || apply(RecordItems, items, none) != DTM_OK
        || apply(RecordRegistry, registry, none) != DTM_OK)
        return passOver();
    const uint32_t count = h.u32();
    if (count > kMaxChunks)
        return passOver();
    std::vector<ChunkPlace> places(count);
    for (ChunkPlace &place : places) {
        place.offset = h.u32();
        place.length = h.u32();
        place.crc = h.u32();
        if (place.offset != 0 && (place.offset < headerSize || uint64_t(place.offset) + place.length > uint64_t(st.st_size)))
            return passOver();
    }
    const int64_t cards = version != kUncountedDirectoryVersion ? int64_t(h.u32()) : -1;
    const uint32_t chain = chained ? h.u32() : 0;
    const uint32_t ranges = version == kDirectoryVersion ? h.u32() : 0;
    if (ranges > h.remaining() / kDamageEntry)
        return passOver();
    std::vector<FileRange> nameless(ranges);
    for (FileRange &range : nameless) {
        range.offset = h.u64();
        range.length = h.u64();
        if (h.failed() || range.offset < m_recordsStart || range.offset + range.length > end)
            return passOver();
    }
    if (h.failed() || !h.atEnd() || cards > int64_t(DTM_CARD_MAX) || (!m_chained && chain != 0)
        || (named && m_chained && loadLittleEndian(tail.data() + 12, 4) != chain))
        return passOver();
    m_chain = chain;
    m_namelessDamage = std::move(nameless);
    // Without the last record's header the look knows nothing to compare: see prefixKept().
    m_tailAt = lastAt;
    m_tail = named ? tail : std::string();
    if (chained)
        m_durableEnd = end;
    m_cardCount = cards;
    // A box with the chain has the directory written anew, so that its looks know the last
    // record's header; one without keeps any that holds the card count.
    m_directoryCurrent = named || (!m_chained && cards >= 0);
    m_directoryFd = fd;
    m_directory = std::move(places);
    m_directoryEnd = end;
    m_chunkCount = count;
    return end;
}

bool Box::readChunk(size_t c, Chunk &chunk) const
{
    const ChunkPlace &place = m_directory[c];
    std::string bytes(place.length, '\0');
    return m_directoryFd >= 0 && readAt(m_directoryFd, bytes.data(), bytes.size(), place.offset)
        && parseChunk(c, bytes.data(), chunk);
}

bool Box::parseChunk(size_t c, const char *bytes, Chunk &chunk) const
{
    const ChunkPlace &place = m_directory[c];
    if (!checksumMatches(place.crc, bytes, place.length))
        return false;
    ByteReader r(bytes, place.length);
    int last = -1;
    while (!r.atEnd()) {
        const int i = r.u8();
        Slot slot;
        slot.serial = r.u32();
        slot.attr = r.u8();
        slot.itemBytes = r.u32();
        slot.offset = r.u64();
        slot.length = r.u32();
        slot.crc = r.u32();
        slot.present = true;
        const uint8_t patchByte = r.u8();
        slot.damaged = (patchByte & kDamagedCard) != 0;
        const size_t patches = patchByte & ~kDamagedCard;
        const size_t id = c * kChunkCards + size_t(i);
        if (r.failed() || i <= last || size_t(i) >= kChunkCards || id == 0 || id == DTM_CARD_WORK || patches > kMaxPatches
            || patches * kPatchEntry > r.remaining() || slot.offset < m_recordsStart || slot.length < kCardFixedSize
            || slot.length > kMaxRecordSize || slot.offset + slot.length > m_directoryEnd)
            return false;
        for (size_t p = 0; p < patches; ++p) {
            RecordPlace patch;
            patch.offset = r.u64();
            patch.length = r.u32();
            patch.crc = r.u32();
            if (patch.offset < m_recordsStart || patch.length < kPatchFixedSize || patch.length > kMaxRecordSize
                || patch.offset + patch.length > m_directoryEnd)
                return false;
            slot.patches.push_back(patch);
        }
        chunk.slots[i] = std::move(slot);
        chunk.state[i] = uint16_t(kPresent | chunk.slots[i].attr);
        m_allDecoded = false;
        last = i;
    }
    return true;
}

void Box::rebuildChunk(size_t c) const
{
    // The records alone tell: every one is replayed, and only this chunk's cards are taken.
    Box &self = const_cast<Box &>(*this);
    const uint64_t garbage = m_garbage, validEnd = m_validEnd, seenSize = m_seenSize;
    const uint16_t cursor = m_cursor;
    const uint32_t nextSerial = m_nextSerial, chain = m_chain;
    const bool tornTail = m_tornTail;
    const std::string tail = m_tail;
    const uint64_t tailAt = m_tailAt;
    const unsigned damaged = m_damagedRecords;
    m_onlyChunk = int(c);
    self.m_chain = m_firstChain;
    *m_chunks[c] = Chunk();
    self.replay(m_recordsStart, validEnd);
    m_onlyChunk = -1;
    self.m_tail = tail;
    self.m_tailAt = tailAt;
    self.m_damagedRecords = damaged;
    self.m_garbage = garbage;
    self.m_validEnd = validEnd;
    self.m_seenSize = seenSize;
    self.m_cursor = cursor;
    self.m_nextSerial = nextSerial;
    self.m_chain = chain;
    self.m_tornTail = tornTail;
}

} // namespace pdtm
