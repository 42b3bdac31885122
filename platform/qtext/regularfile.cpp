#include "qtext/regularfile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OzPlatform {

namespace {

// Linux follows no more links than this in one name.
constexpr int maxLinks = 40;

bool writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

// The name link leads to: what it holds, taken from the link's folder when relative. Null when
// it cannot be read.
QByteArray linkDestination(const QByteArray &link)
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), text.data(), size_t(text.size()));
    if (length < 0)
        return QByteArray();
    text.truncate(length);
    return text.startsWith('/') ? text : link.left(link.lastIndexOf('/') + 1) + text;
}

} // namespace

bool mayWriteAsRegularFile(const QString &path, QString *target, LinkInPlace link)
{
    QByteArray native;
    if (!mayWriteAsRegularFile(QFile::encodeName(path).constData(), &native, link))
        return false;
    if (target)
        *target = QFile::decodeName(native);
    return true;
}

bool mayWriteAsRegularFile(const char *nativePath, QByteArray *target, LinkInPlace link)
{
    QByteArray name(nativePath);
    for (int followed = 0;; ++followed) {
        struct stat status = {};
        if (::lstat(name.constData(), &status) != 0) {
            // Nothing there: the write makes a new file under this name.
            if (errno != ENOENT)
                return false;
        } else if (S_ISLNK(status.st_mode) && link == FollowLink) {
            if (followed == maxLinks) {
                errno = ELOOP;
                return false;
            }
            name = linkDestination(name);
            if (name.isNull())
                return false;
            continue;
        } else if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
            errno = EINVAL;
            return false;
        }
        if (target)
            *target = name;
        return true;
    }
}

int openRegularFile(const QString &path, int flags, mode_t mode)
{
    return openRegularFile(QFile::encodeName(path).constData(), flags, mode);
}

int openRegularFile(const char *name, int flags, mode_t mode)
{
    // Looked at first: the open below would not wait, but a device acts on being opened, and a
    // FIFO with a reader would be opened for writing. A link refused by O_NOFOLLOW is left to
    // the open, which says so.
    if (writes(flags) && !mayWriteAsRegularFile(name, nullptr, (flags & O_NOFOLLOW) ? ReplaceLink : FollowLink))
        return -1;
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
