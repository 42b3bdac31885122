// The drawing tools, driven through the drawing widget and checked in the committed pixmap.

#include "imagetest.h"

#include <oz/ozimageedit.h>
#include <oz/ozimageeditpen.h>
#include <oz/ozimageeditselector.h>

#include <QPixmap>
#include <QSignalSpy>

#include <vector>

using namespace ImageTest;

namespace {

// Sends press, move and release sequences to one widget that paints into a pixmap owned by the
// fixture, then reads pixels from two places: committed() gives the pixmap itself, render() the
// widget with what is still pending. A finished stroke stays pending until flushEdit() or a full
// point buffer puts it into the pixmap, so a test that looks for it there flushes or fills the
// buffer first. Table tests keep the same widget, and with it the chosen tool, from case to case,
// so those that compare pixels start each case with a new or refilled picture.
class ToolTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        reset(QSize(200, 120), Qt::white);
    }

    // Assigns to the same member, so the address held by the widget stays the same while size and
    // colour change; setPixmap() is called again to give it the new picture.
    void reset(const QSize &size, const QColor &background)
    {
        pixmap = QPixmap(size);
        pixmap.fill(background);
        edit.setPixmap(&pixmap);
    }

    // Both ends are included: 40 to 60 looks at 21 pixels. Where an outline crosses the column at
    // a right angle, the count is its thickness.
    static int blackInColumn(const QImage &image, int x, int top, int bottom)
    {
        int black = 0;
        for (int y = top; y <= bottom; ++y)
            black += isColor(image, QPoint(x, y), Qt::black) ? 1 : 0;
        return black;
    }

    // QImage equality also compares the format, so the fixed format lets two snapshots be compared
    // by their pixels. The result is a value that later drawing in the pixmap does not change.
    QImage committed() const { return pixmap.toImage().convertToFormat(QImage::Format_RGB32); }

    // Declared before edit and so destroyed after it: the pointer passed in reset() stays valid
    // while the widget is torn down.
    QPixmap pixmap;
    OzImageEdit edit;
};

// The first point is the press, the others are moves, and the last is also the release, so points
// must not be empty. After the flush, painted must have the ink colour and untouched the
// background.
struct StrokeCase
{
    const char *name;
    OzImageEdit::OzImageEditTool tool;
    QColor background;
    std::vector<QPoint> points;
    std::vector<QPoint> painted;
    std::vector<QPoint> untouched;
};

// Each shape reaches the pixmap only when committed, where its outline runs through the points.
TEST_F(ToolTest, StrokesReachThePixmapWhenCommitted)
{
    // The points tell the tools apart. The pen follows its corner, so (30,30) on the direct
    // diagonal stays white. A line keeps just its ends: from (10,10) to (90,60) the middle is
    // (50,35), and the passing move at (40,40) leaves no mark. For boxes and ellipses the centre
    // (50,45) shows that they are not filled, and (22,22) that an ellipse stays out of the corner
    // of its rectangle. The eraser reaches 6 pixels below its path but not 20.
    const StrokeCase cases[] = {
        {"pen", OzImageEdit::Pen, Qt::white, {{10, 10}, {50, 10}, {50, 50}}, {{30, 10}, {50, 30}}, {{30, 30}}},
        {"eraser", OzImageEdit::Eraser, Qt::black, {{10, 60}, {100, 60}}, {{55, 60}, {55, 66}}, {{55, 80}}},
        {"line", OzImageEdit::Line, Qt::white, {{10, 10}, {40, 40}, {90, 60}}, {{50, 35}, {90, 60}}, {{40, 40}, {90, 10}}},
        {"box", OzImageEdit::Box, Qt::white, {{20, 20}, {80, 70}}, {{50, 20}, {20, 45}, {80, 45}, {50, 70}}, {{50, 45}}},
        {"box up-left", OzImageEdit::Box, Qt::white, {{80, 70}, {20, 20}}, {{50, 20}, {20, 45}, {80, 45}, {50, 70}}, {{50, 45}}},
        {"ellipse", OzImageEdit::Ellipse, Qt::white, {{20, 20}, {80, 70}}, {{50, 20}, {20, 45}, {80, 45}}, {{22, 22}, {50, 45}}},
        {"ellipse up-left", OzImageEdit::Ellipse, Qt::white, {{80, 70}, {20, 20}}, {{50, 20}, {20, 45}, {50, 70}}, {{78, 68}, {50, 45}}},
    };
    for (const StrokeCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset(QSize(200, 120), c.background);
        const QImage before = committed();
        edit.setTool(c.tool);
        press(&edit, c.points.front());
        for (size_t i = 1; i < c.points.size(); ++i)
            move(&edit, c.points[i]);
        release(&edit, c.points.back());
        EXPECT_EQ(committed(), before) << "a pending stroke is on the screen only";
        edit.flushEdit();
        const QImage after = committed();
        // The eraser paints white, which is why its case needs a black background to show
        // anything.
        const QColor ink = c.tool == OzImageEdit::Eraser ? Qt::white : Qt::black;
        for (const QPoint &p : c.painted)
            EXPECT_TRUE(isColor(after, p, ink)) << p.x() << "," << p.y();
        for (const QPoint &p : c.untouched)
            EXPECT_TRUE(isColor(after, p, c.background)) << p.x() << "," << p.y();
    }
}

