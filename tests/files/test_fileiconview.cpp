/*
 * Checks how thumbnails are sized, cached, reused and made again, and how the icon view fills,
 * sorts and repaints its cells. Tests write pictures into a temporary folder, give them to a view
 * or straight to the loader, and then examine both the pixmap and the cache file left in a hidden
 * folder beside the picture. To learn whether a cache file was read, some of them swap in a small
 * blue marker and look at the size that comes back. File times decide much of this, so they are
 * set after the last write to a file, which would change them again.
 */
#include "filestest.h"

#include "ozfileicons_p.h"
#include "ozthumbnail_p.h"

#include <builders.h>
#include <oz/ozfileiconview.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

// Adds helpers that write pictures, locate their cache files and read a view's cells back as plain
// names.
class FileIconViewTest : public FilesTest
{
protected:
    // A picture of one colour, so that a drawn thumbnail can be found in a screenshot.
    QString writePicture(const QString &name, int width, int height, const QColor &colour = Qt::red)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder() + QLatin1Char('/') + name;
        // An EXPECT, since an ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(image.save(path, "JPEG"));
        return path;
    }
    QString cacheFile(const QString &name) const
    {
        // Points to the folder without a number. At 144 dpi the cache lies in .icons144 instead,
        // and the tests that need it spell that path out.
        return folder() + QLatin1String("/.icons/") + OzFileIcons::cacheFileName(name);
    }
    QStringList cellNames(const OzFileIconView &view) const
    {
        // Names come in the order of the view, and the tests expect them without the extension:
        // photo.jpg is listed as "photo".
        QStringList names;
        for (int i = 0; i < view.count(); ++i)
            names.append(view.item(i)->text());
        return names;
    }
    QString currentName(const OzFileIconView &view) const
    {
        // A cell counts only when it is both current and selected; in any other state the name is
        // empty.
        QListWidgetItem *cell = view.currentItem();
        return cell && cell->isSelected() ? cell->text() : QString();
    }
    static bool hasColour(const QImage &image, const QColor &colour)
    {
        // JPEG does not keep colours exactly, so each channel may be off by up to 23. For pure
        // red, a pixel of 240, 10, 10 matches with differences of 15, 10 and 10. The search stops
        // at the first match, so one pixel is enough.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAbs(image.pixelColor(x, y).red() - colour.red()) < 24
                    && qAbs(image.pixelColor(x, y).green() - colour.green()) < 24
                    && qAbs(image.pixelColor(x, y).blue() - colour.blue()) < 24)
                    return true;
        return false;
    }
};

// The size of a picture, the box it has to fit and the thumbnail size expected.
struct ScaleCase
{
    QSize picture;
    QSize box;
    QSize thumbnail;
};

TEST(ThumbnailTest, ScaledSizes)
{
    // The tighter side decides, and the other is rounded down but kept at 1 or more. For 1000 x
    // 500 the width gives 60, and 60 * 500 / 1000 is 30. For 200 x 350 the height gives 45, and 45
    // * 200 / 350 is 25.7, so 25. For 1 x 10000 the width would be 0 and is raised to 1. Small
    // pictures are enlarged, as 30 x 20 becomes 60 x 40. An empty picture or box gives an invalid
    // size.
    const ScaleCase cases[] = {
        {{640, 480}, {60, 45}, {60, 45}},
        {{1000, 500}, {60, 45}, {60, 30}},
        {{30, 20}, {60, 45}, {60, 40}},
        {{100, 3000}, {60, 45}, {1, 45}},
        {{200, 350}, {60, 45}, {25, 45}},
        {{1, 39}, {60, 45}, {1, 45}},
        {{1, 10000}, {60, 45}, {1, 45}},
        {{10000, 1}, {60, 45}, {60, 1}},
        {{2048, 1536}, {120, 90}, {120, 90}},
        {{0, 0}, {60, 45}, {}},
        {{640, 480}, {0, 0}, {}},
    };
    for (const ScaleCase &c : cases)
        EXPECT_EQ(c.thumbnail, OzThumbnail::scaledSize(c.picture, c.box)) << c.picture.width() << "x" << c.picture.height();
}

struct ReductionCase
{
    int width;
    int height;
    int factor;
};

