#include "ozfileoperations_p.h"
#include "ozfileslogging_p.h"

#include <qpe/ozplatform.h>
#include <qpe/safefile.h>
#include <qpe/storageinfo.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtDebug>

#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace OzFileOperations {

namespace {

constexpr qint64 copyBlock = 10240;

CopyFault &copyFault()
{
    static CopyFault fault;
    return fault;
}

FreeSpace &freeSpace()
{
    static FreeSpace hook;
    return hook;
}

Writable &writable()
{
    static Writable hook;
    return hook;
}

// The entries of a folder walk: hidden ones and links (broken ones too) included, by name.
QFileInfoList walkEntries(const QString &folder, bool *readable)
{
    const QDir dir(folder, QString(), QDir::Name | QDir::IgnoreCase,
                   QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    *readable = dir.isReadable();
    return *readable ? dir.entryInfoList() : QFileInfoList();
}

// The path as it will be once made: the canonical folder above it and its own name.
QString futureCanonicalPath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    return (parent.isEmpty() ? info.path() : parent) + QLatin1Char('/') + info.fileName();
}

// Both paths name one existing file.
bool isSameFile(const QString &a, const QString &b)
{
    const QString file = QFileInfo(a).canonicalFilePath();
    return !file.isEmpty() && file == QFileInfo(b).canonicalFilePath();
}

// A copy from src to dst would write onto the entry itself, or onto the file by any name for
// it. A link may replace another link to the same place, but not what it names.
bool ontoItself(const QString &src, const QString &dst)
{
    if (futureCanonicalPath(src) == futureCanonicalPath(dst))
        return true;
    return isSameFile(src, dst) && !(QFileInfo(src).isSymLink() && QFileInfo(dst).isSymLink());
}

// A free hidden name beside path, for a file put aside for a while; null when none can be had.
QString asideName(const QString &path)
{
    QTemporaryFile aside(QFileInfo(path).absolutePath() + QLatin1String("/.aside-XXXXXX"));
    aside.setAutoRemove(false);
    return aside.open() ? aside.fileName() : QString();
}

// Renames from to to, replacing what is there (QFile::rename refuses that).
bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// dst is src or lies inside it, so a copy would feed on itself.
bool isInside(const QString &dst, const QString &src)
{
    const QString from = QFileInfo(src).canonicalFilePath();
    const QString to = futureCanonicalPath(dst);
    return !from.isEmpty() && (to == from || to.startsWith(from + QLatin1Char('/')));
}

// What a link holds, as written in it (not resolved); null when path is no link.
QString linkText(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(native.constData(), text.data(), size_t(text.size()));
    if (length < 0)
        return QString();
    text.truncate(length);
    return QFile::decodeName(text);
}

// The name a copy to dst writes: dst, a free copy name beside it, or null when it must not
// be touched.
QString targetName(const QString &dst, Overwrite mode)
{
    if (!occupied(dst))
        return dst;
    if (mode == CopyToNewName)
        return getCopyFileName(dst);
    return mode == KeepTarget ? QString() : dst;
}

// A link made at name as a copy of link: what it names is never followed. A link or file
// already at name is replaced only once the new link is in place beside it.
bool copyLink(const QString &link, const QString &name)
{
    const QString text = linkText(link);
    if (text.isNull())
        return false;
    if (!occupied(name))
        return QFile::link(text, name);
    const QString made = asideName(name);
    if (made.isNull())
        return false;
    if (QFile::remove(made) && QFile::link(text, made) && renameOver(made, name))
        return true;
    QFile::remove(made);
    return false;
}

// Copies the bytes of the regular file src to name. The copy goes to a new file renamed into
// place when complete: a failure leaves no partial target, and a target it replaces survives
// until then. A link in src's place is refused, not followed.
bool copyRegular(const QString &src, const QString &name)
{
    QFile in;
    if (!OzPlatform::openRegularFile(in, src, O_NOFOLLOW)) {
        qCDebug(lcOzFiles, "src open error");
        return false;
    }
    OzPlatform::SafeFileWriter out(name);
    // "<name>.new" could be the user's, or too long a name.
    out.setNewFile(OzPlatform::SafeFileWriter::UniqueName);
    if (!out.open()) {
        qCDebug(lcOzFiles, "dst open error");
        return false;
    }
    QByteArray buffer(copyBlock, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 read = in.read(buffer.data(), copyBlock);
        if (read < 0 || (copyFault() && !copyFault()(src, copied))) {
            qCDebug(lcOzFiles, "read error");
            return false;
        }
        if (read == 0)
            break;
        if (!out.write(QByteArray::fromRawData(buffer.constData(), read))) {
            qCDebug(lcOzFiles, "write error %lld", read);
            return false;
        }
        copied += read;
    }
    return out.commit();
}

// Copies src to place: a link as a link, anything else as the bytes of a regular file.
bool copyTo(const QString &src, const QString &place)
{
    return QFileInfo(src).isSymLink() ? copyLink(src, place) : copyRegular(src, place);
}

// Where a copy to a target goes: the name the caller is told of (the target, or a free copy
// name beside it) and the place written, null when nothing may be written there.
struct Destination
{
    QString name;
    QString place;
};

// A link is copied as a link and takes the place of a file or link at the name; bytes go
// through a link there to the file it names, which they replace, and the link stays. A FIFO, a
// device, a socket or a folder at the place is never written into or replaced.
Destination destination(const QString &src, const QString &dst, Overwrite mode)
{
    const QString name = targetName(dst, mode);
    if (name.isNull() || ontoItself(src, name))
        return {name.isNull() ? dst : name, QString()};
    const auto link = QFileInfo(src).isSymLink() ? OzPlatform::ReplaceLink : OzPlatform::FollowLink;
    QString place;
    return {name, OzPlatform::mayWriteAsRegularFile(name, &place, link) ? place : QString()};
}

// Walks src into dst: files and links with fileStep, folders with folderStep. Sockets, FIFOs
// and devices are passed over.
template <class FileStep, class FolderStep>
bool walkInto(const QString &src, const QString &dst, Overwrite mode, FileStep fileStep, FolderStep folderStep)
{
    if (isInside(dst, src))
        return false;
    bool readable = false;
    const QFileInfoList entries = walkEntries(src, &readable);
    if (!readable)
        return false;
    if (mode == KeepTarget && !QDir().mkdir(QFileInfo(dst).absoluteFilePath()))
        return false;
    for (const QFileInfo &entry : entries) {
        const QString target = dst + QLatin1Char('/') + entry.fileName();
        bool done = false;
        if (entry.isSymLink() || entry.isFile())
            done = fileStep(entry.filePath(), target, mode, nullptr);
        else if (entry.isDir())
            done = folderStep(entry.filePath(), target, mode);
        else
            continue;
        if (!done)
            return false;
    }
    return true;
}

} // namespace

