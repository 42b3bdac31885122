// The box file as a log: its lock and the change counter shared by every process, the writes of
// the box's files, the replay of the records and the appends.
#include "box_p.h"

#include "files_p.h"
#include "flusher_p.h"
#include "record_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

// How long a look at the box file is trusted for changes made without the library.
constexpr int64_t kRecheckMs = 20;

// Box files met replaced one after the other at one changing call before it is given up: only a
// program replacing the box without pause meets more.
constexpr int kMostRelocks = 100;

// The test hooks' refusal of the next record appended.
bool refusedForTests()
{
    TestHooks &hooks = testHooks();
    if (hooks.failApplies == 0)
        return false;
    if (hooks.passApplies > 0) {
        --hooks.passApplies;
        return false;
    }
    --hooks.failApplies;
    return true;
}

} // namespace

Box::~Box()
{
    closeFile();
}

bool Box::current() const
{
    return current(coarseMilliseconds());
}

bool Box::current(int64_t now) const
{
    const std::atomic<uint64_t> *counter = m_lock.counter();
    return m_loaded && counter && counter->load(std::memory_order_acquire) == m_seenCounter
        && m_lock.generation() == m_seenGeneration && m_lock.counts(m_dev, m_ino) && now < m_freshUntil;
}

void Box::noteChange()
{
    if (std::atomic<uint64_t> *counter = m_lock.counter())
        m_seenCounter = counter->fetch_add(1, std::memory_order_acq_rel) + 1;
}

DtmResult Box::writeFile(const std::string &path, const std::string &bytes, Flush flush, bool *placed)
{
    if (placed)
        *placed = false;
    if (!writable())
        return DTM_ERR_LOCKED;
    // The box file's successor is locked as the box file is before it takes the name.
    const BeforeRename lockSuccessor = [this](const std::string &newFile) { return m_lock.guardReplacement(newFile); };
    const DtmResult r = replaceFile(path, bytes, flush, m_flushState, path == m_path ? lockSuccessor : BeforeRename(),
                                    placed);
    noteChange(); // a failed replace may have left either file: readers look again
    return r;
}

DtmResult Box::makeFile(const std::string &path, const std::string &bytes, Flush flush)
{
    if (!writable())
        return DTM_ERR_LOCKED;
    const DtmResult r = createFile(path, bytes, flush, m_flushState);
    noteChange();
    return r;
}

DtmResult Box::flush()
{
    DtmResult r = DTM_OK;
    if (m_dirty && m_fd >= 0) {
        // The flusher's copies of the descriptor go first, and one it is flushing is waited
        // for: a failure the file tells it is not told again to the sync here.
        forgetFlushes(*m_flushState);
        r = syncRecords();
    }
    m_dirty = false;
    m_flushedBy = 0;
    const DtmResult kept = takeFlushFailure();
    return r != DTM_OK ? r : kept;
}

DtmResult Box::takeFlushFailure()
{
    return m_flushState->take();
}

void Box::keepFailure(DtmResult r)
{
    m_flushState->fail(r);
}

DtmResult Box::syncRecords()
{
    if (m_fd < 0)
        return DTM_OK;
    // What was written before the flush began is what it covers.
    const FlushState::Written written{m_epoch, m_validEnd, m_chain};
    const DtmResult r = syncData(m_fd);
    if (r != DTM_OK)
        m_flushState->flushFailed();
    else if (m_flushState->flushed(m_fd, written))
        m_durableEnd = std::max(m_durableEnd, written.end);
    return r;
}

void Box::readSlots()
{
    uint8_t bytes[kSlotCount * kSlotSize];
    if (m_slotted && readAt(m_fd, bytes, sizeof bytes, kHeaderSize))
        takeSlots(bytes);
}

void Box::takeSlots(const uint8_t *bytes)
{
    for (size_t i = 0; i < kSlotCount; ++i)
        m_slots[i] = parseSlot(bytes + i * kSlotSize, m_firstChain);
}

bool Box::slotMet(uint64_t end, uint32_t chain) const
{
    return std::any_of(m_slots.begin(), m_slots.end(),
                       [&](const DurableSlot &slot) { return slot.end == end && slot.chain == chain; });
}

uint64_t Box::claimedEnd(uint64_t fileSize) const
{
    uint64_t end = 0;
    for (const DurableSlot &slot : m_slots) {
        if (slot.end <= fileSize)
            end = std::max(end, slot.end);
    }
    return end;
}

