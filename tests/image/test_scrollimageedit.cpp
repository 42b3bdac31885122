// The image viewer: loading by size and format, windows of large images, scaling,
// transformations, keys, dragging and full screen.

#include "imagetest.h"

#include <builders.h>
#include <modalanswerer.h>

#include <oz/ozdlgwait.h>
#include <oz/ozimageedit.h>
#include <oz/ozscrollimageedit.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

using namespace ImageTest;

namespace {

// Drives a scrolling viewer around a drawing widget with generated sample files and recomputes the
// expected pixels with makePattern(). The widget is as large as the scaled image, but its pixmap
// may be just a window of a large JPEG, at most 1024x768, read again when the view leaves it.
// Tests therefore check three things together: the scaled size, the window rectangle and the
// pixels shown. Positions are image coordinates, with contents() as the top left corner of the
// view. The expected windows and page steps depend on the viewport of 240x300 set up here.
class ViewerTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        // Keeps the wait notice away from ordinary tests. Message boxes do not depend on it: the
        // scaling test below still gets one in this mode.
        viewer.setDialogMode(false);
        // No scroll bars: the viewport is the viewer's own size.
        viewer.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewer.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewer.resize(240, 300);
        viewer.show();
    }

    // The scroll bars are hidden but still hold the position.
    QPoint contents() const
    {
        return QPoint(viewer.horizontalScrollBar()->value(), viewer.verticalScrollBar()->value());
    }
    QPixmap *pixmap() const { return viewer.image()->pixmap(); }
    // The drawing widget's picture at a point of the full image.
    QRgb shown(const QPoint &p) const { return viewer.image()->grab(QRect(p, QSize(1, 1))).toImage().pixel(0, 0); }

    OzScrollImageEdit viewer;
};

// windowed counts just for files that load, and a null message means that the log is not searched
// for a refusal.
struct LoadCase
{
    const char *name;
    QSize size;
    const char *format;
    bool loads;
    bool windowed;
    const char *message;
};

TEST_F(ViewerTest, LoadsBySizeAndFormat)
{
    // 1024x768 is still read whole. One more column makes a JPEG open as a window, while PNG and
    // BMP files beyond the limit are refused with their size in the log.
    const LoadCase cases[] = {
        {"jpeg at the limit", QSize(1024, 768), "JPEG", true, false, nullptr},
        {"jpeg one over", QSize(1025, 768), "JPEG", true, true, nullptr},
        {"camera jpeg", QSize(4000, 3000), "JPEG", true, true, nullptr},
        {"png", QSize(300, 200), "PNG", true, false, nullptr},
        {"png one over", QSize(1025, 768), "PNG", false, false, "too large image:1025x768"},
        {"large bmp", QSize(2000, 1500), "BMP", false, false, "too large image:2000x1500"},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = sampleImage(c.size.width(), c.size.height(), c.format);
        ASSERT_FALSE(file.isEmpty());
        MessageLog log;
        ASSERT_EQ(viewer.loadImage(file), c.loads);
        if (c.message) {
            EXPECT_EQ(log.count(QString::fromLatin1(c.message)), 1);
        }
        EXPECT_EQ(log.count(QStringLiteral("load failed")), 0) << "a large file is refused before decoding";
        // The viewer is shared by the cases, so a refused file must also drop the picture loaded
        // before it.
        if (!c.loads) {
            EXPECT_TRUE(pixmap()->isNull());
            EXPECT_EQ(viewer.orgImageWidth(), 0u);
            continue;
        }
        EXPECT_EQ(viewer.image()->isPartialPixmap(), c.windowed);
        EXPECT_EQ(QSize(viewer.scaledWidth(), viewer.scaledHeight()), c.size);
        EXPECT_EQ(QSize(int(viewer.orgImageWidth()), int(viewer.orgImageHeight())), c.size);
        // The widget takes the full size even with a window, so the scroll range covers the whole
        // image.
        EXPECT_EQ(viewer.image()->size(), c.size);
        // Each side is cut on its own: 1025x768 and 4000x3000 both give a window of 1024x768.
        const QSize decoded = c.windowed ? QSize(qMin(c.size.width(), 1024), qMin(c.size.height(), 768)) : c.size;
        EXPECT_EQ(pixmap()->size(), decoded);
        if (c.windowed) {
            EXPECT_EQ(viewer.image()->partialImageRect(), QRect(QPoint(0, 0), decoded));
        }
        const QImage pattern = OzTest::makePattern(c.size.width(), c.size.height());
        // The second point is near the far corner of what was decoded, (1019,763) for a window.
        // The comparison is a near one because JPEG does not keep exact colours.
        for (const QPoint &p : {QPoint(5, 5), QPoint(decoded.width() - 5, decoded.height() - 5)})
            EXPECT_TRUE(isNear(shown(p), pattern.pixel(p))) << p.x() << "," << p.y();
    }
}

