/*
 * Counts documents per day of last modification, below one folder or across the storages, and
 * answers date queries from the last finished scan. A query never scans: while the counts are
 * stale it returns 0 and restarts a short timer. The timeout runs the scan and emits
 * linkFilesChanged(), upon which a view can ask again. Card and link messages mark the counts
 * stale and start the same timer.
 */
#include "oz/ozlinkfiles.h"

#include "ozmimepatterns_p.h"

#include "oz/ozfileselectorfilter.h"

#include <qpe/mimetype.h>
#include <qpe/ozplatform.h>
#include <qpe/qcopchannel.h>
#include <qpe/qpeapplication.h>
#include <qpe/storageinfo.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <array>

namespace {

// Milliseconds. Each new query or message restarts the wait, so a burst of them ends in one scan.
constexpr int RescanDelay = 100;
// The starting folder and at most this many levels below it are scanned.
constexpr int MaxDepth = 10;

// Documents per day of one month, entry d-1 for day d.
using MonthCounts = std::array<int, 31>;

int monthKey(const QDate &date)
{
    // Numbers the months without gaps: March 2024 is 2024 * 12 + 2 = 24290.
    return date.year() * 12 + date.month() - 1;
}

// Data files of the record store, web links and backups never count as documents, nor do
// link files.
bool isExcluded(const QFileInfo &entry, OzFileSelector::DesktopMode desktopMode)
{
    const QString complete = entry.completeSuffix();
    if (desktopMode == OzFileSelector::HideDesktopFiles && complete == QLatin1String("desktop"))
        return true;
    // Catches notes.txt.desktop, whose complete suffix is "txt.desktop", in either mode. A plain
    // notes.desktop has no dot in its complete suffix, so only the test above can drop it.
    if (complete.contains(QLatin1String(".desktop")))
        return true;
    // Lower case makes "BOX" count as "box"; the prefix test also takes suffixes such as
    // "backup1".
    const QString last = entry.suffix().toLower();
    return last == QLatin1String("box") || last == QLatin1String("idx") || last == QLatin1String("tdx")
        || last == QLatin1String("url") || last.startsWith(QLatin1String("backup"));
}

} // namespace

class OzLinkFilesPrivate
{
public:
    // The mount paths scanned in all-storage mode, after ".".
    void updateVolumes();
    // Counts of every month met, by monthKey().
    QHash<int, MonthCounts> scan() const;
    void scanFolder(const QString &path, bool descend, int depth, QHash<int, MonthCounts> &counts) const;
    int count(const QDate &date) const;
    // A query that cannot be answered yet: the scan follows 100 ms after the last one.
    void deferScan();

    StorageInfo storage;
    QStringList volumes;
    bool recursive = false;
    QString dir;
    QList<QRegularExpression> patterns;
    // Not owned. When the filter is deleted this turns null, and later scans go on without it.
    QPointer<OzFileSelectorFilter> filter;
    OzFileSelector::DesktopMode desktopMode = OzFileSelector::HideDesktopFiles;
    bool enableSD = true;
    bool enableCF = true;
    QTimer *timer = nullptr;
    QHash<int, MonthCounts> counts;
    // The counts belong to a finished scan and nothing has changed since.
    bool computed = false;
    // A query was answered from stale results: the view must hear of the next scan.
    bool answeredStale = false;
};

void OzLinkFilesPrivate::updateVolumes()
{
    // The "." only fills position 0; scan() starts at 1.
    volumes = QStringList{QStringLiteral(".")};
    const QString sdRoot = OzPlatform::devicePath(QStringLiteral("/usr/mnt.rom/card"));
    const QString cfRoot = OzPlatform::devicePath(QStringLiteral("/usr/mnt.rom/cf"));
    const QString ramDisk = OzPlatform::devicePath(QStringLiteral("/dev/shm"));
    for (const FileSystem *fs : storage.fileSystems()) {
        const QString path = fs->path();
        // Compares path beginnings, so whatever is mounted below these roots is left out too. The
        // RAM disk is left out whatever the switches say.
        if ((!enableSD && path.startsWith(sdRoot)) || (!enableCF && path.startsWith(cfRoot)) || path.startsWith(ramDisk))
            continue;
        volumes.append(path);
    }
}

QHash<int, MonthCounts> OzLinkFilesPrivate::scan() const
{
    QHash<int, MonthCounts> result;
    // "." means all storages. Without the recursive flag that mode scans nothing and the result
    // stays empty.
    if (dir != QLatin1String(".")) {
        scanFolder(dir, recursive, 0, result);
    } else if (recursive) {
        for (int i = 1; i < volumes.size(); ++i) {
            // The first storage kept in the list is entered at the documents folder, the others at
            // their mount path.
            QString path = i == 1 ? QPEApplication::documentDir() : volumes.at(i);
            // The size test keeps a lone "/" from becoming an empty path.
            if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            scanFolder(path, true, 0, result);
        }
    }
    return result;
}

