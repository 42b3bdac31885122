/*
 * Exercises image loading from the file through to OzImage and OzPixmap, including the parameter
 * and information strings passed to the readers. The fixture writes a JPEG and a PNG of a known
 * pattern plus damaged files, and decoded pixels are compared with the pattern at the matching
 * full-size position. Loads can be reduced by a fraction, limited to a region, or both. Failure
 * cases start from a known image or information object and check that it is kept.
 */
#include <oz/ozimage.h>
#include <oz/ozimageio.h>
#include <oz/ozpixmap.h>

#include "builders.h"
#include "environment.h"

#include <qtext/qimageextinfo.h>
#include <qtext/qimageextparams.h>
#include <qtext/qimageio.h>

#include <limits>
#include <optional>

namespace {

class OzImageTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        jpeg = root() + QLatin1String("/photo.jpg");
        png = root() + QLatin1String("/picture.png");
        // Begins with the JPEG start marker, so a look at the first bytes alone would accept it,
        // but no valid header follows.
        garbage = writeFile(root() + QLatin1String("/broken.jpg"), QByteArray("\xff\xd8\xff\xe0 not really", 16));
        truncated = root() + QLatin1String("/truncated.jpg");
        ASSERT_TRUE(OzTest::writeImage(jpeg, 1200, 900, "JPEG"));
        ASSERT_TRUE(OzTest::writeImage(png, 400, 300, "PNG"));
        // Cut from the JPEG, so it has to come after that file is written.
        writeFile(truncated, readFile(jpeg).left(600));
        missing = root() + QLatin1String("/missing.jpg");
    }

    // A recognisable image that a failed load must leave in place.
    static OzImage marked()
    {
        OzImage image;
        // Assigned through the base class to give the OzImage its 3 x 2 pixels without loading a
        // file.
        image.QImage::operator=(QImage(3, 2, QImage::Format_RGB32));
        image.fill(Qt::red);
        return image;
    }

    // Colours of a decode match the pattern within JPEG's loss.
    static bool near(QRgb a, QRgb b)
    {
        // Blue may differ twice as much as red and green.
        return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 && qAbs(qBlue(a) - qBlue(b)) < 48;
    }

    QString jpeg, png, garbage, truncated, missing;
};

TEST_F(OzImageTest, ProbeAcceptsReadersThatClipAndScale)
{
    struct Case { const QString *file; bool supported; };
    // The PNG is a good image that loads elsewhere in these tests, but its reader does not clip
    // and scale by itself, so the probe says no.
    const Case cases[] = {{&jpeg, true}, {&png, false}, {&garbage, false}, {&missing, false}};
    for (const Case &c : cases)
        EXPECT_EQ(OzImage::isExtParamSupportedImage(*c.file), c.supported) << qPrintable(*c.file);
}

TEST_F(OzImageTest, InformationReadGivesSizeAndMemoryWithoutDecoding)
{
    QImageExtInfo info;
    ASSERT_TRUE(OzImage::imageInfo(jpeg, info));
    EXPECT_EQ(info.width(), 1200);
    EXPECT_EQ(info.height(), 900);
    // Four bytes a pixel: 1200 * 900 * 4 = 4320000.
    EXPECT_EQ(info.requiredMemory(), qint64(1200) * 900 * 4);

    ASSERT_TRUE(OzImage::imageInfo(png, info));
    EXPECT_EQ(info.width(), 400);
    EXPECT_EQ(info.height(), 300);
    EXPECT_GT(info.requiredMemory(), 0);

    // The PNG's values are still in info from the read above, so a width of 400 shows that a
    // failed read left it alone.
    for (const QString &bad : {missing, garbage}) {
        EXPECT_FALSE(OzImage::imageInfo(bad, info)) << qPrintable(bad);
        EXPECT_EQ(info.width(), 400);
    }
}