Box::ChainPlace Box::followChain(uint64_t off, uint32_t chain, uint64_t to, bool toSlot) const
{
    BlockReader reader(m_fd, to);
    while (off < to && !(toSlot && slotMet(off, chain))) {
        const uint8_t *h = to - off >= kRecordHeaderSize ? reader.get(off, kRecordHeaderSize) : nullptr;
        const RecordHeader header = h ? parseRecordHeader(h, chain) : RecordHeader();
        if (!header.good || header.length > kMaxRecordSize)
            break;
        off += kRecordHeaderSize + header.length;
        chain = header.check;
    }
    return ChainPlace{off, chain};
}

bool Box::durableThrough(uint64_t from, uint32_t chain, uint64_t to)
{
    if (from <= m_durableEnd)
        return true;
    const ChainPlace at = followChain(from, chain, to, true);
    if (at.offset > to || !slotMet(at.offset, at.chain))
        return false;
    m_durableEnd = at.offset;
    return true;
}

std::optional<Box::ChainPlace> Box::resume(uint64_t off, const char *header, uint32_t chain, uint64_t limit) const
{
    if (!m_chained || limit < off + 2 * kRecordHeaderSize)
        return std::nullopt;
    // The record after it is sealed with the checksum the header holds, or with the one it
    // should hold when that is what changed.
    const uint32_t seeds[] = {uint32_t(loadLittleEndian(header + 12, 4)), crc32(header, 12, chain)};
    BlockReader reader(m_fd, limit);
    const auto sealedAt = [&](uint64_t at) -> std::optional<ChainPlace> {
        if (at == limit) {
            for (uint32_t seed : seeds) {
                if (slotMet(at, seed))
                    return ChainPlace{at, seed};
            }
            return std::nullopt;
        }
        const uint8_t *h = at + kRecordHeaderSize <= limit ? reader.get(at, kRecordHeaderSize) : nullptr;
        for (uint32_t seed : seeds) {
            if (h && parseRecordHeader(h, seed).good)
                return ChainPlace{at, seed};
        }
        return std::nullopt;
    };
    const uint64_t length = loadLittleEndian(header, 4);
    if (length <= kMaxRecordSize && off + kRecordHeaderSize + length <= limit) {
        if (const std::optional<ChainPlace> next = sealedAt(off + kRecordHeaderSize + length))
            return next;
    }
    // Its length is what changed: the next header that checks tells where the record ended.
    const uint64_t last = std::min<uint64_t>(limit, off + kRecordHeaderSize + kMaxRecordSize);
    for (uint64_t at = off + kRecordHeaderSize; at <= last; ++at) {
        if (const std::optional<ChainPlace> next = sealedAt(at))
            return next;
    }
    return std::nullopt;
}

void Box::closeFile()
{
    // A close that reports its flush made one before; a failure nobody is told here is kept.
    if (const DtmResult r = flush())
        keepFailure(r);
    if (m_fd >= 0)
        ::close(m_fd);
    closeDirectory();
    m_fd = -1;
    m_loaded = false;
}

DtmResult Box::refresh(bool lookAlways)
{
    const std::atomic<uint64_t> *shared = m_lock.counter();
    const uint64_t counter = shared ? shared->load(std::memory_order_acquire) : 0;
    if (!lookAlways && current())
        return DTM_OK;
    // Another counter (the box file locked anew, its first read made under another file's
    // lock) tells nothing of what was read through the old one: read afresh.
    const uint64_t generation = m_lock.generation();
    const DtmResult r = m_loaded && generation != m_seenGeneration ? fullLoad() : look();
    if (r == DTM_OK) {
        m_seenCounter = counter;
        m_seenGeneration = generation;
        m_freshUntil = coarseMilliseconds() + kRecheckMs;
    }
    return r;
}

