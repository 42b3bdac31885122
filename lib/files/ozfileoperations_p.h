#ifndef OZ_OZFILEOPERATIONS_P_H
#define OZ_OZFILEOPERATIONS_P_H

#include <QString>
#include <QtGlobal>

#include <functional>

// The file and folder work of the selector: copies, moves, deletions, sizes and free space.
// It shows nothing and knows no widget; OzFileSelector's static operations hand on to it.
// A copy is complete or leaves no target behind, and a move deletes its source only after a
// complete copy. Only regular files are read, and links are copied as links: a FIFO, a device
// or a socket is refused at once, never waited on or read without end. Only a regular file is
// written over: a target that is a FIFO, a device, a socket or a folder, or a link to one,
// fails the copy and stays as it was. Bytes written over a link go to the file it names, and
// the link stays; a link copied over one replaces it.
namespace OzFileOperations {

// What a copy does when its target exists; the values of OzFileSelector::OzFileOverwirteMode.
// Other values replace the target.
enum Overwrite : int { OverwriteTarget = 1, CopyToNewName = 2, KeepTarget = 3 };

// ---- Seams, so tests reach the failures a device meets: a read error in the middle of a
// copy, a storage that is full, a place that cannot be written (which root, for whom every
// place is writable, cannot make otherwise). An empty function removes a seam.

// Asked before each block of a copy from source, with the bytes copied so far; false fails
// the copy as a read error would.
using CopyFault = std::function<bool(const QString &source, qint64 copied)>;
void setCopyFault(CopyFault fault);

// The free kilobytes fileFree reports for a path instead of the storage's own figure.
using FreeSpace = std::function<qint64(const QString &path)>;
void setFreeSpace(FreeSpace freeSpace);

// Whether path may be written to, instead of the file system's answer.
using Writable = std::function<bool(const QString &path)>;
void setWritable(Writable writable);

// ---- Queries

// Whether the selector may write at path: the file system's answer, or the seam's.
bool isWritable(const QString &path);
// Something is at path: a file, a folder or a link (a broken one included).
bool occupied(const QString &path);
// Bytes of a file or link, or of all files below a folder; 0 when nothing is there.
quint64 size(const QString &path);
// Free kilobytes of the storage holding path; 0 when none does.
qint64 fileFree(const QString &path);
// The first free name base-N.ext beside path.
QString getCopyFileName(const QString &path);
// path when it is free, else the first free path(N) from N = 2.
QString getCopyDirName(const QString &path);

// ---- Files and links. target (may be null) receives the path written, or that would have been.

bool copyFile(const QString &src, const QString &dst, Overwrite mode, QString *target = nullptr);
bool moveFile(const QString &src, const QString &dst, Overwrite mode, QString *target = nullptr);
// As copyFile after making the target's folders; false when src does not exist.
bool copyFileCreateDir(const QString &src, const QString &dst, Overwrite mode, QString *target = nullptr);
bool deleteFile(const QString &path);

// ---- Folders

// Makes every missing level of an absolute path, or of "$VARIABLE/..." below the variable's folder.
bool makeDir(const QString &path);
// Deletes the folder and all it holds; links are removed, never followed.
bool deleteDir(const QString &folder);
bool copyDir(const QString &src, const QString &dst, Overwrite mode);
bool moveDir(const QString &src, const QString &dst, Overwrite mode);

// ---- Entries of the selector's commands

// Copies a file, a link (as a link) or a folder tree to dst, which must not exist yet.
bool copyEntry(const QString &src, const QString &dst);
// Deletes a file, a link (not what it names) or a folder tree.
bool removeEntry(const QString &path);
// Replaces dst with a copy of src (a file, a link or a folder tree); dst stays as it was when
// no complete copy can be made.
bool replaceEntry(const QString &src, const QString &dst);

} // namespace OzFileOperations

#endif
