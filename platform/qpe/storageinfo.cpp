#include "qpe/storageinfo.h"

#include "filesystem_p.h"
#include "mounttable_p.h"
#include "qpe/ozplatform.h"
#include "qpe/qcopchannel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The storages the platform offers, in its order, with the mount points each may have.
enum class Kind { Internal, SdCard, CfCard, RamDisk };

struct KnownStorage
{
    Kind kind;
    const char *mountPoints[2];
};

constexpr KnownStorage knownStorages[] = {
    {Kind::Internal, {"/home", nullptr}},
    {Kind::SdCard, {"/usr/mnt.rom/card", "/mnt/card"}},
    {Kind::CfCard, {"/usr/mnt.rom/cf", "/mnt/cf"}},
    {Kind::RamDisk, {"/dev/shm", nullptr}},
};

bool isMountPointOf(const KnownStorage &storage, const QString &mountPoint)
{
    for (const char *known : storage.mountPoints) {
        if (known && mountPoint == QLatin1String(known))
            return true;
    }
    return false;
}

QString storageName(Kind kind)
{
    switch (kind) {
    case Kind::Internal:
        return StorageInfo::getDefaultStorageName(0, false);
    case Kind::SdCard:
        return StorageInfo::getDefaultStorageName(1, false);
    case Kind::CfCard:
        return StorageInfo::getDefaultStorageName(2, false);
    case Kind::RamDisk:
        break;
    }
    return StorageInfo::tr("RAM Disk");
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// True when path is folder or lies below it; both cleaned, absolute.
bool holds(const QString &folder, const QString &path)
{
    if (folder == QLatin1String("/"))
        return true;
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

class StorageInfoPrivate
{
public:
    // Reads the mount table and builds the list of storages from it.
    void refresh();
    void rebuild(const QList<OzPlatform::MountEntry> &entries);
    void add(Kind kind, const OzPlatform::MountEntry &entry);
    const FileSystem *holder(const QString &path) const;

    std::vector<std::unique_ptr<FileSystem>> owned;
    std::vector<std::unique_ptr<FileSystem>> retired;
    QList<FileSystem *> fileSystems;
    const FileSystem *internal = nullptr;
};

void StorageInfoPrivate::refresh()
{
    rebuild(OzPlatform::parseMountTable(OzPlatform::readMountTable()));
}

void StorageInfoPrivate::rebuild(const QList<OzPlatform::MountEntry> &entries)
{
    // Storages that are gone or changed stay alive (retired) for callers that still hold them.
    std::move(owned.begin(), owned.end(), std::back_inserter(retired));
    owned.clear();
    fileSystems.clear();
    internal = nullptr;
    for (const KnownStorage &storage : knownStorages) {
        // A later mount on the same point hides an earlier one.
        const OzPlatform::MountEntry *found = nullptr;
        for (const OzPlatform::MountEntry &entry : entries) {
            if (isMountPointOf(storage, entry.mountPoint))
                found = &entry;
        }
        if (!found && storage.kind == Kind::Internal) {
            // Without a flash of its own, the home lies on the root file system; a table that
            // names neither still has the internal storage where the device keeps it.
            for (const OzPlatform::MountEntry &entry : entries) {
                if (entry.mountPoint == QLatin1String("/"))
                    found = &entry;
            }
            if (!found) {
                add(storage.kind, {QString(), QStringLiteral("/home"), QString(), QStringLiteral("rw")});
                continue;
            }
        }
        if (found)
            add(storage.kind, *found);
    }
}

void StorageInfoPrivate::add(Kind kind, const OzPlatform::MountEntry &entry)
{
    FileSystemPrivate mounted;
    mounted.disk = entry.device;
    mounted.path = withoutTrailingSlash(OzPlatform::devicePath(entry.mountPoint));
    mounted.name = storageName(kind);
    mounted.options = entry.options;
    mounted.removable = kind == Kind::SdCard || kind == Kind::CfCard;
    // The user's home lies on the internal storage, also when a host keeps it elsewhere.
    mounted.figuresFallback = kind == Kind::Internal ? QDir::homePath() : QString();

    // A storage mounted as before (now or at an earlier reading) keeps its object, so the
    // retired ones grow only with storages never seen before.
    std::unique_ptr<FileSystem> fileSystem;
    const auto same = std::find_if(retired.begin(), retired.end(), [&mounted](const std::unique_ptr<FileSystem> &old) {
        const FileSystemPrivate &o = *old->d;
        return o.disk == mounted.disk && o.path == mounted.path && o.name == mounted.name
            && o.options == mounted.options;
    });
    if (same != retired.end()) {
        fileSystem = std::move(*same);
        retired.erase(same);
    } else {
        fileSystem.reset(new FileSystem);
    }
    *fileSystem->d = mounted;
    if (kind == Kind::Internal)
        internal = fileSystem.get();
    fileSystems.append(fileSystem.get());
    owned.push_back(std::move(fileSystem));
}

const FileSystem *StorageInfoPrivate::holder(const QString &path) const
{
    if (path.isEmpty())
        return nullptr;
    const QString absolute = absoluteClean(path);
    const FileSystem *best = nullptr;
    for (const FileSystem *fs : fileSystems) {
        if (holds(fs->path(), absolute) && (!best || fs->path().size() > best->path().size()))
            best = fs;
    }
    if (!best && holds(absoluteClean(QDir::homePath()), absolute))
        return internal;
    return best;
}

StorageInfo::StorageInfo(QObject *parent) : QObject(parent), d(std::make_unique<StorageInfoPrivate>())
{
    auto *cards = new QCopChannel("QPE/Card", this);
    connect(cards, &QCopChannel::received, this, [this](const QByteArray &message, const QByteArray &) {
        if (message != "mtabChanged()")
            return;
        update();
        Q_EMIT disksChanged();
    });
    d->refresh();
}

StorageInfo::~StorageInfo() = default;

QList<FileSystem *> StorageInfo::fileSystems() const
{
    return d->fileSystems;
}

const FileSystem *StorageInfo::fileSystemOf(const QString &filename) const
{
    return d->holder(filename);
}

const FileSystem *StorageInfo::fileSystemOfThePath(const QString &path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (const FileSystem *fs = canonical.isEmpty() ? nullptr : d->holder(canonical))
        return fs;
    return d->holder(path);
}

QString StorageInfo::getDefaultStorageName(int index, bool shortName)
{
    switch (index) {
    case 0:
        return shortName ? tr("Int.") : tr("Internal Storage");
    case 1:
        return shortName ? tr("SD") : tr("SD Card");
    case 2:
        return shortName ? tr("CF") : tr("CF Card");
    default:
        break;
    }
    return QString();
}

void StorageInfo::update()
{
    d->refresh();
}
