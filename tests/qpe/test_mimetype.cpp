/*
 * Tests how MimeType finds a type from a file name, an id or a link, and which extensions,
 * description and pictures go with it. The extensions come from a table file whose contents are
 * cached: SetUp writes the table and then refreshes the cache, and a test that changes the file
 * has to refresh again before its lookups can see the change. The icon sizes set through AppLnk
 * also outlast a test, so TearDown resets them together with the cache.
 */
#include <qpe/applnk.h>
#include <qpe/doclnk.h>
#include <qpe/mimetype.h>

#include "builders.h"
#include "environment.h"

namespace {

// Beside usable rows, split by spaces or a tab, the table holds rows that must add no extension:
// an id without a slash, one with nothing before its slash, a type that lists no extension, and a
// comment that starts after blanks.
const QByteArray table = "# type        extensions\n"
                         "image/jpeg    jpg jpeg jpe\n"
                         "image/png\tpng\n"
                         "text/plain    txt text\n"
                         "application/gzip gz\n"
                         "application/x-compressed-tar tar.gz\n"
                         "not-an-id     nid\n"
                         "/image/broken brk\n"
                         "text/html\n"
                         "   # text/x-comment cmt\n";

class MimeTypeTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        // The base class goes first because the table is placed under qpeDir(). The refresh
        // follows the write, or a table cached earlier could still answer.
        OzTest::Environment::SetUp();
        writeFile(qpeDir() + QLatin1String("/etc/mime.types"), table);
        MimeType::refreshCache();
    }
    void TearDown() override
    {
        AppLnk::setBigIconSize(0);
        AppLnk::setSmallIconSize(0);
        MimeType::refreshCache();
        OzTest::Environment::TearDown();
    }
};

