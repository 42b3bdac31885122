#include "box_p.h"

#include "files_p.h"
#include "flusher_p.h"
#include "index_p.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

// Box file, all numbers little-endian:
//   header (48 bytes): "OZPDTMBX", u32 version, u32 application id, char[8] language,
//                      u64 epoch, 12 reserved bytes, u32 CRC-32 of the 44 bytes before it
//   records, appended: u32 payload length, u8 kind, 3 zero bytes, u32 CRC-32 of the payload,
//                      u32 CRC-32 of these 12 header bytes; then the payload
// The state is the replay of the records in order. A record cut short at the end of the file
// (a crash during an append), or zeros and garbage there with no good record after them, is
// ignored and cut off by the next writer; a bad record anywhere else is damage. A collection
// writes the live state as a new file (a new epoch) and renames it into place.
constexpr char kMagic[8] = {'O', 'Z', 'P', 'D', 'T', 'M', 'B', 'X'};
constexpr uint32_t kVersion = 2;       // 2 added patch records
constexpr uint32_t kOldestVersion = 1; // still read
constexpr size_t kHeaderSize = 48;
constexpr size_t kRecordHeaderSize = 16;
constexpr size_t kCardFixedSize = 13;
constexpr size_t kLanguageSize = 8;
// The lock file holds the box's change counter at offset 0, shared by every process through
// a mapping of its first page.
constexpr size_t kLockFileSize = 4096;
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
// How long a look at the box file is trusted for changes made without the library.
constexpr int64_t kRecheckMs = 20;

enum RecordKind : uint8_t {
    RecordItems = 1,    // the item table
    RecordCard = 2,     // one card, whole: id, serial, cursor, attr, item bytes, items
    RecordDelete = 3,   // ids of deleted cards
    RecordCounters = 4, // sync id, allocation cursor, next card serial
    RecordRegistry = 5, // base names of the box's index files, in creation order
    RecordPatch = 6,    // changed items of a card: id, serial, cursor, attr, item bytes,
                        // replaced bytes, then the items as a card's (length 0: removed)
};

constexpr size_t kPatchFixedSize = 17;
// A card with this many patches is written whole at its next change: a read stays cheap.
constexpr size_t kMaxPatches = 32;

std::string headerBytes(uint32_t appId, const std::string &language)
{
    ByteWriter w;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kVersion);
    w.u32(appId);
    char lang[kLanguageSize] = {};
    std::memcpy(lang, language.data(), std::min(language.size(), kLanguageSize));
    w.bytes(lang, sizeof lang);
    std::random_device random;
    w.u64((uint64_t(random()) << 32) | random()); // epoch: tells one file generation from another
    const char reserved[12] = {};
    w.bytes(reserved, sizeof reserved);
    w.u32(crc32(w.data().data(), w.data().size()));
    return w.data();
}

DtmResult parseHeader(const uint8_t *p, size_t size, uint32_t *appId, std::string *language, uint64_t *epoch = nullptr)
{
    if (size < sizeof kMagic || std::memcmp(p, kMagic, sizeof kMagic) != 0)
        return DTM_ERR_NOTBOX;
    if (size < kHeaderSize)
        return DTM_ERR_DAMAGED;
    ByteReader r(p, kHeaderSize);
    r.string(sizeof kMagic);
    const uint32_t version = r.u32();
    const uint32_t app = r.u32();
    const std::string lang = r.string(kLanguageSize);
    const uint64_t fileEpoch = r.u64();
    r.string(12);
    if (!checksumMatches(r.u32(), p, kHeaderSize - 4))
        return DTM_ERR_DAMAGED;
    if (version < kOldestVersion || version > kVersion)
        return DTM_ERR_VERSION;
    if (appId)
        *appId = app;
    if (language)
        *language = std::string(lang.c_str());
    if (epoch)
        *epoch = fileEpoch;
    return DTM_OK;
}

std::string recordBytes(uint8_t kind, const std::string &payload)
{
    ByteWriter w;
    w.u32(uint32_t(payload.size()));
    w.u8(kind);
    w.u8(0);
    w.u16(0);
    w.u32(crc32(payload.data(), payload.size()));
    w.u32(crc32(w.data().data(), w.data().size()));
    w.data() += payload;
    return w.data();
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
    ByteWriter w;
    w.u16(uint16_t(names.size()));
    for (const std::string &name : names) {
        w.u8(uint8_t(name.size()));
        w.bytes(name.data(), name.size());
    }
    return w.data();
}