TEST_F(OzImageTest, WholeAndReducedDecodes)
{
    // The scale is the fraction scale1 / scale2, and 0, 0 means full size: 1, 4 turns 1200 x 900
    // into 300 x 225.
    struct Case { const QString *file; int decode, scale1, scale2; QSize size; };
    const Case cases[] = {
        {&jpeg, 16, 0, 0, {1200, 900}},
        {&jpeg, 16, 1, 4, {300, 225}},
        {&jpeg, 16, 1, 3, {400, 300}},
        {&jpeg, 16, 4, 1, {1200, 900}}, // never enlarged
        {&png, 16, 1, 2, {200, 150}},
        {&png, 16, 0, 0, {400, 300}},
    };
    const QImage pattern = OzTest::makePattern(1200, 900);
    for (const Case &c : cases) {
        OzImage image;
        ASSERT_TRUE(image.load(*c.file, c.decode, c.scale1, c.scale2)) << c.scale1 << "/" << c.scale2;
        EXPECT_EQ(image.size(), c.size) << c.scale1 << "/" << c.scale2;
        EXPECT_EQ(image.format(), QImage::Format_RGB16);
        if (c.file == &jpeg) {
            // The number of full-size pixels behind each decoded one. At 300 wide the step is 4,
            // so decoded pixel (150, 75) is compared with pattern pixel (600, 300).
            const int step = 1200 / c.size.width();
            EXPECT_TRUE(near(image.pixel(c.size.width() / 2, c.size.height() / 3),
                             pattern.pixel(c.size.width() / 2 * step, c.size.height() / 3 * step)));
        }
    }
}

TEST_F(OzImageTest, DepthOtherThan16KeepsTheReadersFormat)
{
    OzImage image;
    ASSERT_TRUE(image.load(jpeg, 32, 0, 0));
    EXPECT_EQ(image.depth(), 32);

    QImage alpha(40, 30, QImage::Format_ARGB32);
    alpha.fill(qRgba(10, 20, 30, 100));
    const QString file = root() + QLatin1String("/alpha.png");
    ASSERT_TRUE(alpha.save(file));
    // Depth 16 is requested, yet an image with an alpha channel must keep it, since the 16-bit
    // format used for the other loads has none.
    ASSERT_TRUE(image.load(file, 16, 0, 0));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 100);
}

TEST_F(OzImageTest, RegionDecodes)
{
    const QImage jpegPattern = OzTest::makePattern(1200, 900);
    const QImage pngPattern = OzTest::makePattern(400, 300);
    // The region is in full-size coordinates, and the reduction applies to what it cuts out: 400 x
    // 300 at 1, 2 gives 200 x 150.
    struct Case { const QString *file; QRect region; int scale1, scale2; QSize size; };
    // A QRect made from two points includes both corners, so (0, 0) to (1023, 767) is 1024 x 768.
    // The region at (1000, 800) has only 200 x 100 pixels left inside the image.
    const Case cases[] = {
        {&jpeg, QRect(QPoint(0, 0), QPoint(1023, 767)), 0, 0, {1024, 768}},
        {&jpeg, QRect(200, 100, 400, 300), 0, 0, {400, 300}},
        {&jpeg, QRect(200, 100, 400, 300), 1, 2, {200, 150}},
        {&jpeg, QRect(1000, 800, 500, 500), 0, 0, {200, 100}}, // clipped to the image
        {&png, QRect(100, 50, 64, 32), 0, 0, {64, 32}},
    };
    for (const Case &c : cases) {
        OzImage image;
        ASSERT_TRUE(image.load(*c.file, c.region, 16, c.scale1, c.scale2)) << c.region.x();
        EXPECT_EQ(image.size(), c.size) << c.region.x();
        // The middle of a pattern cell near the region's corner, where JPEG's loss is small.
        const QPoint full = c.region.topLeft() / 16 * 16 + QPoint(24, 24);
        const int step = c.scale1 > 0 ? c.scale2 / c.scale1 : 1;
        // Moves the point into the decoded image. For the region at (200, 100), QPoint's rounding
        // division gives (13, 6), so the full-size point is (208 + 24, 96 + 24) = (232, 120). It
        // lies (32, 20) inside the region, which is (16, 10) at half size.
        const QPoint decoded = (full - c.region.topLeft()) / step;
        const QImage &pattern = c.file == &png ? pngPattern : jpegPattern;
        EXPECT_TRUE(near(image.pixel(decoded), pattern.pixel(full)))
            << c.region.x() << " " << c.scale2;
    }
}

