#include "flusher_p.h"

#include "files_p.h"
#include "record_p.h"
#include "testhooks_p.h"

#include <qtext/regularfile.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pdtm {

namespace {

using Clock = std::chrono::steady_clock;

struct Pending
{
    int fd; // a duplicate, owned here; -1 for a file named by path
    Clock::time_point due;
    std::string path; // a file or folder flushed as it stands when due
    bool folder;
    // The boxes told of a failure: the box of a descriptor; those that wrote under a name (none
    // for a file no box names yet).
    std::vector<std::shared_ptr<FlushState>> boxes;
};

// The flusher's mutex where this thread's flush holds it. A flush holds it but across its system
// calls: a fork, which takes it, waits for no medium, and its child meets no flush state locked
// nor an allocation of the flush's half made.
thread_local std::unique_lock<std::mutex> *t_flushing = nullptr;

// Runs calls, system calls and checks that lock and allocate nothing, without the flusher's
// mutex where this thread's flush holds it.
template<typename Calls>
auto outsideTheFlusher(Calls calls)
{
    std::unique_lock<std::mutex> *const held = t_flushing;
    if (held)
        held->unlock();
    const auto result = calls();
    if (held)
        held->lock();
    return result;
}

// The flusher thread's queue. It is never destroyed: the detached thread may still wait on it
// while the process exits.
struct Flusher : LibraryThread
{
    std::deque<Pending> queue;
    // The flush the thread has under way, and the signal that it ended.
    const Pending *inFlight = nullptr;
    std::condition_variable settled;
    // The first failure of a file no box names, for the next flushNamedNow().
    DtmResult unclaimed = DTM_OK;
    // In a child that refuses every call: the queue is the parent's, as the fork found it.
    bool orphaned = false;

    // Flushes p, lock (of mutex) held but across its system calls; a failure goes to its boxes,
    // or to unclaimed.
    void flush(const Pending &p, std::unique_lock<std::mutex> &lock);
};

void Flusher::flush(const Pending &p, std::unique_lock<std::mutex> &lock)
{
    t_flushing = &lock;
    DtmResult r = DTM_OK;
    if (p.fd >= 0) {
        // Whatever was written before the sync begins, the sync covers.
        FlushState &box = *p.boxes.front();
        const FlushState::Written written = box.written();
        const std::function<void()> &hold = testHooks().beforeThreadSync;
        r = outsideTheFlusher([&p, &hold] {
            if (hold)
                hold();
            return syncData(p.fd);
        });
        if (r != DTM_OK)
            box.flushFailed(p.fd, written);
        else if (written.end != 0)
            box.flushed(p.fd, written);
        outsideTheFlusher([&p] { return ::close(p.fd); });
    } else {
        r = outsideTheFlusher([&p]() -> DtmResult {
            // Whatever has taken the name meanwhile, only a regular file or a folder is opened.
            const int fd = p.folder ? ::open(p.path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY)
                                    : OzPlatform::openRegularFile(p.path.c_str(), O_RDONLY);
            if (fd < 0)
                return DTM_OK;
            const DtmResult synced = syncFile(fd);
            ::close(fd);
            return synced;
        });
    }
    t_flushing = nullptr;
    if (r == DTM_OK)
        return;
    for (const std::shared_ptr<FlushState> &box : p.boxes)
        box->fail(r);
    if (p.boxes.empty() && unclaimed == DTM_OK)
        unclaimed = r;
}

Flusher &flusher();

// A process that exits within the delay of its last writes flushes them on its way out: the
// thread goes with the process.
void flushAtExit()
{
    Flusher &f = flusher();
    if (f.orphaned)
        return;
    std::unique_lock<std::mutex> lock(f.mutex);
    const std::deque<Pending> left = std::exchange(f.queue, {});
    for (const Pending &p : left)
        f.flush(p, lock);
}

Flusher &flusher()
{
    static Flusher *const instance = [] {
        auto *f = new Flusher;
        std::atexit(flushAtExit);
        return f;
    }();
    return *instance;
}

void run(Flusher &f)
{
    std::unique_lock<std::mutex> lock(f.mutex);
    for (;;) {
        if (f.queue.empty()) {
            f.wake.wait(lock);
            continue;
        }
        const Clock::time_point due = f.queue.front().due;
        if (Clock::now() < due) {
            f.wake.wait_until(lock, due);
            continue;
        }
        const Pending next = std::move(f.queue.front());
        f.queue.pop_front();
        f.inFlight = &next;
        f.flush(next, lock);
        f.inFlight = nullptr;
        f.settled.notify_all();
    }
}

bool holds(const Pending &p, const FlushState &box)
{
    return std::any_of(p.boxes.begin(), p.boxes.end(),
                       [&box](const std::shared_ptr<FlushState> &held) { return held.get() == &box; });
}

} // namespace