TEST_F(ViewerTest, UnreadableFilesFail)
{
    const QString garbage = writeFile(root() + QLatin1String("/broken.jpg"), QByteArray("\xff\xd8\xff\xe0" " not"));
    // The first 300 bytes of a real JPEG. Its 1024x768 is within the limit, so size is no reason
    // to refuse it.
    const QString truncated = writeFile(root() + QLatin1String("/cut.jpg"),
                                        readFile(sampleImage(1024, 768, "JPEG")).left(300));
    for (const QString &file : {garbage, truncated, root() + QLatin1String("/missing.png")}) {
        SCOPED_TRACE(qPrintable(file));
        // A good picture comes first each time, so the null pixmap and zero width below show that
        // a failed load clears it.
        ASSERT_TRUE(viewer.loadImage(sampleImage(300, 200, "PNG")));
        MessageLog log;
        EXPECT_FALSE(viewer.loadImage(file));
        EXPECT_TRUE(pixmap()->isNull());
        EXPECT_EQ(viewer.orgImageWidth(), 0u);
        EXPECT_FALSE(viewer.image()->isPartialPixmap());
    }
}

TEST_F(ViewerTest, LoadingDropsTheDrawingState)
{
    viewer.newImage(200, 200, Qt::white);
    stroke(viewer.image(), {{10, 10}, {100, 100}});
    ASSERT_TRUE(viewer.isModified());
    // Created after the stroke, so the one signal counted comes from the load and says that there
    // is nothing left to undo.
    QSignalSpy undoStatus(&viewer, &OzScrollImageEdit::undoStatusChanged);
    ASSERT_TRUE(viewer.loadImage(sampleImage(300, 200, "PNG")));
    EXPECT_FALSE(viewer.isModified());
    ASSERT_EQ(undoStatus.size(), 1);
    EXPECT_FALSE(undoStatus.at(0).at(0).toBool());
}

// Counts the wait notices shown over a widget.
class NoticeWatcher : public QObject
{
public:
    // A filter on the application sees the events of its widgets, so it catches a notice that is
    // created and destroyed inside a single viewer call.
    explicit NoticeWatcher(QWidget *owner) : m_owner(owner) { QCoreApplication::instance()->installEventFilter(this); }
    ~NoticeWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

