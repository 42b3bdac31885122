#include "qtext/regularfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OzPlatform {

int openRegularFile(const QString &path, int flags, mode_t mode)
{
    return openRegularFile(QFile::encodeName(path).constData(), flags, mode);
}

int openRegularFile(const char *name, int flags, mode_t mode)
{
    // Opening a FIFO without a writer, or some devices, waits; O_NONBLOCK returns at once, and
    // fstat then tells what was opened.
    int fd;
    do {
        fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat status = {};
    const bool known = ::fstat(fd, &status) == 0;
    if (!known || !S_ISREG(status.st_mode)) {
        const int error = known ? EINVAL : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags >= 0)
        ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    return fd;
}

bool openRegularFile(QFile &file, const QString &path, int extraFlags)
{
    const int fd = openRegularFile(path, O_RDONLY | extraFlags);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

} // namespace OzPlatform
