#ifndef PDTM_FLUSHER_P_H
#define PDTM_FLUSHER_P_H

#include <condition_variable>
#include <cstdint>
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

// Flushes fd's data to the medium within kFlushDelayMs, from a thread of the library's own, so
// that a writer that stops without closing loses no more than that to a power cut. The file
// stays open for the flush however the caller's descriptor is closed meanwhile.
void flushSoon(int fd);
// Flushes the file or folder at path within kFlushDelayMs, as it stands then; no descriptor is
// kept meanwhile, and a name gone by then is nothing to flush.
void flushSoon(const std::string &path, bool folder);
// Flushes at once the files and folders waiting by name: a box's close leaves nothing behind.
void flushNamedNow();
// Drops the flushes waiting for fd's file, whose data the caller has just flushed itself.
void forgetFlushes(int fd);
// The flusher's part of a fork (the library's fork handling calls them): before it the queue is
// held; the parent goes on with it; the child, whose thread stayed behind, drops the parent's.
void flusherBeforeFork();
void flusherAfterForkInParent();
void flusherAfterForkInChild();

} // namespace pdtm

#endif
