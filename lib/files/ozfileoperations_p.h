#ifndef OZ_OZFILEOPERATIONS_P_H
#define OZ_OZFILEOPERATIONS_P_H

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <functional>

// Seams of the selector's file operations, so tests reach the failures a device meets: a
// read error in the middle of a copy, a storage that is full, a place that cannot be written
// (which root, for whom every place is writable, cannot make otherwise).
namespace OzFileOperations {

// Asked before each block of a copy from source, with the bytes copied so far; false fails
// the copy as a read error would. An empty function removes the seam.
using CopyFault = std::function<bool(const QString &source, qint64 copied)>;
void setCopyFault(CopyFault fault);

// The free kilobytes fileFree reports for a path instead of the storage's own figure; an
// empty function removes the seam.
using FreeSpace = std::function<qint64(const QString &path)>;
void setFreeSpace(FreeSpace freeSpace);

// Whether path may be written to, instead of the file system's answer; an empty function
// removes the seam.
using Writable = std::function<bool(const QString &path)>;
void setWritable(Writable writable);

// Whether the selector may write at path: the file system's answer, or the seam's.
bool isWritable(const QString &path);

// Something is at path: a file, a folder or a link (a broken one included).
bool occupied(const QString &path);

// Copies a file, a link (as a link) or a folder tree to dst, which must not exist yet.
bool copyEntry(const QString &src, const QString &dst);

// Deletes a file, a link (not what it names) or a folder tree.
bool removeEntry(const QString &path);

} // namespace OzFileOperations

#endif