    int shown = 0;

protected:
    // Counts at the Show event, so parent, modality and label text must already be set by then.
    // The base class result is returned, so the notice still gets its event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *notice = qobject_cast<OzDlgWait *>(watched);
        if (notice && event->type() == QEvent::Show && notice->parentWidget() == m_owner) {
            const auto *text = notice->findChild<QLabel *>(QStringLiteral("message"));
            if (notice->isModal() && text && text->text() == QLatin1String("Please wait..."))
                ++shown;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_owner;
};

// dialogMode is in force when step starts. A step may change it, but notices counts whatever
// appears from its first call to its last.
struct NoticeCase
{
    const char *name;
    bool dialogMode;
    std::function<void(OzScrollImageEdit &)> step;
    int notices;
};

// In dialog mode each long step shows the wait notice while it works, and takes it away.
TEST_F(ViewerTest, WaitNoticeInDialogMode)
{
    const QString normal = sampleImage(300, 200, "PNG");
    const QString large = sampleImage(2048, 1536, "JPEG");
    const NoticeCase cases[] = {
        {"loading", true, [&](OzScrollImageEdit &v) { EXPECT_TRUE(v.loadImage(normal)); }, 1},
        {"loading, no dialogs", false, [&](OzScrollImageEdit &v) { EXPECT_TRUE(v.loadImage(normal)); }, 0},
        {"rescaling", true, [](OzScrollImageEdit &v) { v.scale(150, 100); }, 1},
        {"rescaling, no dialogs", false, [](OzScrollImageEdit &v) { v.scale(150, 100); }, 0},
        {"a new window", true,
         [&](OzScrollImageEdit &v) {
             // Loads with dialogs off so that this load is not counted. Scrolling by 1000 then
             // puts the view at x 1000 to 1239, past the window's last column 1023, and the new
             // read shows the single notice.
             v.setDialogMode(false);
             ASSERT_TRUE(v.loadImage(large));
             v.setDialogMode(true);
             v.scroll(1000, 0);
         },
         1},
    };
    for (const NoticeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The first load runs without dialogs and before the watcher exists, so the count covers
        // the step alone.
        viewer.setDialogMode(false);
        ASSERT_TRUE(viewer.loadImage(normal));
        viewer.setDialogMode(c.dialogMode);
        const NoticeWatcher watcher(&viewer);
        c.step(viewer);
        EXPECT_EQ(watcher.shown, c.notices);
        // The notice has to be destroyed, not just hidden, by the time the step returns.
        EXPECT_TRUE(viewer.findChildren<OzDlgWait *>().isEmpty());
    }
}

TEST_F(ViewerTest, WindowFollowsTheViewCentredAndInsideTheImage)
{
    const QString file = sampleImage(2048, 1536, "JPEG");
    ASSERT_TRUE(viewer.loadImage(file));
    // The window positions below are worked out from this size, so another viewport would make
    // them meaningless.
    ASSERT_EQ(viewer.viewport()->size(), QSize(240, 300));
    viewer.scroll(500, 300);
    EXPECT_EQ(viewer.image()->partialImageRect(), QRect(0, 0, 1024, 768)) << "the view is still inside";
    // Now the view leaves the window. Centred on it, the new window would start at x = 1500 + 120
    // - 512 = 1108, which is cut to 2048 - 1024 = 1024 to stay inside the image, and at y = 1000 +
    // 150 - 384 = 766, which fits.
    viewer.scroll(1000, 700);
    ASSERT_EQ(contents(), QPoint(1500, 1000));
    EXPECT_EQ(viewer.image()->partialImageRect(), QRect(QPoint(1024, 766), QPoint(2047, 1533)));
    const QImage pattern = OzTest::makePattern(2048, 1536);
    for (const QPoint &p : {QPoint(1510, 1010), QPoint(1700, 1250)})
        EXPECT_TRUE(isNear(shown(p), pattern.pixel(p))) << p.x() << "," << p.y();
    EXPECT_EQ(pixmap()->size(), QSize(1024, 768));

    // The view goes back to (0,0), far outside the window, yet the rectangle must not change.
    viewer.setEnabledImage(false);
    viewer.scroll(-1500, -1000);
    EXPECT_EQ(viewer.image()->partialImageRect().topLeft(), QPoint(1024, 766)) << "reloads switched off";
}

TEST_F(ViewerTest, NoWindowReloadWhileDragging)
{
    ASSERT_TRUE(viewer.loadImage(sampleImage(2048, 1536, "JPEG")));
    viewer.image()->setTool(OzImageEdit::Scroller);
    // Centring puts the window at x 508 to 1531 and y 366 to 1133.
    viewer.scroll(900, 600);
    const QRect before = viewer.image()->partialImageRect();
    press(viewer.image(), QPoint(1000, 700));
    // Moving by (-600,-400) scrolls from (900,600) to (1500,1000). The view now ends at x = 1739,
    // beyond the window, and the read has to wait for the release.
    move(viewer.image(), QPoint(400, 300));
    EXPECT_EQ(contents(), QPoint(1500, 1000)) << "the image follows the stylus";
    EXPECT_EQ(viewer.image()->partialImageRect(), before);
    release(viewer.image(), QPoint(400, 300));
    EXPECT_NE(viewer.image()->partialImageRect(), before);
    EXPECT_TRUE(viewer.image()->partialImageRect().contains(QRect(contents(), viewer.viewport()->size())));
}

// factor is used for both axes and refers to the size of the source.
struct AvailableCase
{
    const char *name;
    QSize size;
    double factor;
    bool available;
};

TEST_F(ViewerTest, ScaleAvailability)
{
    // In pixels, 2048x1536 at 0.75 is 1536x1152 and not available, at 0.5 it is 1024x768 and is.
    // 4000x3000 at 0.5 is 2000x1500 and not available, at 0.2 it is 800x600 and is. A factor of
    // 0.001 leaves 300x200 with less than one pixel.
    const AvailableCase cases[] = {
        {"normal image, larger", QSize(300, 200), 3.0, true},
        {"normal image, to nothing", QSize(300, 200), 0.001, false},
        {"large, ratio 1", QSize(2048, 1536), 0.75, false},
        {"large, half", QSize(2048, 1536), 0.5, true},
        {"camera, half", QSize(4000, 3000), 0.5, false},
        {"camera, a fifth", QSize(4000, 3000), 0.2, true},
        {"large, to nothing", QSize(2048, 1536), 0.0, false},
    };
    for (const AvailableCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Past the limit just JPEG loads, so the format follows from the width.
        ASSERT_TRUE(viewer.loadImage(sampleImage(c.size.width(), c.size.height(), c.size.width() > 1024 ? "JPEG" : "PNG")));
        EXPECT_EQ(viewer.isScaleAvailable(c.factor, c.factor, true), c.available);
    }
}

TEST_F(ViewerTest, LargeImageScalesThroughReducedDecodes)
{
    // Answers message boxes, which would otherwise block the test, and records them for the checks
    // below.
    OzTest::ModalAnswerer answerer;
    ASSERT_TRUE(viewer.loadImage(sampleImage(2048, 1536, "JPEG")));
    const QImage pattern = OzTest::makePattern(2048, 1536);

    // Half of each side: the whole image now fits one pixmap, and point (500,300) shows source
    // pixel (1000,600).
    viewer.scale(1024, 768);
    EXPECT_FALSE(viewer.image()->isPartialPixmap());
    EXPECT_EQ(pixmap()->size(), QSize(1024, 768));
    EXPECT_TRUE(isNear(shown(QPoint(500, 300)), pattern.pixel(1000, 600)));

    viewer.scale(1500, 1000);
    EXPECT_EQ(pixmap()->size(), QSize(1500, 1000)) << "a half-size decode smoothed up";

    viewer.scale(1024, 1536);
    EXPECT_TRUE(viewer.image()->isPartialPixmap()) << "one side at full size shows a window";
    EXPECT_EQ(viewer.image()->partialImageRect(), QRect(0, 0, 1024, 768));

    // The size from the step before stays, and no box has appeared up to here, neither for this
    // refusal nor for the scales that worked.
    viewer.scale(0, 100);
    EXPECT_EQ(viewer.scaledWidth(), 1024) << "a size of nothing is refused";
    EXPECT_TRUE(answerer.boxes().isEmpty());

    ASSERT_TRUE(viewer.loadImage(sampleImage(4000, 3000, "JPEG")));
    // This scale cannot be shown, but it is still recorded as the scaled size; the viewer reports
    // the error and paints black in place of the picture.
    viewer.scale(2000, 1500);
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Error"));
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("can not view in this scale."));
    EXPECT_FALSE(viewer.image()->isPartialPixmap());
    EXPECT_EQ(QSize(viewer.scaledWidth(), viewer.scaledHeight()), QSize(2000, 1500));
    EXPECT_TRUE(isColor(render(&viewer), QPoint(100, 100), Qt::black));

