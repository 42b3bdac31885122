// The drawing widget: pending operation, undo and modification count, painting, partial display.

#include "imagetest.h"

#include <oz/ozimageedit.h>

#include <QPixmap>
#include <QSignalSpy>

#include <functional>
#include <vector>

using namespace ImageTest;

namespace {

class ImageEditTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        pixmap = QPixmap(200, 120);
        pixmap.fill(Qt::white);
        // The editor works on this very pixmap through the pointer, so the tests can read
        // committed drawing straight from the member.
        edit.setPixmap(&pixmap);
    }

    // A fixed format without alpha, whatever format the platform's pixmaps use. A pending
    // operation does not show here.
    QImage committed() const { return pixmap.toImage().convertToFormat(QImage::Format_RGB32); }
    bool inPixmap(const QPoint &p) const { return isColor(committed(), p, Qt::black); }

    // Declared before the editor and so destroyed after it: the editor holds a pointer to this
    // pixmap.
    QPixmap pixmap;
    OzImageEdit edit;
};

// Two strokes on rows 20 and 80 tell which of them reached the pixmap.
const QPoint First(100, 20);
const QPoint Second(100, 80);

// The actions a sequence may contain. Select stands for a whole drag with the selector tool, and
// EditClear for editClear(), which is not the same as clearing the picture.
enum Step { StrokeOne, StrokeTwo, Select, Undo, Clear, Flush, EditClear };

struct SequenceCase
{
    const char *name;
    std::vector<Step> steps;
    bool modified;
    // The values of undoStatusChanged in the order they were sent, beginning with the first step.
    QList<bool> undoSignals;
    bool firstInPixmap;
    bool secondInPixmap;
};

TEST_F(ImageEditTest, OperationSequencesKeepCountSignalsAndPixmap)
{
    // The latest drawing stays pending, outside the pixmap, until the next operation or a flush
    // commits it. Undo drops the pending one alone, so after two strokes the first stays and the
    // editor still counts as modified. Clearing is such an operation too: it commits the stroke
    // before it, can be undone, and wipes the pixmap when flushed. editClear() drops the pending
    // stroke and the modified state but keeps what was committed. An undo with nothing pending
    // still sends false.
    const SequenceCase cases[] = {
        {"stroke", {StrokeOne}, true, {true}, false, false},
        {"undo drops it", {StrokeOne, Undo}, false, {true, false}, false, false},
        {"second undo", {StrokeOne, Undo, Undo}, false, {true, false, false}, false, false},
        {"two strokes, undo", {StrokeOne, StrokeTwo, Undo}, true, {true, true, false}, true, false},
        {"selector press commits", {StrokeOne, Select, Undo}, true, {true, false}, true, false},
        {"scroll after undo", {StrokeOne, StrokeTwo, Undo, Select, Undo}, true, {true, true, false, false}, true, false},
        {"clear, undo", {StrokeOne, Clear, Undo}, true, {true, true, false}, true, false},
        {"clear, flush", {StrokeOne, Clear, Flush}, true, {true, true}, false, false},
        {"flush, undo", {StrokeOne, Flush, Undo}, true, {true, false}, true, false},
        {"edit clear", {StrokeOne, StrokeTwo, EditClear}, false, {true, true, false}, true, false},
    };
    for (const SequenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        pixmap.fill(Qt::white);
        // The cases share one editor. It is reset before the spies exist, so signals from the
        // reset are not counted.
        edit.editClear();
        QSignalSpy undoStatus(&edit, &OzImageEdit::undoStatusChanged);
        QSignalSpy modifyStatus(&edit, &OzImageEdit::modifyStatusChanged);
        for (Step step : c.steps) {
            switch (step) {
            case StrokeOne:
            case StrokeTwo: {
                const int y = step == StrokeOne ? First.y() : Second.y();
                // Set for each stroke, since a Select step leaves another tool behind.
                edit.setTool(OzImageEdit::Pen);
                // The stroke runs from x = 50 to 150 and so passes through the probe point at x =
                // 100 in its row.
                stroke(&edit, {{50, y}, {150, y}});
                break;
            }
            case Select:
                edit.setTool(OzImageEdit::Selector);
                // Small and in the corner, so that it touches neither probe point.
                stroke(&edit, {{5, 5}, {15, 15}});
                break;
            case Undo:
                edit.undo();
                break;
            case Clear:
                ASSERT_TRUE(edit.clearSelectedImage());
                break;
            case Flush:
                edit.flushEdit();
                break;
            case EditClear:
                edit.editClear();
                break;
            }
        }
        EXPECT_EQ(edit.isModified(), c.modified);
        QList<bool> signalled;
        for (const QList<QVariant> &args : undoStatus)
            signalled.append(args.at(0).toBool());
        EXPECT_EQ(signalled, c.undoSignals);
        EXPECT_TRUE(modifyStatus.isEmpty());
        EXPECT_EQ(inPixmap(First), c.firstInPixmap);
        EXPECT_EQ(inPixmap(Second), c.secondInPixmap);
        // The left side matters for sequences ending in editClear(), after which no selection may
        // remain.
        EXPECT_FALSE(edit.isSelected() && c.steps.back() == EditClear);
    }
}

