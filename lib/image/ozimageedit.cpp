/*
 * Shows an image centred on the widget and lets mouse tools draw, select or scroll on it. A press
 * creates the operation for the chosen tool, moves feed it, and the release turns it from current
 * into pending. A pending operation is painted over the widget at each paint but reaches the
 * pixmap only in flushEdit, when the next operation starts, so undo can drop the last one and no
 * earlier one. In partial mode a window of a larger image is shown instead and drawing is refused.
 * The pixmaps belong to the caller and must outlive their use here.
 */
#include "oz/ozimageedit.h"
#include "ozimagelogging_p.h"

#include "oz/ozimageeditbox.h"
#include "oz/ozimageeditclear.h"
#include "oz/ozimageeditellipse.h"
#include "oz/ozimageediteraser.h"
#include "oz/ozimageeditline.h"
#include "oz/ozimageeditpen.h"
#include "oz/ozimageeditscroller.h"
#include "oz/ozimageeditselector.h"

#include "ozimageedittools_p.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

namespace {

// Tools whose strokes change the picture: they count as modifications and can be undone.
bool drawsOnImage(int tool)
{
    // A new drawing tool must be listed here as well as in createTool, or its strokes would be
    // neither counted as modifications nor refused in partial mode.
    switch (tool) {
    case OzImageEdit::Pen:
    case OzImageEdit::Eraser:
    case OzImageEdit::Line:
    case OzImageEdit::Box:
    case OzImageEdit::Ellipse:
        return true;
    default:
        return false;
    }
}

} // namespace