TEST_F(OzImageTest, FailedLoadsLeaveTheImageUnchanged)
{
    // Without a region the case goes through the whole-image overload of load().
    struct Case { const char *name; QString file; std::optional<QRect> region; };
    const Case cases[] = {
        {"missing", missing, std::nullopt},
        {"garbage", garbage, std::nullopt},
        {"empty file", root() + QLatin1String("/empty.jpg"), std::nullopt},
        {"region outside", jpeg, QRect(5000, 5000, 10, 10)},
        {"empty region", jpeg, QRect(10, 10, 0, 0)},
        {"negative region", jpeg, QRect(10, 10, -5, 5)},
        {"missing with region", missing, QRect(0, 0, 10, 10)},
    };
    // Created here because the table above only holds its path.
    writeFile(root() + QLatin1String("/empty.jpg"), QByteArray());
    for (const Case &c : cases) {
        OzImage image = marked();
        // Each case starts from a fresh red 3 x 2 image, so a load that changed it before failing
        // would show in the size or the colour.
        const bool loaded = c.region ? image.load(c.file, *c.region, 16, 0, 0) : image.load(c.file, 16, 0, 0);
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_EQ(image.size(), QSize(3, 2)) << c.name;
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0)) << c.name;
    }
}

// A file cut before its picture data starts is an error for every kind of read, and the
// image and information keep what they held.
TEST_F(OzImageTest, TruncatedFilesFailAndChangeNothing)
{
    // Taken once from the intact file, so each cut is made from the full bytes and not from the
    // previous cut.
    const QByteArray whole = readFile(jpeg);
    for (const int cut : {20, 600}) {
        SCOPED_TRACE(cut);
        writeFile(truncated, whole.left(cut));
        OzImage image = marked();
        EXPECT_FALSE(image.load(truncated, 16, 0, 0));
        EXPECT_FALSE(image.load(truncated, QRect(0, 0, 100, 100), 16, 1, 2));
        EXPECT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(image.pixel(2, 1), qRgb(255, 0, 0));

        QImageExtInfo info;
        // Filled from the good PNG first, to give the failing read something to leave unchanged.
        ASSERT_TRUE(OzImage::imageInfo(png, info));
        EXPECT_FALSE(OzImage::imageInfo(truncated, info));
        EXPECT_EQ(info.width(), 400);
        EXPECT_EQ(info.height(), 300);
    }
}

// The information read takes the header alone: a header that claims 60000 x 60000 pixels,
// far beyond what may be decoded, still gives its size and memory.
TEST_F(OzImageTest, InformationOfAHugeImageComesFromItsHeader)
{
    QByteArray bytes = readFile(jpeg);
    // Finds the baseline frame marker, from which the size fields are counted.
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0) << "a baseline frame header";
    // Frame header: marker, length (2), precision (1), height (2), width (2).
    for (const int offset : {5, 7}) {
        // The fields are big-endian: 60000 is 0xea60, so 0xea goes first and 0x60 second. Offset 5
        // is the height (2 + 2 + 1 bytes in) and offset 7 the width.
        bytes[frame + offset] = char(60000 >> 8);
        bytes[frame + offset + 1] = char(60000 & 0xff);
    }
    const QString huge = writeFile(root() + QLatin1String("/huge.jpg"), bytes);
    QImageExtInfo info;
    ASSERT_TRUE(OzImage::imageInfo(huge, info));
    EXPECT_EQ(info.width(), 60000);
    EXPECT_EQ(info.height(), 60000);
    // The product is 14400000000, beyond a 32-bit int, so the first factor is widened before
    // multiplying.
    EXPECT_EQ(info.requiredMemory(), qint64(60000) * 60000 * 4);
}