TEST_F(ImageEditTest, ClearingShowsAtOnceAndUndoBringsThePictureBack)
{
    pixmap.fill(Qt::blue);
    // With nothing selected the whole picture is cleared. The white is pending at first: the
    // screen shows it while the pixmap keeps its blue.
    ASSERT_TRUE(edit.clearSelectedImage());
    EXPECT_TRUE(isColor(render(&edit), QPoint(100, 60), Qt::white));
    EXPECT_TRUE(isColor(committed(), QPoint(100, 60), Qt::blue));
    edit.undo();
    EXPECT_TRUE(isColor(render(&edit), QPoint(100, 60), Qt::blue));
}

TEST_F(ImageEditTest, ClearingWithoutPixmapChangesNothing)
{
    OzImageEdit empty;
    empty.setTool(OzImageEdit::Pen);
    stroke(&empty, {{10, 10}, {20, 20}});
    // Created after the stroke, whose own signal would otherwise be counted against the clearing.
    QSignalSpy undoStatus(&empty, &OzImageEdit::undoStatusChanged);
    EXPECT_FALSE(empty.clearSelectedImage());
    EXPECT_TRUE(undoStatus.isEmpty());
    // The modification comes from the stroke, which counts even without a pixmap; the refused
    // clearing leaves that as it was.
    EXPECT_TRUE(empty.isModified());
}

TEST_F(ImageEditTest, ToolOutsideTheTableOnlyReportsThePress)
{
    // A value that names no tool must not be used as an index. The press is still reported with
    // its position, but no trace starts, so the release brings no clicked signal.
    edit.setTool(static_cast<OzImageEdit::OzImageEditTool>(7));
    QSignalSpy pressed(&edit, &OzImageEdit::pressed);
    QSignalSpy clicked(&edit, &OzImageEdit::clicked);
    QSignalSpy undoStatus(&edit, &OzImageEdit::undoStatusChanged);
    stroke(&edit, {{10, 10}, {60, 60}});
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed.at(0).at(0).toPoint(), QPoint(10, 10));
    EXPECT_TRUE(clicked.isEmpty());
    EXPECT_TRUE(undoStatus.isEmpty());
    EXPECT_FALSE(edit.isTracing());
    EXPECT_FALSE(edit.isModified());
}

TEST_F(ImageEditTest, PressAndReleaseSignalsFrameTheStroke)
{
    std::vector<QString> order;
    QObject::connect(&edit, &OzImageEdit::pressed, [&] { order.push_back(QStringLiteral("pressed")); });
    QObject::connect(&edit, &OzImageEdit::undoStatusChanged, [&] { order.push_back(QStringLiteral("undo")); });
    QObject::connect(&edit, &OzImageEdit::clicked, [&](const QPoint &p) {
        order.push_back(QStringLiteral("clicked %1,%2").arg(p.x()).arg(p.y()));
    });
    // Press, move and release are sent one by one so that the tracing state can be looked at
    // between them.
    press(&edit, QPoint(10, 10));
    EXPECT_TRUE(edit.isTracing());
    move(&edit, QPoint(30, 30));
    release(&edit, QPoint(40, 45));
    EXPECT_FALSE(edit.isTracing());
    // Both pressed and the undo status come before clicked, which carries the release point (40,
    // 45) and not the last move's (30, 30).
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("pressed"), QStringLiteral("undo"),
                                           QStringLiteral("clicked 40,45")}));
}

TEST_F(ImageEditTest, PendingStrokeShowsOverThePicture)
{
    stroke(&edit, {{20, 50}, {180, 50}});
    // The editor paints the pending stroke over the picture, while the pixmap below is still white
    // at that point.
    EXPECT_TRUE(isColor(render(&edit), QPoint(100, 50), Qt::black));
    EXPECT_FALSE(inPixmap(QPoint(100, 50)));
}

// One widget layout with points that must be black and points that must show the green picture.
struct PaintCase
{
    const char *name;
    QSize pixmapSize;
    QSize minimum;
    bool visible;
    std::vector<QPoint> black;
    std::vector<QPoint> picture;
};