    // With true the factors refer to the source: 4000 * 0.25 = 1000, where the current width of
    // 2000 would give 500. It also shows that the viewer recovers after the error.
    viewer.scale(0.25, 0.25, true);
    EXPECT_EQ(pixmap()->size(), QSize(1000, 750));
}

TEST_F(ViewerTest, NormalImageScalesFromTheSource)
{
    ASSERT_TRUE(viewer.loadImage(sampleImage(300, 200, "PNG")));
    const QImage pattern = OzTest::makePattern(300, 200);
    viewer.scale(150, 100);
    EXPECT_EQ(pixmap()->size(), QSize(150, 100));
    // Larger than both the source and the copy just made. Point (300,200) maps to source pixel
    // (150,100), whose detail the 150x100 copy has partly lost.
    viewer.scale(600, 400);
    EXPECT_EQ(pixmap()->size(), QSize(600, 400));
    EXPECT_TRUE(isNear(shown(QPoint(300, 200)), pattern.pixel(150, 100))) << "not from the reduced copy";
    // The pixmap stays at 300x200 while the scaled height is 123, so the two sizes must not be
    // taken for the same thing.
    viewer.scale(300, 123);
    EXPECT_EQ(pixmap()->size(), QSize(300, 200)) << "one side at source size shows the source";
    EXPECT_EQ(viewer.scaledHeight(), 123);
    // With false the factors refer to the current size, 300x123: the width doubles to 600, and
    // 61.5 is cut to 61.
    viewer.scale(2.0, 0.5, false);
    EXPECT_EQ(QSize(viewer.scaledWidth(), viewer.scaledHeight()), QSize(600, 61));
}

