#include "lockfile_p.h"

#include "files_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pdtm {

namespace {

// Lock files met replaced or removed at one lock, one after the other, before it is given up.
constexpr int kMostOpens = 8;

// The lock files the process has open, for a forked child to close. Changed only within calls of
// the library, under its lock. Never destroyed: boxes close their lock files as the process exits.
std::vector<LockFile *> &openLockFiles()
{
    static auto *const files = new std::vector<LockFile *>;
    return *files;
}

void forget(LockFile *file)
{
    std::vector<LockFile *> &files = openLockFiles();
    files.erase(std::remove(files.begin(), files.end(), file), files.end());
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
        if (!onPath()) {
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
    m_fd = -1;
    m_state = State::None;
    forget(this);
}

void LockFile::forgetAllInChild()
{
    for (LockFile *file : openLockFiles()) {
        // Closing the child's copy leaves the open file, and its lock, to the parent.
        ::close(file->m_fd);
        file->m_fd = -1;
        file->m_state = State::None;
        file->m_depth = 0;
    }
    openLockFiles().clear();
}

DtmResult LockFile::open()
{
    // Never through a link: a planted one would have the lock file made wherever it points.
    if (const DtmResult r = openRegular(m_path, O_RDWR | O_CREAT, &m_fd, true)) {
        m_fd = -1;
        return r;
    }
    openLockFiles().push_back(this);
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !take(LOCK_EX)) {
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
    m_counter = m_shared.attach({m_dev, m_ino, m_path}) ? m_shared.value() : nullptr;
    ++m_generation;
}

bool LockFile::onPath() const
{
    struct stat st;
    return ::lstat(m_path.c_str(), &st) == 0 && uint64_t(st.st_dev) == m_dev && uint64_t(st.st_ino) == m_ino;
}

bool LockFile::take(int operation)
{
    int r;
    while ((r = ::flock(m_fd, operation)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

} // namespace pdtm
