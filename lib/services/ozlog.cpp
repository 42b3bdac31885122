#include "oz/ozlog.h"

#include <qpe/ozplatform.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OzLog::Level = -1;

class OzLogPrivate
{
public:
    int savedLevel = -1;
    int savedStderr = -1;
    int savedStdout = -1;
    QtMessageHandler savedHandler = nullptr;
    // The handler was taken away, even when there was none: it is put back as it was.
    bool handlerSaved = false;
};

namespace {

int duplicate(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Makes descriptor from stand in for target, after pending output has gone where it was meant.
void redirect(int from, int target)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(from, target);
}

// The user's own folder for logs, made when missing. Null when the name is taken by anything
// but a folder of this user's that no one else may write into: logs are never written where
// another user could have planted a link.
QByteArray userLogDir()
{
    const QByteArray dir = QFile::encodeName(OzPlatform::devicePath(QStringLiteral("/tmp"))) + "/oz-log-"
                           + QByteArray::number(qulonglong(::geteuid()));
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return QByteArray();
    struct stat info = {};
    if (::lstat(dir.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QByteArray();
    if ((info.st_mode & 077) != 0 && ::chmod(dir.constData(), 0700) != 0)
        return QByteArray();
    return dir;
}

// The ring's base path: the name, or the program's path, placed in the user's log folder
// unless it is absolute. Null when there is no folder to log into.
QByteArray ringBase(const char *name)
{
    QByteArray base = name ? QByteArray(name) : QByteArray();
    if (!name && QCoreApplication::instance())
        base = QFile::encodeName(QCoreApplication::arguments().value(0));
    if (base.isEmpty())
        base = "unknown";
    if (base.startsWith('/'))
        return base;
    const QByteArray dir = userLogDir();
    return dir.isEmpty() ? QByteArray() : dir + '/' + base;
}

QByteArray ringFile(const QByteArray &base, int index)
{
    return base + '-' + QByteArray::number(index) + ".txt";
}

bool exists(const QByteArray &path)
{
    struct stat info = {};
    return ::lstat(path.constData(), &info) == 0;
}

// A ring file is made afresh in its name's place, never written through a link. What stands
// there may go when it is a regular file or a link to one (or to nothing), never a FIFO, a
// device or a folder, nor a link to one: that is someone's arrangement, not an old log.
bool mayReplace(const QByteArray &path)
{
    return OzPlatform::mayWriteAsRegularFile(path.constData());
}

// Sends standard error into the next file of the ring; false leaves it alone.
bool openRingFile(const char *name, int &savedStderr)
{
    const QByteArray base = ringBase(name);
    if (base.isEmpty())
        return false;
    int index = 0;
    while (index < 9 && exists(ringFile(base, index)))
        ++index;
    const QByteArray file = ringFile(base, index);
    if (!mayReplace(file))
        return false;
    savedStderr = duplicate(STDERR_FILENO);
    if (savedStderr < 0)
        return false;
    // A fresh file of our own: a file or link that stood under the name goes first.
    ::unlink(file.constData());
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ::close(savedStderr);
        savedStderr = -1;
        return false;
    }
    redirect(fd, STDERR_FILENO);
    ::close(fd);
    const QByteArray next = ringFile(base, (index + 1) % 10);
    if (mayReplace(next))
        ::unlink(next.constData());
    return true;
}

} // namespace

OzLog::OzLog(LogMode mode, const char *name, int level)
    : d(std::make_unique<OzLogPrivate>())
{
    d->savedLevel = Level;
    if (level < 0)
        level = Level;
    switch (mode) {
    case KeepAll:
        return;
    case Silent: {
        Level = -1;
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        d->savedStderr = duplicate(STDERR_FILENO);
        if (d->savedStderr >= 0)
            redirect(null, STDERR_FILENO);
        ::close(null);
        return;
    }
    case SetLevel:
        Level = level;
        return;
    default:
        break;
    }
    if (mode & ToFile)
        openRingFile(name, d->savedStderr);
    if (mode & StdoutToStderr) {
        d->savedStdout = duplicate(STDOUT_FILENO);
        if (d->savedStdout >= 0)
            redirect(STDERR_FILENO, STDOUT_FILENO);
    }
    if (mode & QtToStderr) {
        d->savedHandler = qInstallMessageHandler(nullptr);
        d->handlerSaved = true;
    }
}

OzLog::~OzLog()
{
    if (d->savedStderr >= 0) {
        redirect(d->savedStderr, STDERR_FILENO);
        ::close(d->savedStderr);
    }
    if (d->savedStdout >= 0) {
        redirect(d->savedStdout, STDOUT_FILENO);
        ::close(d->savedStdout);
    }
    if (d->handlerSaved)
        qInstallMessageHandler(d->savedHandler);
    Level = d->savedLevel;
}

void OzLog::putf(int level, const char *format, ...)
{
    if (level > Level)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}
