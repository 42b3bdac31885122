/*
 * Checks how a picture name becomes a file path and a loaded pixmap. Each test writes small square
 * pictures under the fixture's folder, then asks for them by name and compares the path or the
 * size. A name that cannot be resolved must give an empty path and a null pixmap.
 */
#include <qpe/resource.h>

#include "builders.h"
#include "environment.h"

namespace {

class ResourceTest : public OzTest::Environment
{
protected:
    QString pics(const char *relative) const { return qpeDir() + QLatin1Char('/') + QLatin1String(relative); }
    void makePicture(const char *relative, int size, const char *format = "PNG")
    {
        // A failed assertion here only leaves this helper; the calling test records the failure
        // and carries on.
        ASSERT_TRUE(OzTest::writeImage(pics(relative), size, size, format));
    }
};

TEST_F(ResourceTest, FindsPngThenXpmThenTheNameItself)
{
    makePicture("pics/both.png", 8);
    makePicture("pics/both.xpm", 8, "XPM");
    makePicture("pics/onlyxpm.xpm", 8, "XPM");
    makePicture("pics/wallpaper/default.png", 8);
    makePicture("pics/named.jpg", 8, "JPEG");
    EXPECT_EQ(Resource::findPixmap(QStringLiteral("both")), pics("pics/both.png"));
    EXPECT_EQ(Resource::findPixmap(QStringLiteral("onlyxpm")), pics("pics/onlyxpm.xpm"));
    EXPECT_EQ(Resource::findPixmap(QStringLiteral("wallpaper/default")), pics("pics/wallpaper/default.png"));
    EXPECT_EQ(Resource::findPixmap(QStringLiteral("named.jpg")), pics("pics/named.jpg"));
    EXPECT_FALSE(Resource::loadPixmap(QStringLiteral("onlyxpm")).isNull());
}

TEST_F(ResourceTest, MissingOrUnsafeNamesGiveNothing)
{
    makePicture("pics/wait.png", 8);
    // Lies just outside the pics folder, so "../escape" names a picture that really exists and
    // must still be refused.
    makePicture("escape.png", 8);
    for (const char *name : {"missing", "", "../escape", "/etc/passwd", "wait/", "a//b"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Resource::findPixmap(QLatin1String(name)).isEmpty());
        EXPECT_TRUE(Resource::loadPixmap(QLatin1String(name)).isNull());
        EXPECT_TRUE(Resource::findPixmapDpi(QLatin1String(name), 144, true).isEmpty());
    }
}

TEST_F(ResourceTest, DrawingsForTheDpi)
{
    // The two drawings differ in size, so the loading checks at the end can tell which one was
    // picked.
    makePicture("pics/MainDevice.png", 32);
    makePicture("pics144/MainDevice.png", 64);
    makePicture("pics/ozfolder_l.png", 32);
    struct Case
    {
        const char *name;
        int dpi;
        bool fallback;
        const char *found;
    };
    // ozfolder_l has no drawing in pics144: at 144 it is found only with the fallback, while at 72
    // the plain folder is the proper place and no fallback is needed.
    const Case cases[] = {
        {"MainDevice", 72, true, "pics/MainDevice.png"},
        {"MainDevice", 144, true, "pics144/MainDevice.png"},
        {"MainDevice", 144, false, "pics144/MainDevice.png"},
        {"ozfolder_l", 144, true, "pics/ozfolder_l.png"},
        {"ozfolder_l", 144, false, ""},
        {"ozfolder_l", 72, false, "pics/ozfolder_l.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.dpi));
        // An empty entry means nothing is found; passing it to pics() would give the folder's path
        // instead.
        const QString expected = *c.found ? pics(c.found) : QString();
        EXPECT_EQ(Resource::findPixmapDpi(QLatin1String(c.name), c.dpi, c.fallback), expected);
    }

    setDpi(144);
    EXPECT_EQ(Resource::loadPixmap(QStringLiteral("MainDevice")).size(), QSize(64, 64));
    // Going back to 72 shows that the larger picture loaded before is not handed out again.
    setDpi(72);
    EXPECT_EQ(Resource::loadPixmap(QStringLiteral("MainDevice")).size(), QSize(32, 32));
}

} // namespace
