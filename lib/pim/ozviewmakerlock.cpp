#include "ozviewmakerlock_p.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace OzPDtm {

namespace {

// The byte of the folder a view's name picks: past 2^62, where the record store's own locks of
// its files lie (on files, never on a folder), and within what an offset can hold.
off_t byteOf(const QByteArray &name)
{
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
    for (const char c : name) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    return off_t((uint64_t(1) << 62) + (hash & ((uint64_t(1) << 61) - 1)));
}

struct flock lockOf(const QByteArray &name, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byteOf(name);
    lock.l_len = 1;
    return lock;
}

int openFolder(const QByteArray &folder)
{
    return ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

ViewMakerLock::~ViewMakerLock()
{
    if (m_folder >= 0)
        ::close(m_folder); // lets go of every lock
}

bool ViewMakerLock::hold(const QByteArray &folder, const QByteArray &name)
{
    if (m_folder >= 0 && folder != m_folderPath) {
        ::close(m_folder);
        m_folder = -1;
        m_names.clear();
    }
    if (m_folder < 0) {
        m_folder = openFolder(folder);
        m_folderPath = folder;
        if (m_folder < 0)
            return false;
    }
    struct flock lock = lockOf(name, F_RDLCK);
    int r;
    while ((r = ::fcntl(m_folder, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
    }
    if (r != 0)
        return false;
    m_names.append(name);
    return true;
}

void ViewMakerLock::keepOnly(const QList<QByteArray> &kept)
{
    for (qsizetype i = m_names.size() - 1; i >= 0; --i) {
        if (kept.contains(m_names[i]))
            continue;
        // Another name held may pick the same byte: its lock stays.
        const QByteArray name = m_names.takeAt(i);
        const off_t byte = byteOf(name);
        const bool shared = std::any_of(m_names.cbegin(), m_names.cend(),
                                        [byte](const QByteArray &other) { return byteOf(other) == byte; });
        struct flock lock = lockOf(name, F_UNLCK);
        if (!shared)
            ::fcntl(m_folder, F_OFD_SETLK, &lock);
    }
}

bool ViewMakerLock::isHeld(const QByteArray &folder, const QByteArray &name)
{
    const int fd = openFolder(folder);
    if (fd < 0)
        return true;
    struct flock lock = lockOf(name, F_WRLCK);
    const bool told = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    return !told || lock.l_type != F_UNLCK;
}

} // namespace OzPDtm