void FlushState::loaded(uint64_t epoch, uint64_t device, uint64_t inode, uint32_t headerChain, uint64_t sequence,
                        bool slotted)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Only another file forgets a failure: the same one read again may still lack its bytes.
    if (epoch != m_written.epoch || device != m_device || inode != m_inode) {
        m_failed = false;
        m_sequence = 0;
        m_durable = 0;
    }
    m_written = Written{epoch, 0, 0};
    m_device = device;
    m_inode = inode;
    m_headerChain = headerChain;
    m_sequence = std::max(m_sequence, sequence);
    m_slotted = slotted;
}

void FlushState::noteWritten(const Written &written)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_written = written;
}

FlushState::Written FlushState::written() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_written;
}

bool FlushState::flushed(int fd, const Written &written)
{
    // Only what the file still holds: one cut short behind the library's back lost the rest.
    struct stat st;
    if (outsideTheFlusher([fd, &st] { return ::fstat(fd, &st); }) != 0 || uint64_t(st.st_size) < written.end)
        return false;
    uint32_t header = 0;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (m_failed || written.epoch != m_written.epoch)
            return false;
        if (!m_slotted) {
            m_durable = std::max(m_durable, written.end);
            return true;
        }
        header = m_headerChain;
    }
    // The slots as they are: another process may have capped them (a flush of its failed: the
    // kernel told it, and only it), or written one since.
    DurableSlots slots;
    if (!outsideTheFlusher([fd, header, &slots] { return readSlots(fd, header, slots); }))
        return false;
    std::string slot;
    uint64_t sequence = 0;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_failed = m_failed || std::any_of(slots.begin(), slots.end(), [](const DurableSlot &s) { return s.capped; });
        if (m_failed || written.epoch != m_written.epoch)
            return false;
        for (const DurableSlot &s : slots)
            m_sequence = std::max(m_sequence, s.sequence);
        sequence = ++m_sequence;
        slot = slotBytes(DurableSlot{sequence, written.end, written.chain}, m_headerChain);
        m_durable = std::max(m_durable, written.end);
    }
    // One write of a few bytes within a sector: a reader meets the old slot or the new one, or
    // one that fails its checksum, and the other slot stands. A failure only says less.
    outsideTheFlusher([fd, &slot, sequence] {
        return ::pwrite(fd, slot.data(), slot.size(), off_t(slotOffset(sequence)));
    });
    return true;
}

bool FlushState::flushFailed(int fd, const Written &written)
{
    uint64_t from = 0;
    bool chained = false;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (written.epoch != m_written.epoch)
            return false; // of a file replaced since: nothing reads it any more
        from = std::max(written.durable, m_durable);
        chained = m_headerChain != 0;
    }
    // Linux reports a lost write-back once and marks the pages clean: written again from the
    // pages (checked: they may have been read back from the medium), they are flushed anew.
    if (from != 0 && from < written.end && rewrite(fd, from, written, chained))
        return flushed(fd, written);
    cap(fd, from);
    return false;
}

bool FlushState::rewrite(int fd, uint64_t from, const Written &written, bool chained)
{
    constexpr uint64_t kMostRewritten = 64u << 20;
    if (written.end - from > kMostRewritten)
        return false;
    std::string bytes(size_t(written.end - from), '\0');
    return outsideTheFlusher([&] {
        return readAt(fd, bytes.data(), bytes.size(), from)
            && recordsHold(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), chained, written.chain)
            && writeAt(fd, bytes.data(), bytes.size(), from) == DTM_OK && syncData(fd) == DTM_OK;
    });
}

void FlushState::cap(int fd, uint64_t from)
{
    uint32_t header = 0;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_failed = true;
        if (!m_slotted)
            return;
        header = m_headerChain;
    }
    DurableSlots slots;
    if (!outsideTheFlusher([fd, header, &slots] { return readSlots(fd, header, slots); }))
        return;
    // The last end a slot claims before the failed range and below any cap, else the records'
    // start; into both slots, so that a slot written meanwhile by a process that read them
    // before leaves the other.
    DurableSlot capped{0, kSlottedHeaderSize, header, true};
    uint64_t below = from;
    for (const DurableSlot &s : slots) {
        if (s.capped)
            below = std::min(below, s.end);
    }
    for (const DurableSlot &s : slots) {
        if (s.end != 0 && s.end <= below && s.end >= capped.end) {
            capped.end = s.end;
            capped.chain = s.chain;
        }
    }
    char bytes[kSlotCount * kSlotSize];
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        for (const DurableSlot &s : slots)
            m_sequence = std::max(m_sequence, s.sequence);
        for (size_t i = 0; i < kSlotCount; ++i) {
            capped.sequence = ++m_sequence;
            const std::string slot = slotBytes(capped, header);
            std::memcpy(bytes + (slotOffset(capped.sequence) - kHeaderSize), slot.data(), slot.size());
        }
    }
    // Not flushed: in the page cache every process reads it; a cut leaves the older slots, which
    // claim no more.
    outsideTheFlusher([fd, &bytes] { return ::pwrite(fd, bytes, sizeof bytes, off_t(kHeaderSize)); });
}

