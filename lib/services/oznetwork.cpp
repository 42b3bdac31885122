/*
 * Helpers around network settings files: they list them, find free names, ids and paths for new
 * ones, and fetch a plug-in's extension interface. Name and path are chosen separately, one
 * against the names stored inside the existing files, the other against the files on disk. Neither
 * step creates or reserves anything, so a result holds only until another setting is saved.
 */
#include "oz/oznetwork.h"

#include <qpe/config.h>
#include <qpe/network.h>
#include <qpe/qpeapplication.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <ctime>
#include <unistd.h>

QStringList OzNetwork::conffiles(const QString &folder)
{
    return Network::choices(nullptr, folder);
}

QString OzNetwork::definesDir()
{
    return QPEApplication::qpeDir() + QLatin1String("etc/network");
}

QString OzNetwork::uniqID(const QString &name)
{
    static const QRegularExpression notLetter(QStringLiteral("[^A-Za-z]"));
    // Just ASCII letters stay, so "My-Lan 2" gives "MYLAN" before the number is added.
    QString id = QString(name).remove(notLetter).toUpper();
    if (id.isEmpty())
        id = QStringLiteral("ID");
    // The time alone repeats within a second: numbers handed out before are skipped.
    static QSet<qint64> issued;
    qint64 number = qint64(long(std::time(nullptr)) ^ (long(::getpid()) << 3));
    while (issued.contains(number))
        ++number;
    issued.insert(number);
    return id + QString::number(number);
}

// Returns true only if name was changed; file is the setting's own file, skipped so that it does
// not clash with itself.
bool OzNetwork::makeUniqName(QString &name, const QString &file)
{
    static const QRegularExpression numbered(QStringLiteral(" \\(([0-9]+)\\)$"));
    const QRegularExpressionMatch own = numbered.match(name);
    // "Office (2)" is reduced to "Office", so numbering goes on instead of nesting. A name that is
    // nothing but a suffix is kept whole, as its base would be empty.
    const QString base = own.hasMatch() && own.capturedStart() > 0 ? name.left(own.capturedStart()) : name;
    bool taken = false;
    qint64 highest = 0;
    const QStringList files = Network::choices();
    for (const QString &other : files) {
        if (other == file)
            continue;
        Config config(other, Config::File);
        config.setGroup(QStringLiteral("Info"));
        const QString otherName = config.readEntry(QStringLiteral("Name"));
        if (otherName == name)
            taken = true;
        if (!otherName.startsWith(base))
            continue;
        // Anchored right after the base: for "Office", "Office (3)" counts but "Office West (7)"
        // does not.
        const QRegularExpressionMatch suffix = numbered.match(otherName, base.size(),
                                                              QRegularExpression::NormalMatch,
                                                              QRegularExpression::AnchorAtOffsetMatchOption);
        // A number too large for qint64 leaves ok false and is ignored.
        bool ok = false;
        const qint64 n = suffix.hasMatch() ? suffix.captured(1).toLongLong(&ok) : 0;
        if (ok && n > highest)
            highest = n;
    }
    if (!taken)
        return false;
    // With "Office" and "Office (3)" present, a new "Office" becomes "Office (4)"; gaps are not
    // filled.
    name = base + QStringLiteral(" (%1)").arg(highest + 1);
    return true;
}

QString OzNetwork::newFileName(const QString &file)
{
    static const QRegularExpression trailingDigits(QStringLiteral("[0-9]*$"));
    // "wlan3.conf" gives "wlan"; wlan.conf is tried first, then wlan0.conf, wlan1.conf and so on.
    const QString base = QFileInfo(file).baseName().remove(trailingDigits);
    const QDir dir(Network::settingsDir());
    QString path = dir.filePath(base + QLatin1String(".conf"));
    for (qint64 n = 0; QFileInfo::exists(path); ++n)
        path = dir.filePath(base + QString::number(n) + QLatin1String(".conf"));
    return path;
}

QUnknownInterface *OzNetwork::loadPlugin(const QString &type)
{
    NetworkInterface *network = Network::loadPlugin(type);
    if (!network)
        return nullptr;
    QUnknownInterface *extension = nullptr;
    if (network->queryInterface(IID_OzNetwork, &extension) != QS_OK)
        return nullptr;
    return extension;
}
