#ifndef QPE_FILESYSTEM_H
#define QPE_FILESYSTEM_H

#include "qpe/qpeglobal.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class FileSystemPrivate;
class StorageInfoPrivate;

// One mounted storage: the internal flash, a memory card or the RAM disk. Made and owned by
// StorageInfo; its figures are asked of the file system at each call.
class QPE_EXPORT FileSystem
{
public:
    ~FileSystem();
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;

    // The device file or source the table names ("/dev/mmcda1").
    QString disk() const;
    // Where the storage is reachable on this machine: its mount point under $OZ_SYSROOT.
    QString path() const;
    // The storage's name, such as "SD Card" (translated).
    QString name() const;
    // The name the user interface shows; it begins with StorageInfo::getDefaultStorageName
    // of the storage's kind.
    QString uiName() const;
    // The mount options as the table writes them ("rw,noatime").
    QString options() const;
    bool isRemovable() const;
    // True when mounted read-write.
    bool isWritable() const;

    // Bytes per block, and the storage's size and room in blocks (0 when it cannot be asked).
    qint64 blockSize() const;
    qint64 totalBlocks() const;
    // Blocks free for an ordinary user.
    qint64 availBlocks() const;

private:
    friend class StorageInfoPrivate;
    FileSystem();

    std::unique_ptr<FileSystemPrivate> d;
};

#endif