TEST_F(ViewerTest, RotationAndMirroringRenderFromTheSource)
{
    ASSERT_TRUE(viewer.loadImage(sampleImage(300, 200, "PNG")));
    // Taken before the first step, since the expected pictures are made from the original and not
    // from the previous result.
    const QImage source = pixmap()->toImage();
    QTransform accumulated;
    const std::vector<QTransform> steps = {QTransform().rotate(90), QTransform(-1, 0, 0, 1, 0, 0),
                                           QTransform().rotate(90)};
    for (const QTransform &step : steps) {
        viewer.xFormPixmap(step);
        // The new step is multiplied on the right, which in Qt applies it after the earlier ones.
        // The other order would turn before a mirror that was asked for first.
        accumulated = accumulated * step;
        const QImage expected = source.transformed(accumulated);
        ASSERT_EQ(pixmap()->size(), expected.size());
        // The points fit both 200x300 and 300x200. Exact equality is possible because quarter
        // turns and mirrors move pixels without blending them.
        for (const QPoint &p : {QPoint(0, 0), QPoint(17, 123), QPoint(expected.width() - 1, 5)})
            EXPECT_EQ(pixmap()->toImage().pixel(p), expected.pixel(p)) << p.x() << "," << p.y();
    }
    EXPECT_EQ(pixmap()->size(), QSize(300, 200)) << "two quarter turns and a mirror";
}

TEST_F(ViewerTest, TransformingADrawingKeepsIt)
{
    viewer.newImage(100, 60, Qt::white);
    // Still pending when the transformation starts, so it has to be committed first to be turned
    // with the picture.
    stroke(viewer.image(), {{10, 10}, {90, 10}});
    QSignalSpy undoStatus(&viewer, &OzScrollImageEdit::undoStatusChanged);
    viewer.xFormPixmap(QTransform().rotate(90));
    ASSERT_EQ(pixmap()->size(), QSize(60, 100));
    // A quarter turn of a picture 60 high moves (x,y) to (59 - y,x), so row 10 becomes column 49.
    EXPECT_TRUE(isColor(pixmap()->toImage(), QPoint(49, 50), Qt::black)) << "the stroke, committed and turned";
    ASSERT_EQ(undoStatus.size(), 1);
    EXPECT_FALSE(undoStatus.at(0).at(0).toBool());

    // Twice the size in both directions, so (49,50) is now at (98,100). Rescaling starts from the
    // source, so the stroke must have reached it. Dark grey is enough, as smoothing may lighten
    // the line.
    viewer.scale(120, 200);
    EXPECT_EQ(pixmap()->size(), QSize(120, 200));
    EXPECT_LT(qGray(pixmap()->toImage().pixel(98, 100)), 96) << "a rescale keeps the drawing";
}

TEST_F(ViewerTest, LargeImagesAreNotTransformed)
{
    OzTest::ModalAnswerer answerer;
    ASSERT_TRUE(viewer.loadImage(sampleImage(2048, 1536, "JPEG")));
    // A turned window would be 768x1024, so the unchanged size shows that nothing happened. After
    // the next scale the pixmap holds the whole image, but the source is still a large one and is
    // refused as well.
    viewer.xFormPixmap(QTransform().rotate(90));
    EXPECT_EQ(pixmap()->size(), QSize(1024, 768));
    viewer.scale(1024, 768);
    viewer.xFormPixmap(QTransform().rotate(90));
    EXPECT_EQ(pixmap()->size(), QSize(1024, 768)) << "nor their reduced copies";
}

TEST_F(ViewerTest, NothingHappensBeforeAnImage)
{
    // Each call must return without effect when no picture is loaded: the image widget stays
    // inside the viewer, and saving fails without leaving a file.
    viewer.scale(100, 100);
    viewer.reloadImage(true);
    viewer.xFormPixmap(QTransform().rotate(90));
    viewer.fullScreen();
    EXPECT_FALSE(viewer.image()->isWindow());
    EXPECT_FALSE(viewer.saveImage(root() + QLatin1String("/x.png")));
    EXPECT_EQ(viewer.scaledWidth(), 0);
    EXPECT_FALSE(QFile::exists(root() + QLatin1String("/x.png")));
}