void OzLinkFilesPrivate::scanFolder(const QString &path, bool descend, int depth,
                                    QHash<int, MonthCounts> &result) const
{
    if (depth > MaxDepth)
        return;
    // Hidden entries are not asked for, so dot files and dot folders are neither counted nor
    // entered. A folder that does not exist gives an empty list.
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Applies to folders as well: one with an excluded suffix is left out with everything
        // below it.
        if (isExcluded(entry, desktopMode))
            continue;
        if (entry.isDir() && descend) {
            // A link to a folder is not followed: it could lead back up or across the storages.
            if (!entry.isSymLink())
                scanFolder(entry.filePath(), true, depth + 1, result);
            continue;
        }
        // A folder gets here only when the scan does not descend. It then counts as an entry
        // itself, without a MIME test but subject to the filter and the date.
        if (!entry.isDir() && !OzMimePatterns::matches(patterns, MimeType(entry.fileName()).id()))
            continue;
        if (filter && !filter->accept(entry))
            continue;
        const QDate day = entry.lastModified().date();
        // A month met for the first time starts with 31 zeros. Day 1 is at index 0.
        if (day.isValid())
            ++result[monthKey(day)].at(day.day() - 1);
    }
}

int OzLinkFilesPrivate::count(const QDate &date) const
{
    // A month without documents has no entry; the const lookup does not add one.
    const auto month = counts.constFind(monthKey(date));
    return month == counts.cend() ? 0 : month->at(date.day() - 1);
}

void OzLinkFilesPrivate::deferScan()
{
    // Makes the next scan emit its signal even if the counts come out the same, since the asker
    // was given a provisional 0.
    answeredStale = true;
    timer->start(RescanDelay);
}

OzLinkFiles::OzLinkFiles(const QString &folder, const QString &mimeFilters, OzFileSelectorFilter *filter,
                         bool recursive, QWidget *parent, const char *name)
    : QObject(parent), d(std::make_unique<OzLinkFilesPrivate>())
{
    setObjectName(QLatin1String(name));
    d->recursive = recursive;
    d->dir = folder.isEmpty() ? QStringLiteral(".") : folder;
    d->patterns = OzMimePatterns::parse(mimeFilters);
    d->filter = filter;
    d->updateVolumes();
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    d->timer->setInterval(RescanDelay);
    connect(d->timer, &QTimer::timeout, this, &OzLinkFiles::slotCreateLinkFiles);
    connect(new QCopChannel("QPE/Card", this), &QCopChannel::received, this, &OzLinkFiles::cardMessage);
    connect(new QCopChannel("QPE/System", this), &QCopChannel::received, this, &OzLinkFiles::systemMessage);
}

OzLinkFiles::~OzLinkFiles() = default;

int OzLinkFiles::linkFileCount(const QDate &date)
{
    if (!date.isValid())
        return 0;
    if (!d->computed) {
        d->deferScan();
        return 0;
    }
    return d->count(date);
}

bool OzLinkFiles::isExistLinkFile(const QDate &date)
{
    return linkFileCount(date) > 0;
}

void OzLinkFiles::updateLinkFiles()
{
    // Only marks the counts stale. The scan starts with the next query, or with the timer the
    // message handlers start.
    d->computed = false;
}

void OzLinkFiles::setDesktopMode(OzFileSelector::DesktopMode mode)
{
    // Read by the next scan; counts already made stay in use until updateLinkFiles() is called.
    d->desktopMode = mode;
}

void OzLinkFiles::setEnableSD(bool enable)
{
    d->enableSD = enable;
}

void OzLinkFiles::setEnableCF(bool enable)
{
    d->enableCF = enable;
}

bool OzLinkFiles::getEnableSD() const
{
    return d->enableSD;
}

bool OzLinkFiles::getEnableCF() const
{
    return d->enableCF;
}

void OzLinkFiles::cardMessage(const QByteArray &message, const QByteArray &)
{
    if (message != "mtabChanged()")
        return;
    // The storage list must be refreshed first, as updateVolumes() reads it.
    d->storage.update();
    d->updateVolumes();
    updateLinkFiles();
    d->timer->start();
}

void OzLinkFiles::systemMessage(const QByteArray &message, const QByteArray &)
{
    if (message != "linkChanged(QString)")
        return;
    updateLinkFiles();
    d->timer->start();
}

void OzLinkFiles::slotCreateLinkFiles()
{
    // Called directly, the slot also cancels a scan that is still waiting.
    d->timer->stop();
    QHash<int, MonthCounts> fresh = d->scan();
    // Must be worked out before the old counts and the flag are overwritten below.
    const bool changed = fresh != d->counts || d->answeredStale;
    d->counts = std::move(fresh);
    d->computed = true;
    d->answeredStale = false;
    // Emitted last: a receiver that queries from its slot finds the new counts and does not start
    // another scan.
    if (changed)
        Q_EMIT linkFilesChanged();
}
