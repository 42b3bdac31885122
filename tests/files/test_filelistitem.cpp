/*
 * Checks one list entry at a time: its name, type, size and date texts, the path of its cached
 * icon, and its small and big icons. A test puts a real file or folder on disk, gets an entry for
 * it from item() and compares what the getters return. The icon dpi belongs to OzFileIcons and not
 * to an entry, so a dpi change shows in the next call on an entry that already exists.
 */
#include "filestest.h"

#include "ozfileicons_p.h"

#include <oz/ozfilelistitem.h>
#include <qpe/applnk.h>
#include <qpe/storageinfo.h>
#include <qpe/timestring.h>

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

class FileListItemTest : public FilesTest
{
};

struct NameCase
{
    const char *entry; // a trailing "/" makes a folder
    const char *name;
    const char *type;
    const char *cacheFile;
};

TEST_F(FileListItemTest, NamesTypesAndCacheFiles)
{
    // The name ends at the first dot and the type starts after the last one, so archive.tar.gz
    // gives "archive" and "gz", and the middle part shows in neither. A folder keeps its whole
    // name and has no type. The cache file takes the full name with its dots turned into "_" and
    // then adds ".jpg".
    const NameCase cases[] = {
        {"report.final.txt", "report", "txt", "report_final_txt.jpg"},
        {"archive.tar.gz", "archive", "gz", "archive_tar_gz.jpg"},
        {"Photo.JPG", "Photo", "JPG", "Photo_JPG.jpg"},
        {"README", "README", "", "README.jpg"},
        {"zeta.d/", "zeta.d", "", "zeta_d.jpg"},
    };
    for (const NameCase &c : cases) {
        const QString entry = QLatin1String(c.entry);
        const QString path = entry.endsWith(QLatin1Char('/')) ? makeFolder(entry.chopped(1)) : makeFile(entry);
        const OzFileListItem *file = item(path);
        EXPECT_EQ(QLatin1String(c.name), file->name()) << c.entry;
        EXPECT_EQ(QLatin1String(c.type), file->typeString()) << c.entry;
        EXPECT_EQ(folder() + QLatin1String("/.icons/") + QLatin1String(c.cacheFile), file->getItemIconFilePath())
            << c.entry;
    }
}

TEST_F(FileListItemTest, StoredNameAndSortKey)
{
    OzFileListItem *entry = item(makeFolder(QStringLiteral("card")));
    EXPECT_TRUE(entry->sortKey().isNull());
    EXPECT_FALSE(entry->isDevice());
    entry->setName(QStringLiteral("SD Card"));
    entry->setSortKey(QStringLiteral("2"));
    entry->setDevice();
    EXPECT_EQ(QStringLiteral("SD Card"), entry->name());
    EXPECT_EQ(QStringLiteral("2"), entry->sortKey());
    EXPECT_TRUE(entry->isDevice());
    // A null name drops the stored one, and name() falls back to the name of the folder on disk.
    entry->setName(QString());
    EXPECT_EQ(QStringLiteral("card"), entry->name());
}

struct SizeCase
{
    qint64 bytes;
    const char *text;
};

TEST_F(FileListItemTest, SizeTexts)
{
    // Sizes are divided by 1024 and rounded down, with 1KB as the least, which an empty file shows
    // too: 1030000 / 1024 is 1005.9 and gives 1,005KB. From 1048576 bytes on the unit is MB, with
    // no larger one, so 5 GB reads 5120MB. The thousands separator comes in at 1001KB, not at
    // 1000KB. The blanks are part of the text and are compared as well.
    const SizeCase cases[] = {
        {0, "  1KB "},
        {10, "  1KB "},
        {1023, "  1KB "},
        {2048, "  2KB "},
        {1024000, "1000KB "},
        {1025024, "   1,001KB "},
        {1030000, "   1,005KB "},
        {1048575, "   1,023KB "},
        {1048576, "   1MB "},
        {3500000, "   3MB "},
        {Q_INT64_C(5368709120), "5120MB "},
    };
    for (const SizeCase &c : cases) {
        const QString path = makeFile(QStringLiteral("f%1.txt").arg(c.bytes), c.bytes);
        EXPECT_EQ(QLatin1String(c.text), item(path)->bytesString()) << c.bytes;
    }
}

TEST_F(FileListItemTest, FoldersAndStoragesHaveNoSizeAndStoragesNoDate)
{
    const QString path = makeFolder(QStringLiteral("docs"));
    // Noon UTC falls on 29 February in the zones from UTC-12 to just short of UTC+12, so the local
    // day hardly depends on where the test runs.
    setModified(path, QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC));
    OzFileListItem *folderEntry = item(path);
    EXPECT_EQ(QString(), folderEntry->bytesString());
    EXPECT_EQ(QString(), folderEntry->typeString());
    EXPECT_EQ(TimeString::numberDateString(QDate(2024, 2, 29), TimeString::currentDateFormat()),
              folderEntry->dateString());
    // Two empty strings would pass the comparison above, so the text must also hold something.
    EXPECT_FALSE(folderEntry->dateString().isEmpty());

    OzFileListItem *storage = item(path);
    storage->setDevice();
    EXPECT_EQ(QString(), storage->dateString());
    EXPECT_EQ(QString(), storage->bytesString());
}

