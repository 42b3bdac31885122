/*
 * Tests what OzMisc derives from its surroundings: screen density and size, product name, locale
 * settings and the LANG variable. Each case first puts these in place through the fixture, the
 * environment or a Config, then asks OzMisc and compares. The last part is about
 * temporaryMessageBox, which runs an event loop of its own; zero timers are used there to look
 * inside while the call has not yet returned.
 */
#include <oz/ozmisc.h>

#include "environment.h"
#include "ozmisc_p.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <qpe/config.h>

namespace {

class OzMiscScreenTest : public OzTest::Environment
{
protected:
    void TearDown() override
    {
        // An invalid size takes the replaced desktop away, so that the next case does not inherit
        // it.
        OzMiscPrivate::setDesktopSize(QSize());
        OzTest::Environment::TearDown();
    }

    void writeProduct(const char *name)
    {
        writeDeviceFile(QStringLiteral("/proc/deviceinfo/product"), name);
    }
};

// Integer division decides: 143 / 72 is 1 and 144 / 72 is 2. Below 72 the scale is 0, which
// matters to code that multiplies by it.
TEST_F(OzMiscScreenTest, ScaleIsDpiOver72Truncated)
{
    struct Case { int dpi; int scale; };
    const Case cases[] = {{71, 0}, {72, 1}, {143, 1}, {144, 2}, {215, 2}, {216, 3}};
    for (const Case &c : cases) {
        setDpi(c.dpi);
        EXPECT_EQ(OzMisc::getDpi(), c.dpi);
        EXPECT_EQ(OzMisc::getResolutionScale(), c.scale) << c.dpi;
    }
}

// The usable width is the maximized width less one scroll bar and a margin of 4 per scale step, so
// 8 at 144 dots per inch. The scroll bar's extent is read from the current style, as it differs
// between styles.
TEST_F(OzMiscScreenTest, ContentsWidthLeavesScrollBarAndScaledMargin)
{
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(OzMisc::getScrollbarMetrics(), QSize(extent, extent));
    const QSize maximized = OzMisc::getMaximizedWidgetInfo();
    EXPECT_GT(maximized.width(), 0);
    EXPECT_GT(maximized.height(), 0);
    for (int dpi : {72, 144}) {
        setDpi(dpi);
        EXPECT_EQ(OzMisc::getMaximizedWidgetContentsWidth(), maximized.width() - extent - 4 * (dpi / 72));
    }
}

// Equal sides do not count as landscape.
TEST_F(OzMiscScreenTest, LandscapeOnlyWhenStrictlyWider)
{
    struct Case { QSize desktop; bool landscape; };
    const Case cases[] = {{{640, 480}, true}, {{480, 640}, false}, {{480, 480}, false}};
    for (const Case &c : cases) {
        OzMiscPrivate::setDesktopSize(c.desktop);
        EXPECT_EQ(OzMisc::isLandscape(), c.landscape) << c.desktop.width() << "x" << c.desktop.height();
    }
}

// For OZ-M800 the desktop width decides, 480 giving 2 and 640 giving 1. OZ-2100X at the same 480
// gives 1, so the width alone is not enough, and an unknown product gets 1.
TEST_F(OzMiscScreenTest, DefaultInputDeviceByProductAndDesktopWidth)
{
    struct Case { const char *product; int width; int device; };
    const Case cases[] = {
        {"OZ-K410", 640, 2}, {"OZ-M800", 480, 2}, {"OZ-M800", 640, 1},
        {"OZ-2100X", 480, 1}, {"OZ-2300", 480, 1}, {"unknown", 480, 1},
    };
    for (const Case &c : cases) {
        writeProduct(c.product);
        OzMiscPrivate::setDesktopSize(QSize(c.width, 320));
        EXPECT_EQ(OzMisc::defaultInputDevice(), c.device) << c.product << " " << c.width;
    }
}

// LANG is the default for a missing entry and does not repair a bad one: with LANG at "de", an
// empty entry or "jpn" gives "en". LANG itself is used unshortened, so "de_DE" also ends in "en".
TEST_F(OzMiscScreenTest, LanguageFromLocaleConfigWithLangAsDefault)
{
    struct Case { const char *lang; const char *language; const char *result; };
    const Case cases[] = {
        {"de", nullptr, "de"},
        {"de_DE", nullptr, "en"},
        {nullptr, nullptr, "en"},
        {"de", "ja", "ja"},
        {"de_DE.UTF-8", "ja", "ja"},
        {"de", "", "en"},
        {"de", "jpn", "en"},
    };
    for (const Case &c : cases) {
        setEnv("LANG", c.lang ? std::optional<QByteArray>(c.lang) : std::nullopt);
        // Rows without an entry need the file gone, or they would read the language written by the
        // row before.
        QFile::remove(Config::configFilename(QStringLiteral("locale"), Config::User));
        // Null means no entry at all, while "" writes an empty one, and the two give different
        // results. The Config object ends with this block, before getLanguage() is called.
        if (c.language) {
            Config locale(QStringLiteral("locale"));
            locale.setGroup(QStringLiteral("Language"));
            locale.writeEntry(QStringLiteral("Language"), QString::fromLatin1(c.language));
        }
        EXPECT_EQ(OzMisc::getLanguage(), QLatin1String(c.result))
            << (c.lang ? c.lang : "-") << " / " << (c.language ? c.language : "-");
    }
}

TEST_F(OzMiscScreenTest, TemporaryMessageBoxRunsEventsOnlyFromOneTick)
{
    struct Case { int msec; bool eventsRun; };
    const Case cases[] = {{99, false}, {-5, false}, {250, true}};
    for (const Case &c : cases) {
        QWidget parent;
        bool fired = false;
        // A zero timer fires on the first pass of an event loop, so the flag tells whether the
        // call ran one.
        QTimer::singleShot(0, &parent, [&] { fired = true; });
        OzMisc::temporaryMessageBox(QStringLiteral("Note"), QStringLiteral("Saved"), c.msec,
                                    QMessageBox::Information, QMessageBox::Ok | QMessageBox::Default, 0, 0,
                                    &parent, "note");
        EXPECT_EQ(fired, c.eventsRun) << c.msec;
        EXPECT_TRUE(parent.findChildren<QMessageBox *>().isEmpty()) << c.msec;
        // In the short rows the timer is still waiting. It runs here, while the flag it refers to
        // and its parent both exist.
        QCoreApplication::processEvents();
    }
}

// The box is a child of the parent that is deleted in the middle of the wait, so the call has to
// finish without touching the box again.
TEST_F(OzMiscScreenTest, TemporaryMessageBoxSurvivesItsParentGoing)
{
    auto *parent = new QWidget;
    // Becomes null by itself when the box is destroyed, which makes the last check possible.
    QPointer<QMessageBox> seen;
    bool shown = false;
    QString name;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
    // Runs inside the call's own event loop. Everything about the box is copied out first, because
    // deleting the parent destroys the box with it.
    QTimer::singleShot(0, parent, [&] {
        seen = parent->findChild<QMessageBox *>();
        if (seen) {
            shown = seen->isVisible() && !seen->isModal();
            name = seen->objectName();
            buttons = seen->standardButtons();
            escape = seen->standardButton(seen->escapeButton());
        }
        delete parent;
    });
    // Combining Cancel with the Escape flag makes it the button that the Escape key presses; the
    // flag itself is not a button and is missing from the expected set.
    OzMisc::temporaryMessageBox(QStringLiteral("Note"), QStringLiteral("Gone"), 300, QMessageBox::Warning,
                                QMessageBox::Ok, QMessageBox::Cancel | QMessageBox::Escape, 0, parent, "note");
    EXPECT_TRUE(shown);
    EXPECT_EQ(name, QStringLiteral("note"));
    EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(escape, QMessageBox::Cancel);
    EXPECT_TRUE(seen.isNull());
}

TEST_F(OzMiscScreenTest, DefaultWallPaperIsAResourceName)
{
    EXPECT_EQ(OzMisc::defaultWallPaper(), QStringLiteral("wallpaper/default"));
}

} // namespace
