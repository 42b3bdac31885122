/*
 * Checks the list of storages built from the mount table, and the lookup of the storage that holds
 * a path. Each test writes a table below the fixture's system root, builds a StorageInfo, which
 * reads the table at once, and compares the entries. A later change to the table shows only after
 * a card message or a call of update(). Block figures work differently, as they are fetched from
 * the file system on each request.
 */
#include <qpe/storageinfo.h>

#include "environment.h"
#include "qcoprecorder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <sys/statvfs.h>

namespace {

// Fields are device, mount point, type, options and two numbers. The internal storage stands last
// and the root and proc lines belong to no storage, so the expected list can't come from copying
// the table's order.
const QByteArray deviceTable = "rootfs / rootfs rw 0 0\n"
                               "/dev/mmcda1 /usr/mnt.rom/card vfat rw,noatime 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "/dev/hda1 /usr/mnt.rom/cf vfat ro,noatime 0 0\n"
                               "tmpfs /dev/shm tmpfs rw 0 0\n"
                               "/dev/mtdblock3 /home jffs2 rw,noatime 0 0\n";

class StorageInfoTest : public OzTest::Environment
{
protected:
    void writeTable(const QByteArray &table) { writeDeviceFile(QStringLiteral("/proc/mounts"), table); }
    // Turns a path as the device sees it into the real one below the test's system root; the paths
    // StorageInfo reports carry the same prefix.
    QString device(const char *path) const { return sysRoot() + QLatin1String(path); }
    QStringList paths(const StorageInfo &storage) const
    {
        QStringList result;
        for (const FileSystem *fs : storage.fileSystems())
            result << fs->path();
        return result;
    }
};

TEST_F(StorageInfoTest, ListsInternalStorageFirstThenCardsThenRamDisk)
{
    writeTable(deviceTable);
    const StorageInfo storage;
    EXPECT_EQ(paths(storage), QStringList({device("/home"), device("/usr/mnt.rom/card"), device("/usr/mnt.rom/cf"),
                                           device("/dev/shm")}));
    const QList<FileSystem *> &all = storage.fileSystems();
    ASSERT_EQ(all.size(), 4);

    struct Expected
    {
        QString name;
        bool removable;
        bool writable;
        QString options;
    };
    // In the order of the list: home, card, CF and RAM disk. Only the CF line has "ro" among its
    // options, so only that storage is not writable.
    const Expected expected[] = {
        {StorageInfo::getDefaultStorageName(0, false), false, true, QStringLiteral("rw,noatime")},
        {StorageInfo::getDefaultStorageName(1, false), true, true, QStringLiteral("rw,noatime")},
        {StorageInfo::getDefaultStorageName(2, false), true, false, QStringLiteral("ro,noatime")},
        {QStringLiteral("RAM Disk"), false, true, QStringLiteral("rw")},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i]->name(), expected[i].name);
        // Only the beginning is compared, as the name shown to the user may go on after the plain
        // name.
        EXPECT_TRUE(all[i]->uiName().startsWith(expected[i].name));
        EXPECT_EQ(all[i]->isRemovable(), expected[i].removable);
        EXPECT_EQ(all[i]->isWritable(), expected[i].writable);
        EXPECT_EQ(all[i]->options(), expected[i].options);
    }
    EXPECT_EQ(all[1]->disk(), QStringLiteral("/dev/mmcda1"));
}

TEST_F(StorageInfoTest, DefaultStorageNames)
{
    for (int index = 0; index < 3; ++index) {
        EXPECT_FALSE(StorageInfo::getDefaultStorageName(index, false).isEmpty()) << index;
        EXPECT_FALSE(StorageInfo::getDefaultStorageName(index, true).isEmpty()) << index;
    }
    EXPECT_EQ(StorageInfo::getDefaultStorageName(1, true), QStringLiteral("SD"));
    EXPECT_EQ(StorageInfo::getDefaultStorageName(2, true), QStringLiteral("CF"));
    // Only indexes 0 to 2 have names; the neighbours on both sides, 3 and -1, give an empty
    // string.
    EXPECT_TRUE(StorageInfo::getDefaultStorageName(3, false).isEmpty());
    EXPECT_TRUE(StorageInfo::getDefaultStorageName(-1, true).isEmpty());
}

