// The box file as a log: its lock, the change counter shared by every process, the replay of
// the records and the appends.
#include "box_p.h"

#include "files_p.h"
#include "flusher_p.h"
#include "record_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

// How long a look at the box file is trusted for changes made without the library.
constexpr int64_t kRecheckMs = 20;

// How long an exclusive lock is kept after the last call that used it: the next call of a run
// of changes comes sooner, and another process that wants the lock hardly waits.
constexpr int64_t kKeptLockNs = 2000000;

// The boxes whose exclusive lock the process keeps between calls. Never destroyed: the detached
// thread that lets go of them may still wait on it while the process exits.
struct KeptLocks : LibraryThread
{
    std::vector<Box *> boxes;
};

KeptLocks &keptLocks();

void beforeFork()
{
    keptLocks().beforeFork();
}

void afterForkInParent()
{
    keptLocks().afterForkInParent();
}

void afterForkInChild()
{
    KeptLocks &k = keptLocks();
    // The child shares the parent's open lock files and their locks: the parent lets go of them.
    k.boxes.clear();
    k.afterForkInChild();
}

KeptLocks &keptLocks()
{
    static KeptLocks *const instance = [] {
        auto *k = new KeptLocks;
        ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
        return k;
    }();
    return *instance;
}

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

int64_t monotonicNow()
{
    return realNanoseconds(CLOCK_MONOTONIC);
}

} // namespace

Box::~Box()
{
    closeFile();
    releaseLock();
}

void Box::releaseLock()
{
    // A forked child shares its parent's open lock file. The lock on it is the parent's, which
    // the child leaves alone, kept or not; the parent lets go of it before closing, or the
    // child's copy of the open file would go on holding it.
    const bool own = m_lockFork == forkGeneration();
    {
        const std::lock_guard<std::mutex> guard(keptLocks().mutex);
        if (m_kept && own)
            endKeptLock();
        m_kept = false;
        m_keptUsers = 0;
    }
    if (m_lockFd < 0)
        return;
    m_shared.detach(own ? m_lockFd : -1);
    if (own)
        ::flock(m_lockFd, LOCK_UN);
    m_counter = nullptr;
    ::close(m_lockFd);
    m_lockFd = -1;
}

bool Box::othersWait() const
{
    const std::atomic<uint64_t> *waiters = m_shared.waiters();
    return waiters && waiters->load(std::memory_order_relaxed) > 0;
}

bool Box::useKeptLock()
{
    const std::lock_guard<std::mutex> guard(keptLocks().mutex);
    if (!m_kept)
        return false;
    if (m_lockFork != forkGeneration()) {
        m_kept = false; // the parent's
        m_keptUsers = 0;
        return false;
    }
    // Another process waits: it gets the lock before this process takes it again.
    if (m_keptUsers == 0 && othersWait()) {
        endKeptLock();
        return false;
    }
    ++m_keptUsers;
    return true;
}

void Box::keepLock()
{
    KeptLocks &k = keptLocks();
    const std::lock_guard<std::mutex> guard(k.mutex);
    m_kept = true;
    m_keptUsers = 1;
    const bool idle = k.boxes.empty() && k.running();
    k.boxes.push_back(this);
    k.start(runKeptLocks);
    if (idle)
        k.wake.notify_one();
}

void Box::endKeptLock()
{
    ::flock(m_lockFd, LOCK_UN);
    m_kept = false;
    m_keptUsers = 0;
    std::vector<Box *> &boxes = keptLocks().boxes;
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
}

int64_t Box::endIdleKeptLocks(int64_t now)
{
    std::vector<Box *> &boxes = keptLocks().boxes;
    int64_t next = INT64_MAX;
    for (size_t i = 0; i < boxes.size();) {
        Box *box = boxes[i];
        if (box->m_keptUsers == 0 && now >= box->m_keptUntil) {
            box->endKeptLock(); // takes it out of boxes
            continue;
        }
        if (box->m_keptUsers == 0)
            next = std::min(next, box->m_keptUntil);
        ++i;
    }
    return next;
}