DtmResult Box::look()
{
    // The times once a tick of the clock that stamps files: asking for them makes the next append
    // stamp a finer time, which costs it as much again, and where stamps are coarse every change
    // within a tick has the same stamp anyway.
    const int64_t tick = realNanoseconds(CLOCK_REALTIME_COARSE);
    const bool withTimes = !m_loaded || tick != m_timesTick;
    FileLook st;
    if (!lookAtFile(m_path, withTimes, st)) {
        closeFile();
        return errno == ENOENT ? DTM_ERR_ABSENT : DTM_ERR_IO;
    }
    if (withTimes) {
        m_timesTick = tick;
        if (m_knownUntil != 0 && st.size == m_seenSize) {
            // Changes read or made since the last look at the times: a later change time is
            // someone else's.
            m_mtime = st.changed <= m_knownUntil ? st.modified : kUnknownTime;
        }
        m_knownUntil = 0;
    }
    // The same file grows by appends only; anything else (a new file, a shorter one, one
    // rewritten in place) is read afresh. A change of its times alone may be a slot written.
    if (!m_loaded || st.inode != m_ino || st.device != m_dev || st.size < m_validEnd)
        return fullLoad();
    if (withTimes && st.size == m_seenSize && st.modified != m_mtime) {
        if (!prefixKept())
            return fullLoad();
        m_mtime = st.modified;
    }
    if (st.size != m_seenSize) {
        if (!prefixKept())
            return fullLoad();
        DtmResult r = replay(m_validEnd, st.size);
        if (r != DTM_OK)
            closeFile();
        else if (withTimes)
            m_mtime = st.modified;
        else
            m_knownUntil = realNanoseconds();
        return r;
    }
    return DTM_OK;
}

bool Box::prefixKept() const
{
    // The last record's header, which holds the chain of every record before it: a file
    // rewritten in place (a backup copied over it) has other bytes there, and what follows
    // them is no append of this file's.
    if (m_tail.empty())
        return true;
    char bytes[kRecordHeaderSize];
    return readAt(m_fd, bytes, sizeof bytes, m_tailAt) && m_tail.compare(0, m_tail.size(), bytes, sizeof bytes) == 0;
}

DtmResult Box::fullLoad(bool tellCaches)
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
    uint8_t header[kSlottedHeaderSize];
    if (::fstat(m_fd, &st) != 0) {
        closeFile();
        return DTM_ERR_IO;
    }
    const size_t headerSize = std::min<uint64_t>(uint64_t(st.st_size), kSlottedHeaderSize);
    uint32_t version = 0;
    r = readAt(m_fd, header, headerSize, 0) ? parseHeader(header, headerSize, &m_appId, &m_language, &m_epoch, &version)
                                            : DTM_ERR_DAMAGED;
    if (r == DTM_OK && headerSize < recordsStart(version))
        r = DTM_ERR_DAMAGED;
    if (r != DTM_OK) {
        closeFile();
        return r;
    }
    m_chained = version >= kChainedBoxVersion;
    m_slotted = version >= kSlottedBoxVersion;
    m_recordsStart = recordsStart(version);
    m_firstChain = m_chained ? headerChain(reinterpret_cast<const char *>(header)) : 0;
    m_slots.fill(DurableSlot());
    if (m_slotted)
        takeSlots(header + kHeaderSize);
    uint64_t sequence = 0;
    for (const DurableSlot &slot : m_slots)
        sequence = std::max(sequence, slot.sequence);
    m_flushState->loaded(m_epoch, uint64_t(st.st_dev), uint64_t(st.st_ino), m_firstChain, sequence, m_slotted);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_mtime = modificationTime(st);
    m_knownUntil = 0;
    resetState();
    // The directory, when it describes a prefix of this file, stands for replaying that prefix.
    const uint64_t from = loadDirectory(uint64_t(st.st_size));
    r = replay(from, uint64_t(st.st_size));
    if (r != DTM_OK && from != m_recordsStart) {
        // A directory that misled: the records alone tell.
        resetState();
        closeDirectory();
        r = replay(m_recordsStart, uint64_t(st.st_size));
    }
    if (m_directoryEnd == 0)
        ++testHooks().fullReplays;
    if (r != DTM_OK) {
        closeFile();
        return r;
    }
    m_loaded = true;
    ++m_loadCount;
    sweepLeftovers();
    if (tellCaches) {
        for (BoxCache *cache : m_caches)
            cache->reloaded();
    }
    return DTM_OK;
}