TEST_F(StorageInfoTest, InternalStorageWithoutATableOfItsOwn)
{
    struct Case
    {
        const char *label;
        QByteArray table;
        QString internalPath;
    };
    // The zero bytes at the end are part of the data. Taking sizeof minus 1 keeps them and drops
    // only the terminator, where a length found by strlen() would stop at the first zero.
    static const char damaged[] = "\x01\x02\xff garbage\n\n/home\nonly three fields\0\0";
    // Without a usable line for /home the internal storage is still listed, at /home. If the table
    // has only a root line, home lies on the root file system and the path is the system root
    // itself.
    const Case cases[] = {
        {"no table", QByteArray(), device("/home")},
        {"home on the root file system", "/dev/root / ext2 rw 0 0\n", sysRoot()},
        {"damaged table", QByteArray(damaged, sizeof(damaged) - 1), device("/home")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A null array means that the table file must be missing, which is a different case from
        // an empty file.
        if (c.table.isNull())
            QFile::remove(device("/proc/mounts"));
        else
            writeTable(c.table);
        const StorageInfo storage;
        ASSERT_EQ(storage.fileSystems().size(), 1);
        EXPECT_EQ(storage.fileSystems().first()->path(), c.internalPath);
        EXPECT_TRUE(storage.fileSystems().first()->isWritable());
    }
}

TEST_F(StorageInfoTest, EscapedFieldsAndOvermountedPoints)
{
    // The table writes a space inside a field as the octal escape \040, so the second device reads
    // "/dev/my card". Both lines use the same mount point, and the later mount hides the earlier
    // one.
    writeTable("/dev/old /mnt/card vfat ro 0 0\n"
               "/dev/my\\040card /mnt/card vfat rw 0 0\n");
    const StorageInfo storage;
    // The internal storage, present without a line of its own, and one card, not two.
    ASSERT_EQ(storage.fileSystems().size(), 2);
    const FileSystem *card = storage.fileSystems().at(1);
    EXPECT_EQ(card->disk(), QStringLiteral("/dev/my card"));
    EXPECT_TRUE(card->isWritable());
}

TEST_F(StorageInfoTest, FindsTheStorageThatHoldsAPath)
{
    writeTable(deviceTable);
    const StorageInfo storage;
    const QList<FileSystem *> &all = storage.fileSystems();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(storage.fileSystemOf(device("/usr/mnt.rom/card")), all[1]);
    EXPECT_EQ(storage.fileSystemOf(device("/usr/mnt.rom/card/Documents/a.txt")), all[1]);
    // The path is cleaned before the lookup: card/../cf/x becomes cf/x and so belongs to the CF
    // storage.
    EXPECT_EQ(storage.fileSystemOf(device("/usr/mnt.rom/card/../cf/x")), all[2]);
    // Whole folder names must match. "card2" merely begins with "card", and a path outside all
    // storages gives null, not the internal one.
    EXPECT_EQ(storage.fileSystemOf(device("/usr/mnt.rom/card2/a.txt")), nullptr);
    EXPECT_EQ(storage.fileSystemOf(device("/home/zaurus")), all[0]);
    EXPECT_EQ(storage.fileSystemOf(documentsDir() + QLatin1String("/a.txt")), all[0]);
    EXPECT_EQ(storage.fileSystemOf(QString()), nullptr);
    EXPECT_EQ(storage.fileSystemOfThePath(device("/usr/mnt.rom/cf")), all[2]);
}

TEST_F(StorageInfoTest, FileSystemOfThePathFollowsLinks)
{
    writeTable(deviceTable);
    // The target must exist, or the link could not be resolved to a place on the card.
    ASSERT_TRUE(QDir().mkpath(device("/usr/mnt.rom/card/Documents")));
    const QString link = documentsDir() + QLatin1String("/card");
    ASSERT_TRUE(QFile::link(device("/usr/mnt.rom/card/Documents"), link));
    const StorageInfo storage;
    // The two lookups differ here: fileSystemOf() goes by the path as written, which lies in the
    // home, while fileSystemOfThePath() goes by where the link leads.
    EXPECT_EQ(storage.fileSystemOf(link), storage.fileSystems().at(0));
    EXPECT_EQ(storage.fileSystemOfThePath(link), storage.fileSystems().at(1));
}

TEST_F(StorageInfoTest, FiguresComeFromTheFileSystem)
{
    writeTable(deviceTable);
    // statvfs() fails for a path that does not exist, so the folder is made first.
    ASSERT_TRUE(QDir().mkpath(device("/usr/mnt.rom/card")));
    const StorageInfo storage;
    const FileSystem *card = storage.fileSystems().at(1);
    struct statvfs figures = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(card->path()).constData(), &figures), 0);
    // f_blocks is counted in units of f_frsize, not f_bsize, so block size times block count gives
    // the capacity only with this field.
    EXPECT_EQ(card->blockSize(), qint64(figures.f_frsize));
    EXPECT_EQ(card->totalBlocks(), qint64(figures.f_blocks));
    EXPECT_GT(card->totalBlocks(), 0);
    // Free space can change between two calls, so only its upper limit is checked.
    EXPECT_LE(card->availBlocks(), card->totalBlocks());

    // The CF folder does not exist: nothing to ask.
    const FileSystem *cf = storage.fileSystems().at(2);
    EXPECT_EQ(cf->blockSize(), 0);
    EXPECT_EQ(cf->totalBlocks(), 0);
    EXPECT_EQ(cf->availBlocks(), 0);
    // The figures are asked when wanted, never kept from the reading of the table.
    ASSERT_TRUE(QDir().mkpath(device("/usr/mnt.rom/cf")));
    // The same object that just gave 0 now gives real figures, with no update() in between.
    EXPECT_GT(cf->blockSize(), 0);
    EXPECT_GT(cf->totalBlocks(), 0);

    // The internal folder does not exist either, but the home lies on it.
    EXPECT_GT(storage.fileSystems().at(0)->totalBlocks(), 0);
}