TEST(ThumbnailTest, ReductionFactors)
{
    // The expected factors agree with the larger of width / 640 and height / 480, rounded down and
    // at least 1. For 500 x 3000 the height gives 6.25, so 6; for 3000 x 500 the width gives 4.69,
    // so 4; 639 x 479 stays at 1, as does an empty picture.
    const ReductionCase cases[] = {
        {2048, 1536, 3}, {1000, 700, 1}, {600, 800, 1}, {639, 479, 1}, {500, 3000, 6}, {3000, 500, 4},
        {1280, 960, 2}, {0, 0, 1},
    };
    for (const ReductionCase &c : cases)
        EXPECT_EQ(c.factor, OzThumbnail::reductionFactor(c.width, c.height)) << c.width << "x" << c.height;
}

TEST_F(FileIconViewTest, ThumbnailIsCachedOnceAndReused)
{
    const QString picture = writePicture(QStringLiteral("photo.jpg"), 640, 480);
    // Dated a minute back, so the cache file written next is clearly newer than the picture.
    setModified(picture, QDateTime::currentDateTime().addSecs(-60));
    OzFileIconView view;
    view.createFileList(items({picture}));
    auto *cell = static_cast<OzFileIconViewItem *>(view.item(0));
    // Filling the view must not create the cache file; asking the cell for its pixmap does.
    EXPECT_FALSE(QFile::exists(cacheFile(QStringLiteral("photo.jpg"))));

    EXPECT_EQ(QSize(60, 45), cell->getItemPixmap().size());
    ASSERT_TRUE(QFile::exists(cacheFile(QStringLiteral("photo.jpg"))));
    // No file with .new added to the name may be left beside the finished cache file.
    EXPECT_FALSE(QFile::exists(cacheFile(QStringLiteral("photo.jpg")) + QLatin1String(".new")));

    // The next paint reads the cache: a marker put there is what comes back.
    QImage marker(7, 5, QImage::Format_RGB32);
    marker.fill(Qt::blue);
    ASSERT_TRUE(marker.save(cacheFile(QStringLiteral("photo.jpg")), "JPEG"));
    EXPECT_EQ(QSize(7, 5), cell->getItemPixmap().size());
}

// One history of a picture and its cache file, told in offsets of seconds.
struct CacheCase
{
    const char *what;
    qint64 pictureFromNow; // the picture's time at the first paint, in seconds from now
    qint64 touched;        // then the picture's time from its cache file's; 0: left alone
    bool reused;
};

TEST_F(FileIconViewTest, CacheFileIsReusedUntilThePictureIsNewer)
{
    // In the second row the picture is a day ahead of the clock. A cache file that merely carried
    // the present time would look older than it, yet reuse is expected. The last two rows differ
    // only in the side of the cache time on which the picture falls, 10 seconds before or after.
    const CacheCase cases[] = {
        {"picture older than its cache", -3600, 0, true},
        {"picture dated a day ahead of the clock", 86400, 0, true},
        {"picture touched, still older than its cache", -3600, -10, true},
        {"picture changed after its cache", -3600, 10, false},
    };
    for (const CacheCase &c : cases) {
        const QString picture = writePicture(QStringLiteral("photo.jpg"), 640, 480);
        const QString cache = cacheFile(QStringLiteral("photo.jpg"));
        // The rounds share one file name, so a cache file from the previous round has to go first.
        QFile::remove(cache);
        setModified(picture, QDateTime::currentDateTime().addSecs(c.pictureFromNow));
        OzFileListItem *entry = item(picture);
        EXPECT_EQ(QSize(60, 45), OzThumbnail::load(picture, entry->getItemIconFilePath(), QSize(60, 45)).size()) << c.what;

        // A marker in the cache, of the cache file's own time, shows whether it is read again.
        const QDateTime cacheTime = QFileInfo(cache).lastModified();
        QImage marker(7, 5, QImage::Format_RGB32);
        marker.fill(Qt::blue);
        ASSERT_TRUE(marker.save(cache, "JPEG")) << c.what;
        setModified(cache, cacheTime);
        // Counted from the cache file's time and not from the clock, so the order of the two files
        // is exact.
        if (c.touched != 0)
            setModified(picture, cacheTime.addSecs(c.touched));

        const QSize expected = c.reused ? QSize(7, 5) : QSize(60, 45);
        EXPECT_EQ(expected, OzThumbnail::load(picture, entry->getItemIconFilePath(), QSize(60, 45)).size()) << c.what;
        // The file must agree with what was returned: the marker is left in place when reused, and
        // overwritten by a 60 x 45 thumbnail otherwise.
        QImage cached;
        ASSERT_TRUE(cached.load(cache)) << c.what;
        EXPECT_EQ(expected, cached.size()) << c.what;
    }
}

