/*
 * Builds the surroundings of the file tests: a type table, icons at chosen resolutions, and files
 * and folders under folder(). SetUp() and TearDown() also reset the icon dpi and the type cache,
 * which are reached through static calls and would otherwise carry over from one test to the next.
 * Items made by item() live until TearDown().
 */
#include "filestest.h"

#include "ozfileicons_p.h"

#include <childprocess.h>
#include <oz/ozfilelistitem.h>
#include <qpe/mimetype.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

int boundedResult(const std::function<bool()> &operation)
{
    return OzTest::inChildWithin(10, [&operation] {
        // 1 << 20 bytes is 1 MiB. The limit is set inside the child, so the test process keeps its
        // own; a write beyond it raises SIGXFSZ, which by default ends the child.
        const rlimit fileSize{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        return operation() ? 1 : 0;
    });
}

void FilesTest::SetUp()
{
    OzTest::Environment::SetUp();
    writeFile(qpeDir() + QLatin1String("/etc/mime.types"),
              "image/jpeg jpg jpeg\nimage/png png\ntext/plain txt\napplication/x-gzip gz\n");
    // Called after the table is written, so that types are looked up in the new one.
    MimeType::refreshCache();
    ASSERT_TRUE(QDir().mkpath(folder()));
    OzFileIcons::setIconDpi(72);
}

void FilesTest::TearDown()
{
    // The items go while the environment they were made in still stands.
    m_items.clear();
    OzFileIcons::setIconDpi(72);
    MimeType::refreshCache();
    OzTest::Environment::TearDown();
}

QString FilesTest::folder() const
{
    return root() + QLatin1String("/listed");
}

void FilesTest::writeIcon(const QString &name, int edge, int dpi)
{
    // 72 dpi has no suffix: 72 gives "/pics" and 144 gives "/pics144".
    const QString pics = qpeDir() + QLatin1String("/pics") + (dpi == 72 ? QString() : QString::number(dpi));
    const QString path = pics + QLatin1Char('/') + name + QLatin1String(".png");
    // The parent of the full path is made, not just pics, since name may hold a "/".
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(path, "PNG"));
}

QString FilesTest::makeFile(const QString &name, qint64 size)
{
    const QString path = folder() + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Growing the emptied file writes no data, so a large size costs hardly any disk space.
    EXPECT_TRUE(file.resize(size));
    return path;
}

QString FilesTest::makeFolder(const QString &name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
}

void FilesTest::setModified(const QString &path, const QDateTime &time)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time.toSecsSinceEpoch());
    // Both the access and the modification time are set, in whole seconds: a time ending in .750
    // loses that part.
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(0, utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0)) << qPrintable(path);
}

OzFileListItem *FilesTest::item(const QString &path)
{
    m_items.push_back(std::make_unique<OzFileListItem>(QFileInfo(path), MimeType(QFileInfo(path).fileName())));
    return m_items.back().get();
}

QList<OzFileListItem *> FilesTest::items(const QStringList &paths)
{
    QList<OzFileListItem *> result;
    for (const QString &path : paths)
        result.append(item(path));
    return result;
}
