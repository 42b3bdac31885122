#include "oz/ozfilelistitem.h"

#include "ozfileicons_p.h"
#include "ozfilelistitem_p.h"

#include <qpe/mimetype.h>
#include <qpe/timestring.h>

#include <QDateTime>

class OzFileListItemPrivate
{
public:
    OzFileListItemPrivate(const QFileInfo &file, const MimeType &mimeType) : file(file), mimeType(mimeType) {}

    QFileInfo file;
    MimeType mimeType;
    QString name;
    QString sortKey;
    bool device = false;
};

QString OzFileListItemTexts::dateString(const OzFileListItem &item, const DateFormat &format)
{
    if (item.isDevice())
        return QString();
    return TimeString::numberDateString(item.file().lastModified().date(), format);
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
    return d->file.isDir() ? d->file.fileName() : d->file.baseName();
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
    if (d->device) {
        static const char *const storageIcons[] = {"MainDeviceS", "SDDeviceS", "CFDeviceS"};
        const int index = OzFileIcons::storageIndex(name());
        if (index >= 0) {
            const QPixmap icon = OzFileIcons::smallIcon(QLatin1String(storageIcons[index]));
            if (!icon.isNull())
                return icon;
        }
    }
    if (d->file.isDir())
        return OzFileIcons::smallIcon(QStringLiteral("ozfolder"));
    const QPixmap icon = d->mimeType.pixmap();
    return icon.isNull() ? OzFileIcons::smallIcon(QStringLiteral("ozUnknown14")) : icon;
}

QPixmap OzFileListItem::bigPixmap() const
{
    if (d->device) {
        static const OzFileIcons::BigIcon storageIcons[] = {OzFileIcons::MainDevice, OzFileIcons::SDDevice,
                                                           OzFileIcons::CFDevice};
        const int index = OzFileIcons::storageIndex(name());
        if (index >= 0) {
            const QPixmap icon = OzFileIcons::bigIcon(storageIcons[index]);
            if (!icon.isNull())
                return icon;
        }
    }
    if (d->file.isDir())
        return OzFileIcons::bigIcon(OzFileIcons::Folder);
    QPixmap icon;
    {
        const OzFileIcons::BigIconSizeScope iconSize;
        icon = d->mimeType.bigPixmap();
    }
    return icon.isNull() ? OzFileIcons::bigIcon(OzFileIcons::Generic) : icon;
}

QString OzFileListItem::typeString() const
{
    return d->file.isDir() ? QString() : d->file.suffix();
}

QString OzFileListItem::dateString() const
{
    return OzFileListItemTexts::dateString(*this, TimeString::currentDateFormat());
}

QString OzFileListItem::bytesString() const
{
    if (d->device || d->file.isDir())
        return QString();
    const qint64 size = d->file.size();
    const qint64 kb = size / 1024;
    if (kb >= 1024)
        return tr("%1MB ").arg(size / 1048576, 4);
    if (kb > 1000)
        return tr("%1,%2KB ").arg(kb / 1000, 4).arg(kb % 1000, 3, 10, QLatin1Char('0'));
    return tr("%1KB ").arg(kb == 0 ? 1 : kb, 3);
}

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
    return d->file.path() + QLatin1Char('/') + OzFileIcons::iconCacheDirName() + QLatin1Char('/')
        + OzFileIcons::cacheFileName(d->file.fileName());
}
