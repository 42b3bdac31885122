/*
 * Checks the layout, modality and lifetime of the wait notice through its public behaviour and its
 * child labels, found by object name. The forms built with a true last argument are run with
 * exec(), which returns Accepted by itself while the notice stays on screen. An event filter that
 * withholds paint events checks that exec() waits for the drawing. Sizes are given for 72 dpi and
 * multiplied by the scale.
 */
#include <oz/ozdlgwait.h>

#include "environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QPixmapCache>
#include <QWindow>

namespace {

class OzDlgWaitTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        // The pixmap cache is shared by the whole process, so an icon loaded by an earlier test
        // could otherwise hide a new or missing wait.png.
        QPixmapCache::clear();
    }

    void writeWaitPixmap(int size)
    {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(image.save(qpeDir() + QLatin1String("/pics/wait.png")));
    }

    // Gives null when the dialog has no such label, which the test without an icon relies on.
    static QLabel *label(const OzDlgWait &dialog, const char *name)
    {
        return dialog.findChild<QLabel *>(QLatin1String(name));
    }
};

TEST_F(OzDlgWaitTest, GeometryGrowsWithTheScale)
{
    // 64 pixels is larger than the icon's 32 at scale 1 and just fills it at scale 2.
    writeWaitPixmap(64);
    for (const int scale : {1, 2}) {
        setDpi(72 * scale);
        OzDlgWait dialog(nullptr, QStringLiteral("Please wait..."), true, true);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        QLabel *icon = label(dialog, "icon");
        QLabel *text = label(dialog, "message");
        ASSERT_TRUE(icon && text);
        EXPECT_EQ(dialog.width(), 160 * scale);
        EXPECT_GE(dialog.height(), 40 * scale);
        EXPECT_EQ(dialog.layout()->contentsMargins(), QMargins(5, 5, 5, 5) * scale);
        EXPECT_EQ(icon->maximumSize(), QSize(32, 32) * scale);
        EXPECT_EQ(icon->x(), (5 + 10) * scale) << scale;
        EXPECT_EQ(icon->width(), 32 * scale);
        // Margin 5, gap 10, icon 32 and gap 10 put the text at 57, or at 114 at scale 2.
        EXPECT_EQ(text->x(), (5 + 10 + 32 + 10) * scale) << scale;
        EXPECT_EQ(text->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        EXPECT_TRUE(text->wordWrap());
        EXPECT_EQ(text->text(), QStringLiteral("Please wait..."));
    }
}

TEST_F(OzDlgWaitTest, WithoutIconTheTextFollowsTheGap)
{
    for (const int scale : {1, 2}) {
        setDpi(72 * scale);
        OzDlgWait dialog(nullptr, QStringLiteral("Copying"), false, true);
        dialog.exec();
        EXPECT_EQ(label(dialog, "icon"), nullptr);
        EXPECT_EQ(label(dialog, "message")->x(), (5 + 10) * scale);
        EXPECT_EQ(dialog.size(), QSize(160, 40) * scale);
    }
}

TEST_F(OzDlgWaitTest, SelfClosingFormStaysVisibleUntilDestroyed)
{
    QWidget parent;
    // On the heap, so the test can delete it and then see that the parent has lost its child.
    auto *dialog = new OzDlgWait(&parent, QStringLiteral("Please wait..."), true, true);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->objectName(), QStringLiteral("Wait"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->isVisible());
    // Returning to the event loop later does not take the notice away.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    delete dialog;
    EXPECT_TRUE(parent.findChildren<QDialog *>().isEmpty());
}

// Holds back the paints of a widget for a while after it is shown, as a window system does
// that maps a window late: what is drawn before then never reaches the screen.
class LateWindowSystem : public QObject
{
public:
    explicit LateWindowSystem(QWidget *widget, int milliseconds)
        : m_widget(widget), m_milliseconds(milliseconds)
    {
        // Installed on the application, the filter sees events before the widget does, but also
        // those of other objects, hence the check of the watched object.
        qApp->installEventFilter(this);
    }
    ~LateWindowSystem() override { qApp->removeEventFilter(this); }

    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_widget)
            return false;
        if (event->type() == QEvent::Show)
            m_shown.start();
        if (event->type() != QEvent::Paint)
            return false;
        // Returning true swallows the paint. A single paint request right after showing is
        // therefore not enough when a delay is set: another has to arrive once the time is over.
        if (!m_shown.isValid() || m_shown.elapsed() < m_milliseconds)
            return true;
        painted = true;
        return false;
    }

private:
    QWidget *m_widget;
    int m_milliseconds;
    QElapsedTimer m_shown;
};

// The caller works without returning to the event loop, so exec() returns only once the
// notice has been painted, even when the window system lets it be drawn only a while later.
TEST_F(OzDlgWaitTest, SelfClosingExecReturnsOncePainted)
{
    // With 0 the first paint after the show event goes through; with 60 the paints of the first 60
    // milliseconds are lost.
    for (const int late : {0, 60}) {
        SCOPED_TRACE(late);
        OzDlgWait dialog(nullptr, QStringLiteral("Please wait..."), true, true);
        // Created after the dialog but before exec(), so it sees the show event that starts its
        // clock.
        LateWindowSystem windowSystem(&dialog, late);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_TRUE(windowSystem.painted);
        EXPECT_TRUE(dialog.windowHandle() && dialog.windowHandle()->isExposed());
    }
}

TEST_F(OzDlgWaitTest, ModelessFormHasNoTimer)
{
    OzDlgWait dialog(nullptr, QStringLiteral("Working"), true, false);
    EXPECT_FALSE(dialog.isModal());
    dialog.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    dialog.hide();
}

TEST_F(OzDlgWaitTest, MissingPixmapLeavesAnEmptyIcon)
{
    OzDlgWait dialog(nullptr, QStringLiteral("Please wait..."), true, true);
    dialog.exec();
    QLabel *icon = label(dialog, "icon");
    ASSERT_NE(icon, nullptr);
    // No wait.png was written: the icon label still exists, but without a picture, and the form
    // keeps its width.
    EXPECT_TRUE(icon->pixmap().isNull());
    EXPECT_EQ(dialog.width(), 160);
}

TEST_F(OzDlgWaitTest, LongMessagesWrapInsideTheWidth)
{
    const QString message = QStringLiteral("Please wait while the selected files are copied to the card");
    OzDlgWait dialog(nullptr, message, false, true);
    dialog.exec();
    QLabel *text = label(dialog, "message");
    EXPECT_EQ(dialog.width(), 160);
    EXPECT_LE(text->geometry().right(), 160);
    // On one line the message would be wider than its label, so fitting within 160 proves that it
    // wraps.
    EXPECT_GT(text->fontMetrics().horizontalAdvance(message), text->width());
}

} // namespace
