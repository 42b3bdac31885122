#include "qpe/safefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OzPlatform {

SafeFileWriter::SafeFileWriter(const QString &path)
    : m_path(path)
{
}

SafeFileWriter::~SafeFileWriter()
{
    cancel();
}

bool SafeFileWriter::fail(const QString &step)
{
    m_error = step + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno));
    m_failed = true;
    return false;
}

bool SafeFileWriter::open()
{
    cancel();
    m_failed = false;
    m_error.clear();
    // The replacement keeps the old file's permissions: a file only its owner may read (one
    // holding a password, say) must not become readable by others, not even while it is written.
    struct stat old = {};
    const bool replacing = ::stat(QFile::encodeName(m_path).constData(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t wanted = replacing ? old.st_mode & 07777 : 0644;
    const QByteArray newName = QFile::encodeName(newPath());
    // A ".new" left by an earlier failure would keep its own permissions.
    ::unlink(newName.constData());
    m_fd = ::open(newName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, wanted);
    if (m_fd < 0)
        return fail(QLatin1String("cannot create ") + newPath());
    m_created = true;
    // The umask may have taken bits away; card file systems fix the bits for every file.
    struct stat created = {};
    if (replacing && ::fstat(m_fd, &created) == 0 && (created.st_mode & 07777) != wanted
        && ::fchmod(m_fd, wanted) != 0)
        return fail(QLatin1String("cannot set the permissions of ") + newPath());
    return true;
}

bool SafeFileWriter::write(const QByteArray &bytes)
{
    if (m_fd < 0 || m_failed)
        return false;
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return fail(QLatin1String("cannot write ") + newPath());
        }
        data += written;
        left -= written;
    }
    return true;
}

bool SafeFileWriter::commit()
{
    if (m_fd < 0 || m_failed) {
        cancel();
        return false;
    }
    const bool synced = ::fsync(m_fd) == 0 || fail(QLatin1String("cannot flush ") + newPath());
    const bool closed = ::close(m_fd) == 0 || fail(QLatin1String("cannot close ") + newPath());
    m_fd = -1;
    if (!synced || !closed) {
        cancel();
        return false;
    }
    if (::rename(QFile::encodeName(newPath()).constData(), QFile::encodeName(m_path).constData()) != 0) {
        fail(QLatin1String("cannot rename ") + newPath() + QLatin1String(" to ") + m_path);
        cancel();
        return false;
    }
    m_created = false;
    // Make the rename itself durable.
    const int dir = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void SafeFileWriter::cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_created)
        ::unlink(QFile::encodeName(newPath()).constData());
    m_created = false;
}

bool SafeFileWriter::writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    SafeFileWriter writer(path);
    const bool ok = writer.open() && writer.write(bytes) && writer.commit();
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

} // namespace OzPlatform
