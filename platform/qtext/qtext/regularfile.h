#ifndef QTEXT_REGULARFILE_H
#define QTEXT_REGULARFILE_H

#include "qtext/qtextglobal.h"

#include <QString>

#include <sys/types.h>

class QFile;

// The platform's one door to files whose names come from outside, at the bottom of the platform
// layer so that its image reader opens through it too. Declared for applications by
// <qpe/ozplatform.h>.
namespace OzPlatform {

// Opens path with the open(2) flags (and mode, when they create) only when it names a regular
// file, and never waits on the way: a FIFO, a device or a socket in its place is refused rather
// than left to block the caller. The descriptor is close-on-exec and blocking again once
// returned. -1 on failure, with errno set: ENOENT when nothing is there, EINVAL when something
// other than a regular file is.
QTEXT_EXPORT int openRegularFile(const QString &path, int flags, mode_t mode = 0666);
// The same for a path given as the file system's bytes, used as they are.
QTEXT_EXPORT int openRegularFile(const char *nativePath, int flags, mode_t mode = 0666);

// Opens file read-only on the regular file at path, as above; file owns the descriptor.
// extraFlags join O_RDONLY (O_NOFOLLOW, say, to refuse a symbolic link in the last place).
QTEXT_EXPORT bool openRegularFile(QFile &file, const QString &path, int extraFlags = 0);

} // namespace OzPlatform

#endif