TEST_F(ToolTest, PenTapLeavesADot)
{
    // One point gives no segment to draw, yet a dot must appear and count as a modification before
    // the flush. The white pixel four to the right limits how wide the dot may be.
    edit.setTool(OzImageEdit::Pen);
    stroke(&edit, {{30, 30}});
    EXPECT_TRUE(edit.isModified());
    edit.flushEdit();
    EXPECT_TRUE(isColor(committed(), QPoint(30, 30), Qt::black));
    EXPECT_TRUE(isColor(committed(), QPoint(34, 30), Qt::white));
}

// A press and 1500 moves: the first 1000 points go into the pixmap at the 999th move, the rest
// stays pending and joins on without a gap.
TEST_F(ToolTest, FullPenBufferGoesIntoThePixmapOnce)
{
    // Wide enough for the largest x used, 1004 at the release. No tool is set, so the test relies
    // on a new widget starting with the pen.
    reset(QSize(1100, 100), Qt::white);
    MessageLog log;
    press(&edit, QPoint(0, 10));
    for (int i = 1; i <= 999; ++i)
        move(&edit, QPoint(i, 10));
    // Jumps back from (999,10) to (2,60) and goes on along row 60 in steps of two: move 1249 lands
    // on (500,60), the point checked below. Row 10 thus belongs to the full buffer and row 60 to
    // the pending rest, so one pixel in each tells them apart.
    for (int i = 1000; i <= 1500; ++i)
        move(&edit, QPoint((i - 999) * 2, 60));
    release(&edit, QPoint(1004, 60));
    // The 501 later moves are too few to fill a second buffer, so the message must come once.
    EXPECT_EQ(log.count(QStringLiteral("undo buf full")), 1);

    QImage image = committed();
    EXPECT_TRUE(isColor(image, QPoint(500, 10), Qt::black));
    EXPECT_TRUE(isColor(image, QPoint(999, 10), Qt::black));
    EXPECT_TRUE(isColor(image, QPoint(500, 60), Qt::white)) << "the last piece is still pending";

    // The piece joining the 999th move and the first later point is pending too.
    EXPECT_TRUE(isColor(render(&edit), QPoint(500, 60), Qt::black));
    // Takes back the pending rest alone. Row 10 is already in the pixmap and stays, which is also
    // why the picture still counts as modified.
    edit.undo();
    image = committed();
    EXPECT_TRUE(isColor(image, QPoint(500, 10), Qt::black)) << "a committed piece cannot be undone";
    EXPECT_TRUE(isColor(image, QPoint(500, 60), Qt::white));
    EXPECT_TRUE(edit.isModified()) << "the picture keeps the committed piece";
}

TEST_F(ToolTest, FullPenBufferGoesIntoThePixmapShownNow)
{
    QPixmap replacement(pixmap.size());
    replacement.fill(Qt::white);
    const QImage blank = committed();
    // The press and 500 moves make 501 points, about half a buffer, so nothing has been painted
    // when the pixmap is exchanged. The modulo keeps x between 0 and 199, inside the 200 pixel
    // width.
    press(&edit, QPoint(0, 10));
    for (int i = 1; i <= 500; ++i)
        move(&edit, QPoint(i % 200, 10));
    edit.setPixmap(&replacement);
    // The buffer fills at move 999, after the exchange, so points recorded over the old pixmap are
    // painted into the new one too. Without a flush, the black pixel checked below can come from
    // the full buffer alone.
    for (int i = 501; i <= 1100; ++i)
        move(&edit, QPoint(i % 200, 10));
    release(&edit, QPoint(100, 10));
    EXPECT_EQ(committed(), blank) << "the pixmap that was replaced";
    EXPECT_TRUE(isColor(replacement.toImage(), QPoint(50, 10), Qt::black));
}

// expected is written as two corners, since a QRect made that way is not normalised: (60,70) to
// (20,30) has width 20 - 60 + 1 = -39. The tap's second corner lies one less than the first on
// both axes, which gives width and height 0.
struct SelectCase
{
    const char *name;
    std::vector<QPoint> points;
    QRect expected;
};

