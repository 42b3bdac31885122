#include "filelock_p.h"

#include "testhooks_p.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>

namespace pdtm {

namespace {

// Threads in lockByte whose try without waiting failed.
std::atomic<int> g_waiting{0};

struct flock rangeOf(LockByte byte, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(byte);
    lock.l_len = 1;
    return lock;
}

bool setLock(int fd, LockByte byte, short type, bool wait)
{
    if (const unsigned delay = testHooks().lockDelayUs)
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
    struct flock lock = rangeOf(byte, type);
    int r;
    while ((r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

} // namespace

bool lockByte(int fd, LockByte byte, bool exclusive, bool wait)
{
    const short type = exclusive ? F_WRLCK : F_RDLCK;
    if (setLock(fd, byte, type, false))
        return true;
    if (!wait || (errno != EAGAIN && errno != EACCES))
        return false;
    ++g_waiting;
    const bool taken = setLock(fd, byte, type, true);
    --g_waiting;
    return taken;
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
