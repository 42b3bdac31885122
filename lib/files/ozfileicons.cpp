/*
 * Holds one set of icon sizes and pixmaps for the whole process. setIconDpi() writes the sizes and
 * reloads the big icons at once; without it, the first getter that needs a pixmap loads them for
 * the stored dpi. Small icons and the placeholder are made on demand and kept until the dpi
 * changes. The cache name functions tie a file to its thumbnails on disk.
 */
#include "ozfileicons_p.h"

#include <qpe/applnk.h>
#include <qpe/qpeapplication.h>
#include <qpe/resource.h>
#include <qpe/storageinfo.h>
#include <qtext/qtextdpi.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <array>
#include <iterator>
#include <memory>

namespace {

constexpr int baseDpi = 72;

// The starting values equal those setIconDpi(72) would set, so the getters work before any call to
// it.
struct IconSizes
{
    QString cacheDirName = QStringLiteral(".icons");
    QSize thumbnail{60, 45};
    int bigIcon = 32;
    int font = 10;
    int dpi = baseDpi;
};

IconSizes &sizes()
{
    static IconSizes values;
    return values;
}

// Pixmaps need the application object, so they are made on first use and let go of
// before it goes away.
struct IconPixmaps
{
    std::array<QPixmap, OzFileIcons::Generic + 1> big;
    QPixmap placeholder;
    // Small icons, valid for the install folder and dpi they were found for.
    QHash<QString, QPixmap> small;
    QString smallQpeDir;
    int smallDpi = 0;
};

std::unique_ptr<IconPixmaps> &pixmapStore()
{
    static std::unique_ptr<IconPixmaps> store;
    return store;
}

void releasePixmaps()
{
    pixmapStore().reset();
}

void loadPixmaps(int dpi)
{
    static const char *const names[] = {"ozfolder_l", "MainDevice", "SDDevice", "CFDevice", "ozUnknown"};
    static_assert(std::size(names) == OzFileIcons::Generic + 1, "one resource per big icon");
    std::unique_ptr<IconPixmaps> &store = pixmapStore();
    if (!store) {
        store = std::make_unique<IconPixmaps>();
        // Registered only together with a new store, so repeated dpi changes do not pile up
        // clean-up routines.
        qAddPostRoutine(releasePixmaps);
    }
    // The index is the BigIcon value, so the names must stay in the order of that enum.
    for (std::size_t i = 0; i < store->big.size(); ++i)
        store->big[i] = QPixmap(Resource::findPixmapDpi(QLatin1String(names[i]), dpi, true));
    store->placeholder = QPixmap();
    store->small.clear();
}

IconPixmaps &pixmaps()
{
    if (!pixmapStore())
        loadPixmaps(sizes().dpi);
    return *pixmapStore();
}

} // namespace

namespace OzFileIcons {

void setIconDpi(int dpi)
{
    // Whole steps only: 144 gives 2 and thumbnails of 120 x 90, 100 gives 1, and 50 would give 0
    // but is raised to 1.
    const int k = qMax(1, dpi / baseDpi);
    IconSizes &s = sizes();
    s.dpi = dpi;
    s.thumbnail = QSize(60 * k, 45 * k);
    s.cacheDirName = dpi == baseDpi ? QStringLiteral(".icons") : QStringLiteral(".icons%1").arg(dpi);
    s.font = 10 * k;
    s.bigIcon = 32 * k;
    // The placeholder of the old size goes too; the next thumbnail cell makes a new one.
    loadPixmaps(dpi);
}

QString iconCacheDirName()
{
    return sizes().cacheDirName;
}

QSize thumbnailSize()
{
    return sizes().thumbnail;
}

int fileBigIconSize()
{
    return sizes().bigIcon;
}

void setFileBigIconSize(int size)
{
    // Lasts until the next setIconDpi(), which overwrites it.
    sizes().bigIcon = size;
}

int iconViewFontSize()
{
    return sizes().font;
}

QPixmap bigIcon(BigIcon icon)
{
    return pixmaps().big[icon];
}

QPixmap smallIcon(const QString &name)
{
    IconPixmaps &p = pixmaps();
    const QString qpeDir = QPEApplication::qpeDir();
    if (p.smallQpeDir != qpeDir || p.smallDpi != qt_currentDpi) {
        p.small.clear();
        p.smallQpeDir = qpeDir;
        p.smallDpi = qt_currentDpi;
    }
    auto found = p.small.constFind(name);
    // Whatever the lookup gives is kept, a null pixmap too, so a missing icon is not searched for
    // on every row.
    if (found == p.small.constEnd())
        found = p.small.insert(name, Resource::loadPixmap(name));
    return *found;
}

QPixmap thumbnailPlaceholder()
{
    IconPixmaps &p = pixmaps();
    if (p.placeholder.isNull()) {
        p.placeholder = QPixmap(sizes().thumbnail);
        // A new pixmap has undefined content until it is filled.
        p.placeholder.fill(Qt::transparent);
    }
    return p.placeholder;
}

int storageIndex(const QString &displayName)
{
    for (int index = 0; index < 3; ++index) {
        const QString name = StorageInfo::getDefaultStorageName(index, false);
        // The empty name must be ruled out first, since every string starts with an empty one and
        // would match that storage.
        if (!name.isEmpty() && displayName.startsWith(name))
            return index;
    }
    return -1;
}

QString cacheFileName(const QString &fileName)
{
    return QString(fileName).replace(QLatin1Char('.'), QLatin1Char('_')) + QLatin1String(".jpg");
}

void removeIconCache(const QString &path)
{
    const QFileInfo file(path);
    const QString name = cacheFileName(file.fileName());
    const QDir folder(file.path());
    // The wildcard finds .icons and .icons144 alike; Hidden is needed because names with a leading
    // full stop count as hidden on Unix. For photo.jpg each folder is searched for photo_jpg.jpg.
    const QStringList cacheDirs =
        folder.entryList({QStringLiteral(".icons*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &cacheDir : cacheDirs) {
        const QString candidate = folder.filePath(cacheDir) + QLatin1Char('/') + name;
        if (QFile::exists(candidate))
            QFile::remove(candidate);
    }
}

// The old size is read in the initializer, before the body replaces it; nested scopes restore in
// reverse order.
BigIconSizeScope::BigIconSizeScope() : m_saved(AppLnk::bigIconSize())
{
    AppLnk::setBigIconSize(fileBigIconSize());
}

BigIconSizeScope::~BigIconSizeScope()
{
    AppLnk::setBigIconSize(m_saved);
}

} // namespace OzFileIcons
