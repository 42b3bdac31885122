// Saving from the image viewer: formats, refusals, links and a save killed on the way.

#include "imagetest.h"

#include <builders.h>

#include <oz/ozimageedit.h>
#include <oz/ozscrollimageedit.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>

using namespace ImageTest;

namespace {

class SaveTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        viewer.setDialogMode(false);
        folder = root() + QLatin1String("/pictures");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    void TearDown() override
    {
        // Folders made read-only by a case must be removable.
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        OzTest::Environment::TearDown();
    }

    QString path(const QString &name) const { return folder + QLatin1Char('/') + name; }
    void drawPicture()
    {
        viewer.newImage(120, 80, Qt::white);
        stroke(viewer.image(), {{10, 40}, {110, 40}});
    }
    QStringList leftovers() const
    {
        return QDir(folder).entryList({QStringLiteral("*.new")}, QDir::Files | QDir::System | QDir::Hidden);
    }

    OzScrollImageEdit viewer;
    QString folder;
};

struct FormatCase
{
    const char *name;
    const char *file;
    const char *existing;
    const char *format;
    QByteArray written;
};

TEST_F(SaveTest, FormatComesFromTheCallerTheSuffixOrTheExistingFile)
{
    const FormatCase cases[] = {
        {"two dots, no format", "a.b.png", "JPEG", nullptr, "png"},
        {"format given", "picture.png", nullptr, "JPEG", "jpeg"},
        {"no suffix, existing jpeg", "picture", "JPEG", nullptr, "jpeg"},
        {"bmp suffix", "scan.bmp", nullptr, nullptr, "bmp"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(QString::fromLatin1(c.file));
        QFile::remove(target);
        if (c.existing) {
            ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(target, c.existing));
        }
        drawPicture();
        ASSERT_TRUE(viewer.saveImage(target, c.format));
        EXPECT_EQ(QImageReader::imageFormat(target), c.written);
        const QImage saved(target);
        ASSERT_EQ(saved.size(), QSize(120, 80));
        EXPECT_TRUE(isColor(saved.convertToFormat(QImage::Format_RGB32), QPoint(60, 40), Qt::black))
            << "the pending stroke is saved";
        EXPECT_TRUE(leftovers().isEmpty());
        EXPECT_TRUE(viewer.image()->pixmap()->isNull()) << "a saved picture is let go";
    }
}

struct RefusalCase
{
    const char *name;
    std::function<QString()> prepare;
};

// A refused or failed save leaves the file as it was and the picture on the screen.
TEST_F(SaveTest, FailedSaveLeavesFileAndPicture)
{
    const auto existing = [this](const char *name) {
        const QString target = path(QString::fromLatin1(name));
        EXPECT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(target, "PNG"));
        return target;
    };
    const RefusalCase cases[] = {
        {"read-only file", [&] {
             const QString target = existing("locked.png");
             QFile::setPermissions(target, QFileDevice::ReadOwner);
             return target;
         }},
        {"read-only folder", [&] {
             const QString target = existing("kept.png");
             ::chmod(QFile::encodeName(folder).constData(), 0555);
             return target;
         }},
        {"no format known", [&] { return path(QStringLiteral("notes.unknownformat")); }},
        {"missing folder", [&] { return path(QStringLiteral("nowhere/a.png")); }},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() == 0 && std::string(c.name) == "read-only folder")
            continue; // folder permissions do not bind the superuser
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        const QString target = c.prepare();
        const QByteArray before = QFile::exists(target) ? readFile(target) : QByteArray();
        drawPicture();
        EXPECT_FALSE(viewer.saveImage(target, nullptr));
        EXPECT_EQ(QFile::exists(target) ? readFile(target) : QByteArray(), before);
        ASSERT_EQ(viewer.image()->pixmap()->size(), QSize(120, 80));
        EXPECT_TRUE(isColor(render(viewer.image()), QPoint(60, 40), Qt::black));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

