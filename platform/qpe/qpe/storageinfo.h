#ifndef QPE_STORAGEINFO_H
#define QPE_STORAGEINFO_H

#include "qpe/qpeglobal.h"
#include "qpe/filesystem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class StorageInfoPrivate;

// The mounted storages, read from the mount table ($OZ_SYSROOT/proc/mounts): the internal
// storage first, then the SD card, the CF card and the RAM disk. The table is read when the
// object is made, on "mtabChanged()" on "QPE/Card" and on update(); lookups between use that
// reading. A FileSystem pointer stays valid for the life of the StorageInfo that gave it.
class QPE_EXPORT StorageInfo : public QObject
{
    Q_OBJECT
public:
    explicit StorageInfo(QObject *parent = nullptr);
    ~StorageInfo() override;

    // The storages in the platform's order.
    QList<FileSystem *> fileSystems() const;
    // The storage that holds filename (an absolute or relative path, taken as written), or null.
    const FileSystem *fileSystemOf(const QString &filename) const;
    // The storage that holds path once its symbolic links are followed, or null.
    const FileSystem *fileSystemOfThePath(const QString &path) const;

    // The default names: index 0 the internal storage, 1 the SD card, 2 the CF card; with
    // shortName the abbreviations "Int.", "SD" and "CF". "" for any other index.
    static QString getDefaultStorageName(int index, bool shortName);

public Q_SLOTS:
    // Reads the mount table again.
    void update();

Q_SIGNALS:
    // The set of storages changed (a card came or went).
    void disksChanged();

private:
    std::unique_ptr<StorageInfoPrivate> d;
};

#endif
