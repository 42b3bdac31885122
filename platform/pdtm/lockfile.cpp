#include "lockfile_p.h"

#include "files_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace pdtm {

namespace {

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
    int r;
    while ((r = ::flock(m_fd, operation)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

} // namespace pdtm