TEST_F(FileListItemTest, DateTextFollowsTheUserFormat)
{
    const QString path = makeFile(QStringLiteral("a.txt"));
    setModified(path, QDateTime(QDate(2039, 3, 4), QTime(8, 0), Qt::UTC));
    // Written before the entry is made. ShortOrder 0 goes with DayMonthYear, as the expected
    // format below shows, so the text has day, month and year in that order with "-" between them.
    writeFile(settingsDir() + QLatin1String("/qpe.conf"), "[Date]\nSeparator = -\nShortOrder = 0\n");
    EXPECT_EQ(TimeString::numberDateString(QDate(2039, 3, 4), DateFormat(QLatin1Char('-'), DateFormat::DayMonthYear)),
              item(path)->dateString());
}

struct DpiCase
{
    int dpi;
    const char *cacheDir;
    QSize thumbnail;
    int bigIcon;
    int font;
};

TEST_F(FileListItemTest, IconSetupForEachDpi)
{
    // 72 dpi is the base: 144 doubles its sizes and 216 triples them, so 60x45 becomes 120x90 and
    // 180x135. 100 dpi falls between two steps and keeps the sizes of 72, yet it has a cache
    // folder of its own.
    const DpiCase cases[] = {
        {72, ".icons", {60, 45}, 32, 10},
        {144, ".icons144", {120, 90}, 64, 20},
        {216, ".icons216", {180, 135}, 96, 30},
        {100, ".icons100", {60, 45}, 32, 10},
        // Below 72 dpi the sizes of 72 dpi stay, so no view gets empty icons.
        {36, ".icons36", {60, 45}, 32, 10},
    };
    for (const DpiCase &c : cases) {
        OzFileIcons::setIconDpi(c.dpi);
        EXPECT_EQ(QLatin1String(c.cacheDir), OzFileIcons::iconCacheDirName()) << c.dpi;
        EXPECT_EQ(c.thumbnail, OzFileIcons::thumbnailSize()) << c.dpi;
        EXPECT_EQ(c.bigIcon, OzFileIcons::fileBigIconSize()) << c.dpi;
        EXPECT_EQ(c.font, OzFileIcons::iconViewFontSize()) << c.dpi;
        EXPECT_EQ(c.thumbnail, OzFileIcons::thumbnailPlaceholder().size()) << c.dpi;
    }
}

TEST_F(FileListItemTest, CacheFileFollowsTheDpi)
{
    const QString path = makeFile(QStringLiteral("photo.jpg"));
    OzFileListItem *photo = item(path);
    // The entry was made before this call, so its path cannot be fixed at creation: the getter has
    // to look up the cache folder when it runs.
    OzFileIcons::setIconDpi(144);
    EXPECT_EQ(folder() + QLatin1String("/.icons144/photo_jpg.jpg"), photo->getItemIconFilePath());
    OzFileIcons::setIconDpi(72);
    EXPECT_EQ(folder() + QLatin1String("/.icons/photo_jpg.jpg"), photo->getItemIconFilePath());
}

TEST_F(FileListItemTest, RemoveIconCacheClearsEveryDpiAndOnlyThatFile)
{
    const QString photo = makeFile(QStringLiteral("photo.jpg"));
    for (const char *dir : {".icons", ".icons144"}) {
        // other_jpg.jpg is there to prove that just the icon of the given file goes and its
        // neighbour stays.
        for (const char *file : {"photo_jpg.jpg", "other_jpg.jpg"})
            writeFile(folder() + QLatin1Char('/') + QLatin1String(dir) + QLatin1Char('/') + QLatin1String(file), "x");
    }
    OzFileIcons::removeIconCache(photo);
    for (const char *dir : {"/.icons/", "/.icons144/"}) {
        EXPECT_FALSE(QFile::exists(folder() + QLatin1String(dir) + QLatin1String("photo_jpg.jpg"))) << dir;
        EXPECT_TRUE(QFile::exists(folder() + QLatin1String(dir) + QLatin1String("other_jpg.jpg"))) << dir;
    }

    // A folder without cache folders, and a folder that does not exist, are left alone.
    OzFileIcons::removeIconCache(makeFile(QStringLiteral("sub/x.jpg")));
    OzFileIcons::removeIconCache(root() + QLatin1String("/missing/x.jpg"));
    EXPECT_TRUE(QFileInfo::exists(folder() + QLatin1String("/.icons")));
}