void setCopyFault(CopyFault fault)
{
    copyFault() = std::move(fault);
}

void setFreeSpace(FreeSpace hook)
{
    freeSpace() = std::move(hook);
}

void setWritable(Writable hook)
{
    writable() = std::move(hook);
}

bool isWritable(const QString &path)
{
    return writable() ? writable()(path) : QFileInfo(path).isWritable();
}

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

quint64 size(const QString &path)
{
    const QFileInfo info(path);
    if (!occupied(path))
        return 0;
    if (info.isSymLink() || !info.isDir())
        return quint64(qMax<qint64>(0, info.size()));
    bool readable = false;
    quint64 total = 0;
    for (const QFileInfo &entry : walkEntries(path, &readable))
        total += (entry.isDir() && !entry.isSymLink()) ? size(entry.filePath()) : quint64(qMax<qint64>(0, entry.size()));
    return total;
}

qint64 fileFree(const QString &path)
{
    if (freeSpace())
        return freeSpace()(path);
    const QFileInfo info(path);
    const QString looked = info.isSymLink() ? linkText(path) : path;
    const StorageInfo storage;
    const FileSystem *fs = storage.fileSystemOf(looked);
    if (!fs)
        return 0;
    const qint64 block = fs->blockSize();
    const qint64 available = fs->availBlocks();
    if (block <= 0)
        return 0;
    return qMax<qint64>(block / 1024, 1) * available / qMax<qint64>(1024 / block, 1);
}

QString getCopyFileName(const QString &path)
{
    const QFileInfo info(path);
    QString base = info.baseName();
    const QString extension = info.completeSuffix();
    const QString folder = info.path();
    quint64 n = 1;
    static const QRegularExpression numbered(QStringLiteral("-[0-9]+$"));
    const QRegularExpressionMatch match = numbered.match(base);
    if (match.hasMatch() && match.capturedStart() > 0) {
        bool ok = false;
        const quint64 last = base.mid(match.capturedStart() + 1).toULongLong(&ok);
        if (ok)
            n = last + 1;
        base.truncate(match.capturedStart());
    }
    // A name without an extension gets none, not a trailing full stop.
    const QString dotExtension = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    for (;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + dotExtension;
        if (!occupied(candidate))
            return candidate;
    }
}