TEST_F(ImageEditTest, PaintsPictureCentredOnBlack)
{
    // Centred, the picture starts at ((240 - 100) / 2, (200 - 80) / 2) = (70, 60) and ends at
    // (169, 139). The black points lie one pixel outside each side. Without a minimum the widget
    // takes the picture's size and leaves no border. An empty or invisible picture leaves the
    // whole widget black.
    const PaintCase cases[] = {
        {"centred", QSize(100, 80), QSize(240, 200), true, {{69, 100}, {170, 100}, {120, 59}, {120, 140}},
         {{70, 60}, {169, 139}}},
        {"fits", QSize(100, 80), QSize(0, 0), true, {}, {{0, 0}, {99, 79}}},
        {"empty pixmap", QSize(0, 0), QSize(240, 200), true, {{0, 0}, {120, 100}}, {}},
        {"invisible", QSize(100, 80), QSize(240, 200), false, {{0, 0}, {120, 100}}, {}},
    };
    for (const PaintCase &c : cases) {
        SCOPED_TRACE(c.name);
        OzImageEdit widget;
        // A size of 0 x 0 makes a null pixmap, so this also covers an editor given a picture with
        // nothing in it.
        QPixmap picture(c.pixmapSize);
        picture.fill(Qt::green);
        widget.setMinimumSize(c.minimum.width(), c.minimum.height());
        // At least 1 x 1, so the case without a minimum starts tiny and has to grow when the
        // pixmap is set.
        widget.resize(c.minimum.expandedTo(QSize(1, 1)));
        widget.setPixmap(&picture);
        widget.setImageVisible(c.visible);
        MessageLog log;
        const QImage screen = render(&widget);
        for (const QPoint &p : c.black)
            EXPECT_TRUE(isColor(screen, p, Qt::black)) << p.x() << "," << p.y();
        for (const QPoint &p : c.picture)
            EXPECT_TRUE(isColor(screen, p, Qt::green)) << p.x() << "," << p.y();
        // The message must appear for the invisible case and for no other. The number of paint
        // events is left open.
        EXPECT_EQ(log.count(QStringLiteral("paintEvent in invisible")) > 0, !c.visible);
    }
}

// A stroke on a centred picture lands in the pixmap where it was seen.
TEST_F(ImageEditTest, StrokeOnCentredPictureLandsWhereItWasSeen)
{
    QPixmap small(100, 80);
    small.fill(Qt::white);
    OzImageEdit widget;
    widget.setMinimumSize(240, 200);
    widget.setPixmap(&small);
    // The minimum wins over the smaller picture, which leaves margins of 70 and 60 pixels; the
    // points below rest on this.
    ASSERT_EQ(widget.size(), QSize(240, 200));
    stroke(&widget, {{80, 100}, {160, 100}});
    EXPECT_TRUE(isColor(render(&widget), QPoint(120, 100), Qt::black));
    widget.flushEdit();
    // The margins are taken off on the way to the pixmap: (120, 100) on the widget is (120 - 70,
    // 100 - 60) = (50, 40). The same widget point stays black after the flush.
    EXPECT_TRUE(isColor(small.toImage(), QPoint(50, 40), Qt::black));
    EXPECT_TRUE(isColor(render(&widget), QPoint(120, 100), Qt::black));
}

TEST_F(ImageEditTest, SetPixmapKeepsOrReplacesThePicture)
{
    edit.setMinimumSize(0, 0);
    edit.resize(10, 10);
    // Null does not take the picture away: the pointer is kept and the widget goes back from 10 x
    // 10 to the pixmap's size.
    edit.setPixmap(nullptr);
    EXPECT_EQ(edit.pixmap(), &pixmap);
    EXPECT_EQ(edit.size(), pixmap.size());

    QPixmap window(50, 40);
    window.fill(Qt::red);
    // The pixmap holds a 50 x 40 part of a 400 x 300 picture. The widget takes the size of the
    // whole, and the rectangle says where the part belongs.
    edit.setPartialPixmap(&window, QSize(400, 300), QRect(100, 80, 50, 40));
    EXPECT_TRUE(edit.isPartialPixmap());
    EXPECT_EQ(edit.size(), QSize(400, 300));
    edit.setPixmap(nullptr);
    EXPECT_TRUE(edit.isPartialPixmap()) << "null in partial display does nothing";

    QPixmap other(60, 50);
    edit.setPixmap(&other);
    EXPECT_FALSE(edit.isPartialPixmap());
    EXPECT_EQ(edit.pixmap(), &other);
    EXPECT_EQ(edit.partialRealImageSize(), QSize(400, 300)) << "leaving partial display keeps its values";
    // The size and rectangle of partial display outlive it until this call resets them.
    edit.clearPartialInfo();
    EXPECT_EQ(edit.partialRealImageSize(), QSize(0, 0));
    EXPECT_EQ(edit.partialImageRect(), QRect());
}