TEST_F(FileListItemTest, SmallIcons)
{
    // Four edge lengths, 14, 15, 13 and 16, so the size of a pixmap tells which drawing was
    // chosen.
    writeIcon(QStringLiteral("ozfolder"), 14);
    writeIcon(QStringLiteral("SDDeviceS"), 15);
    writeIcon(QStringLiteral("ozUnknown14"), 13);
    writeIcon(QStringLiteral("mime/text/plain"), 16);
    const QString dir = makeFolder(QStringLiteral("sd"));

    EXPECT_EQ(QSize(14, 14), item(dir)->pixmap().size());

    OzFileListItem *sd = item(dir);
    // The added " 2" makes a name that starts with the default one without being equal to it; the
    // entry must still get the 15 pixel icon.
    sd->setName(StorageInfo::getDefaultStorageName(1, false) + QLatin1String(" 2"));
    sd->setDevice();
    EXPECT_EQ(QSize(15, 15), sd->pixmap().size());

    // A storage of no known kind, or one whose icon is missing, shows the folder icon.
    OzFileListItem *other = item(dir);
    other->setName(QStringLiteral("Network"));
    other->setDevice();
    EXPECT_EQ(QSize(14, 14), other->pixmap().size());
    OzFileListItem *cf = item(dir);
    cf->setName(StorageInfo::getDefaultStorageName(2, false));
    cf->setDevice();
    EXPECT_EQ(QSize(14, 14), cf->pixmap().size());

    EXPECT_FALSE(item(makeFile(QStringLiteral("notes.txt")))->pixmap().isNull());
    EXPECT_EQ(QSize(13, 13), item(makeFile(QStringLiteral("data.bin")))->pixmap().size());
}

TEST_F(FileListItemTest, SmallIconsFollowTheInstallFolderAndDpi)
{
    writeIcon(QStringLiteral("ozfolder"), 14);
    writeIcon(QStringLiteral("ozfolder"), 28, 144);
    // The same entry is asked throughout, so a pixmap kept from an earlier dpi or install folder
    // would show up as a wrong size.
    OzFileListItem *dir = item(makeFolder(QStringLiteral("docs")));
    EXPECT_EQ(QSize(14, 14), dir->pixmap().size());
    setDpi(144);
    EXPECT_EQ(QSize(28, 28), dir->pixmap().size());
    setDpi(72);

    const QString otherQpe = root() + QLatin1String("/qpe2");
    setEnv("QPEDIR", QFile::encodeName(otherQpe));
    writeFile(otherQpe + QLatin1String("/etc/mime.types"), "text/plain txt\n");
    // 20 pixels is neither of the sizes written before, 14 and 28, so it can come just from the
    // new folder.
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(otherQpe + QLatin1String("/pics")));
    ASSERT_TRUE(icon.save(otherQpe + QLatin1String("/pics/ozfolder.png")));
    EXPECT_EQ(QSize(20, 20), dir->pixmap().size());
}

TEST_F(FileListItemTest, BigIconsFollowTheDpi)
{
    writeIcon(QStringLiteral("ozfolder_l"), 32);
    writeIcon(QStringLiteral("ozfolder_l"), 64, 144);
    writeIcon(QStringLiteral("MainDevice"), 33);
    writeIcon(QStringLiteral("ozUnknown"), 31);
    writeIcon(QStringLiteral("mime/text/plain"), 16);
    const QString dir = makeFolder(QStringLiteral("docs"));
    OzFileListItem *folderEntry = item(dir);
    OzFileListItem *text = item(makeFile(QStringLiteral("notes.txt")));
    OzFileListItem *unknown = item(makeFile(QStringLiteral("data.bin")));
    OzFileListItem *internal = item(dir);
    internal->setName(StorageInfo::getDefaultStorageName(0, false));
    internal->setDevice();

    // 20 is none of the sizes expected below, so a big icon size left behind by the drawing of
    // type icons shows at the end.
    AppLnk::setBigIconSize(20);
    OzFileIcons::setIconDpi(72);
    EXPECT_EQ(QSize(32, 32), folderEntry->bigPixmap().size());
    EXPECT_EQ(QSize(33, 33), internal->bigPixmap().size());
    EXPECT_EQ(QSize(32, 32), text->bigPixmap().size());
    EXPECT_EQ(QSize(31, 31), unknown->bigPixmap().size());

    OzFileIcons::setIconDpi(144);
    EXPECT_EQ(QSize(64, 64), folderEntry->bigPixmap().size());
    // MimeType draws type icons at the selector's big icon size, which is restored afterwards.
    EXPECT_EQ(QSize(64, 64), text->bigPixmap().size());
    // Without a drawing for 144 dpi the ordinary one is taken.
    EXPECT_EQ(QSize(31, 31), unknown->bigPixmap().size());
    EXPECT_EQ(20, AppLnk::bigIconSize());
    // The size is static in AppLnk and outlives this test, so 20 is not left for the next one.
    AppLnk::setBigIconSize(0);
}

} // namespace