QString getCopyDirName(const QString &path)
{
    QString name = path;
    for (int n = 2; occupied(name); ++n)
        name = path + QCoreApplication::translate("OzFileSelector", "(%1)").arg(n);
    return name;
}

bool copyFile(const QString &src, const QString &dst, Overwrite mode, QString *target)
{
    const Destination to = destination(src, dst, mode);
    if (target)
        *target = to.name;
    return !to.place.isNull() && copyTo(src, to.place);
}

bool moveFile(const QString &src, const QString &dst, Overwrite mode, QString *target)
{
    const Destination to = ontoItself(src, dst) ? Destination{dst, QString()} : destination(src, dst, mode);
    if (target)
        *target = to.name;
    if (to.place.isNull())
        return false;
    // What the move replaces is put aside until the source is gone: a source that cannot be
    // removed then leaves both files as they were.
    QString aside;
    if (occupied(to.place)) {
        aside = asideName(to.place);
        if (aside.isNull() || !renameOver(to.place, aside)) {
            if (!aside.isNull())
                QFile::remove(aside);
            return false;
        }
    }
    const bool copied = copyTo(src, to.place);
    if (copied && QFile::remove(src)) {
        if (!aside.isNull())
            QFile::remove(aside);
        return true;
    }
    // Both would stay otherwise, and the caller be told the move failed: take the copy back.
    if (!aside.isNull())
        renameOver(aside, to.place);
    else if (copied)
        QFile::remove(to.place);
    return false;
}

bool copyFileCreateDir(const QString &src, const QString &dst, Overwrite mode, QString *target)
{
    if (!QFile::exists(src))
        return false;
    makeDir(QFileInfo(dst).path());
    return copyFile(src, dst, mode, target);
}

bool deleteFile(const QString &path)
{
    return QFile::remove(path);
}

bool makeDir(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    QString prefix;
    if (path.startsWith(QLatin1Char('/'))) {
        prefix = QStringLiteral("/");
    } else {
        // Only "$NAME/..." names a place; any other relative path would depend on the
        // current folder.
        if (!path.startsWith(QLatin1Char('$')))
            return false;
        const QByteArray variable = parts.first().mid(1).toLatin1();
        if (variable.isEmpty() || !qEnvironmentVariableIsSet(variable.constData()))
            return false;
        parts.first() = qEnvironmentVariable(variable.constData());
    }
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0 && !prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        prefix += parts.at(i);
        if (!QDir(prefix).exists() && !QDir().mkdir(QFileInfo(prefix).absoluteFilePath()))
            return false;
    }
    return true;
}

bool deleteDir(const QString &folder)
{
    // A link to a folder goes as a link; what it names is left alone.
    if (QFileInfo(folder).isSymLink())
        return QFile::remove(folder);
    bool readable = false;
    const QFileInfoList entries = walkEntries(folder, &readable);
    if (!readable)
        return false;
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.filePath());
        else
            deleteDir(entry.filePath());
    }
    return QDir().rmdir(folder);
}

bool copyDir(const QString &src, const QString &dst, Overwrite mode)
{
    return walkInto(src, dst, mode, copyFile, copyDir);
}

bool moveDir(const QString &src, const QString &dst, Overwrite mode)
{
    if (!QFileInfo(src).isDir()) {
        qCDebug(lcOzFiles, "===MOVIDIRNULL===");
        return false;
    }
    return walkInto(src, dst, mode, moveFile, moveDir) && deleteDir(src);
}

bool copyEntry(const QString &src, const QString &dst)
{
    const QFileInfo entry(src);
    if (entry.isDir() && !entry.isSymLink())
        return copyDir(src, dst, KeepTarget);
    return copyFile(src, dst, KeepTarget);
}

bool removeEntry(const QString &path)
{
    const QFileInfo entry(path);
    if (entry.isDir() && !entry.isSymLink())
        return deleteDir(path);
    return QFile::remove(path);
}

bool replaceEntry(const QString &src, const QString &dst)
{
    // The copy is made under a free name beside dst and renamed into place once complete.
    const QString fresh = asideName(dst);
    if (fresh.isNull())
        return false;
    QFile::remove(fresh);
    const QFileInfo old(dst);
    const bool oldFolder = old.isDir() && !old.isSymLink();
    if (copyEntry(src, fresh) && (!oldFolder || removeEntry(dst)) && renameOver(fresh, dst))
        return true;
    removeEntry(fresh);
    return false;
}

} // namespace OzFileOperations