TEST_F(StorageInfoTest, FollowsTheTableWhenACardComesAndGoes)
{
    writeTable("/dev/mtdblock3 /home jffs2 rw 0 0\n");
    StorageInfo storage;
    QSignalSpy changed(&storage, &StorageInfo::disksChanged);
    ASSERT_EQ(storage.fileSystems().size(), 1);

    // The table is read once: lookups between the messages use that reading.
    writeTable("/dev/mtdblock3 /home jffs2 rw 0 0\n/dev/mmcda1 /usr/mnt.rom/card vfat rw 0 0\n");
    EXPECT_EQ(storage.fileSystems().size(), 1);
    EXPECT_EQ(storage.fileSystemOf(device("/usr/mnt.rom/card/a.txt")), nullptr);
    // This message makes the storage read the table again; the checks follow directly, so signal
    // and list must be ready when inject() returns.
    OzTest::QCopRecorder::inject("QPE/Card", "mtabChanged()");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(storage.fileSystems().size(), 2);
    EXPECT_EQ(storage.fileSystemOf(device("/usr/mnt.rom/card/a.txt")), storage.fileSystems().at(1));

    // Both pointers are kept across the next reading on purpose: one storage is about to vanish
    // and the other stays as it is.
    const FileSystem *internal = storage.fileSystems().at(0);
    const FileSystem *card = storage.fileSystems().at(1);
    writeTable("/dev/mtdblock3 /home jffs2 rw 0 0\n");
    OzTest::QCopRecorder::inject("QPE/Card", "mtabChanged()");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(paths(storage), QStringList(device("/home")));
    // What a caller still holds stays readable; an unchanged storage keeps its object.
    EXPECT_EQ(card->path(), device("/usr/mnt.rom/card"));
    EXPECT_EQ(storage.fileSystems().at(0), internal);

    // Another message on the same channel must neither count as a change nor emit the signal.
    OzTest::QCopRecorder::inject("QPE/Card", "somethingElse()");
    EXPECT_EQ(changed.count(), 2);

    // update() reads it again too, for a receiver of the message that runs first.
    writeTable("/dev/mtdblock3 /home jffs2 rw 0 0\n/dev/hda1 /usr/mnt.rom/cf vfat rw 0 0\n");
    // Still the old list, which proves that the CF storage below comes from update() and not from
    // the writing of the table.
    EXPECT_EQ(paths(storage), QStringList(device("/home")));
    storage.update();
    EXPECT_EQ(paths(storage), QStringList({device("/home"), device("/usr/mnt.rom/cf")}));
}

} // namespace
