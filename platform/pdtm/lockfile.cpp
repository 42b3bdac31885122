#include "lockfile_p.h"

#include "files_p.h"
#include "testhooks_p.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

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

void remember(LockFile *file, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        st = {};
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
    // Within a call that holds the lock: a shared lock in any, anything in an exclusive one.
    if (m_depth > 0 && (wanted == State::Shared || m_state == State::Exclusive)) {
        ++m_depth;
        return DTM_OK;
    }
    if (m_fd < 0) {
        const DtmResult r = open();
        if (r != DTM_OK) {
            if (wanted == State::Exclusive || r == DTM_ERR_NOTBOX)
                return DTM_ERR_LOCKED;
            ++m_depth; // a medium nobody can change the box on: reading needs no lock
            return DTM_OK;
        }
        // open() took the lock exclusively; a reader lets the others read along.
        if (wanted == State::Shared && !take(LOCK_SH)) {
            close();
            return DTM_ERR_LOCKED;
        }
        m_state = wanted;
    } else {
        if (!take(wanted == State::Exclusive ? LOCK_EX : LOCK_SH)) {
            // A failed conversion may have let go of the shared lock: known held no more.
            if (m_depth > 0)
                m_state = take(LOCK_SH) ? State::Shared : State::None;
            return DTM_ERR_LOCKED;
        }
        m_state = wanted;
    }
    ++m_depth;
    ++testHooks().locksTaken;
    return DTM_OK;
}

void LockFile::release()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    if (m_state != State::None && m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    m_state = State::None;
}

void LockFile::close()
{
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
    remember(this, m_fd);
    if (!take(LOCK_EX)) {
        close();
        return DTM_ERR_LOCKED;
    }
    if (!m_counter && m_shared.attach(m_fd, m_path))
        m_counter = m_shared.value();
    return DTM_OK;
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