TEST_F(OzImageTest, PixmapLoads)
{
    OzPixmap pixmap;
    ASSERT_TRUE(pixmap.load(jpeg, 16, 1, 4));
    EXPECT_EQ(pixmap.size(), QSize(300, 225));
    ASSERT_TRUE(pixmap.load(jpeg, QRect(0, 0, 64, 48), 16, 0, 0));
    EXPECT_EQ(pixmap.size(), QSize(64, 48));
    EXPECT_FALSE(pixmap.load(missing, 16, 0, 0));
    EXPECT_FALSE(pixmap.load(jpeg, QRect(9000, 0, 4, 4), 16, 0, 0));
    // Still the size of the last successful load: neither the missing file nor the region outside
    // the image replaced the pixmap.
    EXPECT_EQ(pixmap.size(), QSize(64, 48));
}

TEST(QImageExtParamsTest, ParameterStringsRoundTrip)
{
    QImageExtParams params;
    // The arguments are x, y, width, height and depth; in the string the depth comes first, as
    // decode.
    params.setPartialDecode(0, 0, 1024, 768, 16);
    params.setScale(1, 4);
    EXPECT_EQ(params.buildParamString(), QStringLiteral("[QIMAGEIOEXT]decode=16;region=0,0,1024,768;scale=1,4"));

    QImageExtParams parsed;
    ASSERT_TRUE(parsed.parseParamString(params.buildParamString().toLatin1()));
    EXPECT_EQ(parsed.decode(), 16);
    EXPECT_TRUE(parsed.hasRegion());
    EXPECT_EQ(QRect(parsed.x(), parsed.y(), parsed.width(), parsed.height()), QRect(0, 0, 1024, 768));
    EXPECT_EQ(parsed.scaleNumerator(), 1);
    EXPECT_EQ(parsed.scaleDenominator(), 4);
    EXPECT_FALSE(parsed.isReadInfo());

    QImageExtParams info;
    info.setReadInfo();
    // Parsing into the same object replaces what it held, so the region from the first string must
    // be gone.
    ASSERT_TRUE(parsed.parseParamString(info.buildParamString().toLatin1()));
    EXPECT_TRUE(parsed.isReadInfo());
    EXPECT_FALSE(parsed.hasRegion());
}

TEST(QImageExtParamsTest, MalformedStringsAreRefused)
{
    // In turn: nothing, no prefix, no value, too few numbers, not a number, an unknown key, a
    // value on a key that takes none, and a number too large for an int.
    for (const char *text : {"", "decode=16", "[QIMAGEIOEXT]decode=", "[QIMAGEIOEXT]region=1,2,3",
                             "[QIMAGEIOEXT]scale=1,x", "[QIMAGEIOEXT]colour=3", "[QIMAGEIOEXT]readinfo=1",
                             "[QIMAGEIOEXT]decode=99999999999"}) {
        QImageExtParams params;
        // Set beforehand so that a parse which stores values before it finds the error is noticed.
        params.setDecode(7);
        EXPECT_FALSE(params.parseParamString(text)) << text;
        EXPECT_EQ(params.decode(), 7) << text;
    }
}

