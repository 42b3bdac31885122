/*
 * Checks and repairs file names, resolves paths, picks temporary folders and tells which storage a
 * path lies on. For temporary folders a byte count selects a size class, the class selects a
 * folder, and the result is a C string the caller must not free.
 */
#include "oz/ozmisc.h"

#include <qpe/ozplatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

// A file of exactly this size already counts as large.
const quint64 LargeFileBytes = 102400;

// The characters that may not stand in a file or folder name, as one character class.
const QRegularExpression &forbiddenNameCharacters()
{
    static const QRegularExpression pattern(QStringLiteral("[.*/|'?;:\"<>\\\\\\x{00A5}\\t]"));
    return pattern;
}

// Device paths handed out as C strings that live as long as the program.
const char *internedPath(const QString &path)
{
    // Elements of a std::set don't move when others are added, so pointers handed out earlier stay
    // valid. Asking for the same path again returns the same pointer.
    static std::set<QByteArray> paths;
    return paths.insert(QFile::encodeName(path)).first->constData();
}

bool startsWithDevicePath(const QString &path, const char *const prefixes[], int count)
{
    for (int i = 0; i < count; ++i) {
        if (path.startsWith(OzPlatform::devicePath(QLatin1String(prefixes[i]))))
            return true;
    }
    return false;
}

} // namespace

// The dot is among the forbidden characters, so a name is expected without its extension: "a.txt"
// is invalid, and getValidFileName() turns it into "a_txt".
bool OzMisc::invalidFileName(const QString &name)
{
    return name.contains(forbiddenNameCharacters());
}

QString OzMisc::getValidFileName(const QString &name)
{
    QString valid = name;
    return valid.replace(forbiddenNameCharacters(), QStringLiteral("_"));
}

QString OzMisc::getCanonicalPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QFileInfo info(path);
    // One link is followed here; the folder's canonical path resolves any further ones.
    if (info.isSymLink())
        info.setFile(info.symLinkTarget());
    if (info.isDir())
        return QDir(info.absoluteFilePath()).canonicalPath();
    // The file itself need not exist: its folder is resolved and the name is put back behind it.
    const QDir folder = info.absoluteDir();
    QString canonicalFolder = folder.canonicalPath();
    // canonicalPath() is empty for a folder that doesn't exist, so the cleaned absolute path takes
    // its place.
    if (canonicalFolder.isEmpty())
        canonicalFolder = QDir::cleanPath(folder.absolutePath());
    return QDir(canonicalFolder).filePath(info.fileName());
}

// Tries the creation for real. O_EXCL makes open() fail with EEXIST when the name is taken, so an
// existing file is never opened or changed, and a file created by the attempt is removed again.
bool OzMisc::canCreateTheFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(encoded.constData());
        return true;
    }
    // Other failures are reported by the caller's own following operation.
    return errno != EEXIST;
}

const char *OzMisc::getTmpPath(RequiredSize size)
{
    return internedPath(OzPlatform::devicePath(size == SmallFile ? QStringLiteral("/tmp") : QStringLiteral("/home/tmp")));
}

const char *OzMisc::getTmpPath(quint64 bytes)
{
    return getTmpPath(bytes >= LargeFileBytes ? LargeFile : SmallFile);
}

QString OzMisc::getObexTmpPath()
{
    return QFile::decodeName(getTmpPath(LargeFile)) + QLatin1String("/obex");
}

QString OzMisc::moduleNameFromPath(const QString &path)
{
    static const char *const cfPrefixes[] = {"/mnt/cf", "/usr/mnt.rom/cf"};
    static const char *const sdPrefixes[] = {"/mnt/card", "/usr/mnt.rom/card"};
    if (startsWithDevicePath(path, cfPrefixes, 2))
        return QStringLiteral("CF");
    if (startsWithDevicePath(path, sdPrefixes, 2))
        return QStringLiteral("SD");
    return QStringLiteral("Int.");
}
