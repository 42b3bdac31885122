#ifndef PDTM_FLUSHER_P_H
#define PDTM_FLUSHER_P_H

#include "pdtm/pdtm.h"
#include "record_p.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pdtm {

// Milliseconds of a coarse monotonic clock: cheap enough to read on every call.
int64_t coarseMilliseconds();

// A thread of the library's own, started when first needed, that waits on mutex and wake for work
// and holds mutex but across its system calls. A fork never meets it half started: a thread
// that is starting takes locks of the allocator (a sanitizer's one does not let go of them for
// a fork), and a child born meanwhile would wait on them for ever. The child has no thread:
// what the parent's waited on means nothing there.
class LibraryThread
{
public:
    std::mutex mutex;
    std::condition_variable wake;

    // Runs body on the thread unless it runs already; the caller holds mutex.
    template<typename Body>
    void start(Body body)
    {
        if (m_running)
            return;
        std::thread([this, body] {
            {
                const std::lock_guard<std::mutex> guard(mutex);
                m_starting = false;
                m_started.notify_all();
            }
            body();
        }).detach();
        // The thread waits for mutex: it cannot have started yet.
        m_running = true;
        m_starting = true;
    }

    // For the fork handlers: mutex is held across the fork, taken once the thread is started,
    // unless until passes first (beforeFork() false; held: what it returned).
    bool beforeFork(std::chrono::steady_clock::time_point until);
    void afterForkInParent(bool held);
    void afterForkInChild(bool held);

private:
    std::condition_variable m_started;
    bool m_running = false;
    bool m_starting = false;
};

// Writes that reach the file system are flushed to the medium at most this long after them.
constexpr int64_t kFlushDelayMs = 500;

// What the flusher's thread met flushing one box's files, kept for the box's next changing call
// or close, and how far the box file is known to be on the medium. The thread runs without the
// library's lock: the failure is an atomic, the rest is guarded by a mutex of its own, held for
// moments and never across a system call (the flusher's thread takes it only within a moment of
// its own mutex, so that a fork's child never meets it locked). The flushes still due hold it
// too, so that one made after the box was let go has somewhere to put its failure.
class FlushState
{
public:
    // Keeps a failed flush's result until it is taken; the first one stands.
    void fail(DtmResult r)
    {
        DtmResult none = DTM_OK;
        m_failure.compare_exchange_strong(none, r, std::memory_order_acq_rel);
    }
    // The failure kept, once; DTM_OK when there is none (a plain load then).
    DtmResult take()
    {
        if (m_failure.load(std::memory_order_relaxed) == DTM_OK)
            return DTM_OK;
        return m_failure.exchange(DTM_OK, std::memory_order_acq_rel);
    }

    // The box file as written: its epoch, the end its appends reached and the records' chain
    // value there, told after each write. A file replaced (a collection, a reload) is let go of
    // only once its flushes are done or dropped (forgetFlushes), so the two always name the
    // file of the flush under way.
    struct Written
    {
        uint64_t epoch = 0;
        uint64_t end = 0;
        uint32_t chain = 0;
        uint64_t durable = 0; // the end the box knew on the medium then (a record's end; 0: none)
    };
    // A box file read: the one flushes go to from now on. headerChain: its header's checksum,
    // which seals its slots; sequence: the highest of its slots; slotted: it has them.
    void loaded(uint64_t epoch, uint64_t device, uint64_t inode, uint32_t headerChain, uint64_t sequence, bool slotted);
    void noteWritten(const Written &written);
    Written written() const;
    // A flush of the box file fd's data succeeded that began once written was written: its
    // slot says so, unless a flush of that file failed before (the medium may lack what that one
    // covered, and the kernel reports a lost write once), in this process or, as a capped slot
    // of the file says, in any. Returns whether the end is durable. Takes no lock of the
    // library's (a close may wait for the thread that calls it holding one).
    bool flushed(int fd, const Written &written);
    // A flush of the box file fd's data that began once written was written failed. The records
    // since the durable end are read back, checked and written again, and flushed once more:
    // where that succeeds the end is durable after all (returns true, the slot written). Else
    // the file has failed: nothing of it is marked durable past what was before, and its next
    // change writes the box anew first (Box::replaceFailedFile). This process knows it
    // (failed()); every other one learns it from the file's slots, capped in the page cache the
    // processes share (never flushed for it), which each reads before it writes one, and before
    // it appends while records it read from the file lie past what is known to be on the medium
    // (Box::othersMayCap).
    bool flushFailed(int fd, const Written &written);
    // Whether a flush of the file read last failed and was not made good, as this process was
    // told or met it in the slots.
    bool failed() const
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_failed;
    }

private:
    // Writes the records of written from from on again and flushes them; whether they read
    // back whole and the flush succeeded.
    static bool rewrite(int fd, uint64_t from, const Written &written, bool chained);
    // Caps the file's slots at the last end one claims up to from.
    void cap(int fd, uint64_t from);

    std::atomic<DtmResult> m_failure{DTM_OK};
    mutable std::mutex m_mutex;
    Written m_written;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    uint32_t m_headerChain = 0;
    uint64_t m_sequence = 0;
    bool m_slotted = false;
    uint64_t m_durable = 0; // the end this process's last flush of the file made durable
    bool m_failed = false; // a flush of this file failed, here or in another process
};

// Flushes fd's data to the medium within kFlushDelayMs, from a thread of the library's own, so
// that a writer that stops without closing loses no more than that to a power cut. The file
// stays open for the flush however the caller's descriptor is closed meanwhile; a failure is
// kept on box.
void flushSoon(int fd, const std::shared_ptr<FlushState> &box);
// Flushes the file or folder at path within kFlushDelayMs, as it stands then; no descriptor is
// kept meanwhile, and a name gone by then is nothing to flush. A failure is kept on box, the
// box whose file it is; null for a file no box names yet.
void flushSoon(const std::string &path, bool folder, const std::shared_ptr<FlushState> &box);
// Flushes at once the files and folders waiting by name: a box's close leaves nothing behind.
// Failures go to the boxes of the files; the first of the files no box names, the thread's since
// the last call included, is returned.
DtmResult flushNamedNow();
// Drops the flushes waiting for box's file, whose data the caller is about to flush itself, and
// waits for one the thread has under way: the file tells a failure once, to whichever flush asks.
void forgetFlushes(const FlushState &box);
// The flusher's part of a fork (the library's fork handling calls them): before it the queue is
// held, between two system calls of a flush under way, unless until passes first (false; held
// after: what it returned); the parent goes on with it; the child, whose thread stayed behind,
// drops the parent's flushes, and unless it is at rest (refusing every call) leaves them unused.
bool flusherBeforeFork(std::chrono::steady_clock::time_point until);
void flusherAfterForkInParent(bool held);
void flusherAfterForkInChild(bool held, bool atRest);

} // namespace pdtm

#endif