TEST(QImageExtInfoTest, InfoStringsParseWholeOrNotAtAll)
{
    QImageExtInfo info;
    ASSERT_TRUE(info.parseInfoString(QImageExtInfo::buildInfoString(40000, 30000, 32).constData()));
    EXPECT_EQ(info.width(), 40000);
    EXPECT_EQ(info.height(), 30000);
    EXPECT_EQ(info.requiredMemory(), qint64(40000) * 30000 * 4);
    // Three pixels of one bit need 3 bits, padded to 4 bytes a row; two rows make 8.
    ASSERT_TRUE(info.parseInfoString(QImageExtInfo::buildInfoString(3, 2, 1).constData()));
    EXPECT_EQ(info.requiredMemory(), 8); // rows padded to 32 bits

    // Sizes no image has: the memory figure saturates instead of wrapping around.
    constexpr int most = std::numeric_limits<int>::max();
    struct Case { int width, height, depth; qint64 memory; };
    // The first two products exceed the 64-bit range and stop at its maximum. The third has a
    // single row of just under 2^62 bits, which still fits and must come out exact, as must 60000
    // x 60000.
    for (const Case &c : {Case{most, most, 32, std::numeric_limits<qint64>::max()},
                          Case{most, most, most, std::numeric_limits<qint64>::max()},
                          Case{most, 1, most, (qint64(most) * most + 31) / 32 * 4},
                          Case{60000, 60000, 32, qint64(60000) * 60000 * 4}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(info.parseInfoString(QImageExtInfo::buildInfoString(c.width, c.height, c.depth).constData()));
        EXPECT_EQ(info.requiredMemory(), c.memory);
    }
    // Puts back the width of 3 that the refused strings below must leave in place.
    ASSERT_TRUE(info.parseInfoString(QImageExtInfo::buildInfoString(3, 2, 1).constData()));

    // Refused for missing keys, a missing memory figure, a negative width, an extra key and a
    // missing prefix.
    for (const char *text : {"", "[QIMAGEIOEXTINFO]", "[QIMAGEIOEXTINFO]width=1;height=2;depth=3",
                             "[QIMAGEIOEXTINFO]width=-1;height=2;depth=3;memory=4",
                             "[QIMAGEIOEXTINFO]width=1;height=2;depth=3;memory=4;extra=5",
                             "width=1;height=2;depth=3;memory=4"}) {
        EXPECT_FALSE(info.parseInfoString(text)) << text;
        EXPECT_EQ(info.width(), 3) << text;
    }
}

TEST_F(OzImageTest, RegionsWhoseEdgesLeaveTheIntRangeAreRefused)
{
    // The first two add up past the largest int, as in 2147483600 + 1000. The last two start at
    // the smallest int with an extent of 0, so the inclusive far edge, start + extent - 1, falls
    // below it.
    for (const char *parameters : {"[QIMAGEIOEXT]decode=16;region=2147483600,0,1000,10",
                                   "[QIMAGEIOEXT]decode=16;region=0,2147483600,10,1000",
                                   "[QIMAGEIOEXT]decode=16;region=-2147483648,0,0,10",
                                   "[QIMAGEIOEXT]decode=16;region=0,-2147483648,10,0"}) {
        QImageIO io(jpeg, nullptr);
        io.setParameters(parameters);
        EXPECT_FALSE(io.read()) << parameters;
        EXPECT_NE(io.status(), 0) << parameters;
        EXPECT_TRUE(io.image().isNull()) << parameters;
    }
}

TEST_F(OzImageTest, ImageIOHonoursOnlyItsOwnParameters)
{
    QImageIO plain(jpeg, nullptr);
    ASSERT_TRUE(plain.read());
    EXPECT_EQ(plain.status(), 0);
    EXPECT_EQ(plain.image().size(), QSize(1200, 900));

    QImageIO foreign(jpeg, nullptr);
    // A parameter string without the extension's prefix fails the read instead of being ignored.
    foreign.setParameters("quality=50");
    EXPECT_FALSE(foreign.read());
    EXPECT_NE(foreign.status(), 0);
    EXPECT_TRUE(foreign.image().isNull());

    OzImageIO named(png, "PNG");
    EXPECT_STREQ(named.format(), "PNG");
    ASSERT_TRUE(named.load(16, 0, 0));
    EXPECT_EQ(named.image().size(), QSize(400, 300));
    // The format named by the caller is binding: the file is a good JPEG, but it isn't tried as
    // one.
    OzImageIO wrongFormat(jpeg, "PNG");
    EXPECT_FALSE(wrongFormat.load(16, 0, 0));
}

} // namespace
