#ifndef PDTM_FLUSHER_P_H
#define PDTM_FLUSHER_P_H

#include "pdtm/pdtm.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pdtm {

// Milliseconds of a coarse monotonic clock: cheap enough to read on every call.
int64_t coarseMilliseconds();

// A thread of the library's own, started when first needed, that waits on mutex and wake for work.
// A fork never meets it half started: a thread that is starting takes locks of the allocator (a
// sanitizer's one does not let go of them for a fork), and a child born meanwhile would wait on
// them for ever. The child has no thread: what the parent's waited on means nothing there.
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

    // For the fork handlers: mutex is held across the fork, taken once the thread is started.
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();

private:
    std::condition_variable m_started;
    bool m_running = false;
    bool m_starting = false;
};

// Writes that reach the file system are flushed to the medium at most this long after them.
constexpr int64_t kFlushDelayMs = 500;

// What the flusher's thread met flushing one box's files, kept for the box's next changing call
// or close. The thread runs without the library's lock: the state is atomics. The flushes still
// due hold it too, so that one made after the box was let go has somewhere to put its failure.
class FlushState
{
public:
    // lockPath: the box's lock file, which keeps its durable mark (durablemark_p.h).
    explicit FlushState(std::string lockPath) : m_lockPath(std::move(lockPath)) {}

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
    // The end of the box file (of epoch) its appends reached, told after each write. A file
    // replaced (a collection, a reload) is let go of only once its flushes are done or dropped
    // (forgetFlushes), so the two always name the file of the flush under way.
    void noteWritten(uint64_t epoch, uint64_t end)
    {
        m_epoch.store(epoch, std::memory_order_relaxed);
        m_written.store(end, std::memory_order_release);
    }
    // After a flush of the box's data succeeded that began once what noteWritten() told was
    // written: the durable mark says so. Never after a failed one. Takes no lock of the library's
    // (a close may wait for the thread that calls it while holding one).
    void flushedUpTo(uint64_t epoch, uint64_t end) const;
    struct Written
    {
        uint64_t epoch;
        uint64_t end;
    };
    Written written() const
    {
        const uint64_t end = m_written.load(std::memory_order_acquire);
        return Written{m_epoch.load(std::memory_order_relaxed), end};
    }

private:
    const std::string m_lockPath;
    std::atomic<DtmResult> m_failure{DTM_OK};
    std::atomic<uint64_t> m_epoch{0};
    std::atomic<uint64_t> m_written{0};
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
// held; the parent goes on with it; the child, whose thread stayed behind, drops the parent's.
void flusherBeforeFork();
void flusherAfterForkInParent();
void flusherAfterForkInChild();

} // namespace pdtm

#endif