std::string cardPayload(uint16_t id, uint32_t serial, uint16_t cursor, const Card &card)
{
    ByteWriter w;
    w.u16(id);
    w.u32(serial);
    w.u16(cursor);
    w.u8(card.attr());
    w.u32(card.itemBytes());
    card.encodeItems(w);
    return w.data();
}

int64_t modificationTime(const struct stat &st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

uint16_t nextCursor(uint16_t id)
{
    return id >= DTM_CARD_MAX ? 1 : uint16_t(id + 1);
}

// Sequential reader of a file range in large blocks, for replaying many small records.
class BlockReader
{
public:
    explicit BlockReader(int fd) : m_fd(fd) {}

    // Pointer to size bytes at offset, valid until the next call; null on a read failure.
    const uint8_t *get(uint64_t offset, size_t size)
    {
        if (offset < m_start || offset + size > m_start + m_block.size()) {
            m_block.resize(std::max(size, kBlockSize));
            const ssize_t n = ::pread(m_fd, m_block.data(), m_block.size(), off_t(offset));
            if (n < 0 || size_t(n) < size) {
                m_block.clear();
                return nullptr;
            }
            m_block.resize(size_t(n));
            m_start = offset;
        }
        return reinterpret_cast<const uint8_t *>(m_block.data()) + (offset - m_start);
    }

private:
    static constexpr size_t kBlockSize = 256 * 1024;
    int m_fd;
    uint64_t m_start = 0;
    std::string m_block;
};

// Whether a whole record with good checksums starts anywhere in [from, to).
bool hasRecordAfter(BlockReader &reader, uint64_t from, uint64_t to)
{
    for (uint64_t off = from; off + kRecordHeaderSize <= to; ++off) {
        const uint8_t *h = reader.get(off, kRecordHeaderSize);
        if (!h)
            return false;
        ByteReader hr(h, kRecordHeaderSize);
        const uint32_t length = hr.u32();
        hr.u32();
        const uint32_t crc = hr.u32();
        if (!checksumMatches(hr.u32(), h, 12) || length > kMaxRecordSize || off + kRecordHeaderSize + length > to)
            continue;
        const uint8_t *p = reader.get(off + kRecordHeaderSize, length);
        if (p && checksumMatches(crc, p, length))
            return true;
    }
    return false;
}

} // namespace

Box::Box(std::string path)
    : m_path(std::move(path))
{
}