// A picture replaced by one with an older modification time, as cp -p, a camera import or a
// restored backup leave it: its thumbnail is made again, whether the size changed or not.
TEST_F(FileIconViewTest, ThumbnailIsMadeAgainAfterAnOlderDatedReplacement)
{
    // Uncompressed, so that two pictures of one size are files of one size.
    const auto ppm = [](int width, int height, const QColor &colour) {
        // Encodes into memory, so that the test can write the bytes itself. At three bytes a
        // pixel, 640 x 480 takes 921600 bytes of pixels whatever the colour.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PPM");
        return bytes;
    };
    // A file that was replaced by another shows a different inode number, while one left alone
    // keeps its own. 0 stands for a failed stat, and the test rules it out before it compares.
    const auto inode = [](const QString &path) {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    // The second thumbnail is limited by its height: 45 * 480 / 640 is 33.75, rounded down to 33.
    const struct
    {
        const char *what;
        QSize replacement;
        QSize thumbnail;
    } cases[] = {
        {"a picture of the same file size", QSize(640, 480), QSize(60, 45)},
        {"a picture of another size", QSize(480, 640), QSize(33, 45)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString picture = writeFile(folder() + QLatin1String("/photo.ppm"), ppm(640, 480, Qt::red));
        const QString cache = cacheFile(QStringLiteral("photo.ppm"));
        QFile::remove(cache);
        const QDateTime taken = QDateTime::currentDateTime().addSecs(-3600);
        setModified(picture, taken);
        EXPECT_TRUE(hasColour(OzThumbnail::load(picture, cache, QSize(60, 45)).toImage(), Qt::red));
        // Unchanged, the picture keeps the cache file that was written for it.
        const ino_t written = inode(cache);
        ASSERT_NE(ino_t(0), written);
        // A second load with nothing changed must leave the cache file alone, which the inode
        // number then confirms.
        OzThumbnail::load(picture, cache, QSize(60, 45));
        EXPECT_EQ(written, inode(cache));

        const QByteArray replacement = ppm(c.replacement.width(), c.replacement.height(), Qt::blue);
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(replacement.size(), file.write(replacement));
        // Closed before the time is set, because data still buffered would be written on closing
        // and move the time forward again.
        file.close();
        // A day older than the first picture and therefore older than the cache file as well. A
        // check that only asks whether the picture is newer would keep the red thumbnail.
        setModified(picture, taken.addSecs(-86400));

        const QImage thumbnail = OzThumbnail::load(picture, cache, QSize(60, 45)).toImage();
        EXPECT_EQ(c.thumbnail, thumbnail.size());
        EXPECT_TRUE(hasColour(thumbnail, Qt::blue));
        EXPECT_FALSE(hasColour(thumbnail, Qt::red));
    }
}

// What lies at the cache path instead of a thumbnail.
enum class Foreign { Garbage, LargePicture, Folder };

struct ForeignCacheCase
{
    const char *what;
    Foreign cache;
    bool rewritten; // the cache path holds the new thumbnail afterwards
};

TEST_F(FileIconViewTest, CacheFileThatIsNoThumbnailIsMadeAgain)
{
    const ForeignCacheCase cases[] = {
        {"not a picture", Foreign::Garbage, true},
        {"a picture larger than the box", Foreign::LargePicture, true},
        {"a folder", Foreign::Folder, false},
    };
    const QString picture = writePicture(QStringLiteral("photo.jpg"), 640, 480);
    // An hour old, so whatever is put at the cache path is newer. Its time gives no reason to
    // reject it; its content has to.
    setModified(picture, QDateTime::currentDateTime().addSecs(-3600));
    const QString cache = cacheFile(QStringLiteral("photo.jpg"));
    for (const ForeignCacheCase &c : cases) {
        // The previous round may have left a folder or a plain file. This call clears the folder
        // and the next one the file.
        QDir(cache).removeRecursively();
        QFile::remove(cache);
        // The cache folder is made by hand, as no thumbnail has been written yet in the first
        // round.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
        switch (c.cache) {
        case Foreign::Garbage:
            writeFile(cache, "\xff\xd8 no picture");
            break;
        // Readable as a picture, but 640 x 480 does not fit the 60 x 45 box. Being blue, it would
        // also show up in the colour check below if it were scaled and used.
        case Foreign::LargePicture: {
            QImage large(640, 480, QImage::Format_RGB32);
            large.fill(Qt::blue);
            ASSERT_TRUE(large.save(cache, "JPEG"));
            break;
        }
        // A folder blocks the path, so the thumbnail is returned but cannot be stored. That is the
        // one row in which the cache is not rewritten.
        case Foreign::Folder:
            ASSERT_TRUE(QDir().mkdir(cache));
            break;
        }
        const QPixmap thumbnail = OzThumbnail::load(picture, cache, QSize(60, 45));
        EXPECT_EQ(QSize(60, 45), thumbnail.size()) << c.what;
        EXPECT_TRUE(hasColour(thumbnail.toImage(), Qt::red)) << c.what;
        QImage cached;
        // Loading has to succeed and the size has to match; for the folder the load fails, which
        // gives the false expected there.
        EXPECT_EQ(c.rewritten, cached.load(cache) && cached.size() == QSize(60, 45)) << c.what;
    }
}

TEST_F(FileIconViewTest, DamagedPictureGivesABlackBoxKeptUntilThePictureChanges)
{
    // Content that cannot be decoded has no size to scale from, so the black thumbnail fills the
    // whole box.
    const QString picture = writeFile(folder() + QLatin1String("/broken.jpg"), "\xff\xd8\xff\xe0 not a picture");
    OzFileIconView view;
    view.createFileList(items({picture}));
    const QPixmap thumbnail = static_cast<OzFileIconViewItem *>(view.item(0))->getItemPixmap();
    EXPECT_EQ(QSize(60, 45), thumbnail.size());
    EXPECT_EQ(QColor(Qt::black), thumbnail.toImage().pixelColor(30, 20));
    // Cached, so that the next paint does not try the picture again.
    QImage cached;
    ASSERT_TRUE(cached.load(cacheFile(QStringLiteral("broken.jpg"))));
    EXPECT_EQ(QSize(60, 45), cached.size());
    // Black may come back from JPEG slightly lighter, hence a limit instead of an exact 0.
    EXPECT_LT(qGray(cached.pixel(30, 20)), 16);

    // Repaired, the picture gets its thumbnail at the next paint.
    writePicture(QStringLiteral("broken.jpg"), 30, 20);
    // Shows that the black box does not stay: the repaired 30 x 20 picture is enlarged to 60 x 40.
    EXPECT_EQ(QSize(60, 40), static_cast<OzFileIconViewItem *>(view.item(0))->getItemPixmap().size());
}

TEST_F(FileIconViewTest, LargePictureAndHigherDpi)
{
    // Twice 72 dpi, so the box grows from 60 x 45 to 120 x 90. The picture is reduced by 3 while
    // decoding, and 682 x 512 scaled to a height of 90 is 119.9 wide, rounded down to 119.
    OzFileIcons::setIconDpi(144);
    const QString picture = writePicture(QStringLiteral("big.jpg"), 2048, 1536);
    OzFileIconView view;
    view.createFileList(items({picture}));
    // Decoded at a third (682 x 512), the picture fits 119 x 90; a full decode would fit 120 x 90.
    EXPECT_EQ(QSize(119, 90), static_cast<OzFileIconViewItem *>(view.item(0))->getItemPixmap().size());
    EXPECT_TRUE(QFile::exists(folder() + QLatin1String("/.icons144/big_jpg.jpg")));
}

TEST_F(FileIconViewTest, CellsShowBigIconsOrThePlaceholder)
{
    writeIcon(QStringLiteral("ozfolder_l"), 32);
    // Written at 16 only, while the cell is expected to show 32 x 32, so the small icon must not
    // appear in its place.
    writeIcon(QStringLiteral("mime/text/plain"), 16);
    OzFileIcons::setIconDpi(72);
    const QStringList paths = {makeFolder(QStringLiteral("docs")), makeFile(QStringLiteral("notes.txt")),
                               writePicture(QStringLiteral("photo.jpg"), 64, 48)};
    OzFileIconView view;
    view.createFileList(items(paths));
    ASSERT_EQ(3, view.count());
    for (int i = 0; i < view.count(); ++i) {
        const QPixmap shown = view.item(i)->data(Qt::DecorationRole).value<QPixmap>();
        // Only the picture's cell has the size of the thumbnail box. The picture itself would fill
        // it exactly, as 60 * 48 / 64 is 45.
        const QSize expected = view.item(i)->text() == QLatin1String("photo") ? QSize(60, 45) : QSize(32, 32);
        EXPECT_EQ(expected, shown.size()) << qPrintable(view.item(i)->text());
    }
}

TEST_F(FileIconViewTest, FillingDecodesNothingAndPaintingOnlyWhatIsSeen)
{
    QStringList paths;
    // Two digits with a leading zero make the order by name equal to the order by number, so p00
    // comes first and p39 last.
    for (int i = 0; i < 40; ++i)
        paths.append(writePicture(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 64, 48));
    OzFileIconView view;
    view.setGridSize(QSize(65, 60));
    // Cells of 65 x 60 in a view of 140 x 70 leave room for only a few of the 40 pictures.
    view.resize(140, 70);
    view.setSorting(0, true);
    view.createFileList(items(paths));
    EXPECT_FALSE(QFileInfo::exists(folder() + QLatin1String("/.icons")));

    // Grabbing paints the view at once without showing it. That is the step that may create cache
    // files, and only for cells in sight.
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(hasColour(shot, Qt::red));
    // Neither none nor all: the count must lie strictly between 0 and 40, with the first picture
    // cached and the last one not.
    const int made = QDir(folder() + QLatin1String("/.icons")).entryList(QDir::Files).size();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 40);
    EXPECT_TRUE(QFile::exists(cacheFile(QStringLiteral("p00.jpg"))));
    EXPECT_FALSE(QFile::exists(cacheFile(QStringLiteral("p39.jpg"))));
}

TEST_F(FileIconViewTest, RecreateIconAndUpdateItemDropTheCache)
{
    const QString picture = writePicture(QStringLiteral("photo.jpg"), 64, 48);
    OzFileIconView view;
    view.createFileList(items({picture, makeFile(QStringLiteral("a.txt"))}));
    auto *cell = view.searchItem(picture);
    ASSERT_NE(nullptr, cell);
    cell->getItemPixmap();
    // Stands for a thumbnail made at another resolution. Its content does not matter, as it only
    // has to be deleted along with the one for the present resolution.
    writeFile(folder() + QLatin1String("/.icons144/photo_jpg.jpg"), "x");
    cell->recreateIcon();
    EXPECT_FALSE(QFile::exists(cacheFile(QStringLiteral("photo.jpg"))));
    EXPECT_FALSE(QFile::exists(folder() + QLatin1String("/.icons144/photo_jpg.jpg")));

    // Creates the cache file again, so that updateItem has one to drop.
    cell->getItemPixmap();
    OzFileListItem *entry = cell->fItem();
    view.updateItem(cell);
    EXPECT_FALSE(QFile::exists(cacheFile(QStringLiteral("photo.jpg"))));
    EXPECT_EQ(2, view.count());
    // Looked up afresh instead of using the earlier cell pointer after the update. The entry
    // behind the cell must still be the same object.
    EXPECT_EQ(entry, view.searchItem(picture)->fItem());
    EXPECT_EQ(QStringLiteral("photo"), currentName(view));
}

TEST_F(FileIconViewTest, RepaintsMakeADroppedThumbnailAgain)
{
    const QString picture = writePicture(QStringLiteral("photo.jpg"), 64, 48);
    const QString cache = cacheFile(QStringLiteral("photo.jpg"));
    // Drops the thumbnail in two ways: through a single cell, and by removing the cache file and
    // then asking the whole view to repaint.
    for (const bool wholeView : {false, true}) {
        OzFileIconView view;
        view.resize(200, 150);
        view.createFileList(items({picture}));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(cache); })) << wholeView;

        if (wholeView) {
            OzFileIcons::removeIconCache(picture);
            view.repaintItemsForce();
        } else {
            static_cast<OzFileIconViewItem *>(view.item(0))->recreateIcon();
        }
        // Still absent right after the call, because painting waits for the event loop. The wait
        // on the next line runs that loop until the file is back.
        EXPECT_FALSE(QFile::exists(cache)) << wholeView;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(cache); })) << wholeView;
    }
}

