/*
 * Draws shapes that are set by two points: a XOR outline follows the drag on the widget, and flush
 * paints the finished shape with the real pen and brush. begin fixes the start, trace moves the
 * preview's far end and end fixes the finish; trace and end invalidate both the area left and the
 * area entered. Line, box and ellipse supply the draw step, which serves preview and final shape
 * alike.
 */
#include "oz/ozimageeditrubberband.h"
#include "oz/ozimageeditbox.h"
#include "oz/ozimageeditellipse.h"
#include "oz/ozimageeditline.h"

#include "ozimageedittools_p.h"

#include <QBrush>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

class OzImageEditRubberbandPrivate
{
public:
    OzImageEditRubberbandPrivate(const QPen &pen, const QBrush &brush) : pen(pen), brush(brush) {}

    // The margin allows for the outline's own width: a preview of width 1 from (10,10) to (20,20)
    // invalidates (7,7) to (23,23).
    QRect previewArea() const { return OzImageEditTools::coveredArea(start, current, previewWidth + 2); }
    QRect shapeArea() const { return OzImageEditTools::coveredArea(start, finish, pen.width() + 2); }

    QPoint start;
    QPoint current;
    QPoint finish;
    QPen pen;
    QBrush brush;
    int previewWidth = 1;
    bool shown = false;
};

OzImageEditRubberband::OzImageEditRubberband(const QPen &pen, const QBrush &brush)
    : d(std::make_unique<OzImageEditRubberbandPrivate>(pen, brush))
{
}

OzImageEditRubberband::~OzImageEditRubberband() = default;

void OzImageEditRubberband::begin(QMouseEvent *event, QWidget *target, QPaintDevice *image)
{
    setTarget(target, image);
    d->start = event->position().toPoint();
    d->shown = false;
}

void OzImageEditRubberband::trace(QMouseEvent *event)
{
    // The old outline's area has to be invalidated before current moves on, or its pixels would
    // stay on the screen.
    if (d->shown)
        updateTarget(d->previewArea());
    d->shown = true;
    d->current = event->position().toPoint();
    updateTarget(d->previewArea());
}

void OzImageEditRubberband::end(QMouseEvent *event)
{
    if (d->shown)
        updateTarget(d->previewArea());
    d->shown = false;
    d->finish = event->position().toPoint();
    updateTarget(d->shapeArea());
}

bool OzImageEditRubberband::isUndoAvailable()
{
    return true;
}

void OzImageEditRubberband::flush(QPaintDevice *device)
{
    QPainter painter;
    if (!beginPainter(painter, device))
        return;
    painter.setPen(d->pen);
    painter.setBrush(d->brush);
    draw(painter, d->start, d->finish);
}

void OzImageEditRubberband::drawFeedback(QPainter &painter)
{
    if (!d->shown)
        return;
    OzImageEditTools::setXorOutline(painter, d->previewWidth);
    draw(painter, d->start, d->current);
}

void OzImageEditRubberband::draw(QPainter &, const QPoint &, const QPoint &) {}

void OzImageEditRubberband::setCapStyle(Qt::PenCapStyle style)
{
    // This changes the pen flush uses; the preview sets a pen of its own and keeps its look.
    d->pen.setCapStyle(style);
}

void OzImageEditRubberband::setPreviewWidth(int width)
{
    d->previewWidth = width;
}

OzImageEditLine::OzImageEditLine(const QPen &pen, const QBrush &brush)
    : OzImageEditRubberband(pen, brush)
{
}

OzImageEditLine::~OzImageEditLine() = default;

void OzImageEditLine::begin(QMouseEvent *event, QWidget *target, QPaintDevice *image)
{
    OzImageEditRubberband::begin(event, target, image);
    setCapStyle(Qt::SquareCap);
}

void OzImageEditLine::draw(QPainter &painter, const QPoint &from, const QPoint &to)
{
    painter.drawLine(from, to);
}

OzImageEditBox::OzImageEditBox(const QPen &pen, const QBrush &brush)
    : OzImageEditRubberband(pen, brush)
{
}

OzImageEditBox::~OzImageEditBox() = default;

void OzImageEditBox::begin(QMouseEvent *event, QWidget *target, QPaintDevice *image)
{
    OzImageEditRubberband::begin(event, target, image);
    setCapStyle(Qt::SquareCap);
}

void OzImageEditBox::draw(QPainter &painter, const QPoint &from, const QPoint &to)
{
    // A drag from (10,10) to (4,6) gives a rectangle at (4,6) of size 6 x 4, so the direction does
    // not matter.
    painter.drawRect(OzImageEditTools::shapeRect(from, to));
}

OzImageEditEllipse::OzImageEditEllipse(const QPen &pen, const QBrush &brush)
    : OzImageEditRubberband(pen, brush)
{
}

OzImageEditEllipse::~OzImageEditEllipse() = default;

void OzImageEditEllipse::begin(QMouseEvent *event, QWidget *target, QPaintDevice *image)
{
    OzImageEditRubberband::begin(event, target, image);
    // The width serves both the outline and the area invalidated for it, so the thicker preview is
    // still erased whole.
    setPreviewWidth(2);
    setCapStyle(Qt::RoundCap);
}

void OzImageEditEllipse::draw(QPainter &painter, const QPoint &from, const QPoint &to)
{
    painter.drawEllipse(OzImageEditTools::shapeRect(from, to));
}
