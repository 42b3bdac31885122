#ifndef QTEXT_REGULARFILE_H
#define QTEXT_REGULARFILE_H

#include "qtext/qtextglobal.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class QFile;

// The platform's one door to files whose names come from outside, at the bottom of the platform
// layer so that its image reader opens through it too. Declared for applications by
// <qpe/ozplatform.h>.
namespace OzPlatform {

// How a writer takes a symbolic link in the place it writes.
enum LinkInPlace {
    // The contents go to the file the link names, and the link stays (documents, settings).
    FollowLink,
    // The link itself gives way to the new file and what it names is never touched (a copied
    // link, a fresh log file).
    ReplaceLink
};

// Whether a regular file may be written at path, told by looking, never by opening: opening a
// FIFO for writing waits for a reader, and a device may act on being opened. True when nothing
// stands there, or a regular file, or a link whose chain ends at a regular file or at nothing
// (with ReplaceLink, any link). target, when given, receives the name a write replaces: the
// last name along the links, else path. False otherwise, with errno set: EINVAL when a FIFO,
// a device, a socket or a folder stands there or at the end of the links, ELOOP when the links
// go round, or the error of looking.
QTEXT_EXPORT bool mayWriteAsRegularFile(const QString &path, QString *target = nullptr,
                                        LinkInPlace link = FollowLink);
// The same for a path given as the file system's bytes, used as they are.
QTEXT_EXPORT bool mayWriteAsRegularFile(const char *nativePath, QByteArray *target = nullptr,
                                        LinkInPlace link = FollowLink);

// Opens path with the open(2) flags (and mode, when they create) only when it names a regular
// file, and never waits on the way: a FIFO, a device or a socket in its place is refused rather
// than left to block the caller. Flags that write open only what mayWriteAsRegularFile allows,
// so a device is never opened for writing. The descriptor is close-on-exec and blocking again
// once returned. -1 on failure, with errno set: ENOENT when nothing is there, EINVAL when
// something other than a regular file is.
QTEXT_EXPORT int openRegularFile(const QString &path, int flags, mode_t mode = 0666);
// The same for a path given as the file system's bytes, used as they are.
QTEXT_EXPORT int openRegularFile(const char *nativePath, int flags, mode_t mode = 0666);

// Opens file read-only on the regular file at path, as above; file owns the descriptor.
// extraFlags join O_RDONLY (O_NOFOLLOW, say, to refuse a symbolic link in the last place).
QTEXT_EXPORT bool openRegularFile(QFile &file, const QString &path, int extraFlags = 0);

} // namespace OzPlatform

#endif