TEST_F(MimeTypeTest, TypeOfAFileNameOrPath)
{
    // Matching ignores case and takes the longest extension: backup.tar.gz is found under tar.gz,
    // while log.gz is left with gz. A dot in a folder's name does not count, so /a.jpg/README has
    // no known extension and gets application/octet-stream, as do the names whose table rows are
    // unusable.
    const struct
    {
        const char *name;
        const char *id;
    } cases[] = {
        {"photo.jpg", "image/jpeg"},
        {"PHOTO.JPEG", "image/jpeg"},
        {"notes.txt", "text/plain"},
        {"/home/zaurus/Documents/notes.text", "text/plain"},
        {"backup.tar.gz", "application/x-compressed-tar"},
        {"log.gz", "application/gzip"},
        {"README", "application/octet-stream"},
        {"/a.jpg/README", "application/octet-stream"},
        {"/home/zaurus/Documents", "application/octet-stream"},
        {"x.nid", "application/octet-stream"},
        {"x.brk", "application/octet-stream"},
        {"x.cmt", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MimeType(QString::fromUtf8(c.name)).id(), QLatin1String(c.id)) << c.name;
}

TEST_F(MimeTypeTest, IdsAndLinks)
{
    // An id is put in lower case, and it is kept even when the table does not list it.
    EXPECT_EQ(MimeType(QStringLiteral("image/PNG")).id(), QStringLiteral("image/png"));
    EXPECT_EQ(MimeType(QStringLiteral("audio/x-unknown")).id(), QStringLiteral("audio/x-unknown"));

    // A type set on the link is used as it is; the second link has none set and is judged by its
    // file name.
    DocLnk link;
    link.setType(QStringLiteral("text/plain"));
    EXPECT_EQ(MimeType(link).id(), QStringLiteral("text/plain"));
    EXPECT_EQ(MimeType(DocLnk(QStringLiteral("/tmp/a.jpg"))).id(), QStringLiteral("image/jpeg"));
}

TEST_F(MimeTypeTest, ExtensionsAndDescription)
{
    const MimeType jpeg(QStringLiteral("image/jpeg"));
    // The first extension in the table's row is the preferred one, and the full list keeps the
    // row's order.
    EXPECT_EQ(jpeg.extension(), QStringLiteral("jpg"));
    EXPECT_EQ(jpeg.extensions(), QStringList({"jpg", "jpeg", "jpe"}));
    EXPECT_EQ(jpeg.description(), QStringLiteral("image/jpeg"));
    EXPECT_TRUE(MimeType(QStringLiteral("text/html")).extension().isEmpty());
    EXPECT_TRUE(MimeType(QStringLiteral("README")).extension().isEmpty());
}

TEST_F(MimeTypeTest, MissingTableKnowsNoExtension)
{
    QFile::remove(qpeDir() + QLatin1String("/etc/mime.types"));
    MimeType::refreshCache();
    EXPECT_EQ(MimeType(QStringLiteral("photo.jpg")).id(), QStringLiteral("application/octet-stream"));
    // An id needs no table, so it still comes back unchanged.
    EXPECT_EQ(MimeType(QStringLiteral("image/jpeg")).id(), QStringLiteral("image/jpeg"));
}

// A FIFO in the table's place would block the first lookup for ever: it counts as no table.
TEST_F(MimeTypeTest, ATableThatIsNoRegularFileIsNotRead)
{
    const QString path = qpeDir() + QLatin1String("/etc/mime.types");
    QFile::remove(path);
    OzTest::GuardedFifo fifo(path, table);
    ASSERT_TRUE(fifo.isValid());
    QString id;
    // The lookup runs under a guard because a blocked read would hang the whole test. The unread
    // count, still the full table size, then shows that not a byte was taken.
    EXPECT_TRUE(fifo.returnsAtOnce([&] {
        MimeType::refreshCache();
        id = MimeType(QStringLiteral("photo.jpg")).id();
    }));
    EXPECT_EQ(id, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(fifo.unread(), table.size());
}

TEST_F(MimeTypeTest, RefreshCacheReadsTheTableAgain)
{
    // Looked up before the file is rewritten, so that the old table is in the cache and the later
    // answer has to come from the refresh.
    EXPECT_EQ(MimeType(QStringLiteral("a.abc")).id(), QStringLiteral("application/octet-stream"));
    writeFile(qpeDir() + QLatin1String("/etc/mime.types"), table + "application/x-abc abc\n");
    MimeType::refreshCache();
    EXPECT_EQ(MimeType(QStringLiteral("a.abc")).id(), QStringLiteral("application/x-abc"));
}

TEST_F(MimeTypeTest, IconsAtTheLinkIconSizes)
{
    // The pictures are 40 pixels wide and high, which is neither icon size, so the sizes below can
    // only come from scaling: down to 14 and 32, then up to 64.
    ASSERT_TRUE(OzTest::writeImage(qpeDir() + QLatin1String("/pics/mime/image/jpeg.png"), 40, 40, "PNG"));
    ASSERT_TRUE(OzTest::writeImage(qpeDir() + QLatin1String("/pics/mime/image.png"), 40, 40, "PNG"));
    const MimeType jpeg(QStringLiteral("image/jpeg"));
    EXPECT_EQ(jpeg.pixmap().size(), QSize(14, 14));
    EXPECT_EQ(jpeg.bigPixmap().size(), QSize(32, 32));

    // The existing jpeg object must follow the change, so the size is looked up when the picture
    // is asked for and not when the object is made.
    AppLnk::setBigIconSize(64);
    EXPECT_EQ(jpeg.bigPixmap().size(), QSize(64, 64));

    // A type without an icon of its own takes its major type's.
    EXPECT_FALSE(MimeType(QStringLiteral("image/png")).pixmap().isNull());
    // Neither text/plain nor its major type text has a picture here, which gives a null pixmap.
    EXPECT_TRUE(MimeType(QStringLiteral("text/plain")).pixmap().isNull());
    EXPECT_TRUE(MimeType(QStringLiteral("text/plain")).bigPixmap().isNull());
    // An id cannot reach outside the pictures folder.
    ASSERT_TRUE(OzTest::writeImage(qpeDir() + QLatin1String("/etc.png"), 8, 8, "PNG"));
    // From pics/mime, two steps up lead to the etc.png just written, so joining the id to the
    // folder unchecked would find a picture.
    EXPECT_TRUE(MimeType(QStringLiteral("../../etc")).pixmap().isNull());
}

TEST_F(MimeTypeTest, IconSizesFollowTheScreenUntilSet)
{
    // At 144 dpi both defaults double: 14 becomes 28 and 32 becomes 64. A size that was set is
    // returned as given, so 40 stays 40.
    setDpi(144);
    EXPECT_EQ(AppLnk::smallIconSize(), 28);
    EXPECT_EQ(AppLnk::bigIconSize(), 64);
    AppLnk::setBigIconSize(40);
    EXPECT_EQ(AppLnk::bigIconSize(), 40);
}

} // namespace
