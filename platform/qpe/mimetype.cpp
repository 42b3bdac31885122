#include "qpe/mimetype.h"

#include "qpe/applnk.h"
#include "qpe/doclnk.h"
#include "qpe/ozplatform.h"
#include "qpe/qpeapplication.h"
#include "qpe/resource.h"

#include <QFile>
#include <QHash>
#include <QPixmapCache>
#include <QSet>

#include <optional>

namespace {

// An installed table is a few hundred lines; a file far larger is not one.
constexpr qint64 maxTableSize = 4 * 1024 * 1024;

struct MimeTable
{
    QString file;
    QHash<QString, QString> typeOfExtension;
    QHash<QString, QStringList> extensionsOfType;
};

bool isValidId(const QString &id)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    return slash > 0 && slash < id.size() - 1 && id.count(QLatin1Char('/')) == 1;
}

QString tableFile()
{
    return QPEApplication::qpeDir() + QLatin1String("etc/mime.types");
}

MimeTable readTable()
{
    MimeTable table;
    table.file = tableFile();
    QFile file;
    if (!OzPlatform::openRegularFile(file, table.file) || file.size() > maxTableSize)
        return table;
    const QList<QByteArray> lines = file.read(maxTableSize).split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray fields = line.simplified();
        if (fields.isEmpty() || fields.startsWith('#'))
            continue;
        const QStringList parts = QString::fromUtf8(fields).toLower().split(QLatin1Char(' '));
        const QString &id = parts.first();
        if (!isValidId(id))
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (!table.typeOfExtension.contains(parts.at(i)))
                table.typeOfExtension.insert(parts.at(i), id);
            table.extensionsOfType[id].append(parts.at(i));
        }
    }
    return table;
}

std::optional<MimeTable> &cachedTable()
{
    static std::optional<MimeTable> table;
    return table;
}

// Icons live in QPixmapCache under keys of the current generation; a new generation (refresh,
// another install folder) leaves the old ones to age out. Types known to have no icon are
// remembered here, so a listing of many untyped files does not search for them again.
struct IconCache
{
    int generation = 0;
    QSet<QString> missing;

    void clear()
    {
        ++generation;
        missing.clear();
    }
};

IconCache &iconCache()
{
    static IconCache icons;
    return icons;
}

// The table of the install folder in use; another folder (QPEDIR changed) is read afresh.
const MimeTable &table()
{
    std::optional<MimeTable> &cached = cachedTable();
    if (!cached || cached->file != tableFile()) {
        cached = readTable();
        iconCache().clear();
    }
    return *cached;
}

// The type of a file name: its longest known extension ("tar.gz" before "gz").
QString typeOfFileName(const QString &fileName)
{
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    for (qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0; dot = name.indexOf(QLatin1Char('.'), dot + 1)) {
        const QString found = table().typeOfExtension.value(name.mid(dot + 1));
        if (!found.isEmpty())
            return found;
    }
    return QStringLiteral("application/octet-stream");
}

QString typeOf(const QString &fileNameOrId)
{
    if (!fileNameOrId.startsWith(QLatin1Char('/')) && fileNameOrId.contains(QLatin1Char('/')))
        return fileNameOrId.toLower();
    return typeOfFileName(fileNameOrId);
}

QPixmap icon(const QString &id, int size)
{
    table(); // forgets the icons of another install folder
    IconCache &icons = iconCache();
    const QString key = QStringLiteral("mimetype:%1:%2@%3").arg(icons.generation).arg(id).arg(size);
    QPixmap pixmap;
    if (icons.missing.contains(key) || QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = Resource::loadPixmap(QLatin1String("mime/") + id);
    if (pixmap.isNull())
        pixmap = Resource::loadPixmap(QLatin1String("mime/") + id.section(QLatin1Char('/'), 0, 0));
    if (pixmap.isNull()) {
        icons.missing.insert(key);
        return pixmap;
    }
    if (size > 0 && pixmap.size() != QSize(size, size))
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

MimeType::MimeType(const QString &fileNameOrId) : m_id(typeOf(fileNameOrId))
{
}

MimeType::MimeType(const DocLnk &link) : m_id(typeOf(link.type()))
{
}

QString MimeType::description() const
{
    return m_id;
}

QStringList MimeType::extensions() const
{
    return table().extensionsOfType.value(m_id);
}

QString MimeType::extension() const
{
    const QStringList all = extensions();
    return all.isEmpty() ? QString() : all.first();
}

QPixmap MimeType::pixmap() const
{
    return icon(m_id, AppLnk::smallIconSize());
}

QPixmap MimeType::bigPixmap() const
{
    return icon(m_id, AppLnk::bigIconSize());
}

void MimeType::refreshCache()
{
    cachedTable().reset();
    iconCache().clear();
}
