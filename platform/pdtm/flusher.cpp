#include "flusher_p.h"

#include <qtext/regularfile.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pdtm {

namespace {

using Clock = std::chrono::steady_clock;

struct Pending
{
    int fd; // a duplicate, owned here; -1 for a file named by path
    Clock::time_point due;
    dev_t dev;
    ino_t ino;
    std::string path; // a file or folder flushed as it stands when due
    bool folder;
};

void flush(const Pending &p)
{
    if (p.fd >= 0) {
        ::fdatasync(p.fd);
        ::close(p.fd);
        return;
    }
    // Whatever has taken the name meanwhile, only a regular file or a folder is opened.
    const int fd = p.folder ? ::open(p.path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY)
                            : OzPlatform::openRegularFile(p.path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The flusher thread's queue. It is never destroyed: the detached thread may still wait on it
// while the process exits.
struct Flusher : LibraryThread
{
    std::deque<Pending> queue;
};

Flusher &flusher();

// A process that exits within the delay of its last writes flushes them on its way out: the
// thread goes with the process.
void flushAtExit()
{
    Flusher &f = flusher();
    const std::lock_guard<std::mutex> lock(f.mutex);
    for (const Pending &p : f.queue)
        flush(p);
    f.queue.clear();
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
        const Pending next = f.queue.front();
        if (Clock::now() < next.due) {
            f.wake.wait_until(lock, next.due);
            continue;
        }
        f.queue.pop_front();
        lock.unlock();
        flush(next);
        lock.lock();
    }
}

} // namespace

void LibraryThread::beforeFork()
{
    std::unique_lock<std::mutex> guard(mutex);
    m_started.wait(guard, [this] { return !m_starting; });
    guard.release();
}

void LibraryThread::afterForkInParent()
{
    mutex.unlock();
}

void LibraryThread::afterForkInChild()
{
    m_running = false;
    m_starting = false;
    // The parent's thread may have been waiting or waking on the conditions: their state means
    // nothing here, and signalling them could wait for that thread for ever.
    new (&wake) std::condition_variable;
    new (&m_started) std::condition_variable;
    mutex.unlock();
}

int64_t coarseMilliseconds()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void flushSoon(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        ::fdatasync(fd);
        return;
    }
    struct stat st;
    if (::fstat(copy, &st) != 0)
        st = {};
    Flusher &f = flusher();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.queue.push_back(
        Pending{copy, Clock::now() + std::chrono::milliseconds(kFlushDelayMs), st.st_dev, st.st_ino, {}, false});
    f.start([&f] { run(f); });
    f.wake.notify_one();
}

void flushSoon(const std::string &path, bool folder)
{
    Flusher &f = flusher();
    const std::lock_guard<std::mutex> lock(f.mutex);
    // One flush due already takes in whatever has been written under the name since.
    for (const Pending &p : f.queue) {
        if (p.fd < 0 && p.path == path)
            return;
    }
    f.queue.push_back(Pending{-1, Clock::now() + std::chrono::milliseconds(kFlushDelayMs), 0, 0, path, folder});
    f.start([&f] { run(f); });
    f.wake.notify_one();
}

void flushNamedNow()
{
    Flusher &f = flusher();
    std::deque<Pending> named;
    {
        const std::lock_guard<std::mutex> lock(f.mutex);
        const auto byName = std::stable_partition(f.queue.begin(), f.queue.end(),
                                                  [](const Pending &p) { return p.fd >= 0; });
        named.assign(byName, f.queue.end());
        f.queue.erase(byName, f.queue.end());
    }
    for (const Pending &p : named)
        flush(p);
}

void flusherBeforeFork()
{
    flusher().beforeFork();
}

void flusherAfterForkInParent()
{
    flusher().afterForkInParent();
}

void flusherAfterForkInChild()
{
    Flusher &f = flusher();
    // The thread stayed behind in the parent; the parent flushes its own writes.
    for (const Pending &p : f.queue) {
        if (p.fd >= 0)
            ::close(p.fd);
    }
    f.queue.clear();
    f.afterForkInChild();
}

void forgetFlushes(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return;
    Flusher &f = flusher();
    std::lock_guard<std::mutex> lock(f.mutex);
    for (auto it = f.queue.begin(); it != f.queue.end();) {
        if (it->fd >= 0 && it->dev == st.st_dev && it->ino == st.st_ino) {
            ::close(it->fd);
            it = f.queue.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace pdtm
