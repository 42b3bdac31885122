#include "lockfile_p.h"

#include "filelock_p.h"
#include "files_p.h"
#include "testhooks_p.h"

#include <atomic>
#include <cassert>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

// The box files the process has open to lock, for a forked child to close.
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

LockFile::LockFile(const std::string &path)
    : m_path(path)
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
    const bool exclusive = wanted == State::Exclusive;
    if (m_held.fd < 0) {
        const DtmResult r = openHeld(m_path, m_held);
        if (r == DTM_ERR_ABSENT) {
            m_state = wanted; // no box file: nothing to append to, nor to read
            return DTM_OK;
        }
        if (r != DTM_OK)
            return r;
    }
    // A file this process cannot write is read under a shared lock, and changed by nobody here.
    if (exclusive && !m_held.writable)
        return DTM_ERR_LOCKED;
    // Past the bound, or cut short by a signal: the box is busy, and nothing was done.
    if (!lockByte(m_held.fd, LockByte::Box, exclusive, true))
        return DTM_ERR_BUSY;
    m_state = wanted;
    ++testHooks().locksTaken;
    if (!m_held.counted && m_held.writable) {
        // The counter is attached under the exclusive lock; a reader holds it for that moment
        // only where it can be had at once (another's shared lock never stops a reader), and
        // otherwise goes without the counter this time, looking at the files.
        if (exclusive || lockByte(m_held.fd, LockByte::Box, true, false)) {
            attach();
            if (!exclusive)
                lockByte(m_held.fd, LockByte::Box, false, false);
        }
    }
    return DTM_OK;
}

DtmResult LockFile::lockAgain()
{
    assert(m_depth > 0);
    const State state = m_state;
    // The counter of the file let go of may go with it, as at a close.
    m_shared.detach(m_held.fd);
    m_counter = nullptr;
    closeHeld(m_held); // lets go of its lock
    m_state = State::None;
    return lockOnPath(state);
}

DtmResult LockFile::guardReplacement(const std::string &newFile)
{
    assert(m_state == State::Exclusive);
    closeHeld(m_replacement);
    if (const DtmResult r = openHeld(newFile, m_replacement))
        return r;
    // Nobody else knows the file yet: the lock is there at once, but for a stranger's.
    return lockByte(m_replacement.fd, LockByte::Box, true, true) ? DTM_OK : DTM_ERR_BUSY;
}

void LockFile::release()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    if (m_replacement.fd >= 0) {
        // The box file now, or a successor that never took the name, which the next look finds:
        // its counter is attached while it is still held exclusively.
        m_shared.detach(m_held.fd);
        m_counter = nullptr;
        closeHeld(m_held);
        m_held = m_replacement;
        m_replacement = Held();
        attach();
    }
    if (m_state != State::None && m_held.fd >= 0)
        unlockByte(m_held.fd, LockByte::Box);
    m_state = State::None;
}

void LockFile::close()
{
    // Between calls only: a lock let go of within one would leave the call holding nothing.
    assert(m_state == State::None && m_depth == 0);
    // The counter may go with the last process to hold the file, which its lock tells.
    m_shared.detach(m_held.fd);
    m_counter = nullptr;
    closeHeld(m_replacement);
    closeHeld(m_held); // lets go of the lock with the file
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
    forgetWaitsInChild(); // the parent's threads stayed behind
}

void LockFile::forgetInChild()
{
    m_held.fd = -1;
    m_replacement.fd = -1;
    m_state = State::None;
    m_depth = 0;
}

bool LockFile::waiting()
{
    return waitsForAnother();
}

DtmResult LockFile::openHeld(const std::string &path, Held &held)
{
    // For writing where the file can be written: an exclusive lock needs it (NFS, whose server
    // keeps byte locks, refuses one through a descriptor open for reading).
    int fd = -1;
    bool writable = false;
    if (const DtmResult r = openWritable(path, &fd, &writable))
        return r;
    // The file open stays this one: its identity is read once.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return DTM_ERR_IO;
    }
    remember(this, fd, st);
    held = {fd, uint64_t(st.st_dev), uint64_t(st.st_ino), writable};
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
    // A forked child keeps its parent's counter while it locks the file it counts for.
    m_held.counted = true;
    if (m_counter && m_shared.countsFor(m_held.dev, m_held.ino))
        return;
    m_shared.detach(-1);
    m_counter = m_shared.attach({m_held.dev, m_held.ino, m_path}) ? m_shared.value() : nullptr;
    ++m_generation;
}

} // namespace pdtm