TEST_F(ViewerTest, ClearAndNewImage)
{
    // Starts from a window, so clearing must also drop the state of the large image, not just the
    // pixmap.
    ASSERT_TRUE(viewer.loadImage(sampleImage(2048, 1536, "JPEG")));
    viewer.clearImage();
    EXPECT_TRUE(pixmap()->isNull());
    EXPECT_FALSE(viewer.isPartialRequired());
    EXPECT_EQ(viewer.orgImageWidth(), 0u);
    EXPECT_EQ(viewer.scaledWidth(), 0);
    viewer.newImage(320, 240, Qt::red);
    EXPECT_EQ(pixmap()->size(), QSize(320, 240));
    EXPECT_TRUE(isColor(render(viewer.image()), QPoint(100, 100), Qt::red));
    // A side of zero gives no picture, and the red one before it is dropped too.
    viewer.newImage(0, 240, Qt::red);
    EXPECT_TRUE(pixmap()->isNull());
}

// moved is the change of position from (500,500); reported tells whether the key is passed on
// through keyPressed.
struct KeyCase
{
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QPoint moved;
    bool reported;
};

TEST_F(ViewerTest, KeysScrollByTheScreenScale)
{
    // The arrow steps of 20 pixels expected below hold for this resolution and must be set before
    // the keys are sent. Home, End and the page keys move by the viewport, 240 across or 300 down.
    setDpi(144);
    const KeyCase cases[] = {
        {"left", Qt::Key_Left, Qt::NoModifier, {-20, 0}, false},
        {"right", Qt::Key_Right, Qt::NoModifier, {20, 0}, false},
        {"up", Qt::Key_Up, Qt::NoModifier, {0, -20}, false},
        {"down", Qt::Key_Down, Qt::NoModifier, {0, 20}, false},
        {"shift up", Qt::Key_Up, Qt::ShiftModifier, {0, 0}, true},
        {"shift down", Qt::Key_Down, Qt::ShiftModifier, {0, 0}, true},
        {"shift control up", Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier, {0, -20}, false},
        {"home", Qt::Key_Home, Qt::NoModifier, {-240, 0}, false},
        {"end", Qt::Key_End, Qt::NoModifier, {240, 0}, false},
        {"page up", Qt::Key_PageUp, Qt::NoModifier, {0, -300}, false},
        {"page down", Qt::Key_PageDown, Qt::NoModifier, {0, 300}, false},
        {"other", Qt::Key_A, Qt::NoModifier, {0, 0}, true},
    };
    // QSignalSpy can record an argument only if its type is registered.
    qRegisterMetaType<QKeyEvent *>();
    viewer.newImage(2000, 2000, Qt::white);
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // scroll() takes distances, so the current position is subtracted to bring each case back
        // to (500,500). In a 2000x2000 picture that leaves room for the longest step in every
        // direction.
        viewer.scroll(500 - contents().x(), 500 - contents().y());
        ASSERT_EQ(contents(), QPoint(500, 500));
        QSignalSpy reported(&viewer, &OzScrollImageEdit::keyPressed);
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(&viewer, &event);
        EXPECT_EQ(contents() - QPoint(500, 500), c.moved);
        EXPECT_EQ(reported.size(), c.reported ? 1 : 0);
    }
}

TEST_F(ViewerTest, ScrollReportsWhetherThePositionChanged)
{
    viewer.newImage(1000, 1000, Qt::white);
    EXPECT_TRUE(viewer.scroll(100, 0));
    // Asks for more than the 100 pixels available, so the position stops at (0,0). The scroll runs
    // first, and the position is compared only if it returned true.
    EXPECT_FALSE(viewer.scroll(-500, -500) && contents() != QPoint(0, 0));
    // Already at the left edge, so nothing moves and the result is false.
    EXPECT_FALSE(viewer.scroll(-10, 0));
}