DtmResult Box::replay(uint64_t from, uint64_t to)
{
    BlockReader reader(m_fd, to);
    uint64_t off = from;
    uint64_t last = m_tailAt; // the last record's header
    uint32_t chain = m_chain;
    // Below the end a slot claims, a card's payload is checked when the card is read; past it
    // each is checked here, as a torn one ends the box.
    const uint64_t checkedFrom = std::max(m_durableEnd, claimedEnd(to));
    while (off < to) {
        if (off > m_durableEnd && slotMet(off, chain))
            m_durableEnd = off;
        if (to - off < kRecordHeaderSize)
            break; // an append that was cut short
        const uint8_t *h = reader.get(off, kRecordHeaderSize);
        if (!h)
            return DTM_ERR_IO;
        const RecordHeader header = parseRecordHeader(h, chain);
        const uint32_t length = header.length;
        const uint64_t end = off + kRecordHeaderSize + length;
        const bool sealed = header.good && length <= kMaxRecordSize;
        if (sealed && end > to)
            break;
        std::optional<ChainPlace> next;
        if (sealed) {
            const size_t fixed = header.kind == RecordCard ? kCardFixedSize
                : header.kind == RecordPatch                ? kPatchFixedSize
                                                            : length;
            const size_t wanted = end > checkedFrom ? length : std::min<size_t>(length, fixed);
            const uint8_t *p = reader.get(off + kRecordHeaderSize, wanted);
            if (!p)
                return DTM_ERR_IO;
            const std::string_view payload(reinterpret_cast<const char *>(p), wanted);
            const RecordPlace place{off + kRecordHeaderSize, length, header.crc};
            if ((wanted != length || checksumMatches(header.crc, p, length)) && apply(header.kind, payload, place) == DTM_OK) {
                last = off;
                off = end;
                chain = m_chained ? header.check : 0;
                continue;
            }
            next = ChainPlace{end, m_chained ? header.check : 0};
        }
        // The slots as they are now: another process's flush may have moved them since the load.
        readSlots();
        if (!sealed) {
            char copy[kRecordHeaderSize];
            std::memcpy(copy, h, sizeof copy);
            next = resume(off, copy, chain, std::min(to, claimedEnd(to)));
        }
        // A bad record: damage where the file is known to be on the medium past it, else the
        // end of the box, as an append a cut interrupted, which the next writer cuts off. Where
        // a slot claims more than can be checked, nothing is cut: the box is damaged.
        if (!next || !durableThrough(next->offset, next->chain, to)) {
            if (off < m_durableEnd || off < claimedEnd(to))
                return DTM_ERR_DAMAGED;
            break;
        }
        if (const DtmResult r = applyDamaged(header.kind, off, next->offset))
            return r;
        last = off;
        off = next->offset;
        chain = next->chain;
    }
    if (off > m_durableEnd && slotMet(off, chain))
        m_durableEnd = off;
    m_validEnd = off;
    m_chain = chain;
    m_seenSize = to;
    m_tornTail = off < to;
    if (last != m_tailAt) {
        const uint8_t *tail = reader.get(last, kRecordHeaderSize);
        if (!tail)
            return DTM_ERR_IO;
        m_tailAt = last;
        m_tail.assign(reinterpret_cast<const char *>(tail), kRecordHeaderSize);
    }
    return DTM_OK;
}

DtmResult Box::applyDamaged(uint8_t kind, uint64_t off, uint64_t next)
{
    // Only a card's record is one card's damage: the card reads DTM_ERR_DAMAGED, the others as
    // they were. Any other record tells the state of the whole box.
    const uint64_t length = next - off - kRecordHeaderSize;
    const size_t fixed = kind == RecordCard ? kCardFixedSize : kPatchFixedSize;
    if ((kind != RecordCard && kind != RecordPatch) || length < fixed)
        return DTM_ERR_DAMAGED;
    std::string bytes(fixed, '\0');
    if (!readAt(m_fd, bytes.data(), bytes.size(), off + kRecordHeaderSize))
        return DTM_ERR_IO;
    ++m_damagedRecords;
    return apply(kind, bytes, RecordPlace{off + kRecordHeaderSize, uint32_t(length), 0, true});
}

DtmResult Box::append(uint8_t kind, const std::string &payload)
{
    return append(recordBytes(kind, payload));
}

