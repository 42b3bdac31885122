/*
 * Turns one file entry into the texts and icons the views show. The batch methods do the work for
 * icons and dates and keep what several entries have in common; the item's own pixmap, bigPixmap
 * and dateString run the same code with a batch that lives for one call, so they reuse nothing. An
 * icon is chosen in the order storage, folder, document type, with a general icon for a type that
 * has none.
 */
#include "oz/ozfilelistitem.h"

#include "ozfileicons_p.h"
#include "ozfilelistitem_p.h"

#include <qpe/mimetype.h>
#include <qpe/timestring.h>

#include <QDateTime>

class OzFileListItemPrivate
{
public:
    OzFileListItemPrivate(const QFileInfo &file, const MimeType &mimeType)
        : file(file), mimeType(mimeType), folder(file.isDir())
    {
    }

    QFileInfo file;
    MimeType mimeType;
    // Asked for by most columns and both icons; QFileInfo finds it anew on every call.
    bool folder;
    // Set by setName; while it is empty, name() derives the name from the file.
    QString name;
    QString sortKey;
    bool device = false;
};

namespace {

// The storage kind an entry of the top page stands for; -1 for any other entry.
int storageOf(const OzFileListItem &item)
{
    return item.isDevice() ? OzFileIcons::storageIndex(item.name()) : -1;
}

// The icons of folders are kept under this key; a type id always holds a "/".
const QString folderKey;

// Calls make only when the key is not there yet and keeps whatever it returns, so a type's icon is
// looked up once per batch.
template <class Make>
QPixmap cached(QHash<QString, QPixmap> &icons, const QString &key, Make make)
{
    auto found = icons.constFind(key);
    if (found == icons.constEnd())
        found = icons.insert(key, make());
    return *found;
}

} // namespace

QString OzFileListItemBatch::dateString(const OzFileListItem &item)
{
    if (item.isDevice())
        return QString();
    if (!m_dateFormat)
        m_dateFormat = TimeString::currentDateFormat();
    // The day alone is the key: files changed at 09:00 and 17:00 on the same day share one
    // formatted text.
    const QDate day = item.file().lastModified().date();
    auto found = m_days.constFind(day.toJulianDay());
    if (found == m_days.constEnd())
        found = m_days.insert(day.toJulianDay(), TimeString::numberDateString(day, *m_dateFormat));
    return *found;
}

QPixmap OzFileListItemBatch::pixmap(const OzFileListItem &item)
{
    // storageOf indexes this table, so the storage kinds must stay within 0 to 2; the same holds
    // for the table in bigPixmap.
    static const char *const storageIcons[] = {"MainDeviceS", "SDDeviceS", "CFDeviceS"};
    const int storage = storageOf(item);
    if (storage >= 0) {
        const QPixmap icon = OzFileIcons::smallIcon(QLatin1String(storageIcons[storage]));
        // Without a storage icon the entry falls through to its folder or type icon.
        if (!icon.isNull())
            return icon;
    }
    if (item.d->folder)
        return cached(m_icons, folderKey, [] { return OzFileIcons::smallIcon(QStringLiteral("ozfolder")); });
    return cached(m_icons, item.mimeType().id(), [&item] {
        const QPixmap icon = item.mimeType().pixmap();
        return icon.isNull() ? OzFileIcons::smallIcon(QStringLiteral("ozUnknown14")) : icon;
    });
}

QPixmap OzFileListItemBatch::bigPixmap(const OzFileListItem &item)
{
    static const OzFileIcons::BigIcon storageIcons[] = {OzFileIcons::MainDevice, OzFileIcons::SDDevice,
                                                       OzFileIcons::CFDevice};
    const int storage = storageOf(item);
    if (storage >= 0) {
        const QPixmap icon = OzFileIcons::bigIcon(storageIcons[storage]);
        if (!icon.isNull())
            return icon;
    }
    if (item.d->folder)
        return OzFileIcons::bigIcon(OzFileIcons::Folder);
    return cached(m_bigIcons, item.mimeType().id(), [&item] {
        // Has to stay alive across both icon calls below, so it is a named local and not a
        // temporary.
        const OzFileIcons::BigIconSizeScope iconSize;
        const QPixmap icon = item.mimeType().bigPixmap();
        return icon.isNull() ? OzFileIcons::bigIcon(OzFileIcons::Generic) : icon;
    });
}

OzFileListItem::OzFileListItem(const QFileInfo &file, const MimeType &mimeType)
    : d(std::make_unique<OzFileListItemPrivate>(file, mimeType))
{
}

OzFileListItem::~OzFileListItem() = default;

const QFileInfo &OzFileListItem::file() const
{
    return d->file;
}

const MimeType &OzFileListItem::mimeType() const
{
    return d->mimeType;
}

QString OzFileListItem::name() const
{
    if (!d->name.isEmpty())
        return d->name;
    // A folder keeps its full name, while a document loses everything from the first dot:
    // "archive.tar.gz" becomes "archive", and typeString gives "gz".
    return d->folder ? d->file.fileName() : d->file.baseName();
}

void OzFileListItem::setName(const QString &name)
{
    d->name = name;
}

QString OzFileListItem::sortKey() const
{
    return d->sortKey;
}

void OzFileListItem::setSortKey(const QString &key)
{
    d->sortKey = key;
}

QPixmap OzFileListItem::pixmap() const
{
    // A caller with many entries should keep one batch instead, or each call looks its icon up
    // anew.
    return OzFileListItemBatch().pixmap(*this);
}

QPixmap OzFileListItem::bigPixmap() const
{
    return OzFileListItemBatch().bigPixmap(*this);
}

QString OzFileListItem::typeString() const
{
    return d->folder ? QString() : d->file.suffix();
}

QString OzFileListItem::dateString() const
{
    return OzFileListItemBatch().dateString(*this);
}

QString OzFileListItem::bytesString() const
{
    if (d->device || d->folder)
        return QString();
    const qint64 size = d->file.size();
    // Whole division rounds down here and for the megabytes: 1572864 bytes, one and a half
    // megabytes, show as 1MB.
    const qint64 kb = size / 1024;
    if (kb >= 1024)
        return tr("%1MB ").arg(size / 1048576, 4);
    // The remainder is padded with zeros to three digits: 1034240 bytes are 1010 KB, split into 1
    // and 10 and shown as 1,010KB.
    if (kb > 1000)
        return tr("%1,%2KB ").arg(kb / 1000, 4).arg(kb % 1000, 3, 10, QLatin1Char('0'));
    // A file under 1024 bytes, an empty one too, shows as 1KB.
    return tr("%1KB ").arg(kb == 0 ? 1 : kb, 3);
}

// Call this before a row or cell is made for the entry, as both take their icon in the
// constructor.
void OzFileListItem::setDevice()
{
    d->device = true;
}

bool OzFileListItem::isDevice() const
{
    return d->device;
}

QString OzFileListItem::getItemIconFilePath() const
{
    // Only builds the path, in the icon cache folder beside the document; it does not look whether
    // the icon exists.
    return d->file.path() + QLatin1Char('/') + OzFileIcons::iconCacheDirName() + QLatin1Char('/')
        + OzFileIcons::cacheFileName(d->file.fileName());
}
