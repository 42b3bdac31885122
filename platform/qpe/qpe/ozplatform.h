#ifndef QPE_OZPLATFORM_H
#define QPE_OZPLATFORM_H

#include "qpe/qpeglobal.h"

#include <QString>

#include <sys/types.h>

class QFile;

// The platform layer's runtime roots and its one door to device files.
namespace OzPlatform {

// Puts $OZ_SYSROOT before an absolute device path ("/proc/meminfo", "/dev/apm_bios", ...),
// so a test or a desktop run points the system at a folder of its own. Empty root: the path itself.
QPE_EXPORT QString devicePath(const QString &absolutePath);

// $HOME/Settings: the folder of the user's Config files.
QPE_EXPORT QString settingsDir();

// Opens path with the open(2) flags (and mode, when they create) only when it names a regular
// file, and never waits on the way: a FIFO, a device or a socket in its place is refused rather
// than left to block the caller. The descriptor is close-on-exec and blocking again once
// returned. -1 on failure, with errno set: ENOENT when nothing is there, EINVAL when something
// other than a regular file is.
QPE_EXPORT int openRegularFile(const QString &path, int flags, mode_t mode = 0666);
// The same for a path given as the file system's bytes, used as they are.
QPE_EXPORT int openRegularFile(const char *nativePath, int flags, mode_t mode = 0666);

// Opens file read-only on the regular file at path, as above; file owns the descriptor.
QPE_EXPORT bool openRegularFile(QFile &file, const QString &path);

// The calls through which every device file is driven. Tests install a fake table.
struct QPE_EXPORT DeviceCalls
{
    int (*open)(const char *path, int flags);
    int (*ioctl)(int fd, unsigned long request, void *argument);
    ssize_t (*read)(int fd, void *buffer, size_t size);
    ssize_t (*write)(int fd, const void *buffer, size_t size);
    int (*close)(int fd);
};

// The table in use: the system's own calls unless replaced.
QPE_EXPORT const DeviceCalls &deviceCalls();

// Replaces the table and returns the previous one.
QPE_EXPORT DeviceCalls setDeviceCalls(const DeviceCalls &calls);

// The system's own calls.
QPE_EXPORT DeviceCalls systemDeviceCalls();

} // namespace OzPlatform

#endif
