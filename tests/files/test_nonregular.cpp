// Paths of the files area that a user, a card or another program can name, with a FIFO in
// the place of the file: each reader refuses it at once. Every case runs bounded in a child,
// so a reader that waits for the FIFO's writer fails its case instead of hanging the run.
#include "filestest.h"

#include "ozfileicons_p.h"
#include "ozthumbnail_p.h"

#include <oz/ozdoclnk.h>
#include <oz/ozfilelistitem.h>
#include <oz/ozfilemanager.h>
#include <oz/ozmimetype.h>
#include <qcoprecorder.h>
#include <qpe/applnk.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

OzDocLnk linkTo(const QString &path)
{
    OzDocLnk link;
    link.setFile(path);
    return link;
}

bool isBlack(const QPixmap &thumbnail)
{
    return thumbnail.size() == QSize(60, 45) && thumbnail.toImage().pixelColor(30, 20) == QColor(Qt::black);
}

bool isRed(const QPixmap &thumbnail)
{
    const QColor centre = thumbnail.toImage().pixelColor(30, 20);
    return thumbnail.size() == QSize(60, 45) && centre.red() > 200 && centre.green() < 60 && centre.blue() < 60;
}

} // namespace

class NonRegularFileTest : public FilesTest
{
protected:
    QString path(const QString &name) const { return folder() + QLatin1Char('/') + name; }

    // What is sent while a case runs stays in this process.
    OzTest::QCopRecorder recorder;
};

TEST_F(NonRegularFileTest, EveryReaderRefusesAFifoAtOnce)
{
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(red.save(picture, "JPEG"));
    setModified(picture, QDateTime::currentDateTime().addSecs(-3600));
    const QString copy = path(QStringLiteral("copy.txt"));
    OzFileManager manager;
    struct Case
    {
        const char *reader;
        // Where the FIFO stands.
        QString fifo;
        // Runs the reader; true when it answered as for a file it could not use.
        std::function<bool(const QString &fifo)> refused;
    };
    const Case cases[] = {
        {"folder map of the document types", path(QStringLiteral("ozmime.types")),
         [](const QString &fifo) { return OzMimeType::mimetypeMap(fifo).findDirName(QStringLiteral("image/png")).isEmpty(); }},
        {"picture of a thumbnail", path(QStringLiteral("camera.jpg")),
         [](const QString &fifo) { return isBlack(OzThumbnail::load(fifo, fifo + QLatin1String(".cache"), QSize(60, 45))); }},
        // The picture's own thumbnail is made in its place.
        {"cached thumbnail", path(QStringLiteral(".icons/photo.jpg")),
         [&](const QString &fifo) { return isRed(OzThumbnail::load(picture, fifo, QSize(60, 45))); }},
        {"document loaded as bytes", path(QStringLiteral("bytes.txt")),
         [&](const QString &fifo) {
             QByteArray data;
             return !manager.loadFile(linkTo(fifo), data);
         }},
        {"document loaded as text", path(QStringLiteral("text.txt")),
         [&](const QString &fifo) {
             QString text;
             return !manager.loadFile(linkTo(fifo), text);
         }},
        {"document opened", path(QStringLiteral("open.txt")),
         [&](const QString &fifo) { return std::unique_ptr<QFile>(manager.openFile(linkTo(fifo))) == nullptr; }},
        {"document copied", path(QStringLiteral("source.txt")),
         [&](const QString &fifo) {
             AppLnk destination;
             destination.setName(QStringLiteral("Copy"));
             destination.setFile(copy);
             return !manager.copyFile(linkTo(fifo), destination);
         }},
        {"document saved in place", path(QStringLiteral("save.txt")),
         [&](const QString &fifo) { return std::unique_ptr<QFile>(manager.saveFile(linkTo(fifo))) == nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reader);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.fifo).path()));
        ASSERT_EQ(::mkfifo(QFile::encodeName(c.fifo).constData(), 0600), 0);
        EXPECT_EQ(boundedResult([&] { return c.refused(c.fifo); }), 1);
        EXPECT_FALSE(QFile::exists(copy));
        QFile::remove(c.fifo);
    }
}
