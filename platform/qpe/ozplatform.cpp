/*
 * Leads other code to the device: absolute paths can be moved under $OZ_SYSROOT, and the system
 * calls on devices go through a table that can be replaced.
 */
#include "qpe/ozplatform.h"

#include <QDir>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace OzPlatform {

QString devicePath(const QString &absolutePath)
{
    const QString root = qEnvironmentVariable("OZ_SYSROOT");
    if (root.isEmpty() || !absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    QString prefix = root;
    // Root "/tmp/root/" and path "/proc/mounts" give "/tmp/root/proc/mounts"; a root of "/"
    // shrinks to nothing and leaves the path unchanged.
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    return prefix + absolutePath;
}

QString settingsDir()
{
    return QDir::homePath() + QLatin1String("/Settings");
}

namespace {

int systemOpen(const char *path, int flags)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
    return ::open(path, flags | O_CLOEXEC);
}

int systemIoctl(int fd, unsigned long request, void *argument)
{
    return ::ioctl(fd, request, argument);
}

DeviceCalls &currentCalls()
{
    static DeviceCalls calls = systemDeviceCalls();
    return calls;
}

} // namespace

DeviceCalls systemDeviceCalls()
{
    return DeviceCalls{systemOpen, systemIoctl, ::read, ::write, ::close};
}

const DeviceCalls &deviceCalls()
{
    return currentCalls();
}

DeviceCalls setDeviceCalls(const DeviceCalls &calls)
{
    // This must be a copy, as a reference would show the new calls after the assignment.
    const DeviceCalls previous = currentCalls();
    currentCalls() = calls;
    return previous;
}

} // namespace OzPlatform
