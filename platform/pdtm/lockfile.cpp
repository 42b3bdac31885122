#include "lockfile_p.h"

#include "files_p.h"
#include "testhooks_p.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

// Lock files met replaced or removed at one lock, one after the other, before it is given up.
constexpr int kMostOpens = 8;

// The lock files the process has open, for a forked child to close. Changed only within calls of
// the library, under its lock; read by a child whatever a thread of the parent was doing at the
// fork (one the fork handler gave up waiting for): slots in blocks that are never freed, each
// field an atomic of its own. The slot holds the file's identity: a child that finds the number
// closed and reused meanwhile leaves the other file alone.
struct OpenSlot
{
    std::atomic<int> fd{-1};
    std::atomic<unsigned long> device{0};
    std::atomic<unsigned long> inode{0};
    std::atomic<LockFile *> file{nullptr};
};

struct OpenSlots
{
    OpenSlot slots[16];
    std::atomic<OpenSlots *> next{nullptr};
};

// Constant-initialized: a child never waits on the guard of a static made by another thread.
OpenSlots g_openLockFiles;

// Threads in take(), waiting for another process to let go of the lock.
std::atomic<int> g_waiting{0};

// This process, as a counter notes it in a call (getpid is a system call); set anew in a child.
std::atomic<pid_t> g_self{0};

pid_t self()
{
    pid_t pid = g_self.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        g_self.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

void remember(LockFile *file, int fd, const struct stat &st)
{
    OpenSlots *block = &g_openLockFiles;
    for (;;) {
        for (OpenSlot &slot : block->slots) {
            if (slot.fd.load() >= 0)
                continue;
            slot.file.store(file);
            slot.device.store(st.st_dev);
            slot.inode.store(st.st_ino);
            slot.fd.store(fd); // last: a child closes a descriptor whose identity is known
            return;
        }
        if (!block->next.load())
            block->next.store(new OpenSlots);
        block = block->next.load();
    }
}

// After the descriptor is closed, whose number another thread may take at once.
void forget(int fd)
{
    for (OpenSlots *block = &g_openLockFiles; block; block = block->next.load()) {
        for (OpenSlot &slot : block->slots) {
            if (slot.fd.load() == fd) {
                slot.fd.store(-1);
                return;
            }
        }
    }
}

} // namespace

LockFile::LockFile(std::string path)
    : m_path(std::move(path))
{
}

LockFile::~LockFile()
{
    close();
}

DtmResult LockFile::acquire(State wanted)
{
    // Within a call that holds the lock: a shared lock in any, anything in an exclusive one. A
    // reader's lock is never made exclusive (where unchecked, writable() stays false).
    assert(m_depth == 0 || wanted == State::Shared || m_state == State::Exclusive);
    if (m_depth == 0) {
        if (const DtmResult r = lockOnPath(wanted))
            return r;
    }
    ++m_depth;
    return DTM_OK;
}

DtmResult LockFile::lockOnPath(State wanted)
{
    for (int opens = 0; opens < kMostOpens; ++opens) {
        const bool opening = m_fd < 0;
        if (opening) {
            const DtmResult r = open();
            if (r == DTM_ERR_ABSENT || r == DTM_ERR_IO) {
                // A medium the lock file cannot be made on, where nobody can change the box:
                // reading needs no lock.
                return wanted == State::Exclusive ? DTM_ERR_LOCKED : DTM_OK;
            }
            if (r != DTM_OK)
                return DTM_ERR_LOCKED;
        } else if (!take(wanted == State::Exclusive ? LOCK_EX : LOCK_SH)) {
            break;
        }
        // The file open is the path's: looked at as it is opened, and after that told by the
        // counter (a process that opens another file at the path says so there); without a
        // counter, looked at every time.
        const bool onPathStill = opening || !m_counter ? onPath() : m_shared.enter(wanted == State::Exclusive, self());
        if (!onPathStill) {
            if (!opening && m_counter && wanted == State::Exclusive)
                m_shared.leave(); // the note enter() made; an opening round made none
            close(); // replaced or removed since it was opened: its lock serialises nobody
            continue;
        }
        if (opening) {
            attach();
            // A reader lets the others read along: the next round takes the shared lock, which
            // flock takes only after letting go of this one, and looks at the path again.
            if (wanted == State::Shared)
                continue;
            if (m_counter)
                m_shared.enter(true, self()); // looked at just now: the path's, whatever it says
        }
        m_state = wanted;
        ++testHooks().locksTaken;
        return DTM_OK;
    }
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    return DTM_ERR_LOCKED;
}

void LockFile::release()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    if (m_state == State::Exclusive && m_counter)
        m_shared.leave();
    if (m_state != State::None && m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    m_state = State::None;
}

void LockFile::close()
{
    // Between calls only: a lock let go of within one would leave the call holding nothing.
    assert(m_state == State::None && m_depth == 0);
    // The counter may go with the last process to have the lock file open, which its lock tells.
    m_shared.detach(m_fd);
    m_counter = nullptr;
    if (m_fd < 0)
        return;
    ::close(m_fd); // lets go of the lock with the file
    forget(m_fd);
    m_fd = -1;
    m_state = State::None;
}

void LockFile::forgetAllInChild(bool atRest)
{
    for (OpenSlots *block = &g_openLockFiles; block; block = block->next.load()) {
        for (OpenSlot &slot : block->slots) {
            const int fd = slot.fd.load();
            if (fd < 0)
                continue;
            // Closing the child's copy leaves the open file, and its lock, to the parent.
            struct stat st;
            if (::fstat(fd, &st) == 0 && st.st_dev == slot.device.load() && st.st_ino == slot.inode.load())
                ::close(fd);
            slot.fd.store(-1);
            if (LockFile *const file = slot.file.load(); atRest && file) {
                file->m_fd = -1;
                file->m_state = State::None;
                file->m_depth = 0;
            }
        }
    }
    g_waiting.store(0); // the parent's threads stayed behind
    g_self.store(::getpid(), std::memory_order_relaxed);
}

bool LockFile::waiting()
{
    return g_waiting.load() > 0;
}

DtmResult LockFile::open()
{
    // Never through a link: a planted one would have the lock file made wherever it points.
    if (const DtmResult r = openRegular(m_path, O_RDWR | O_CREAT, &m_fd, true)) {
        m_fd = -1;
        return r;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return DTM_ERR_LOCKED;
    }
    remember(this, m_fd, st);
    if (!take(LOCK_EX)) {
        close();
        return DTM_ERR_LOCKED;
    }
    // The file open stays this one: its identity is read once.
    m_dev = uint64_t(st.st_dev);
    m_ino = uint64_t(st.st_ino);
    return DTM_OK;
}

void LockFile::attach()
{
    // A forked child keeps its parent's counter while the path names the file it counts for.
    if (m_counter && m_shared.countsFor(m_dev, m_ino))
        return;
    m_shared.detach(-1);
    // Attaching a new counter may wait for a call of a process still on a replaced lock file.
    ++g_waiting;
    m_counter = m_shared.attach({m_dev, m_ino, m_path}) ? m_shared.value() : nullptr;
    --g_waiting;
    ++m_generation;
}

bool LockFile::onPath() const
{
    struct stat st;
    return ::lstat(m_path.c_str(), &st) == 0 && uint64_t(st.st_dev) == m_dev && uint64_t(st.st_ino) == m_ino;
}

bool LockFile::take(int operation)
{
    ++g_waiting;
    int r;
    while ((r = ::flock(m_fd, operation)) != 0 && errno == EINTR) {
    }
    --g_waiting;
    return r == 0;
}

} // namespace pdtm
