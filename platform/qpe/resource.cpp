/*
 * Finds picture files by name and loads them through the shared pixmap cache. A name is checked
 * first, then looked up in the folder for the dpi and, if allowed, in the ordinary one.
 */
#include "qpe/resource.h"

#include "qpe/qpeapplication.h"

#include <qtext/qtextdpi.h>

#include <QFileInfo>
#include <QPixmapCache>

namespace {

// The dpi the ordinary pictures are drawn for.
constexpr int baseDpi = 72;

// Resource names are relative paths; anything that could leave the pictures folder is refused.
bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    // An empty part is refused as well, so "a//b" and "a/" fail.
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QString());
}

QString findIn(const QString &folder, const QString &name)
{
    const QString base = folder + QLatin1Char('/') + name;
    // The bare name comes last, so "wait.png" is found after "wait.png.png" and "wait.png.xpm" are
    // missed.
    for (const QString &candidate : {base + QLatin1String(".png"), base + QLatin1String(".xpm"), base}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

} // namespace

QString Resource::findPixmapDpi(const QString &name, int dpi, bool fallback)
{
    if (!isSafeName(name))
        return QString();
    const QString pics = QPEApplication::qpeDir() + QLatin1String("pics");
    if (dpi != baseDpi) {
        const QString drawn = findIn(pics + QString::number(dpi), name);
        if (!drawn.isEmpty() || !fallback)
            return drawn;
    }
    return findIn(pics, name);
}

QString Resource::findPixmap(const QString &name)
{
    return findPixmapDpi(name, qt_currentDpi, true);
}

QPixmap Resource::loadPixmap(const QString &name)
{
    const QString file = findPixmap(name);
    if (file.isEmpty())
        return QPixmap();
    QPixmap pixmap;
    // The key is the full path, which keeps drawings for different dpi apart. A failed load is not
    // cached and is tried again next time.
    if (!QPixmapCache::find(file, &pixmap)) {
        pixmap.load(file);
        if (!pixmap.isNull())
            QPixmapCache::insert(file, pixmap);
    }
    return pixmap;
}
