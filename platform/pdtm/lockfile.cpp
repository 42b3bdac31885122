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

// Files met replaced or removed at one lock, one after the other, before it is given up: only a
// program replacing them without pause meets more.
constexpr int kMostOpens = 100;

// The files the process has open to lock (lock files, box files), for a forked child to close.
// Changed only within calls of the library, under its lock; read by a child whatever a thread of
// the parent was doing at the fork (one the fork handler gave up waiting for): slots in blocks
// that are never freed, each field an atomic of its own. The slot holds the file's identity: a
// child that finds the number closed and reused meanwhile leaves the other file alone.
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

// Threads in take(), waiting for another process to let go of a lock.
std::atomic<int> g_waiting{0};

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

// flock with operation, waiting through signals.
bool take(int fd, int operation)
{
    ++g_waiting;
    int r;
    while ((r = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    --g_waiting;
    return r == 0;
}

// Whether name in the folder is the file of that device and inode, looked at without following a
// link.
bool names(int folderFd, const std::string &name, uint64_t dev, uint64_t ino)
{
    struct stat st;
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && uint64_t(st.st_dev) == dev
        && uint64_t(st.st_ino) == ino;
}

} // namespace

LockFile::LockFile(std::string path, std::string guarded)
    : m_path(std::move(path)), m_name(baseNameOf(m_path)), m_guarded(std::move(guarded))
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
        const bool opening = m_lock.fd < 0;
        if (opening) {
            const DtmResult r = open();
            if (r == DTM_ERR_ABSENT || r == DTM_ERR_IO) {
                // A medium the lock file cannot be made on, where nobody can change the box:
                // reading needs no lock.
                return wanted == State::Exclusive ? DTM_ERR_LOCKED : DTM_OK;
            }
            if (r != DTM_OK)
                return DTM_ERR_LOCKED;
        } else if (!take(m_lock.fd, wanted == State::Exclusive ? LOCK_EX : LOCK_SH)) {
            break;
        }
        if (!names(m_folderFd, m_name, m_lock.dev, m_lock.ino)) {
            close(); // replaced or removed since it was opened: its lock serialises nobody
            continue;
        }
        if (opening) {
            attach();
            // A reader lets the others read along: the next round takes the shared lock, which
            // flock takes only after letting go of this one, and looks at the path again.
            if (wanted == State::Shared)
                continue;
        }
        if (wanted == State::Exclusive && lockGuarded() != DTM_OK)
            break;
        m_state = wanted;
        ++testHooks().locksTaken;
        return DTM_OK;
    }
    if (m_lock.fd >= 0)
        ::flock(m_lock.fd, LOCK_UN);
    return DTM_ERR_LOCKED;
}

DtmResult LockFile::lockGuarded()
{
    // No box file (one to be made, one deleted): nothing to append to. One that cannot be read is
    // the box's open's to report.
    if (m_guard.fd < 0 && openHeld(m_guarded, O_RDONLY, m_guard) != DTM_OK)
        return DTM_OK;
    if (!take(m_guard.fd, LOCK_EX))
        return DTM_ERR_LOCKED;
    m_guarding = true;
    return DTM_OK;
}

bool LockFile::guards(uint64_t dev, uint64_t ino) const
{
    return m_guarding && m_guard.dev == dev && m_guard.ino == ino;
}

DtmResult LockFile::guardAgain()
{
    assert(m_state == State::Exclusive);
    m_guarding = false;
    closeHeld(m_guard); // lets go of its lock
    return lockGuarded();
}

DtmResult LockFile::guardReplacement(const std::string &newFile)
{
    assert(m_state == State::Exclusive);
    closeHeld(m_replacement);
    if (const DtmResult r = openHeld(newFile, O_RDONLY, m_replacement))
        return r;
    // Nobody else knows the file yet: the lock is there at once.
    return take(m_replacement.fd, LOCK_EX) ? DTM_OK : DTM_ERR_LOCKED;
}

void LockFile::release()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    if (m_guarding)
        ::flock(m_guard.fd, LOCK_UN);
    m_guarding = false;
    if (m_replacement.fd >= 0) {
        // The box file now, or a successor that never took the name, which the next lock finds.
        ::flock(m_replacement.fd, LOCK_UN);
        closeHeld(m_guard);
        m_guard = m_replacement;
        m_replacement = Held();
    }
    if (m_state != State::None && m_lock.fd >= 0)
        ::flock(m_lock.fd, LOCK_UN);
    m_state = State::None;
}

void LockFile::close()
{
    // Between calls only: a lock let go of within one would leave the call holding nothing.
    assert(m_state == State::None && m_depth == 0);
    // The counter may go with the last process to have the lock file open, which its lock tells.
    m_shared.detach(m_lock.fd);
    m_counter = nullptr;
    closeHeld(m_guard);
    closeHeld(m_replacement);
    closeHeld(m_lock); // lets go of the lock with the file
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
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
            if (LockFile *const file = slot.file.load(); atRest && file)
                file->forgetInChild();
        }
    }
    g_waiting.store(0); // the parent's threads stayed behind
}

void LockFile::forgetInChild()
{
    m_lock.fd = -1;
    m_guard.fd = -1;
    m_replacement.fd = -1;
    m_guarding = false;
    m_state = State::None;
    m_depth = 0;
}

bool LockFile::waiting()
{
    return g_waiting.load() > 0;
}

DtmResult LockFile::open()
{
    // Never through a link: a planted one would have the lock file made wherever it points.
    if (const DtmResult r = openHeld(m_path, O_RDWR | O_CREAT, m_lock))
        return r;
    if (m_folderFd < 0) // a forked child's copy serves it as well
        m_folderFd = ::open(folderOf(m_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0 || !take(m_lock.fd, LOCK_EX)) {
        close();
        return DTM_ERR_LOCKED;
    }
    return DTM_OK;
}

DtmResult LockFile::openHeld(const std::string &path, int flags, Held &held)
{
    int fd = -1;
    if (const DtmResult r = openRegular(path, flags, &fd, true))
        return r;
    // The file open stays this one: its identity is read once.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return DTM_ERR_IO;
    }
    remember(this, fd, st);
    held = {fd, uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return DTM_OK;
}

void LockFile::closeHeld(Held &held)
{
    if (held.fd < 0)
        return;
    ::close(held.fd);
    forget(held.fd);
    held = Held();
}

void LockFile::attach()
{
    // A forked child keeps its parent's counter while the path names the file it counts for.
    if (m_counter && m_shared.countsFor(m_lock.dev, m_lock.ino))
        return;
    m_shared.detach(-1);
    m_counter = m_shared.attach({m_lock.dev, m_lock.ino, m_path}) ? m_shared.value() : nullptr;
    ++m_generation;
}

} // namespace pdtm