class OzImageEditPrivate
{
public:
    OzImageEditPrivate()
        : pen(QBrush(Qt::black), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
        , eraserPen(QBrush(Qt::white), 16, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin)
        , penBrush(Qt::black, Qt::NoBrush)
        , eraserBrush(Qt::white, Qt::SolidPattern)
    {
    }

    std::unique_ptr<OzImageEditTracer> createTool(int kind) const;
    // Where the image's top-left lies on the widget.
    QPoint imageOrigin(const QSize &widgetSize) const;

    int minimumWidth = 0;
    int minimumHeight = 0;
    QPixmap *pixmap = nullptr;
    OzImageEdit::OzImageEditTool tool = OzImageEdit::Pen;
    QPen pen;
    QPen eraserPen;
    QBrush penBrush;
    QBrush eraserBrush;
    // The operation between press and release; null at other times, which is what isTracing
    // reports.
    std::unique_ptr<OzImageEditTracer> current;
    // The kind of the current operation, kept apart from tool because setTool may be called in the
    // middle of a stroke.
    int currentTool = OzImageEdit::Pen;
    bool selectionShown = false;
    // In widget coordinates, like the mouse positions, not relative to the image.
    QRect selection;
    // Counts drawing strokes and clearings, including those already written into the pixmap.
    int modifications = 0;
    // The last finished operation. There is room for one, so it has to be flushed before another
    // takes its place.
    std::unique_ptr<OzImageEditTracer> pending;
    // The pending operation was counted as a modification.
    bool pendingCounted = false;
    bool partial = false;
    QRect partialRect;
    QSize realSize = QSize(-1, -1);
    QPixmap *partialPixmap = nullptr;
    bool visible = true;
};

std::unique_ptr<OzImageEditTracer> OzImageEditPrivate::createTool(int kind) const
{
    switch (kind) {
    case OzImageEdit::Pen:
        return std::make_unique<OzImageEditPen>(pen, penBrush);
    case OzImageEdit::Eraser:
        return std::make_unique<OzImageEditEraser>(eraserPen, eraserBrush);
    case OzImageEdit::Selector:
        return std::make_unique<OzImageEditSelector>();
    case OzImageEdit::Scroller:
        return std::make_unique<OzImageEditScroller>();
    case OzImageEdit::Line:
        return std::make_unique<OzImageEditLine>(pen, penBrush);
    case OzImageEdit::Box:
        return std::make_unique<OzImageEditBox>(pen, penBrush);
    case OzImageEdit::Ellipse:
        return std::make_unique<OzImageEditEllipse>(pen, penBrush);
    default:
        // mousePressEvent ignores the press when it gets null.
        return nullptr;
    }
}

QPoint OzImageEditPrivate::imageOrigin(const QSize &widgetSize) const
{
    if (partial)
        return partialRect.topLeft();
    if (!pixmap)
        return QPoint();
    // A 300-pixel image on a 400-pixel widget starts at x = 50. An image wider than the widget
    // gives a negative offset and is cut on both sides.
    return QPoint((widgetSize.width() - pixmap->width()) / 2, (widgetSize.height() - pixmap->height()) / 2);
}

OzImageEdit::OzImageEdit(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_unique<OzImageEditPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

OzImageEdit::~OzImageEdit() = default;

void OzImageEdit::setPixmap(QPixmap *pixmap)
{
    // Null does not remove a picture: in partial mode it does nothing, and otherwise the old
    // pixmap stays and the widget is sized to it again.
    if (!pixmap && d->partial)
        return;
    d->partial = false;
    if (pixmap)
        d->pixmap = pixmap;
    // A stroke in progress commits its full buffers into the pixmap shown now.
    if (d->current)
        d->current->setImage(d->pixmap);
    // With a minimum width of 240, an image 100 wide gives a widget 240 wide, and the image is
    // then centred at x = 70.
    if (d->pixmap && d->pixmap->width() != 0)
        resize(qMax(d->pixmap->width(), d->minimumWidth), qMax(d->pixmap->height(), d->minimumHeight));
}

QPixmap *OzImageEdit::pixmap() const { return d->pixmap; }

void OzImageEdit::setTool(OzImageEditTool tool) { d->tool = tool; }
OzImageEdit::OzImageEditTool OzImageEdit::tool() const { return d->tool; }

void OzImageEdit::setPenAttr(const QPen &pen) { d->pen = pen; }
void OzImageEdit::setEraserAttr(const QPen &pen) { d->eraserPen = pen; }
QPen OzImageEdit::penAttr() const { return d->pen; }
QPen OzImageEdit::eraserAttr() const { return d->eraserPen; }
void OzImageEdit::setPenBrush(const QBrush &brush) { d->penBrush = brush; }
void OzImageEdit::setEraserBrush(const QBrush &brush) { d->eraserBrush = brush; }
QBrush OzImageEdit::penBrush() const { return d->penBrush; }
QBrush OzImageEdit::eraserBrush() const { return d->eraserBrush; }
void OzImageEdit::setPenColor(const QColor &color) { d->pen.setColor(color); }
void OzImageEdit::setPenWidth(unsigned int width) { d->pen.setWidth(int(width)); }
QColor OzImageEdit::penColor() const { return d->pen.color(); }
unsigned int OzImageEdit::penWidth() const { return unsigned(d->pen.width()); }

bool OzImageEdit::isSelected() const { return d->selectionShown; }
bool OzImageEdit::isTracing() const { return d->current != nullptr; }
bool OzImageEdit::isModified() const { return d->modifications != 0; }

bool OzImageEdit::clearSelectedImage()
{
    if (!d->pixmap || d->partial)
        return false;
    // Without a visible selection the whole picture is cleared.
    const QRect area = d->selectionShown ? d->selection : QRect(d->imageOrigin(size()), d->pixmap->size());
    // Writes the earlier operation into the picture first; overwriting pending would lose it.
    flushEdit();
    auto clear = std::make_unique<OzImageEditClear>();
    clear->setRect(area);
    clear->setTarget(this, d->pixmap);
    clear->setImageOrigin(d->imageOrigin(size()));
    d->pending = std::move(clear);
    // Matches the increment of modifications below, so that undo takes it back.
    d->pendingCounted = true;
    d->selectionShown = false;
    // The pending clearing shows at the next paint; the frame goes with it.
    update();
    ++d->modifications;
    Q_EMIT undoStatusChanged(true);
    return true;
}

bool OzImageEdit::cutSelectedImage()
{
    // Clearing the area would follow a copy to the clipboard, which there is not.
    return selectToClipBoard();
}

bool OzImageEdit::copySelectedImage()
{
    return selectToClipBoard();
}

bool OzImageEdit::selectToClipBoard() { return false; }
bool OzImageEdit::pasteImage() { return false; }

void OzImageEdit::setMinimumSize(int width, int height)
{
    // Only remembered for the next setPixmap; the widget is not resized here.
    d->minimumWidth = width;
    d->minimumHeight = height;
}

void OzImageEdit::drawSelectFrame(const QPaintDevice *device, const QRect &clip)
{
    if (!OzImageEditTools::hasOutline(d->selection))
        return;
    auto *target = const_cast<QPaintDevice *>(device);
    QPainter painter;
    // A device takes one painter at a time, so the frame is left out while another is active on
    // it.
    if (!target || target->paintingActive() || !painter.begin(target))
        return;
    OzImageEditTools::setXorOutline(painter, 1);
    painter.setClipRect(clip);
    painter.drawRect(OzImageEditTools::shapeRect(d->selection.topLeft(), d->selection.bottomRight()));
}

void OzImageEdit::flushEdit()
{
    if (!d->pending)
        return;
    // From here on the operation is part of the picture and can no longer be undone, so its
    // modification stays counted.
    d->pending->flush(d->pixmap);
    d->pending.reset();
    d->pendingCounted = false;
}

void OzImageEdit::undo()
{
    bool counted = false;
    if (d->pending) {
        // A stroke whose full buffers already went into the picture leaves it changed.
        const auto *pen = qobject_cast<const OzImageEditPen *>(d->pending.get());
        counted = d->pendingCounted && !(pen && pen->isPartlyCommitted());
        d->pending.reset();
        d->pendingCounted = false;
    }
    // Repaints the picture without the dropped operation, which was never in the pixmap unless
    // partly committed.
    update();
    // After two strokes the count is 2 and the first is already in the pixmap. One undo leaves 1;
    // a second finds nothing pending and leaves it at 1.
    if (counted && d->modifications > 0)
        --d->modifications;
    Q_EMIT undoStatusChanged(false);
}

void OzImageEdit::editClear()
{
    // Drops the pending operation instead of writing it. Strokes flushed earlier stay in the
    // pixmap, though the count restarts at 0.
    undo();
    d->modifications = 0;
    d->selectionShown = false;
}

void OzImageEdit::setImageVisible(bool visible)
{
    d->visible = visible;
}

void OzImageEdit::setPartialPixmap(QPixmap *window, const QSize &realSize, const QRect &windowRect)
{
    d->partial = true;
    d->partialPixmap = window;
    d->realSize = realSize;
    d->partialRect = windowRect;
    // The widget takes the size of the full image, so that windowRect can be used directly as a
    // position on it.
    resize(realSize);
}

bool OzImageEdit::isPartialPixmap() const { return d->partial; }
// Changes the mode only; the window, its rectangle and the real size are kept.
void OzImageEdit::setPartialPixmapEnabled(bool enabled) { d->partial = enabled; }
QSize OzImageEdit::partialRealImageSize() const { return d->realSize; }
QRect OzImageEdit::partialImageRect() const { return d->partialRect; }

void OzImageEdit::clearPartialInfo()
{
    // Leaves the mode itself alone: while it is still partial, the widget is painted wholly black.
    d->partialPixmap = nullptr;
    d->realSize = QSize(0, 0);
    d->partialRect = QRect();
}

void OzImageEdit::mousePressEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    // Sent for each press, even when no operation follows.
    Q_EMIT pressed(position);
    const int kind = d->tool;
    // A window of a large image is not the picture: nothing is drawn on it.
    if (d->partial && drawsOnImage(kind))
        return;
    std::unique_ptr<OzImageEditTracer> operation = d->createTool(kind);
    if (!operation)
        return;
    if (drawsOnImage(kind))
        ++d->modifications;
    // Connected before begin(), so that a signal sent from there already reaches this widget's
    // users.
    if (auto *scroller = qobject_cast<OzImageEditScroller *>(operation.get())) {
        connect(scroller, &OzImageEditScroller::dragStart, this, &OzImageEdit::dragStart);
        connect(scroller, &OzImageEditScroller::dragExec, this, &OzImageEdit::dragExec);
    }
    if (d->selectionShown) {
        d->selectionShown = false;
        update();
    }
    // Makes the previous stroke part of the picture before the new one starts on it, and frees the
    // pending slot for the release.
    flushEdit();
    d->current = std::move(operation);
    d->currentTool = kind;
    // The operation needs to know where the image lies before it starts, as its input is in widget
    // coordinates.
    d->current->setImageOrigin(d->imageOrigin(size()));
    d->current->begin(event, this, d->pixmap);
}

void OzImageEdit::mouseMoveEvent(QMouseEvent *event)
{
    if (d->current)
        d->current->trace(event);
}

void OzImageEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (!d->current)
        return;
    d->current->end(event);
    const int kind = d->currentTool;
    if (kind == Selector) {
        d->selectionShown = true;
        // The cast holds because createTool makes an OzImageEditSelector for this kind. The
        // rectangle is read after end() and before the operation is moved away.
        d->selection = static_cast<OzImageEditSelector *>(d->current.get())->rect();
        Q_EMIT selected(d->selection);
    }
    // Selections and scrolls become pending too, but uncounted, so undo drops them without
    // lowering the count.
    d->pending = std::move(d->current);
    d->pendingCounted = drawsOnImage(kind);
    if (kind == Scroller)
        Q_EMIT scrollFinished();
    else if (kind != Selector)
        Q_EMIT undoStatusChanged(true);
    Q_EMIT clicked(event->position().toPoint());
}