TEST_F(FileIconViewTest, SortsByTheConfiguredColumn)
{
    const QStringList paths = {makeFile(QStringLiteral("a.txt")), makeFile(QStringLiteral("b.txt")),
                               makeFile(QStringLiteral("c.txt")), makeFolder(QStringLiteral("z"))};
    // By date the order is b (1960), c (2000), z (2010), a (2030). The 1960 date lies before the
    // Unix epoch and must still sort first.
    setModified(paths[0], QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    setModified(paths[1], QDateTime(QDate(1960, 1, 1), QTime(0, 0)));
    setModified(paths[2], QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    setModified(paths[3], QDateTime(QDate(2010, 1, 1), QTime(0, 0)));
    OzFileIconView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Date});
    // The number is an index into the configured columns, so 1 means Date here. By date the folder
    // z gets no special place and stands between the files.
    view.setSorting(1, true);
    EXPECT_EQ(1, view.sortColumn());
    view.createFileList(items(paths));
    EXPECT_EQ(QStringList({"b", "c", "z", "a"}), cellNames(view));
    EXPECT_EQ(QStringLiteral("b"), currentName(view));

    // By Title the folder leads in ascending order although its name is z. Reversed, as in the
    // fallback case below, it comes last.
    view.setSorting(0, true);
    view.createFileList(items(paths));
    EXPECT_EQ(QStringList({"z", "a", "b", "c"}), cellNames(view));
    // A sort column past the configuration sorts by Title.
    view.setSorting(5, false);
    view.createFileList(items(paths));
    EXPECT_EQ(QStringList({"c", "b", "a", "z"}), cellNames(view));

    view.setSorting(0, true);
    view.createFileList(items({paths[0], paths[2]}));
    // Added to a filled view, b has to land between a and c and become the current cell.
    view.createItem(item(paths[1]));
    EXPECT_EQ(QStringList({"a", "b", "c"}), cellNames(view));
    EXPECT_EQ(QStringLiteral("b"), currentName(view));
}

