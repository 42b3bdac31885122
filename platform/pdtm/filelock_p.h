#ifndef PDTM_FILELOCK_P_H
#define PDTM_FILELOCK_P_H

#include <chrono>
#include <cstdint>
#include <optional>

namespace pdtm {

// The store's locks on its files: open-file-description locks (fcntl F_OFD_*) on a single byte
// far past any offset a file of the store reaches, as SQLite keeps its lock bytes apart. No other
// program's whole-file flock (shared or exclusive) meets them, nor does a lock of the file's real
// bytes; a whole-file byte lock (fcntl, lockf) does, and is waited for only as long as any other
// (lockWaitBound). They belong to the open file description, as flock's do: a fork's or a dup's
// copy of the descriptor shares them, and they go with the description's last close (a killed
// holder's with it). Two descriptions of one file in one process are strangers to each other: a
// process locks each file through one description only.
enum class LockByte : int64_t {
    Box = int64_t(1) << 62,         // a box's lock: shared for reading, exclusive for a change
    Maker = (int64_t(1) << 62) + 1, // held by the maker of a temporary file while it lives
    Waiter = (int64_t(1) << 62) + 2, // held shared by a thread while it waits for Box: who waits shows
};

// How long a call waits, in all, for locks other processes hold before it gives up as busy
// (SQLite's busy timeout is as long): testHooks().lockWaitMs.
std::chrono::milliseconds lockWaitBound();

// Takes the lock on byte of fd, shared or exclusive (fd open for writing), first without waiting.
// Without wait it is false when another description holds the byte in the way. With wait it then
// tries again, in growing pauses, until the bound of the thread's call (LockWaitScope) has passed
// or a signal handled in the thread cuts a pause short; only such a wait counts in
// waitsForAnother(). No thread ever waits while its LockWaitScope says NoWait.
bool lockByte(int fd, LockByte byte, bool exclusive, bool wait);
void unlockByte(int fd, LockByte byte);
// Whether a thread of the process waits now in lockByte for another description's lock.
bool waitsForAnother();
// In a forked child: the threads that waited stayed behind.
void forgetWaitsInChild();

// Within one call of the library, the one deadline every wait of the thread's locks shares (the
// outermost scope's, lockWaitBound() from the call's first wait), or none at all (NoWait: the
// thread holds another lock, and a wait for a second one could close a circle of waiters).
class LockWaitScope
{
public:
    enum Kind { Bounded, NoWait };
    explicit LockWaitScope(Kind kind = Bounded);
    ~LockWaitScope();
    LockWaitScope(const LockWaitScope &) = delete;
    LockWaitScope &operator=(const LockWaitScope &) = delete;
    // Whether the thread may wait now.
    static bool mayWait();
    // Until when: the call's deadline, set at its first wait (without a scope, the bound from now).
    static std::chrono::steady_clock::time_point deadline();
    // Whether the thread waited and its deadline has passed.
    static bool expired();

private:
    LockWaitScope *m_outer;
    LockWaitScope *m_outermost;
    std::optional<std::chrono::steady_clock::time_point> m_deadline; // the outermost's
    bool m_wait;
};

} // namespace pdtm

#endif
