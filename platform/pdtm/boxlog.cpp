// The box file as a log: its lock and the change counter shared by every process, the writes of
// the box's files, the replay of the records and the appends.
#include "box_p.h"

#include "files_p.h"
#include "flusher_p.h"
#include "library_p.h"
#include "record_p.h"
#include "recordreader_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

DtmResult Box::lock(bool exclusive)
{
    // A box holding no file opens the one its name names to lock it: where that is another
    // box's, a second lock of the file in the process could wait for the first.
    m_nameTaken = false;
    if (!m_lock.holdsAny()) {
        FileLook named;
        if (lookAtFile(m_path, false, named) && named.regular
            && Library::instance().claimedByAnother(*this, named.device, named.inode)) {
            m_nameTaken = true;
            return DTM_ERR_BUSY;
        }
    }
    return m_lock.acquire(exclusive ? LockFile::State::Exclusive : LockFile::State::Shared);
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
    // What was written before the flush began is what it covers. A failure is returned even
    // where the records written again made the end durable after all.
    const FlushState::Written written{m_epoch, m_validEnd, m_chain, m_durableEnd};
    const DtmResult r = syncData(m_fd);
    if (r == DTM_OK ? m_flushState->flushed(m_fd, written) : m_flushState->flushFailed(m_fd, written))
        m_durableEnd = std::max(m_durableEnd, written.end);
    return r;
}

DtmResult Box::beginChange()
{
    const DtmResult renewed = replaceFailedFile(false);
    const DtmResult kept = takeFlushFailure();
    return kept != DTM_OK ? kept : renewed;
}

DtmResult Box::replaceFailedFile(bool askFile)
{
    if (!m_loaded)
        return DTM_OK;
    bool failed = m_flushState->failed();
    if (!failed && askFile) {
        if (othersMayCap())
            readSlots();
        failed = cappedEnd() != UINT64_MAX;
    }
    if (!failed && !m_walkBroken)
        return DTM_OK;
    // The kernel tells a lost write once: what the medium holds past the durable end cannot be
    // known any more, so nothing is added after it; the new file holds the state as read. So
    // where the records after a bad one cannot be followed: where they end is not known.
    const uint64_t failedEpoch = m_epoch;
    const DtmResult r = collect();
    if (m_loaded && m_epoch != failedEpoch)
        return r;
    return failed || r == DTM_OK ? DTM_ERR_IO : r;
}

bool Box::othersMayCap() const
{
    return m_readEnd > std::max(m_durableEnd, claimedEnd(m_validEnd));
}

void Box::readSlots()
{
    DurableSlots slots;
    if (m_slotted && pdtm::readSlots(m_fd, m_firstChain, slots))
        takeSlots(slots);
}

void Box::takeSlots(const DurableSlots &slots)
{
    m_slots = slots;
    // Past a capped slot's end a flush failed: no slot that claims more is believed.
    const uint64_t cap = cappedEnd();
    for (DurableSlot &slot : m_slots) {
        if (slot.end > cap)
            slot = DurableSlot();
    }
}