DtmResult Box::append(std::string records)
{
    if (!m_loaded)
        return DTM_ERR_ABSENT;
    if (!writable())
        return DTM_ERR_LOCKED;
    if (m_tornTail) {
        // The remains of an interrupted append: cut them off before adding after them.
        if (::ftruncate(m_fd, off_t(m_validEnd)) != 0)
            return DTM_ERR_IO;
        m_tornTail = false;
        m_seenSize = m_validEnd;
    }
    // A longer record could never be read back: every card of the box would be lost with it.
    // One whose header could not hold its length does not end where the next begins.
    size_t last = 0;
    for (size_t at = 0; at < records.size();) {
        if (records.size() - at < kRecordHeaderSize)
            return DTM_ERR_TOOLARGE;
        const uint32_t length = sealedHeader(&records[at]).length;
        if (length > kMaxRecordSize || records.size() - at - kRecordHeaderSize < length)
            return DTM_ERR_TOOLARGE;
        last = at;
        at += kRecordHeaderSize + length;
    }
    const uint32_t chain = m_chained ? chainRecords(records, 0, m_chain) : 0;
    // The records go in one write: a kill leaves all of them or a torn tail the next reader cuts.
    DtmResult r = writeAt(m_fd, records.data(), records.size(), m_validEnd);
    size_t taken = 0; // records the state took
    for (size_t at = 0; r == DTM_OK && at < records.size();) {
        const RecordHeader header = sealedHeader(&records[at]);
        if (refusedForTests()) {
            r = DTM_ERR_DAMAGED;
        } else {
            r = apply(header.kind, std::string_view(records).substr(at + kRecordHeaderSize, header.length),
                      RecordPlace{m_validEnd + at + kRecordHeaderSize, header.length, header.crc});
        }
        taken += r == DTM_OK;
        at += kRecordHeaderSize + header.length;
    }
    if (r != DTM_OK) {
        // Records not written whole, or one the state does not take, are no part of the box; a
        // state that took some of them is read afresh from the file without them.
        if (::ftruncate(m_fd, off_t(m_validEnd)) != 0 || taken > 0)
            closeFile();
        return r;
    }
    m_tailAt = m_validEnd + last;
    m_tail.assign(records, last, kRecordHeaderSize);
    m_validEnd += records.size();
    m_chain = chain;
    m_seenSize = m_validEnd;
    m_flushState->noteWritten(FlushState::Written{m_epoch, m_validEnd, m_chain});
    m_wrote = true;
    // No fstat for the new modification time: a later look at the times takes it.
    m_knownUntil = realNanoseconds();
    // Flushes are grouped: one soon after the first of a run of writes covers them all.
    m_dirty = true;
    const int64_t now = coarseMilliseconds();
    if (now + 50 >= m_flushedBy) {
        flushSoon(m_fd, m_flushState);
        m_flushedBy = now + kFlushDelayMs;
    }
    noteChange();
    return DTM_OK;
}

bool Box::changedSince(uint64_t epoch, uint64_t from, const std::string &tail, std::vector<uint16_t> &ids) const
{
    // Caches that follow the box read its records since their state: a few, or they start again.
    constexpr uint64_t kMostRead = 256 * 1024;
    ids.clear();
    if (!m_loaded || epoch != m_epoch || from > m_validEnd || m_validEnd - from > kMostRead || tail.empty()
        || tail != bytesBefore(from))
        return false;
    BlockReader reader(m_fd, m_validEnd);
    // The chain value at from is not known here: the first record is checked by its payload,
    // each after it by the chain (the replay checked them all).
    std::optional<uint32_t> chain = m_chained ? std::nullopt : std::optional<uint32_t>(0);
    for (uint64_t off = from; off < m_validEnd;) {
        const uint8_t *h = reader.get(off, kRecordHeaderSize);
        if (!h)
            return false;
        const RecordHeader header = parseRecordHeader(h, chain.value_or(0));
        const uint32_t length = header.length;
        const bool good = !chain || header.good;
        const uint8_t *p = good && length <= kMaxRecordSize ? reader.get(off + kRecordHeaderSize, length) : nullptr;
        if (!p || (!chain && !checksumMatches(header.crc, p, length)))
            return false;
        if (header.kind == RecordItems)
            return false; // another item table: every sort key may have changed
        ByteReader r(p, length);
        if (header.kind == RecordCard || header.kind == RecordPatch) {
            ids.push_back(r.u16());
        } else if (header.kind == RecordDelete) {
            for (uint32_t n = r.u32(); n > 0 && !r.failed(); --n)
                ids.push_back(r.u16());
        }
        if (r.failed())
            return false;
        off += kRecordHeaderSize + length;
        chain = m_chained ? header.check : 0;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

BoxLock::BoxLock(Box &box, bool exclusive)
    : m_box(box)
{
    if (!exclusive && needless(box, coarseMilliseconds())) {
        m_result = DTM_OK;
        return;
    }
    m_result = box.lock(exclusive);
    if (m_result != DTM_OK)
        return;
    m_locked = true;
    m_result = box.refresh(exclusive);
    // A call reads and appends to the box file it locked: one the path named only after that
    // file was opened (the box replaced since) is locked in its place and read again under that
    // lock.
    for (int tries = 0; m_result == DTM_OK && !box.lockedFileIsRead(); ++tries) {
        m_result = tries < kMostRelocks ? box.lockFileRead() : DTM_ERR_LOCKED;
        if (m_result == DTM_OK)
            m_result = box.refresh(true);
    }
}

BoxLock::~BoxLock()
{
    if (m_locked)
        m_box.unlock();
}

} // namespace pdtm