TEST_F(ImageEditTest, PartialDisplayShowsTheWindowInPlaceAndDoesNotDraw)
{
    QPixmap window(50, 40);
    window.fill(Qt::red);
    edit.setPartialPixmap(&window, QSize(400, 300), QRect(100, 80, 50, 40));
    QImage screen = render(&edit);
    // The window covers x from 100 to 149 and y from 80 to 119. Both corners are tested, and then
    // the pixel just outside to the left and to the right.
    EXPECT_TRUE(isColor(screen, QPoint(100, 80), Qt::red));
    EXPECT_TRUE(isColor(screen, QPoint(149, 119), Qt::red));
    EXPECT_TRUE(isColor(screen, QPoint(99, 80), Qt::black));
    EXPECT_TRUE(isColor(screen, QPoint(150, 119), Qt::black));

    const std::vector<OzImageEdit::OzImageEditTool> drawing = {OzImageEdit::Pen, OzImageEdit::Eraser,
        OzImageEdit::Line, OzImageEdit::Box, OzImageEdit::Ellipse};
    for (OzImageEdit::OzImageEditTool tool : drawing) {
        edit.setTool(tool);
        // The stroke stays inside the window, so it is the partial display that stops it, not a
        // miss of the picture.
        stroke(&edit, {{110, 90}, {140, 110}});
    }
    EXPECT_FALSE(edit.isModified());
    EXPECT_FALSE(edit.clearSelectedImage());
    EXPECT_TRUE(isColor(render(&edit), QPoint(125, 100), Qt::red));

    QSignalSpy finished(&edit, &OzImageEdit::scrollFinished);
    edit.setTool(OzImageEdit::Scroller);
    stroke(&edit, {{110, 90}, {140, 110}});
    EXPECT_EQ(finished.size(), 1) << "dragging still works";
}

TEST_F(ImageEditTest, ClipboardOperationsChangeNothing)
{
    edit.setTool(OzImageEdit::Selector);
    // A selection is made first, so that a refusal is not just due to having nothing to cut or
    // copy.
    stroke(&edit, {{10, 10}, {50, 50}});
    const QImage screen = render(&edit);
    const std::vector<std::function<bool()>> operations = {
        [&] { return edit.cutSelectedImage(); }, [&] { return edit.copySelectedImage(); },
        [&] { return edit.selectToClipBoard(); }, [&] { return edit.pasteImage(); }};
    for (const auto &operation : operations)
        EXPECT_FALSE(operation());
    EXPECT_TRUE(edit.isSelected());
    EXPECT_FALSE(edit.isModified());
    // Comparing the whole picture also covers the selection frame, which must still be drawn as
    // before.
    EXPECT_EQ(render(&edit), screen);
}

TEST_F(ImageEditTest, SelectionFrameOnADeviceGoesWhenDrawnTwice)
{
    edit.setTool(OzImageEdit::Selector);
    stroke(&edit, {{10, 10}, {50, 40}});
    QPixmap canvas(100, 100);
    canvas.fill(Qt::blue);
    // Taken before the first frame, to be compared with the canvas once the second has been drawn.
    const QImage blue = canvas.toImage();
    edit.drawSelectFrame(&canvas, QRect(0, 0, 100, 100));
    const QImage framed = canvas.toImage();
    // x = 10 is the left side of the selection and changes; (30, 25) is in its middle and does
    // not, so a frame is drawn and no filled area.
    EXPECT_NE(framed.pixel(10, 25), blue.pixel(10, 25));
    EXPECT_EQ(framed.pixel(30, 25), blue.pixel(30, 25));
    // A second drawing takes the first away without a saved background, so calls have to come in
    // pairs with the same selection and area.
    edit.drawSelectFrame(&canvas, QRect(0, 0, 100, 100));
    EXPECT_EQ(canvas.toImage(), blue);
}

TEST_F(ImageEditTest, PenAndEraserDefaults)
{
    // Comparing whole pens checks colour, width, line style, cap and join at once.
    EXPECT_EQ(edit.penAttr(), QPen(QBrush(Qt::black), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    EXPECT_EQ(edit.eraserAttr(), QPen(QBrush(Qt::white), 16, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    // NoBrush leaves the inside of shapes unpainted, unlike the eraser's solid white.
    EXPECT_EQ(edit.penBrush(), QBrush(Qt::black, Qt::NoBrush));
    EXPECT_EQ(edit.eraserBrush(), QBrush(Qt::white, Qt::SolidPattern));
    EXPECT_EQ(edit.tool(), OzImageEdit::Pen);
    // Giving the editor its pixmap in SetUp() does not count as a modification.
    EXPECT_FALSE(edit.isModified());
    EXPECT_FALSE(edit.isSelected());
}

} // namespace
