/*
 * Finds the folder in which documents of a MIME type are kept, using a table read from a text file
 * on the first lookup. A lookup tries the whole type, then its major part, and otherwise gives an
 * empty string; the other functions put "Documents" in front or fall back on the type itself.
 * saveDialog() joins the folder to a volume, asking the user only if there are several, and has
 * the directory made when it does not exist.
 */
#include "oz/ozmimetype.h"

#include "oz/ozfileselector.h"
#include "oz/ozmimetypesavedialog.h"
#include "oz/ozmisc.h"

#include <qpe/ozplatform.h>
#include <qpe/qpeapplication.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Includes the terminating null, so one read returns at most 1023 bytes.
constexpr qint64 LineBufferSize = 1024;

// A folder name stays below the documents folder: relative, and no step up.
bool staysInside(const QString &folder)
{
    // Compares whole path parts: "a/../b" is refused, "a..b" is allowed.
    return !folder.startsWith(QLatin1Char('/')) && !folder.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

} // namespace

const char *OzMimeType::def_file = "etc/ozmime.types";
// Made by the first defaultDirName() call and then kept for all objects; later edits of the file
// are not seen.
OzMimeType::mimetypeMap *OzMimeType::mime_map = nullptr;

OzMimeType::mimetypeMap::mimetypeMap(const QString &path)
{
    // Only a regular file: a FIFO or a device would never end.
    QFile file;
    // Without a readable file the map stays empty and each lookup finds nothing.
    if (!OzPlatform::openRegularFile(file, path))
        return;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    char buffer[LineBufferSize];
    qint64 length;
    // A longer line arrives in pieces, each taken as a line of its own.
    while ((length = file.readLine(buffer, LineBufferSize)) > 0) {
        if (buffer[length - 1] == '\n')
            --length;
        if (length > 0 && buffer[0] == '#')
            continue;
        const QStringList fields = QString::fromUtf8(buffer, length).split(blanks, Qt::SkipEmptyParts);
        // The folder comes first, the type second: "Pictures image/" maps "image/" to "Pictures".
        // Lines with fewer or more fields are ignored, so a folder name cannot hold blanks.
        if (fields.size() == 2 && staysInside(fields.at(0)))
            map.insert(fields.at(1), fields.at(0));
    }
}

QString OzMimeType::mimetypeMap::findDirName(const QString &mimeType) const
{
    const auto whole = map.constFind(mimeType);
    if (whole != map.cend())
        return *whole;
    const int slash = mimeType.indexOf(QLatin1Char('/'));
    if (slash > 0) {
        // The slash stays in the key: "image/png" falls back on the entry "image/".
        const auto major = map.constFind(mimeType.left(slash + 1));
        if (major != map.cend())
            return *major;
    }
    return QLatin1String("");
}

OzMimeType::OzMimeType(const QString &mimeType) : MimeType(mimeType)
{
}

OzMimeType::OzMimeType(const DocLnk &link) : MimeType(link)
{
}

QString OzMimeType::defaultDirName(const QString &mimeType)
{
    if (!mime_map)
        mime_map = new mimetypeMap(QPEApplication::qpeDir() + QLatin1String(def_file));
    return mime_map->findDirName(mimeType);
}

QString OzMimeType::defaultDirName() const
{
    return defaultDirName(id());
}

QString OzMimeType::defaultDirNameExt(const QString &mimeType, bool useType)
{
    const QString folder = defaultDirName(mimeType);
    // The type becomes a nested folder, such as "image/png" with png inside image. A type that
    // would lead outside gives an empty string instead.
    if (folder.isEmpty() && useType && staysInside(mimeType))
        return mimeType;
    return folder;
}

QString OzMimeType::defaultDirNameExt(bool useType) const
{
    return defaultDirNameExt(id(), useType);
}

QString OzMimeType::defaultDirPath(const QString &mimeType)
{
    const QString folder = defaultDirName(mimeType);
    return folder.isEmpty() ? QStringLiteral("Documents") : QLatin1String("Documents/") + folder;
}

QString OzMimeType::defaultDirPath() const
{
    return defaultDirPath(id());
}

QString OzMimeType::saveDialog(QWidget *parent, const QString &defaultVolume, const QString &mimeType)
{
    OzMimeTypeSaveDialog dialog(parent, nullptr, true);
    // The lower bound of 1 keeps a scale of 0 from shrinking the dialog to nothing.
    dialog.setFixedSize(dialog.size() * qMax(1, OzMisc::getResolutionScale()));
    const QString folder = defaultDirNameExt(mimeType, true);
    QString volume;
    // With a single volume there is nothing to choose and no dialog appears.
    if (dialog.volumeNum() > 1) {
        dialog.setDefaultVolume(defaultVolume);
        // An empty result tells the caller that no place was chosen.
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        volume = dialog.selectedVolume();
        if (volume.isEmpty())
            return QString();
    } else {
        volume = QPEApplication::documentDir();
    }
    const QString result = folder.isEmpty() ? volume : volume + QLatin1Char('/') + folder;
    if (!QFile::exists(result))
        OzFileSelector::makeDir(result);
    return result;
}
