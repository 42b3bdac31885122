#include "filelock_p.h"

#include "testhooks_p.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <thread>

namespace pdtm {

namespace {

using Clock = std::chrono::steady_clock;

// Threads in lockByte whose try without waiting failed.
std::atomic<int> g_waiting{0};

// The innermost LockWaitScope of the thread.
thread_local LockWaitScope *t_scope = nullptr;

// A wait's pauses grow from the first to the longest: a lock held for a moment is had within
// about that moment, and a long wait costs a try every few milliseconds.
constexpr std::chrono::microseconds kFirstPause{100};
constexpr std::chrono::microseconds kLongestPause{2000};

struct flock rangeOf(LockByte byte, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(byte);
    lock.l_len = 1;
    return lock;
}

// One try, without waiting.
bool setLock(int fd, LockByte byte, short type)
{
    if (const unsigned delay = testHooks().lockDelayUs)
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
    struct flock lock = rangeOf(byte, type);
    int r;
    while ((r = ::fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

// Tries again after each pause until the lock is had, the deadline passes or a signal the
// program handles ends a pause. A sleep rather than a blocking lock call: nothing in the kernel
// bounds F_OFD_SETLKW.
bool waitFor(int fd, LockByte byte, short type, Clock::time_point deadline)
{
    ++g_waiting;
    // Tools (and the tests) see a waiter by its lock; none shown where a stranger's lock covers it.
    const bool shown = byte == LockByte::Box && setLock(fd, LockByte::Waiter, F_RDLCK);
    bool taken = false;
    for (std::chrono::microseconds pause = kFirstPause;; pause = std::min(pause * 2, kLongestPause)) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        const auto slept = std::min<std::chrono::nanoseconds>(pause, left);
        const struct timespec ts = {time_t(slept.count() / 1000000000), long(slept.count() % 1000000000)};
        if (::nanosleep(&ts, nullptr) != 0)
            break;
        if ((taken = setLock(fd, byte, type)) || (errno != EAGAIN && errno != EACCES))
            break;
    }
    if (shown)
        unlockByte(fd, LockByte::Waiter);
    --g_waiting;
    return taken;
}

} // namespace

std::chrono::milliseconds lockWaitBound()
{
    return std::chrono::milliseconds(testHooks().lockWaitMs);
}

LockWaitScope::LockWaitScope(Kind kind)
    : m_outer(t_scope), m_outermost(m_outer ? m_outer->m_outermost : this),
      m_wait(kind == Bounded && (!m_outer || m_outer->m_wait))
{
    t_scope = this;
}

LockWaitScope::~LockWaitScope()
{
    t_scope = m_outer;
}

bool LockWaitScope::mayWait()
{
    return !t_scope || t_scope->m_wait;
}

Clock::time_point LockWaitScope::deadline()
{
    if (!t_scope)
        return Clock::now() + lockWaitBound();
    std::optional<Clock::time_point> &deadline = t_scope->m_outermost->m_deadline;
    if (!deadline)
        deadline = Clock::now() + lockWaitBound();
    return *deadline;
}

bool LockWaitScope::expired()
{
    return t_scope && t_scope->m_outermost->m_deadline && Clock::now() >= *t_scope->m_outermost->m_deadline;
}

bool lockByte(int fd, LockByte byte, bool exclusive, bool wait)
{
    const short type = exclusive ? F_WRLCK : F_RDLCK;
    if (setLock(fd, byte, type))
        return true;
    if (!wait || !LockWaitScope::mayWait() || (errno != EAGAIN && errno != EACCES))
        return false;
    return waitFor(fd, byte, type, LockWaitScope::deadline());
}

void unlockByte(int fd, LockByte byte)
{
    struct flock lock = rangeOf(byte, F_UNLCK);
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

bool waitsForAnother()
{
    return g_waiting.load() > 0;
}

void forgetWaitsInChild()
{
    g_waiting.store(0);
}

} // namespace pdtm