// The selection keeps the press as its first corner, however it was dragged.
TEST_F(ToolTest, SelectorKeepsCornersAsDragged)
{
    const SelectCase cases[] = {
        {"down-right", {{10, 20}, {40, 60}}, QRect(QPoint(10, 20), QPoint(40, 60))},
        {"up-left", {{60, 70}, {30, 40}, {20, 30}}, QRect(QPoint(60, 70), QPoint(20, 30))},
        {"tap", {{25, 35}}, QRect(QPoint(25, 35), QPoint(24, 34))},
    };
    edit.setTool(OzImageEdit::Selector);
    for (const SelectCase &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QRect> selected;
        // The signal passes its rectangle by reference, so the slot stores a copy in the list.
        const QMetaObject::Connection connection = QObject::connect(
            &edit, &OzImageEdit::selected, [&](QRect &rect) { selected.append(rect); });
        QSignalSpy undoStatus(&edit, &OzImageEdit::undoStatusChanged);
        press(&edit, c.points.front());
        for (size_t i = 1; i < c.points.size(); ++i)
            move(&edit, c.points[i]);
        release(&edit, c.points.back());
        // One report per drag, not per move: the up-left case has two moves. Selecting is not an
        // edit, so the undo state and the modified flag must stay as they were.
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.at(0), c.expected);
        EXPECT_TRUE(undoStatus.isEmpty());
        EXPECT_TRUE(edit.isSelected());
        EXPECT_FALSE(edit.isModified());
        // The slot refers to this pass's list; left connected, it would write to a destroyed list
        // in the next case.
        QObject::disconnect(connection);
    }
}

TEST_F(ToolTest, SelectionFrameShowsUnderXorAndGoesAtTheNextPress)
{
    edit.setTool(OzImageEdit::Selector);
    stroke(&edit, {{10, 10}, {50, 40}});
    QImage screen = render(&edit);
    EXPECT_TRUE(isColor(screen, QPoint(10, 25), Qt::black)) << "white XOR white";
    EXPECT_TRUE(isColor(screen, QPoint(50, 25), Qt::black));
    EXPECT_TRUE(isColor(screen, QPoint(30, 25), Qt::white));

    edit.setTool(OzImageEdit::Pen);
    // Far from the old frame, so the new dot cannot touch the pixel at (10,25), which has to be
    // white again.
    press(&edit, QPoint(150, 100));
    EXPECT_FALSE(edit.isSelected());
    EXPECT_TRUE(isColor(render(&edit), QPoint(10, 25), Qt::white));
    release(&edit, QPoint(150, 100));
}

TEST_F(ToolTest, SelectorTapDrawsNoFrame)
{
    // Taken before the tool changes, so the whole widget must look the same with the selector set
    // and an empty selection.
    const QImage blank = render(&edit);
    edit.setTool(OzImageEdit::Selector);
    stroke(&edit, {{25, 35}});
    EXPECT_EQ(render(&edit), blank);
}

struct ClearCase
{
    const char *name;
    std::vector<QPoint> points;
    std::vector<QPoint> cleared;
    std::vector<QPoint> kept;
};

// Clearing a selection whitens the pixels from corner to corner, however it was dragged; the
// empty selection a tap leaves clears nothing.
TEST_F(ToolTest, ClearingASelectionClearsItsArea)
{
    // Both drags cover the same area, corners included: (20,30) and (60,70) turn white while
    // (19,29) and (61,71), one pixel further out, stay black. The tap checks the pressed pixel and
    // its diagonal neighbours.
    const ClearCase cases[] = {
        {"up-left", {{60, 70}, {20, 30}}, {{40, 50}, {20, 30}, {60, 70}}, {{61, 71}, {19, 29}}},
        {"down-right", {{20, 30}, {60, 70}}, {{40, 50}, {20, 30}, {60, 70}}, {{61, 71}, {19, 29}}},
        {"tap", {{30, 40}}, {}, {{30, 40}, {29, 39}, {31, 41}}},
    };
    edit.setTool(OzImageEdit::Selector);
    for (const ClearCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The widget paints into this same pixmap, so a refill is enough; the previous case was
        // flushed and leaves nothing pending.
        pixmap.fill(Qt::black);
        press(&edit, c.points.front());
        for (size_t i = 1; i < c.points.size(); ++i)
            move(&edit, c.points[i]);
        release(&edit, c.points.back());
        // Also true for the tap: its empty selection still counts as one, and clearing it succeeds
        // without changing a pixel.
        ASSERT_TRUE(edit.clearSelectedImage());
        edit.flushEdit();
        const QImage image = committed();
        for (const QPoint &point : c.cleared)
            EXPECT_TRUE(isColor(image, point, Qt::white)) << point.x() << "," << point.y();
        for (const QPoint &point : c.kept)
            EXPECT_TRUE(isColor(image, point, Qt::black)) << point.x() << "," << point.y();
    }
}