void OzImageEdit::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (!d->visible) {
        qCDebug(lcOzImage, "paintEvent in invisible");
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setClipRect(event->rect());
    if (d->partial) {
        // The window may be missing after clearPartialInfo.
        if (d->partialPixmap)
            painter.drawPixmap(d->partialRect.topLeft(), *d->partialPixmap);
        // Restricts the black fill to what surrounds the window, so the part just drawn is not
        // painted over.
        painter.setClipRegion(QRegion(rect()).subtracted(QRegion(d->partialRect)) & event->rect());
        painter.fillRect(rect(), Qt::black);
    } else if (d->pixmap && !d->pixmap->size().isEmpty()) {
        // Only a widget larger than the image has margins to fill.
        if (d->pixmap->width() < width() || d->pixmap->height() < height())
            painter.fillRect(rect(), Qt::black);
        painter.drawPixmap(d->imageOrigin(size()), *d->pixmap);
    } else {
        painter.fillRect(rect(), Qt::black);
    }
    painter.end();

    // The painters of the operations and of the frame take the widget in turn.
    if (d->pending)
        d->pending->flush(this);
    // The block ends this painter before drawSelectFrame runs, which would otherwise find the
    // widget busy and draw no frame.
    if (d->current) {
        QPainter feedback(this);
        d->current->drawFeedback(feedback);
    }
    if (d->selectionShown)
        drawSelectFrame(this, event->rect());
}