uint64_t Box::cappedEnd() const
{
    uint64_t cap = UINT64_MAX;
    for (const DurableSlot &slot : m_slots) {
        if (slot.capped)
            cap = std::min(cap, slot.end);
    }
    return cap;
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

ChainPlace Box::followChain(uint64_t off, uint32_t chain, uint64_t to) const
{
    RecordReader reader(m_fd, m_version, to);
    const uint64_t claimed = std::min(to, claimedEnd(to));
    while (off < to && !slotMet(off, chain)) {
        const RecordReader::Record record = reader.at(off, chain, false);
        std::optional<ChainPlace> next;
        if (record.verdict == RecordReader::Verdict::Good)
            next = ChainPlace{record.end(), record.chainAfter};
        else if (record.verdict == RecordReader::Verdict::HeaderFails)
            next = reader.resume(record, chain, claimed, slotMetHere()); // passed, the records after it telling its end
        if (!next)
            break;
        off = next->offset;
        chain = next->chain;
    }
    return ChainPlace{off, chain};
}

bool Box::durableThrough(uint64_t from, uint32_t chain, uint64_t to)
{
    if (from <= m_durableEnd)
        return true;
    const ChainPlace at = followChain(from, chain, to);
    if (at.offset > to || !slotMet(at.offset, at.chain))
        return false;
    m_durableEnd = at.offset;
    return true;
}

bool Box::isDamage(uint64_t off, const ChainPlace &next, uint64_t to)
{
    if (m_slotted || off < m_durableEnd)
        return durableThrough(next.offset, next.chain, to);
    // Without slots only the directory's end says what the medium held: a bad record that a
    // record checking after it follows is no append a cut interrupted but damage, and is kept.
    return RecordReader(m_fd, m_version, to).at(next.offset, next.chain, false).verdict == RecordReader::Verdict::Good;
}

std::function<bool(uint64_t, uint32_t)> Box::slotMetHere() const
{
    return [this](uint64_t end, uint32_t chain) { return slotMet(end, chain); };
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
    // A link put at the name of a box read is no box file: the call is refused, nothing read
    // through it (a link given to the call is followed before, when the name is resolved).
    if (!st.regular)
        return !st.link ? DTM_ERR_NOTBOX : m_loaded ? DTM_ERR_LOCKED : DTM_ERR_ABSENT;
    // The name now names another file: this box follows it, unless another box of the process
    // has that file, which the call then goes to.
    if ((!m_loaded || st.inode != m_ino || st.device != m_dev)
        && Library::instance().claimedByAnother(*this, st.device, st.inode)) {
        m_nameTaken = true;
        return DTM_ERR_BUSY;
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
        // Past a break the walk cannot go on: the whole file is read again, its range once.
        if (m_walkBroken || !prefixKept())
            return fullLoad();
        DtmResult r = replay(m_validEnd, st.size);
        if (r != DTM_OK) {
            closeFile();
            return r;
        }
        m_readEnd = m_validEnd;
        if (withTimes)
            m_mtime = st.modified;
        else
            m_knownUntil = realNanoseconds();
        return r;
    }
    return DTM_OK;
}

bool Box::prefixKept() const
{
    // A file rewritten in place (a backup copied over it) has another epoch in its header, or
    // other bytes where the last record's header was: its chain value depends on every byte
    // before it, through the headers' payload checksums. What follows is then no append of this
    // file's. Without that header known, any change is taken for a rewrite.
    if (!tailKnown())
        return false;
    // Both in one read where the tail lies near the start, as in a small box.
    constexpr uint64_t kOneRead = 4096;
    uint8_t bytes[kOneRead];
    const bool together = m_tailAt + kRecordHeaderSize <= kOneRead;
    const uint8_t *tail = together ? bytes + m_tailAt : bytes + kHeaderSize;
    if (!readAt(m_fd, bytes, together ? m_tailAt + kRecordHeaderSize : kHeaderSize, 0)
        || (!together && !readAt(m_fd, bytes + kHeaderSize, kRecordHeaderSize, m_tailAt)))
        return false;
    uint64_t epoch = 0;
    return parseHeader(bytes, kHeaderSize, nullptr, nullptr, &epoch) == DTM_OK && epoch == m_epoch
        && m_tail.compare(0, m_tail.size(), reinterpret_cast<const char *>(tail), kRecordHeaderSize) == 0;
}

DtmResult Box::fullLoad(bool tellCaches)
{
    closeFile();
    DtmResult r = openWritable(m_path, &m_fd);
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
    m_version = version;
    m_upgradeTried = false;
    m_chained = version >= kChainedBoxVersion;
    m_slotted = version >= kSlottedBoxVersion;
    m_recordsStart = recordsStart(version);
    m_firstChain = m_chained ? headerChain(reinterpret_cast<const char *>(header)) : 0;
    m_slots.fill(DurableSlot());
    if (m_slotted)
        takeSlots(parseSlots(header + kHeaderSize, m_firstChain));
    uint64_t sequence = 0;
    for (const DurableSlot &slot : m_slots)
        sequence = std::max(sequence, slot.sequence);
    m_flushState->loaded(m_epoch, uint64_t(st.st_dev), uint64_t(st.st_ino), m_firstChain, sequence, m_slotted);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    Library::instance().tookFile(*this, m_dev, m_ino);
    m_mtime = modificationTime(st);
    m_knownUntil = 0;
    resetState();
    // The directory, when it describes a prefix of this file, stands for replaying that prefix.
    const uint64_t from = loadDirectory(uint64_t(st.st_size));
    r = replay(from, uint64_t(st.st_size));
    if ((r != DTM_OK || m_damagedRecords > 0) && from != m_recordsStart) {
        // A directory that misled, or damage after its end: the records alone tell.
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
    m_readEnd = m_validEnd;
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
    using Verdict = RecordReader::Verdict;
    RecordReader reader(m_fd, m_version, to);
    uint64_t off = from;
    uint64_t last = m_tailAt; // the last record's header
    uint32_t chain = m_chain;
    while (off < to) {
        if (off > m_durableEnd && slotMet(off, chain))
            m_durableEnd = off;
        const RecordReader::Record record = reader.at(off, chain);
        if (record.verdict == Verdict::Unread)
            return DTM_ERR_IO;
        if (record.verdict == Verdict::Ends)
            break; // an append that was cut short
        const bool checked = record.verdict == Verdict::Good;
        if (checked) {
            // The whole record is checked before anything of it is applied.
            const std::string_view payload(reinterpret_cast<const char *>(record.payload), record.header.length);
            if (apply(record.header.kind, payload, RecordPlace{off + kRecordHeaderSize, record.header.length, record.header.crc})
                == DTM_OK) {
                last = off;
                off = record.end();
                chain = record.chainAfter;
                continue;
            }
        }
        // The slots as they are now: another process's flush may have moved them since the load.
        readSlots();
        const std::optional<ChainPlace> next = record.verdict != Verdict::HeaderFails
            ? ChainPlace{record.end(), record.chainAfter}
            : reader.resume(record, chain, m_slotted ? std::min(to, claimedEnd(to)) : to, slotMetHere());
        // A bad record: damage where the file is known to be on the medium past it, else the
        // end of the box, as an append a cut interrupted, which the next writer cuts off. A
        // record that checked is no such append, whatever the state made of it.
        if (!next || (!checked && !isDamage(off, *next, to))) {
            if (off < m_durableEnd || off < claimedEnd(to)) {
                // What the records after it say cannot be told: nothing is cut, and the next
                // change writes the box anew first, these bytes beside it as they are.
                // A chunk's rebuild may meet the break first, where a directory stood for it
                // (each chunk rebuilt meets it again).
                ++m_damagedRecords;
                m_walkBroken = true;
                if (std::none_of(m_namelessDamage.begin(), m_namelessDamage.end(), [off](const FileRange &range) { return range.offset == off; }))
                    m_namelessDamage.push_back(FileRange{off, to - off});
            }
            break;
        }
        // Its first 12 header bytes are as written where the chain goes on from what they seal.
        const bool trusted = record.verdict != Verdict::HeaderFails
            || (m_chained && next->chain == crc32(record.headerBytes, 12, chain));
        if (const DtmResult r = applyDamaged(record.headerBytes, trusted, off, next->offset))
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
    m_tornTail = off < to && !m_walkBroken;
    if (last != m_tailAt) {
        const RecordReader::Record tail = reader.at(last, std::nullopt, false);
        if (tail.verdict == RecordReader::Verdict::Unread)
            return DTM_ERR_IO;
        m_tailAt = last;
        m_tail.assign(tail.headerBytes, kRecordHeaderSize);
    }
    return DTM_OK;
}

DtmResult Box::applyDamaged(const char *header, bool trusted, uint64_t off, uint64_t next)
{
    const uint64_t length = next - off - kRecordHeaderSize;
    std::string payload(size_t(std::min<uint64_t>(length, kMaxRecordSize)), '\0');
    if (!readAt(m_fd, payload.data(), payload.size(), off + kRecordHeaderSize))
        return DTM_ERR_IO;
    ++m_damagedRecords;
    const uint16_t id = damagedCard(header, trusted, payload);
    if (id == 0) {
        // Kept whole for a collection, as the load's replay met it (a chunk's rebuild replays again).
        if (m_onlyChunk < 0)
            m_namelessDamage.push_back(FileRange{off, next - off});
        return DTM_OK;
    }
    markDamaged(id, RecordPlace{off + kRecordHeaderSize, uint32_t(payload.size()), uint32_t(loadLittleEndian(header + 8, 4)), true});
    return DTM_OK;
}

uint16_t Box::damagedCard(const char *header, bool trusted, const std::string &payload) const
{
    // Only bytes that checked name the card, never a guess from others: the header the chain
    // vouches for, where the box names cards there, else the payload where it matches its
    // checksum (a record that checked, which the state did not take).
    if (!trusted || !isCardKind(uint8_t(header[4])))
        return 0;
    const RecordHeader h = sealedHeader(header);
    uint16_t id = 0;
    if (m_version >= kNamingBoxVersion)
        id = h.card;
    else if (payload.size() >= 2 && checksumMatches(h.crc, payload.data(), payload.size()))
        id = uint16_t(loadLittleEndian(payload.data(), 2));
    return id == DTM_CARD_WORK ? 0 : id;
}

void Box::markDamaged(uint16_t id, const RecordPlace &place)
{
    if (!applies(id))
        return;
    growTo(id);
    m_allDecoded = false;
    Slot &slot = slotAt(id);
    if (slot.present) {
        // Damage only adds: the card's records before it, its last version that checked among
        // them, stay its own and go with it into a collection's kept records.
        slot.patches.push_back(place);
    } else {
        countCard(id, 1);
        slot.offset = place.offset;
        slot.length = place.length;
        slot.crc = place.crc;
        slot.present = true;
    }
    slot.damaged = true;
    stateAt(id) = uint16_t(kPresent | slot.attr);
    changed(id);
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
    if (const DtmResult r = replaceFailedFile(true))
        return r;
    if (m_version < kBoxVersion && !m_upgradeTried) {
        // A box of an earlier format is rewritten in this one at its first change, once, its
        // damage kept; where the rewrite fails the change goes on in its format.
        m_upgradeTried = true;
        const DtmResult r = collect();
        if (!m_loaded)
            return r != DTM_OK ? r : DTM_ERR_ABSENT;
        if (r != DTM_OK && m_version == kBoxVersion)
            keepFailure(r); // in place, its flush failed: the close tells it
    }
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
    m_flushState->noteWritten(FlushState::Written{m_epoch, m_validEnd, m_chain, m_durableEnd});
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

bool Box::leadsTo(uint64_t end, uint32_t chain) const
{
    if (!m_loaded || end < m_recordsStart || end > m_validEnd)
        return false;
    if (!m_chained)
        return true;
    if (end == m_validEnd)
        return chain == m_chain;
    uint8_t h[kRecordHeaderSize];
    return readAt(m_fd, h, sizeof h, end) && parseRecordHeader(h, chain).good;
}

bool Box::changedSince(uint64_t epoch, uint64_t from, const std::string &tail, std::vector<uint16_t> &ids) const
{
    // Caches that follow the box read its records since their state: a few, or they start again.
    constexpr uint64_t kMostRead = 256 * 1024;
    ids.clear();
    if (!m_loaded || epoch != m_epoch || from > m_validEnd || m_validEnd - from > kMostRead || tail.empty()
        || tail != bytesBefore(from))
        return false;
    RecordReader reader(m_fd, m_version, m_validEnd);
    // The chain value at from is not known here: the first record is vouched for by its payload,
    // each after it by the chain too (the replay checked them all).
    std::optional<uint32_t> chain = m_chained ? std::nullopt : std::optional<uint32_t>(0);
    for (uint64_t off = from; off < m_validEnd;) {
        const RecordReader::Record record = reader.at(off, chain);
        if (record.verdict != RecordReader::Verdict::Good || record.header.kind == RecordItems)
            return false; // (another item table: every sort key may have changed)
        ByteReader r(record.payload, record.header.length);
        if (record.header.kind == RecordCard || record.header.kind == RecordPatch) {
            ids.push_back(r.u16());
        } else if (record.header.kind == RecordDelete) {
            for (uint32_t n = r.u32(); n > 0 && !r.failed(); --n)
                ids.push_back(r.u16());
        }
        if (r.failed())
            return false;
        off = record.end();
        chain = record.chainAfter;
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
    if (m_result == DTM_OK) {
        m_locked = true;
        m_result = box.refresh(exclusive);
    }
    // A call reads and appends to the box file it locked: one the path named only after that
    // file was opened (the box replaced since) is locked in its place and read again under that
    // lock.
    for (int tries = 0; m_result == DTM_OK && !box.lockedFileIsRead(); ++tries) {
        m_result = tries < kMostRelocks ? box.lockFileRead() : DTM_ERR_LOCKED;
        if (m_result == DTM_OK)
            m_result = box.refresh(true);
    }
    m_moved = box.nameTakenElsewhere();
}

BoxLock::~BoxLock()
{
    if (m_locked)
        m_box.unlock();
}

} // namespace pdtm
