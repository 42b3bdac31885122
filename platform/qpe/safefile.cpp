#include "qpe/safefile.h"

#include <qtext/regularfile.h>

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OzPlatform {

class SafeFileWriterPrivate
{
public:
    explicit SafeFileWriterPrivate(const QByteArray &path) : path(path), target(path), newPath(path + ".new") {}

    // Notes the failed step with the system's reason; always false.
    bool fail(const QString &step);
    // Fails unless what stands at name may be replaced by a regular file, as the link policy
    // says; resolved, when given, receives the file replaced.
    bool mayReplace(const QByteArray &name, QByteArray *resolved);
    // Puts the new file at the target's name; durable: it was flushed.
    bool moveIntoPlace(bool durable);

    QByteArray path;
    // The file replaced: path, or the file its links lead to when they are followed.
    QByteArray target;
    QByteArray newPath;
    QString error;
    int errorCode = 0;
    int fd = -1;
    SafeFileWriter::Durability durability = SafeFileWriter::Durable;
    SafeFileWriter::NewFile newFile = SafeFileWriter::NewSuffix;
    LinkInPlace link = FollowLink;
    bool failed = false;
    // The ".new" file exists and is ours to remove.
    bool created = false;
    // commit() put the new file in place.
    bool placed = false;
};

bool SafeFileWriterPrivate::fail(const QString &step)
{
    errorCode = errno;
    error = step + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errorCode));
    failed = true;
    return false;
}

bool SafeFileWriterPrivate::moveIntoPlace(bool durable)
{
    // A file system may write a file out when it is renamed over an old one, for programs that
    // never flush (ext4 does, at the rename): a file left unflushed swaps names with the old one
    // instead, which then goes. Where names cannot be swapped, it is renamed.
    if (!durable && ::renameat2(AT_FDCWD, newPath.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        ::unlink(newPath.constData());
        return true;
    }
    return ::rename(newPath.constData(), target.constData()) == 0;
}

bool SafeFileWriterPrivate::mayReplace(const QByteArray &name, QByteArray *resolved)
{
    return mayWriteAsRegularFile(name.constData(), resolved, link)
        || fail(QLatin1String("cannot replace ") + QFile::decodeName(name) + QLatin1String(" with a regular file"));
}

SafeFileWriter::SafeFileWriter(const QString &path)
    : d(std::make_unique<SafeFileWriterPrivate>(QFile::encodeName(path)))
{
}

SafeFileWriter::SafeFileWriter(const QByteArray &nativePath)
    : d(std::make_unique<SafeFileWriterPrivate>(nativePath))
{
}

SafeFileWriter::~SafeFileWriter()
{
    cancel();
}

QString SafeFileWriter::path() const
{
    return QFile::decodeName(d->path);
}

QString SafeFileWriter::newPath() const
{
    return QFile::decodeName(d->newPath);
}

QByteArray SafeFileWriter::nativeNewPath() const
{
    return d->newPath;
}

QString SafeFileWriter::errorString() const
{
    return d->error;
}

int SafeFileWriter::errorCode() const
{
    return d->errorCode;
}

bool SafeFileWriter::open()
{
    cancel();
    d->failed = false;
    d->placed = false;
    d->error.clear();
    d->errorCode = 0;
    if (!d->mayReplace(d->path, &d->target))
        return false;
    // The replacement keeps the old file's permissions: a file only its owner may read (one
    // holding a password, say) must not become readable by others, not even while it is written.
    struct stat old = {};
    const bool replacing = ::lstat(d->target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t wanted = replacing ? old.st_mode & 07777 : 0644;
    if (d->newFile == UniqueName) {
        // A name of its own, made here: nothing that was there is touched.
        const int slash = d->target.lastIndexOf('/');
        QByteArray name = (slash < 0 ? QByteArray() : d->target.left(slash + 1)) + ".safe-XXXXXX";
        d->fd = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
        if (d->fd < 0)
            return d->fail(QLatin1String("cannot create a new file beside ") + path());
        d->newPath = name;
        d->created = true;
        if (::fchmod(d->fd, wanted) != 0)
            return d->fail(QLatin1String("cannot set the permissions of ") + newPath());
        return true;
    }
    d->newPath = d->target + ".new";
    if (d->newFile == ProcessSuffix)
        d->newPath += QByteArray::number(qint64(::getpid()));
    const QByteArray &newName = d->newPath;
    // A ".new" left by an earlier failure would keep its own permissions, and one that is a
    // link would have the contents written wherever it points: only a file made here is used.
    ::unlink(newName.constData());
    d->fd = ::open(newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, wanted);
    if (d->fd < 0)
        return d->fail(QLatin1String("cannot create ") + newPath());
    d->created = true;
    // The umask may have taken bits away; card file systems fix the bits for every file.
    struct stat created = {};
    if (replacing && ::fstat(d->fd, &created) == 0 && (created.st_mode & 07777) != wanted
        && ::fchmod(d->fd, wanted) != 0)
        return d->fail(QLatin1String("cannot set the permissions of ") + newPath());
    return true;
}

bool SafeFileWriter::write(const QByteArray &bytes)
{
    if (d->fd < 0 || d->failed)
        return false;
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(d->fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return d->fail(QLatin1String("cannot write ") + newPath());
        }
        data += written;
        left -= written;
    }
    return true;
}

bool SafeFileWriter::commit()
{
    if (d->fd < 0 || d->failed) {
        cancel();
        return false;
    }
    const bool durable = d->durability == Durable;
    const bool synced = !durable || ::fsync(d->fd) == 0 || d->fail(QLatin1String("cannot flush ") + newPath());
    const bool closed = ::close(d->fd) == 0 || d->fail(QLatin1String("cannot close ") + newPath());
    d->fd = -1;
    // Something else may have taken the file's place while the new one was written.
    if (!synced || !closed || !d->mayReplace(d->target, nullptr)) {
        cancel();
        return false;
    }
    if (!d->moveIntoPlace(durable)) {
        d->fail(QLatin1String("cannot rename ") + newPath() + QLatin1String(" to ") + QFile::decodeName(d->target));
        cancel();
        return false;
    }
    d->created = false;
    d->placed = true;
    if (!durable)
        return true;
    // Make the rename itself durable; the new file stays in place when that fails.
    const int slash = d->target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : d->target.left(slash);
    const int dir = ::open(folder.constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (dir < 0)
        return d->fail(QLatin1String("cannot open the folder of ") + path());
    const bool flushed = ::fsync(dir) == 0 || d->fail(QLatin1String("cannot flush the folder of ") + path());
    ::close(dir);
    return flushed;
}

bool SafeFileWriter::isPlaced() const
{
    return d->placed;
}

void SafeFileWriter::setDurability(Durability durability)
{
    d->durability = durability;
}

void SafeFileWriter::setNewFile(NewFile newFile)
{
    d->newFile = newFile;
}

void SafeFileWriter::setLinkInPlace(LinkInPlace link)
{
    d->link = link;
}

void SafeFileWriter::cancel()
{
    if (d->fd >= 0)
        ::close(d->fd);
    d->fd = -1;
    if (d->created)
        ::unlink(d->newPath.constData());
    d->created = false;
}

bool SafeFileWriter::writeFile(const QString &path, const QByteArray &bytes, QString *error, Durability durability)
{
    SafeFileWriter writer(path);
    writer.setDurability(durability);
    const bool ok = writer.open() && writer.write(bytes) && writer.commit();
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

} // namespace OzPlatform