void Box::runKeptLocks()
{
    KeptLocks &k = keptLocks();
    std::unique_lock<std::mutex> guard(k.mutex);
    for (;;) {
        if (k.boxes.empty()) {
            k.wake.wait(guard);
            continue;
        }
        const int64_t now = monotonicNow();
        const int64_t next = endIdleKeptLocks(now);
        // A lock a call uses now is looked at again a while later.
        k.wake.wait_for(guard, std::chrono::nanoseconds(std::min(next - now, kKeptLockNs)));
    }
}

bool Box::takeLock(int operation)
{
    if (::flock(m_lockFd, operation | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return false;
    return waitForLock(operation);
}

bool Box::waitForLock(int operation)
{
    {
        // Two processes that each keep a lock the other waits for would wait for ever.
        const std::lock_guard<std::mutex> guard(keptLocks().mutex);
        endIdleKeptLocks(INT64_MAX);
    }
    // The holder learns from the shared segment that we wait. A process that has not attached it
    // yet borrows the one the holder has: found without the lock, it may be one its last user
    // removed meanwhile, so it is let go of after the wait and attached again under the lock.
    const bool borrowed = !m_shared.waiters() && m_shared.borrow(m_lockFd, lockPath());
    std::atomic<uint64_t> *waiters = m_shared.waiters();
    if (waiters)
        waiters->fetch_add(1, std::memory_order_relaxed);
    int r;
    while ((r = ::flock(m_lockFd, operation)) != 0 && errno == EINTR) {
    }
    if (waiters)
        waiters->fetch_sub(1, std::memory_order_relaxed);
    if (borrowed)
        m_shared.detach(-1);
    return r == 0;
}

DtmResult Box::lock(bool exclusive, bool *kept)
{
    *kept = useKeptLock();
    if (*kept)
        return DTM_OK;
    // A forked child shares the parent's open lock file, and with it the parent's lock:
    // it needs one of its own.
    if (m_lockFd >= 0 && m_lockFork != forkGeneration()) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    bool held = false; // exclusively, as the call asks
    if (m_lockFd < 0) {
        m_lockFork = forkGeneration();
        const std::string lockPath = this->lockPath();
        // Never through a link: a planted one would have the lock file made wherever it points.
        const DtmResult r = openRegular(lockPath, O_RDWR | O_CREAT, &m_lockFd, true);
        if (r != DTM_OK) {
            m_lockFd = -1;
            // A read-only medium: nobody can change the box there, reading needs no lock.
            return (exclusive || r == DTM_ERR_NOTBOX) ? DTM_ERR_LOCKED : DTM_OK;
        }
        // The counter is looked for once a lock file opened, under the exclusive lock: nobody
        // else attaches or removes it meanwhile, so every process finds the same one.
        if (!m_counter) {
            if (!takeLock(LOCK_EX))
                return DTM_ERR_LOCKED;
            if (m_shared.attach(m_lockFd, lockPath))
                m_counter = m_shared.value();
            held = exclusive;
        }
    }
    if (!held && !takeLock(exclusive ? LOCK_EX : LOCK_SH))
        return DTM_ERR_LOCKED;
    ++testHooks().locksTaken;
    if (exclusive) {
        keepLock();
        *kept = true;
    }
    return DTM_OK;
}

void Box::unlock(bool kept, bool keep)
{
    if (m_lockFd < 0)
        return;
    const std::lock_guard<std::mutex> guard(keptLocks().mutex);
    if (!kept) {
        // A shared lock; one a nested call made exclusive is the kept lock now.
        if (!m_kept)
            ::flock(m_lockFd, LOCK_UN);
        return;
    }
    if (!m_kept || --m_keptUsers > 0)
        return;
    if (keep && !othersWait())
        m_keptUntil = testHooks().keepLocksUntilWanted ? INT64_MAX : monotonicNow() + kKeptLockNs;
    else
        endKeptLock();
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
    if (m_fd >= 0) {
        forgetFlushes(m_fd); // just flushed: the flusher's copy of the descriptor can go too
        ::close(m_fd);
    }
    closeDirectory();
    m_fd = -1;
    m_loaded = false;
}

DtmResult Box::refresh(bool lookAlways)
{
    const uint64_t counter = m_counter ? m_counter->load(std::memory_order_acquire) : 0;
    if (!lookAlways && current())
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
    // rewritten in place) is read afresh.
    if (!m_loaded || st.inode != m_ino || st.device != m_dev || st.size < m_validEnd
        || (withTimes && st.size == m_seenSize && st.modified != m_mtime))
        return fullLoad();
    if (st.size != m_seenSize) {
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
    m_knownUntil = 0;
    resetState();
    // The directory, when it describes a prefix of this file, stands for replaying that prefix.
    const uint64_t from = loadDirectory(uint64_t(st.st_size));
    r = replay(from, uint64_t(st.st_size));
    if (r != DTM_OK && from != kHeaderSize) {
        // A directory that misled: the records alone tell.
        resetState();
        closeDirectory();
        r = replay(kHeaderSize, uint64_t(st.st_size));
    }
    if (m_directoryEnd == 0)
        ++testHooks().fullReplays;
    if (r != DTM_OK) {
        closeFile();
        return r;
    }
    m_loaded = true;
    ++m_loadCount;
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
    while (off < to) {
        if (to - off < kRecordHeaderSize)
            break; // an append that was cut short
        const uint8_t *h = reader.get(off, kRecordHeaderSize);
        if (!h)
            return DTM_ERR_IO;
        const RecordHeader header = parseRecordHeader(h);
        const uint32_t length = header.length;
        const uint8_t kind = header.kind;
        const uint32_t crc = header.crc;
        if (!header.good) {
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
        const DtmResult r = apply(kind, std::string_view(reinterpret_cast<const char *>(p), wanted),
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

DtmResult Box::append(uint8_t kind, const std::string &payload)
{
    return append(recordBytes(kind, payload));
}

DtmResult Box::append(const std::string &records)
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
    // One whose header could not hold its length does not end where the next begins.
    for (size_t at = 0; at < records.size();) {
        if (records.size() - at < kRecordHeaderSize)
            return DTM_ERR_TOOLARGE;
        const uint32_t length = sealedHeader(&records[at]).length;
        if (length > kMaxRecordSize || records.size() - at - kRecordHeaderSize < length)
            return DTM_ERR_TOOLARGE;
        at += kRecordHeaderSize + length;
    }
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
    m_validEnd += records.size();
    m_seenSize = m_validEnd;
    m_wrote = true;
    // No fstat for the new modification time: a later look at the times takes it.
    m_knownUntil = realNanoseconds();
    // Flushes are grouped: one soon after the first of a run of writes covers them all.
    m_dirty = true;
    const int64_t now = coarseMilliseconds();
    if (now + 50 >= m_flushedBy) {
        flushSoon(m_fd);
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
    for (uint64_t off = from; off < m_validEnd;) {
        const uint8_t *h = reader.get(off, kRecordHeaderSize);
        if (!h)
            return false;
        const RecordHeader header = parseRecordHeader(h);
        const uint32_t length = header.length;
        const uint8_t *p = header.good && length <= kMaxRecordSize ? reader.get(off + kRecordHeaderSize, length) : nullptr;
        if (!p || header.kind == RecordItems)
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
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

BoxLock::BoxLock(Box &box, bool exclusive)
    : m_box(box)
{
    // Reading a box nobody changed needs neither the lock nor a look at the file.
    if (!exclusive && box.current()) {
        m_result = DTM_OK;
        return;
    }
    m_result = box.lock(exclusive, &m_usesKept);
    if (m_result != DTM_OK)
        return;
    m_locked = true;
    m_result = box.refresh(exclusive);
}

BoxLock::~BoxLock()
{
    // A box that could not be read is not worth the lock.
    if (m_locked)
        m_box.unlock(m_usesKept, m_result == DTM_OK);
}

} // namespace pdtm
