/*
 * Answers questions about one file system. Descriptive values come straight from the private data,
 * while sizes are asked of statvfs on each call, so they follow the disk as it fills, and two size
 * getters called in a row may see different moments.
 */
#include "qpe/filesystem.h"

#include "filesystem_p.h"

#include <QFile>

#include <sys/statvfs.h>

namespace {

bool statFileSystem(const QString &path, struct statvfs *figures)
{
    return !path.isEmpty() && ::statvfs(QFile::encodeName(path).constData(), figures) == 0;
}

} // namespace

FileSystemFigures FileSystemPrivate::figures() const
{
    struct statvfs figures = {};
    if (!statFileSystem(path, &figures) && !statFileSystem(figuresFallback, &figures))
        return FileSystemFigures();
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0. With f_frsize
    // 4096 and f_bavail 1000, 4096000 bytes are available.
    return {qint64(figures.f_frsize ? figures.f_frsize : figures.f_bsize), qint64(figures.f_blocks),
            qint64(figures.f_bavail)};
}

FileSystem::FileSystem() : d(std::make_unique<FileSystemPrivate>())
{
}

FileSystem::~FileSystem() = default;

QString FileSystem::disk() const { return d->disk; }
QString FileSystem::path() const { return d->path; }
QString FileSystem::name() const { return d->name; }
QString FileSystem::uiName() const { return d->name; }
QString FileSystem::options() const { return d->options; }
bool FileSystem::isRemovable() const { return d->removable; }

bool FileSystem::isWritable() const
{
    // Compares whole options, so "rw,noatime" is writable but an option merely containing "rw"
    // does not count.
    return d->options.split(QLatin1Char(',')).contains(QStringLiteral("rw"));
}

qint64 FileSystem::blockSize() const { return d->figures().blockSize; }
qint64 FileSystem::totalBlocks() const { return d->figures().totalBlocks; }
qint64 FileSystem::availBlocks() const { return d->figures().availBlocks; }
