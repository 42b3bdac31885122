#include "oz/ozfilemanager.h"
#include "ozfileslogging_p.h"
#include "ozfilemanager_p.h"

#include "oz/ozdoclnk.h"
#include "oz/ozmisc.h"

#include <qpe/applnk.h>
#include <qpe/ozplatform.h>
#include <qpe/qcopenvelope.h>
#include <qpe/safefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <limits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using OzPlatform::SafeFileWriter;

namespace OzFileManagerPrivate {
void (*beforeRename)(const QString &newPath) = nullptr;
}

namespace {

constexpr qint64 CopyBlockSize = 16384;

void announce(const QString &path)
{
    QCopEnvelope e("QPE/System", "linkChanged(QString)");
    e << path;
}

// Flushes the writer's new file and renames it over its target; storedPath names the target
// in the warning as the caller gave it.
bool commitNewFile(SafeFileWriter &writer, const QString &storedPath)
{
    if (OzFileManagerPrivate::beforeRename)
        OzFileManagerPrivate::beforeRename(writer.newPath());
    if (writer.commit())
        return true;
    qCWarning(lcOzFiles, "problem renaming file %s to %s, errno: %d", qPrintable(writer.newPath()),
              qPrintable(storedPath), writer.errorCode());
    return false;
}

// Opens the writer's new file, beside the file a link at target names. "<file>.new" may be a
// file of its own (a document, or what an interrupted save left): then a fresh name is taken,
// so nothing already there is touched. False, with nothing made, when target holds something
// else than a regular file.
bool openNewFile(SafeFileWriter &writer, const QString &target)
{
    QString replaced;
    if (!OzPlatform::mayWriteAsRegularFile(target, &replaced))
        return false;
    const QFileInfo usual(replaced + QLatin1String(".new"));
    if (usual.exists() || usual.isSymLink())
        writer.setNewFile(SafeFileWriter::UniqueName);
    return writer.open();
}

// Reads the whole of an open file; false on a read error or when it ends before its size.
bool readWhole(QFile &file, QByteArray &data)
{
    const qint64 size = file.size();
    if (size < 0 || size > std::numeric_limits<int>::max())
        return false;
    data.resize(size);
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(data.data() + done, size - done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace

OzFileManager::OzFileManager() = default;

OzFileManager::~OzFileManager() = default;

bool OzFileManager::saveFile(const OzDocLnk &link, const QByteArray &data)
{
    const QString target = OzMisc::getCanonicalPath(link.filePath());
    qCDebug(lcOzFiles, "FILE:%s", qPrintable(target));
    SafeFileWriter writer(target);
    ensurePathExists(target);
    if (!openNewFile(writer, target)) {
        qCDebug(lcOzFiles, "open failed: %s", qPrintable(target + QLatin1String(".new")));
        return false;
    }
    qCDebug(lcOzFiles, "TMP:%s", qPrintable(writer.newPath()));
    if (!writer.write(data) || !commitNewFile(writer, link.filePath()))
        return false;
    announce(target);
    return true;
}

bool OzFileManager::saveFile(const OzDocLnk &link, const QString &text)
{
    return saveFile(link, text.toUtf8());
}

QFile *OzFileManager::saveFile(const OzDocLnk &link)
{
    ensurePathExists(link.file());
    // Only a regular file: a FIFO without a reader would block the application.
    const int fd = OzPlatform::openRegularFile(link.file(), O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>(link.file());
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    link.writeLink();
    return file.release();
}

bool OzFileManager::loadFile(const OzDocLnk &link, QString &text)
{
    QByteArray bytes;
    if (!loadFile(link, bytes))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder(bytes);
    return true;
}

bool OzFileManager::loadFile(const OzDocLnk &link, QByteArray &data)
{
    QFile file;
    return OzPlatform::openRegularFile(file, link.file()) && readWhole(file, data);
}

bool OzFileManager::copyFile(const AppLnk &source, const AppLnk &destination)
{
    QFile in;
    if (!OzPlatform::openRegularFile(in, source.file()))
        return false;
    SafeFileWriter writer(destination.file());
    ensurePathExists(destination.file());
    if (!openNewFile(writer, destination.file()))
        return false;
    QByteArray block(CopyBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(block.data(), CopyBlockSize);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!writer.write(QByteArray::fromRawData(block.constData(), got)))
            return false;
    }
    if (!commitNewFile(writer, destination.file()))
        return false;
    announce(destination.file());
    // Written only now, so a link never names a copy that did not arrive.
    return destination.writeLink();
}

QFile *OzFileManager::openFile(const OzDocLnk &link)
{
    auto file = std::make_unique<QFile>();
    if (!OzPlatform::openRegularFile(*file, link.file()))
        return nullptr;
    return file.release();
}

bool OzFileManager::exists(const OzDocLnk &link)
{
    return QFile::exists(link.file());
}

bool OzFileManager::ensurePathExists(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}
