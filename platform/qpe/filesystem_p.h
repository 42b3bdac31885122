#ifndef QPE_FILESYSTEM_P_H
#define QPE_FILESYSTEM_P_H

#include <QString>
#include <QtGlobal>

class FileSystemPrivate
{
public:
    // Takes the figures of the file system at path, or of fallback when path cannot be asked.
    void readFigures(const QString &fallback);

    QString disk;
    QString path;
    QString name;
    QString options;
    bool removable = false;
    qint64 blockSize = 0;
    qint64 totalBlocks = 0;
    qint64 availBlocks = 0;
};

#endif
