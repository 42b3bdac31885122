#ifndef QPE_FILESYSTEM_P_H
#define QPE_FILESYSTEM_P_H

#include <QString>
#include <QtGlobal>

struct FileSystemFigures
{
    qint64 blockSize = 0;
    qint64 totalBlocks = 0;
    qint64 availBlocks = 0;
};

class FileSystemPrivate
{
public:
    // The figures of the file system at path now, or of figuresFallback when path cannot be
    // asked; all 0 when neither can.
    FileSystemFigures figures() const;

    QString disk;
    QString path;
    QString name;
    QString options;
    QString figuresFallback;
    bool removable = false;
};

#endif