TEST_F(ViewerTest, FullScreenFitsTheImageAndComesBack)
{
    qRegisterMetaType<QKeyEvent *>();
    ASSERT_TRUE(viewer.loadImage(sampleImage(300, 200, "PNG")));
    viewer.show();
    const QSize desktop = viewer.screen()->size();
    // The smaller ratio makes both sides fit: a 1500x800 screen gives 5 and 4, so the picture
    // becomes 1200x800. Fractions are cut, not rounded.
    const double factor = qMin(desktop.width() / 300.0, desktop.height() / 200.0);
    const QSize fitted(int(300 * factor), int(200 * factor));

    viewer.fullScreen();
    // A second call must change nothing, or the size and place to come back to would be lost.
    viewer.fullScreen();
    EXPECT_TRUE(viewer.image()->isWindow());
    EXPECT_TRUE(viewer.isHidden());
    EXPECT_EQ(QSize(viewer.scaledWidth(), viewer.scaledHeight()), fitted);
    QSignalSpy reported(&viewer, &OzScrollImageEdit::keyPressed);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // In the normal view this key scrolls and is not reported; here it is passed on.
    QCoreApplication::sendEvent(&viewer, &left);
    EXPECT_EQ(reported.size(), 1) << "every key goes to the application";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the image widget, which is the window on screen now, and still reported by the
    // viewer.
    QCoreApplication::sendEvent(viewer.image(), &escape);
    EXPECT_EQ(reported.size(), 2) << "also the keys the full-screen window gets";

    // Puts the widget back into the viewport and restores the size from before. Passing true, as
    // done further down, leaves the fitted size in place.
    viewer.normalScreen();
    EXPECT_FALSE(viewer.image()->isWindow());
    EXPECT_EQ(viewer.image()->parentWidget(), viewer.viewport());
    EXPECT_EQ(QSize(viewer.scaledWidth(), viewer.scaledHeight()), QSize(300, 200));
    EXPECT_EQ(pixmap()->size(), QSize(300, 200));

    viewer.fullScreen();
    viewer.normalScreen(true);
    EXPECT_EQ(QSize(viewer.scaledWidth(), viewer.scaledHeight()), fitted) << "the fitted size kept";
    EXPECT_EQ(pixmap()->size(), fitted);

    // A large image loaded while full screen is fitted to the screen again, reduced.
    viewer.fullScreen();
    ASSERT_TRUE(viewer.loadImage(sampleImage(2048, 1536, "JPEG")));
    EXPECT_TRUE(viewer.image()->isWindow());
    // The fit is worked out from the full 2048x1536, not from the window or from the picture shown
    // before.
    const double largeFactor = qMin(desktop.width() / 2048.0, desktop.height() / 1536.0);
    EXPECT_EQ(QSize(viewer.scaledWidth(), viewer.scaledHeight()),
              QSize(int(2048 * largeFactor), int(1536 * largeFactor)));
    viewer.normalScreen();
    EXPECT_FALSE(viewer.image()->isWindow());
}

// The viewer drawn offscreen, a drawing and a window of a large image, kept beside the test
// program for a look.
TEST_F(ViewerTest, RendersOffscreen)
{
    // Replaces the fixture's settings, so the viewport may now be smaller than the viewer by the
    // width of the bars.
    viewer.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewer.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewer.resize(480, 360);
    viewer.show();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(OZ_TEST_ARTEFACT_DIR)));

    ASSERT_TRUE(viewer.loadImage(sampleImage(640, 480, "JPEG")));
    OzImageEdit *edit = viewer.image();
    edit->setPenColor(Qt::yellow);
    edit->setPenWidth(4);
    edit->setTool(OzImageEdit::Ellipse);
    stroke(edit, {{40, 40}, {200, 150}, {300, 220}});
    edit->setTool(OzImageEdit::Line);
    stroke(edit, {{40, 300}, {400, 60}});
    QImage picture = render(&viewer);
    // The middle of the line from (40,300) to (400,60). Nothing was flushed, so the viewer must
    // also show strokes that are still pending.
    EXPECT_TRUE(isColor(picture, QPoint(220, 180), Qt::yellow));
    EXPECT_TRUE(picture.save(QStringLiteral(OZ_TEST_ARTEFACT_DIR "/image-viewer-drawing.png")));

    ASSERT_TRUE(viewer.loadImage(sampleImage(2048, 1536, "JPEG")));
    viewer.scroll(1500, 1100);
    picture = render(&viewer);
    const QImage pattern = OzTest::makePattern(2048, 1536);
    // Inside a square of the pattern's checkerboard, away from the edges JPEG blurs.
    EXPECT_TRUE(isNear(picture.pixel(108, 108), pattern.pixel(contents() + QPoint(108, 108))));
    EXPECT_TRUE(picture.save(QStringLiteral(OZ_TEST_ARTEFACT_DIR "/image-viewer-window.png")));
}

} // namespace