TEST_F(ToolTest, RubberBandReleasedWithoutMovingDrawsToTheRelease)
{
    edit.setTool(OzImageEdit::Box);
    // With no move between, the release has to supply the second corner. The top and right edges,
    // (40,20) and (60,35), show that it was used.
    press(&edit, QPoint(20, 20));
    release(&edit, QPoint(60, 50));
    edit.flushEdit();
    const QImage image = committed();
    EXPECT_TRUE(isColor(image, QPoint(40, 20), Qt::black));
    EXPECT_TRUE(isColor(image, QPoint(60, 35), Qt::black));
    EXPECT_TRUE(isColor(image, QPoint(40, 35), Qt::white));
}

// While dragged a shape shows as a white XOR outline and nothing reaches the pixmap.
TEST_F(ToolTest, RubberBandPreviewIsXorOutline)
{
    const QImage blank = committed();
    edit.setTool(OzImageEdit::Line);
    press(&edit, QPoint(10, 50));
    move(&edit, QPoint(150, 50));
    QImage screen = render(&edit);
    EXPECT_EQ(blackInColumn(screen, 80, 40, 60), 1) << "a line preview is one pixel wide";
    // The new line passes x = 80 at y = 50 + 40 * 70 / 140 = 70, well away from (80,50), so black
    // there could only be left over from the first preview.
    move(&edit, QPoint(150, 90));
    screen = render(&edit);
    EXPECT_TRUE(isColor(screen, QPoint(80, 50), Qt::white)) << "the earlier preview is gone";
    EXPECT_EQ(committed(), blank);
    release(&edit, QPoint(150, 90));

    edit.setTool(OzImageEdit::Ellipse);
    // Commits the pending line before the fill wipes it. The other way round, the flush would
    // paint it onto the white picture.
    edit.flushEdit();
    pixmap.fill(Qt::white);
    press(&edit, QPoint(20, 20));
    move(&edit, QPoint(120, 100));
    screen = render(&edit);
    // Column 70 is the middle of the ellipse from x 20 to 120. There the top arc runs level at y =
    // 20, so rows 10 to 30 cross it once and count its thickness.
    EXPECT_EQ(blackInColumn(screen, 70, 10, 30), 2) << "an ellipse preview is two pixels wide";
    release(&edit, QPoint(120, 100));
}

TEST_F(ToolTest, ScrollerReportsTheDragAndDrawsNothing)
{
    const QImage blank = committed();
    edit.setTool(OzImageEdit::Scroller);
    QSignalSpy starts(&edit, &OzImageEdit::dragStart);
    QSignalSpy moves(&edit, &OzImageEdit::dragExec);
    QSignalSpy finished(&edit, &OzImageEdit::scrollFinished);
    QSignalSpy undoStatus(&edit, &OzImageEdit::undoStatusChanged);
    // Three points give one start, two drag reports and one finish; the report at index 1 is the
    // last move.
    stroke(&edit, {{10, 10}, {20, 15}, {30, 25}});
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.at(0).at(0).toPoint(), QPoint(10, 10));
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves.at(1).at(0).toPoint(), QPoint(30, 25));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(undoStatus.isEmpty());
    EXPECT_FALSE(edit.isModified());
    edit.flushEdit();
    EXPECT_EQ(committed(), blank);
}

// The tools copy the pen they are given: a later change does not reach a stroke in progress.
TEST_F(ToolTest, PenChangesReachOnlyLaterStrokes)
{
    // The press comes before the colour and width change, so this stroke must stay black and thin:
    // (50,13), three pixels off its line, is white. The second stroke starts afterwards, and its
    // wider pen reaches (50,62), two below its line. One flush at the end has to show both.
    press(&edit, QPoint(10, 10));
    edit.setPenColor(Qt::red);
    edit.setPenWidth(6);
    move(&edit, QPoint(100, 10));
    release(&edit, QPoint(100, 10));
    stroke(&edit, {{10, 60}, {100, 60}});
    edit.flushEdit();
    const QImage image = committed();
    EXPECT_TRUE(isColor(image, QPoint(50, 10), Qt::black));
    EXPECT_TRUE(isColor(image, QPoint(50, 13), Qt::white));
    EXPECT_TRUE(isColor(image, QPoint(50, 62), Qt::red));
    EXPECT_EQ(edit.penWidth(), 6u);
    EXPECT_EQ(edit.penColor(), QColor(Qt::red));
}

} // namespace