bool LibraryThread::beforeFork(std::chrono::steady_clock::time_point until)
{
    // Held for moments only: had at once, but where its holder is kept from running.
    if (!mutex.try_lock()) {
        const int64_t left = std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now()).count());
        struct timespec at;
        ::clock_gettime(CLOCK_MONOTONIC, &at);
        const int64_t ns = int64_t(at.tv_nsec) + left;
        at.tv_sec += time_t(ns / 1000000000);
        at.tv_nsec = long(ns % 1000000000);
        if (::pthread_mutex_clocklock(mutex.native_handle(), CLOCK_MONOTONIC, &at) != 0)
            return false;
    }
    std::unique_lock<std::mutex> guard(mutex, std::adopt_lock);
    if (!m_started.wait_until(guard, until, [this] { return !m_starting; }))
        return false;
    guard.release();
    return true;
}

void LibraryThread::afterForkInParent(bool held)
{
    if (held)
        mutex.unlock();
}

void LibraryThread::afterForkInChild(bool held)
{
    m_running = false;
    m_starting = false;
    // The parent's thread may have been waiting or waking on the conditions: their state means
    // nothing here, and signalling them could wait for that thread for ever.
    new (&wake) std::condition_variable;
    new (&m_started) std::condition_variable;
    if (held)
        mutex.unlock();
    else
        new (&mutex) std::mutex; // held by a thread that stayed behind, or by none
}

int64_t coarseMilliseconds()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void flushSoon(int fd, const std::shared_ptr<FlushState> &box)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        if (const DtmResult r = syncData(fd))
            box->fail(r);
        return;
    }
    Flusher &f = flusher();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.queue.push_back(Pending{copy, Clock::now() + std::chrono::milliseconds(kFlushDelayMs), {}, false, {box}});
    f.start([&f] { run(f); });
    f.wake.notify_one();
}

void flushSoon(const std::string &path, bool folder, const std::shared_ptr<FlushState> &box)
{
    Flusher &f = flusher();
    const std::lock_guard<std::mutex> lock(f.mutex);
    // One flush due already takes in whatever has been written under the name since, and tells
    // this box too.
    for (Pending &p : f.queue) {
        if (p.fd < 0 && p.path == path) {
            if (box && !holds(p, *box))
                p.boxes.push_back(box);
            return;
        }
    }
    std::vector<std::shared_ptr<FlushState>> boxes;
    if (box)
        boxes.push_back(box);
    f.queue.push_back(
        Pending{-1, Clock::now() + std::chrono::milliseconds(kFlushDelayMs), path, folder, std::move(boxes)});
    f.start([&f] { run(f); });
    f.wake.notify_one();
}

DtmResult flushNamedNow()
{
    Flusher &f = flusher();
    std::unique_lock<std::mutex> lock(f.mutex);
    const auto byName = std::stable_partition(f.queue.begin(), f.queue.end(), [](const Pending &p) { return p.fd >= 0; });
    const std::deque<Pending> named(std::make_move_iterator(byName), std::make_move_iterator(f.queue.end()));
    f.queue.erase(byName, f.queue.end());
    for (const Pending &p : named)
        f.flush(p, lock);
    // One the thread has under way ends first: its failure is this call's to tell too.
    f.settled.wait(lock, [&f] { return !f.inFlight || f.inFlight->fd >= 0; });
    return std::exchange(f.unclaimed, DTM_OK);
}

bool flusherBeforeFork(std::chrono::steady_clock::time_point until)
{
    // A flush under way holds the mutex but across its system calls: the fork waits for the
    // moment between two of them, never for the medium.
    return flusher().beforeFork(until);
}

void flusherAfterForkInParent(bool held)
{
    flusher().afterForkInParent(held);
}

void flusherAfterForkInChild(bool held, bool atRest)
{
    Flusher &f = flusher();
    // The thread stayed behind in the parent; the parent flushes its own writes, the one under
    // way too.
    if (held) {
        for (const Pending &p : f.queue) {
            if (p.fd >= 0)
                ::close(p.fd);
        }
        if (f.inFlight && f.inFlight->fd >= 0)
            ::close(f.inFlight->fd);
    }
    // A queue not held may be half changed, and a thread that stayed behind may have held the
    // allocator: the queue is then left as it is, never touched again.
    if (atRest)
        f.queue.clear();
    else
        f.orphaned = true;
    f.inFlight = nullptr;
    f.unclaimed = DTM_OK;
    new (&f.settled) std::condition_variable;
    f.afterForkInChild(held);
}

void forgetFlushes(const FlushState &box)
{
    Flusher &f = flusher();
    std::vector<int> dropped;
    {
        std::unique_lock<std::mutex> lock(f.mutex);
        for (auto it = f.queue.begin(); it != f.queue.end();) {
            if (it->fd >= 0 && holds(*it, box)) {
                dropped.push_back(it->fd);
                it = f.queue.erase(it);
            } else {
                ++it;
            }
        }
        f.settled.wait(lock, [&f, &box] { return !f.inFlight || f.inFlight->fd < 0 || !holds(*f.inFlight, box); });
    }
    // A close may write (NFS writes back at each): not within the mutex.
    for (const int fd : dropped)
        ::close(fd);
}

} // namespace pdtm