Box::~Box()
{
    closeFile();
    if (m_counterMap)
        ::munmap(m_counterMap, kLockFileSize);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::string Box::folder() const
{
    return folderOf(m_path);
}

void Box::mapCounter()
{
    if (m_counterMap)
        return;
    struct stat st;
    if (::fstat(m_lockFd, &st) != 0 || (st.st_size < off_t(kLockFileSize) && ::ftruncate(m_lockFd, kLockFileSize) != 0))
        return;
    void *map = ::mmap(nullptr, kLockFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_lockFd, 0);
    if (map == MAP_FAILED)
        return;
    m_counterMap = map;
    m_counter = static_cast<std::atomic<uint64_t> *>(map);
}

DtmResult Box::lock(bool exclusive)
{
    // A forked child shares the parent's open lock file, and with it the parent's lock:
    // it needs one of its own.
    if (m_lockFd >= 0 && m_lockFork != forkGeneration()) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    if (m_lockFd < 0) {
        m_lockFork = forkGeneration();
        // Never through a link: a planted one would have the lock file made wherever it points.
        const DtmResult r = openRegular(m_path + ".lck", O_RDWR | O_CREAT, &m_lockFd, true);
        if (r != DTM_OK) {
            m_lockFd = -1;
            // A read-only medium: nobody can change the box there, reading needs no lock.
            return (exclusive || r == DTM_ERR_NOTBOX) ? DTM_ERR_LOCKED : DTM_OK;
        }
        mapCounter();
    }
    while (::flock(m_lockFd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR)
            return DTM_ERR_LOCKED;
    }
    return DTM_OK;
}

void Box::unlock()
{
    if (m_lockFd >= 0)
        ::flock(m_lockFd, LOCK_UN);
}

bool Box::current() const
{
    return current(coarseMilliseconds());
}

bool Box::current(int64_t now) const
{
    return m_loaded && m_counter && m_lockFork == forkGeneration()
        && m_counter->load(std::memory_order_acquire) == m_seenCounter && now < m_freshUntil;
}

void Box::noteChange()
{
    if (m_counter)
        m_seenCounter = m_counter->fetch_add(1, std::memory_order_acq_rel) + 1;
}

void Box::flush()
{
    if (m_dirty && m_fd >= 0)
        ::fdatasync(m_fd);
    m_dirty = false;
    m_flushedBy = 0;
}

void Box::closeFile()
{
    flush();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_loaded = false;
}

DtmResult Box::refresh()
{
    const uint64_t counter = m_counter ? m_counter->load(std::memory_order_acquire) : 0;
    if (current())
        return DTM_OK;
    const DtmResult r = look();
    if (r == DTM_OK) {
        m_seenCounter = counter;
        m_freshUntil = coarseMilliseconds() + kRecheckMs;
    }
    return r;
}

DtmResult Box::look()
{
    struct stat st;
    if (::stat(m_path.c_str(), &st) != 0) {
        closeFile();
        return errno == ENOENT ? DTM_ERR_ABSENT : DTM_ERR_IO;
    }
    // The same file grows by appends only; anything else (a new file, a shorter one, one
    // rewritten in place) is read afresh.
    const int64_t mtime = modificationTime(st);
    if (!m_loaded || st.st_ino != m_ino || st.st_dev != m_dev || uint64_t(st.st_size) < m_validEnd
        || (uint64_t(st.st_size) == m_seenSize && mtime != m_mtime))
        return fullLoad();
    if (uint64_t(st.st_size) != m_seenSize) {
        DtmResult r = replay(m_validEnd, uint64_t(st.st_size));
        if (r == DTM_OK)
            m_mtime = mtime;
        else
            closeFile();
        return r;
    }
    return DTM_OK;
}

DtmResult Box::fullLoad()
{
    closeFile();
    DtmResult r = openRegular(m_path, O_RDWR, &m_fd);
    if (r == DTM_ERR_IO && (errno == EACCES || errno == EROFS))
        r = openRegular(m_path, O_RDONLY, &m_fd);
    if (r != DTM_OK) {
        m_fd = -1;
        return r;
    }
    struct stat st;
    uint8_t header[kHeaderSize];
    if (::fstat(m_fd, &st) != 0) {
        closeFile();
        return DTM_ERR_IO;
    }
    const size_t headerSize = std::min<uint64_t>(uint64_t(st.st_size), kHeaderSize);
    r = readAt(m_fd, header, headerSize, 0) ? parseHeader(header, headerSize, &m_appId, &m_language, &m_epoch)
                                            : DTM_ERR_DAMAGED;
    if (r != DTM_OK) {
        closeFile();
        return r;
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_mtime = modificationTime(st);
    resetState();
    m_changedHere = false;
    // The directory, when it describes a prefix of this file, stands for replaying that prefix.
    const uint64_t from = loadDirectory(uint64_t(st.st_size));
    r = replay(from, uint64_t(st.st_size));
    if (r != DTM_OK && from != kHeaderSize) {
        // A directory that misled: the records alone tell.
        resetState();
        r = replay(kHeaderSize, uint64_t(st.st_size));
    }
    if (r != DTM_OK) {
        closeFile();
        return r;
    }
    m_loaded = true;
    ++m_loadCount;
    for (Index *index : m_indexes)
        index->invalidate();
    return DTM_OK;
}

void Box::resetState()
{
    m_items = ItemTable();
    m_syncId = 1;
    m_cursor = 1;
    m_nextSerial = 1;
    m_garbage = 0;
    m_registry.clear();
    // The tables grow to the highest id in use: a small box costs little to open.
    m_slots.clear();
    m_state.clear();
    m_cards.clear();
    m_decoded.clear();
    m_allDecoded = true;
    m_categories = CategoryIndex();
}

void Box::growTo(uint16_t id)
{
    if (id < m_slots.size())
        return;
    m_slots.resize(size_t(id) + 1);
    m_state.resize(m_slots.size());
    m_cards.resize(m_slots.size());
    m_decoded.resize(m_slots.size());
}

std::string Box::directoryBytes() const
{
    ByteWriter w;
    w.bytes(kDirectoryMagic, sizeof kDirectoryMagic);
    w.u32(kVersion);
    w.u64(m_epoch);
    w.u64(m_validEnd);
    char tail[kDirectoryTail] = {};
    readAt(m_fd, tail, sizeof tail, m_validEnd - sizeof tail);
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
    if (replaceFile(m_path + ".dir", directoryBytes(), false) == DTM_OK)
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
    if (r.failed() || std::memcmp(magic, kDirectoryMagic, sizeof magic) != 0 || version != kVersion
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

DtmResult Box::replay(uint64_t from, uint64_t to)
{
    BlockReader reader(m_fd);
    uint64_t off = from;
    while (off < to) {
        if (to - off < kRecordHeaderSize)
            break; // an append that was cut short
        const uint8_t *h = reader.get(off, kRecordHeaderSize);
        if (!h)
            return DTM_ERR_IO;
        ByteReader hr(h, kRecordHeaderSize);
        const uint32_t length = hr.u32();
        const uint8_t kind = hr.u8();
        hr.u8();
        hr.u16();
        const uint32_t crc = hr.u32();
        if (!checksumMatches(hr.u32(), h, 12)) {
            // Zeros or garbage where an append was cut (a file system that grows the file
            // before it writes the bytes) end the box; a good record after them is damage.
            if (hasRecordAfter(reader, off + 1, to))
                return DTM_ERR_DAMAGED;
            break;
        }
        if (length > kMaxRecordSize)
            return DTM_ERR_DAMAGED;
        const uint64_t end = off + kRecordHeaderSize + length;
        if (end > to)
            break;
        const bool last = end == to;
        // Card payloads are checked when a card is read; only the fixed part is needed now.
        const size_t fixed = kind == RecordCard ? kCardFixedSize : kind == RecordPatch ? kPatchFixedSize : length;
        const size_t wanted = last ? length : std::min<size_t>(length, fixed);
        const uint8_t *p = reader.get(off + kRecordHeaderSize, wanted);
        if (!p)
            return DTM_ERR_IO;
        if (wanted == length && !checksumMatches(crc, p, length)) {
            if (last)
                break;
            return DTM_ERR_DAMAGED;
        }
        const DtmResult r = apply(kind, std::string(reinterpret_cast<const char *>(p), wanted),
                                  RecordPlace{off + kRecordHeaderSize, length, crc});
        if (r != DTM_OK)
            return r;
        off = end;
    }
    m_validEnd = off;
    m_seenSize = to;
    m_tornTail = off < to;
    return DTM_OK;
}

DtmResult Box::apply(uint8_t kind, const std::string &payload, const RecordPlace &place)
{
    ByteReader r(payload.data(), payload.size());
    switch (kind) {
    case RecordItems: {
        ItemTable t;
        if (!t.decode(r))
            return DTM_ERR_DAMAGED;
        m_items = std::move(t);
        m_categories = CategoryIndex();
        return DTM_OK;
    }
    case RecordCard: {
        const uint16_t id = r.u16();
        Slot s;
        s.serial = r.u32();
        const uint16_t cursor = r.u16();
        s.attr = r.u8();
        s.itemBytes = r.u32();
        if (r.failed() || id == 0 || id == DTM_CARD_WORK || cursor == 0 || cursor > DTM_CARD_MAX)
            return DTM_ERR_DAMAGED;
        growTo(id);
        m_allDecoded = false;
        Slot &slot = m_slots[id];
        if (slot.present)
            m_garbage += slot.itemBytes;
        s.offset = place.offset;
        s.length = place.length;
        s.crc = place.crc;
        s.present = true;
        slot = s;
        m_state[id] = uint16_t(kPresent | s.attr);
        m_cursor = cursor;
        m_nextSerial = std::max(m_nextSerial, s.serial + 1);
        changed(id);
        return DTM_OK;
    }
    case RecordPatch: {
        const uint16_t id = r.u16();
        const uint32_t serial = r.u32();
        const uint16_t cursor = r.u16();
        const uint8_t attr = r.u8();
        const uint32_t itemBytes = r.u32();
        const uint32_t replaced = r.u32();
        if (r.failed() || id >= m_slots.size() || !m_slots[id].present || m_slots[id].serial != serial
            || cursor == 0 || cursor > DTM_CARD_MAX || m_slots[id].patches.size() >= kMaxPatches)
            return DTM_ERR_DAMAGED;
        Slot &slot = m_slots[id];
        slot.attr = attr;
        slot.itemBytes = itemBytes;
        slot.patches.push_back(place);
        m_state[id] = uint16_t(kPresent | attr);
        m_garbage += replaced;
        m_cursor = cursor;
        m_allDecoded = false;
        changed(id);
        return DTM_OK;
    }
    case RecordDelete: {
        const uint32_t count = r.u32();
        if (count > 0x10000 || r.remaining() != size_t(count) * 2)
            return DTM_ERR_DAMAGED;
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t id = r.u16();
            if (id >= m_slots.size() || !m_slots[id].present)
                continue; // (m_loaded is still false while a file is replayed)
            Slot &slot = m_slots[id];
            m_garbage += slot.itemBytes;
            slot = Slot();
            m_state[id] = 0;
            changed(id);
        }
        return DTM_OK;
    }
    case RecordCounters: {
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
    case RecordRegistry: {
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
    default:
        return DTM_ERR_DAMAGED;
    }
}

void Box::changed(uint16_t id)
{
    if (m_categories.item >= 0 && !m_categories.isPending[id]) {
        m_categories.isPending[id] = true;
        m_categories.pending.push_back(id);
    }
    if (id < m_decoded.size() && m_decoded[id]) {
        m_decoded[id] = 0;
        m_cards[id] = Card();
    }
    if (id > 0 && id <= DTM_CARD_MAX) {
        for (Index *index : m_indexes)
            index->noteChanged(id);
    }
}

DtmResult Box::append(uint8_t kind, const std::string &payload)
{
    if (!m_loaded)
        return DTM_ERR_ABSENT;
    if (m_tornTail) {
        // The remains of an interrupted append: cut them off before adding after them.
        if (::ftruncate(m_fd, off_t(m_validEnd)) != 0)
            return DTM_ERR_IO;
        m_tornTail = false;
        m_seenSize = m_validEnd;
    }
    // A longer record could never be read back: every card of the box would be lost with it.
    if (payload.size() > kMaxRecordSize)
        return DTM_ERR_TOOLARGE;
    const std::string record = recordBytes(kind, payload);
    DtmResult r = writeAt(m_fd, record.data(), record.size(), m_validEnd);
    if (r != DTM_OK) {
        if (::ftruncate(m_fd, off_t(m_validEnd)) != 0)
            closeFile(); // the file's end is unknown now: read it afresh next time
        return r;
    }
    r = apply(kind, payload,
              RecordPlace{m_validEnd + kRecordHeaderSize, uint32_t(payload.size()), crc32(payload.data(), payload.size())});
    m_validEnd += record.size();
    m_seenSize = m_validEnd;
    struct stat st;
    m_mtime = ::fstat(m_fd, &st) == 0 ? modificationTime(st) : 0;
    // Flushes are grouped: one soon after the first of a run of writes covers them all.
    m_dirty = true;
    m_changedHere = true;
    const int64_t now = coarseMilliseconds();
    if (now + 50 >= m_flushedBy) {
        flushSoon(m_fd);
        m_flushedBy = now + kFlushDelayMs;
    }
    noteChange();
    return r;
}

DtmResult Box::decode(uint16_t id, const char *payload)
{
    const Slot &slot = m_slots[id];
    if (!checksumMatches(slot.crc, payload, slot.length))
        return DTM_ERR_DAMAGED;
    ByteReader r(payload, slot.length);
    r.skip(kCardFixedSize);
    Card card;
    if (!card.decodeItems(r, kMaxItemSize) || !r.atEnd())
        return DTM_ERR_DAMAGED;
    for (const RecordPlace &patch : slot.patches) {
        std::string bytes(patch.length, '\0');
        if (!readAt(m_fd, bytes.data(), bytes.size(), patch.offset) || !checksumMatches(patch.crc, bytes.data(), bytes.size()))
            return DTM_ERR_DAMAGED;
        ByteReader p(bytes.data(), bytes.size());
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
    m_cards[id] = std::move(card);
    m_decoded[id] = 1;
    return DTM_OK;
}

DtmResult Box::card(uint16_t id, const Card *&out)
{
    if (!exists(id))
        return DTM_ERR_ABSENT;
    if (!m_decoded[id]) {
        const Slot &slot = m_slots[id];
        std::string payload(slot.length, '\0');
        if (!readAt(m_fd, payload.data(), payload.size(), slot.offset))
            return DTM_ERR_DAMAGED;
        if (const DtmResult r = decode(id, payload.data()))
            return r;
    }
    out = &m_cards[id];
    return DTM_OK;
}

void Box::readAll()
{
    if (m_allDecoded || !m_loaded)
        return;
    std::vector<uint16_t> ids;
    for (size_t id = 0; id < m_slots.size(); ++id) {
        if (m_slots[id].present && !m_decoded[id])
            ids.push_back(uint16_t(id));
    }
    std::sort(ids.begin(), ids.end(), [this](uint16_t a, uint16_t b) { return m_slots[a].offset < m_slots[b].offset; });
    // Records lie in file order: read in large blocks, not one read a card.
    constexpr uint64_t kBlock = 1u << 20;
    std::string block;
    uint64_t start = 0;
    bool complete = true;
    for (uint16_t id : ids) {
        const Slot &slot = m_slots[id];
        if (slot.offset < start || slot.offset + slot.length > start + block.size()) {
            start = slot.offset;
            block.resize(std::max<uint64_t>(kBlock, slot.length));
            const ssize_t n = ::pread(m_fd, block.data(), block.size(), off_t(start));
            block.resize(n > 0 ? size_t(n) : 0);
            if (slot.length > block.size()) {
                complete = false; // left for card() to report
                continue;
            }
        }
        if (decode(id, block.data() + (slot.offset - start)) != DTM_OK)
            complete = false;
    }
    m_allDecoded = complete;
}

DtmResult Box::placeInCategories(uint16_t id)
{
    constexpr size_t kWords = 0x10000 / 64;
    const uint64_t bit = uint64_t(1) << (id % 64);
    for (std::vector<uint64_t> &bits : m_categories.bits) {
        if (!bits.empty())
            bits[id / 64] &= ~bit;
    }
    if (id == 0 || id > DTM_CARD_MAX || !exists(id))
        return DTM_OK;
    const Card *card = nullptr;
    if (const DtmResult r = this->card(id, card))
        return r;
    for (const char category : card->value(m_items.items[size_t(m_categories.item)].name)) {
        std::vector<uint64_t> &bits = m_categories.bits[uint8_t(category)];
        if (bits.empty())
            bits.assign(kWords, 0);
        bits[id / 64] |= bit;
    }
    return DTM_OK;
}

const std::vector<uint64_t> *Box::categoryMembers(int item, uint8_t id)
{
    if (!m_loaded || item < 0 || size_t(item) >= m_items.items.size())
        return nullptr;
    CategoryIndex &index = m_categories;
    if (index.item != item) {
        index = CategoryIndex();
        readAll();
        index.bits.resize(256);
        index.item = item;
        index.isPending.assign(0x10000, false);
        for (size_t card = 1; card < m_slots.size() && card <= DTM_CARD_MAX; ++card)
            index.pending.push_back(uint16_t(card));
    }
    for (uint16_t card : index.pending) {
        index.isPending[card] = false;
        if (placeInCategories(card) != DTM_OK) {
            index = CategoryIndex(); // built afresh next time; the caller falls back to reading
            return nullptr;
        }
    }
    index.pending.clear();
    return &index.bits[id];
}

std::vector<uint16_t> Box::ordinaryCards() const
{
    std::vector<uint16_t> ids;
    if (!m_loaded)
        return ids;
    const size_t end = std::min<size_t>(m_slots.size(), size_t(DTM_CARD_MAX) + 1);
    for (size_t id = 1; id < end; ++id) {
        if (m_slots[id].present)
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

DtmResult Box::putCard(uint16_t id, const Card &card)
{
    if (id == 0 || id == DTM_CARD_WORK)
        return DTM_ERR_PARAM;
    if (!m_loaded)
        return DTM_ERR_ABSENT;
    const bool present = exists(id);
    const bool allocated = !present && id == nextFreeId();
    const uint32_t serial = present ? m_slots[id].serial : m_nextSerial;
    const uint16_t cursor = allocated ? nextCursor(id) : m_cursor;
    const bool allDecoded = m_allDecoded;
    // An existing card changes by its changed items alone when that is the smaller record.
    const Card *old = nullptr;
    std::string patch;
    if (present && m_slots[id].patches.size() < kMaxPatches && this->card(id, old) == DTM_OK)
        patch = patchPayload(id, *old, card);
    const DtmResult r = patch.empty() ? append(RecordCard, cardPayload(id, serial, cursor, card))
                                      : append(RecordPatch, patch);
    if (r == DTM_OK) {
        m_cards[id] = card;
        m_decoded[id] = 1;
        m_allDecoded = allDecoded;
    }
    return r;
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
    w.u32(m_slots[id].serial);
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
    std::string file = headerBytes(m_appId, m_language);
    file += recordBytes(RecordItems, itemsPayload(m_items));
    file += recordBytes(RecordRegistry, registryPayload(m_registry));
    for (size_t id = 1; id < m_slots.size(); ++id) {
        if (!m_slots[id].present)
            continue;
        const Card *card = nullptr;
        const DtmResult r = this->card(uint16_t(id), card);
        if (r != DTM_OK)
            return r; // a damaged card is never dropped silently
        file += recordBytes(RecordCard, cardPayload(uint16_t(id), m_slots[id].serial, m_cursor, *card));
    }
    file += recordBytes(RecordCounters, countersPayload(m_syncId, m_cursor, m_nextSerial));
    const DtmResult r = replaceFile(m_path, file);
    if (r != DTM_OK)
        return r;
    noteChange();
    const DtmResult loaded = fullLoad();
    m_changedHere = true; // the directory of the old file fits no more
    return loaded;
}

DtmResult Box::verifyAll()
{
    if (!m_loaded)
        return DTM_ERR_ABSENT;
    readAll(); // what it could not decode, card() reports below
    for (size_t id = 0; id < m_slots.size(); ++id) {
        const Card *card = nullptr;
        if (m_slots[id].present && this->card(uint16_t(id), card) != DTM_OK)
            return DTM_ERR_DAMAGED;
    }
    return DTM_OK;
}

void Box::attach(Index *index)
{
    m_indexes.push_back(index);
}

void Box::detach(Index *index)
{
    m_indexes.erase(std::remove(m_indexes.begin(), m_indexes.end(), index), m_indexes.end());
}

void Box::unload()
{
    closeFile();
    std::vector<Slot>().swap(m_slots);
    std::vector<uint16_t>().swap(m_state);
    std::vector<Card>().swap(m_cards);
    std::vector<uint8_t>().swap(m_decoded);
    m_allDecoded = true;
    m_categories = CategoryIndex();
    for (Index *index : m_indexes)
        index->release();
}

bool Box::fits(const Card &card)
{
    return kCardFixedSize + card.encodedSize() <= kMaxRecordSize;
}

DtmResult Box::create(const std::string &path, uint32_t appId, const std::string &language)
{
    std::string file = headerBytes(appId, language);
    file += recordBytes(RecordItems, itemsPayload(ItemTable::implicitItems()));
    file += recordBytes(RecordCounters, countersPayload(1, 1, 1));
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

BoxLock::BoxLock(Box &box, bool exclusive)
    : m_box(box)
{
    // Reading a box nobody changed needs neither the lock nor a look at the file.
    if (!exclusive && box.current()) {
        m_result = DTM_OK;
        return;
    }
    m_result = box.lock(exclusive);
    if (m_result != DTM_OK)
        return;
    m_locked = true;
    m_result = box.refresh();
}

BoxLock::~BoxLock()
{
    if (m_locked)
        m_box.unlock();
}

} // namespace pdtm
