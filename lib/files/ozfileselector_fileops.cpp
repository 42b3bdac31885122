/*
 * Forwards the selector's static file functions to OzFileOperations and keeps no state of its own.
 * The work done on the way is small: the overwrite mode changes from the public enum to the
 * internal one by its number, and deleteDir() turns its QDir into a path.
 */
#include "oz/ozfileselector.h"

#include "ozfileoperations_p.h"

// The selector's static file operations are those of OzFileOperations, under their public names.

namespace {

// overwrite() converts by number, so a value moved in one enum alone would silently select another
// mode. This turns such a change into a compile error.
static_assert(int(OzFileSelector::OverwriteTarget) == OzFileOperations::OverwriteTarget
                  && int(OzFileSelector::CopyToNewName) == OzFileOperations::CopyToNewName
                  && int(OzFileSelector::KeepTarget) == OzFileOperations::KeepTarget,
              "the two overwrite modes must agree");

OzFileOperations::Overwrite overwrite(OzFileSelector::OzFileOverwirteMode mode)
{
    return OzFileOperations::Overwrite(int(mode));
}

} // namespace

bool OzFileSelector::copyFile(const QString &src, const QString &dst, OzFileOverwirteMode mode, QString *target)
{
    return OzFileOperations::copyFile(src, dst, overwrite(mode), target);
}

bool OzFileSelector::moveFile(const QString &src, const QString &dst, OzFileOverwirteMode mode, QString *target)
{
    return OzFileOperations::moveFile(src, dst, overwrite(mode), target);
}

bool OzFileSelector::copyFileCreateDir(const QString &src, const QString &dst, OzFileOverwirteMode mode,
                                       QString *target)
{
    return OzFileOperations::copyFileCreateDir(src, dst, overwrite(mode), target);
}

bool OzFileSelector::makeDir(const QString &path)
{
    return OzFileOperations::makeDir(path);
}

QString OzFileSelector::getCopyFileName(const QString &path)
{
    return OzFileOperations::getCopyFileName(path);
}

bool OzFileSelector::deleteFile(const QString &path)
{
    return OzFileOperations::deleteFile(path);
}

bool OzFileSelector::deleteDir(const QDir &dir)
{
    // A QDir may hold a relative path, which absolutePath() resolves against the working directory
    // before it is handed on.
    return OzFileOperations::deleteDir(dir.absolutePath());
}

bool OzFileSelector::copyDir(const QString &src, const QString &dst, OzFileOverwirteMode mode)
{
    return OzFileOperations::copyDir(src, dst, overwrite(mode));
}

bool OzFileSelector::moveDir(const QString &src, const QString &dst, OzFileOverwirteMode mode)
{
    return OzFileOperations::moveDir(src, dst, overwrite(mode));
}

QString OzFileSelector::getCopyDirName(const QString &path)
{
    return OzFileOperations::getCopyDirName(path);
}

quint64 OzFileSelector::size(const QString &path)
{
    return OzFileOperations::size(path);
}

// The commands read the result as kilobytes and a negative one as no room, whereas size() counts
// bytes.
qint64 OzFileSelector::fileFree(const QString &path)
{
    return OzFileOperations::fileFree(path);
}
