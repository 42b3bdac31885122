#ifndef QPE_OZPLATFORM_H
#define QPE_OZPLATFORM_H

#include "qpe/qpeglobal.h"

#include <qtext/regularfile.h>

#include <QString>

#include <sys/types.h>

// The platform layer's runtime roots, its one door to device files and (from <qtext/regularfile.h>)
// its one door to files whose names come from outside.
namespace OzPlatform {

// Puts $OZ_SYSROOT before an absolute device path ("/proc/meminfo", "/dev/apm_bios", ...),
// so a test or a desktop run points the system at a folder of its own. Empty root: the path itself.
QPE_EXPORT QString devicePath(const QString &absolutePath);

// $HOME/Settings: the folder of the user's Config files.
QPE_EXPORT QString settingsDir();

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