TEST_F(FileIconViewTest, AddedAndRebuiltCellsGoToTheirPlaceByTheSortColumn)
{
    // Named against their dates, so that a cell placed by its name lands elsewhere.
    const QStringList paths = {makeFile(QStringLiteral("a.txt")), makeFile(QStringLiteral("b.txt")),
                               makeFile(QStringLiteral("c.txt"))};
    // Each later name has an earlier date, so ascending dates give c, b, a.
    setModified(paths[0], QDateTime(QDate(2003, 1, 1), QTime(0, 0)));
    setModified(paths[1], QDateTime(QDate(2002, 1, 1), QTime(0, 0)));
    setModified(paths[2], QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    OzFileIconView view;
    view.setColumnConf({OzFileListItem::Title, OzFileListItem::Date});
    view.setSorting(1, true);
    // Filled with the two outer entries only, so that b has just one right place, in the middle.
    view.createFileList(items({paths[0], paths[2]}));
    view.createItem(item(paths[1]));
    EXPECT_EQ(QStringList({"c", "b", "a"}), cellNames(view));
    EXPECT_EQ(QStringLiteral("b"), currentName(view));

    // The updated cell has to return to the same place by its date and stay current.
    view.updateItem(view.searchItem(paths[1]));
    EXPECT_EQ(QStringList({"c", "b", "a"}), cellNames(view));
    EXPECT_EQ(QStringLiteral("b"), currentName(view));
}

} // namespace