// A save that must take its format from the file already there does not wait on a FIFO in
// its place: no format is known, and the picture stays.
TEST_F(SaveTest, AFifoTargetWithoutAFormatIsRefusedAtOnce)
{
    const QString target = path(QStringLiteral("pipe"));
    OzTest::GuardedFifo fifo(target);
    ASSERT_TRUE(fifo.isValid());
    drawPicture();
    bool saved = true;
    EXPECT_TRUE(fifo.returnsAtOnce([&] { saved = viewer.saveImage(target, nullptr); }));
    EXPECT_FALSE(saved);
    EXPECT_FALSE(QFileInfo(target).isFile());
    ASSERT_EQ(viewer.image()->pixmap()->size(), QSize(120, 80));
    EXPECT_TRUE(leftovers().isEmpty());
}

// A window or a reduced copy would overwrite the whole picture with the part shown.
TEST_F(SaveTest, PartOfALargeImageIsNeverSaved)
{
    const QString target = path(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(QFile::copy(sampleImage(2048, 1536, "JPEG"), target));
    const QByteArray original = readFile(target);
    ASSERT_TRUE(viewer.loadImage(target));
    EXPECT_FALSE(viewer.saveImage(target, nullptr));
    viewer.scale(1024, 768);
    ASSERT_FALSE(viewer.image()->isPartialPixmap());
    EXPECT_FALSE(viewer.saveImage(target, nullptr));
    EXPECT_EQ(readFile(target), original);
    EXPECT_FALSE(viewer.image()->pixmap()->isNull());
}

TEST_F(SaveTest, LinksAreFollowedOnceAndPlantedNewFilesIgnored)
{
    const QString real = path(QStringLiteral("real.png"));
    const QString link = path(QStringLiteral("link.png"));
    const QString victim = root() + QLatin1String("/victim");
    writeFile(victim, "untouched");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(real, "PNG"));
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(QFile::link(victim, real + QLatin1String(".new")));
    drawPicture();
    ASSERT_TRUE(viewer.saveImage(link, nullptr));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QImage(real).size(), QSize(120, 80));
    EXPECT_EQ(readFile(victim), QByteArray("untouched"));
    EXPECT_TRUE(leftovers().isEmpty());
}

// Keeps saving pictures of changing colours to the target until a thread kills the process.
[[noreturn]] void saveUntilKilled(const QString &target, int delayMs)
{
    OzScrollImageEdit viewer;
    viewer.setDialogMode(false);
    std::thread killer([delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::raise(SIGKILL);
    });
    killer.detach();
    for (int round = 0;; ++round) {
        QImage noise(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * round) & 255, (y + round) & 255, (x ^ y) & 255));
        viewer.newImage(640, 480, Qt::white);
        *viewer.image()->pixmap() = QPixmap::fromImage(noise);
        viewer.saveImage(target, "PNG");
    }
}

// Wherever a save is killed, before the rename most of the time, the file is the last complete
// picture, and the next save succeeds.
TEST_F(SaveTest, KilledSaveLeavesTheLastCompletePicture)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString target = path(QStringLiteral("drawing.png"));
    ASSERT_TRUE(QImage(32, 32, QImage::Format_RGB32).save(target, "PNG"));
    // The child runs the test program again, with a folder of its own: it is told the target,
    // and its temporary folders, which it never removes, go inside ours.
    setEnv("OZTEST_SAVE_TARGET", QFile::encodeName(target));
    const QString childTemp = root() + QLatin1String("/child-tmp");
    ASSERT_TRUE(QDir().mkpath(childTemp));
    setEnv("TMPDIR", QFile::encodeName(childTemp));
    for (int delayMs : {5, 40, 150}) {
        SCOPED_TRACE(delayMs);
        EXPECT_EXIT(saveUntilKilled(QFile::decodeName(qgetenv("OZTEST_SAVE_TARGET")), delayMs),
                    ::testing::KilledBySignal(SIGKILL), "");
        const QImage left(target);
        ASSERT_FALSE(left.isNull()) << "never a partial file";
        EXPECT_TRUE(left.size() == QSize(32, 32) || left.size() == QSize(640, 480));
    }
    drawPicture();
    ASSERT_TRUE(viewer.saveImage(target, nullptr));
    EXPECT_EQ(QImage(target).size(), QSize(120, 80));
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
