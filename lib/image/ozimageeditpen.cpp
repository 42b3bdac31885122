#include "oz/ozimageeditpen.h"
#include "ozimagelogging_p.h"
#include "oz/ozimageediteraser.h"

#include "ozimageedittools_p.h"

#include <QBrush>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPolygon>

namespace {

// Points a stroke holds before it goes into the image.
const int BufferSize = 1000;

} // namespace

class OzImageEditPenPrivate
{
public:
    OzImageEditPenPrivate(const QPen &pen, const QBrush &brush)
        : pen(pen), brush(brush), points(BufferSize)
    {
    }

    void draw(QPainter &painter) const;
    // The screen area a segment from a to b covers.
    QRect segmentArea(const QPoint &a, const QPoint &b) const
    {
        return OzImageEditTools::coveredArea(a, b, pen.width() + 2);
    }

    QPoint last;
    QPen pen;
    QBrush brush;
    QPolygon points;
    int count = 0;
    bool partlyCommitted = false;
};

void OzImageEditPenPrivate::draw(QPainter &painter) const
{
    painter.setPen(pen);
    painter.setBrush(brush);
    // A polyline of one point draws nothing; a tap leaves a dot.
    if (count == 1)
        painter.drawPoint(points.at(0));
    else if (count > 1)
        painter.drawPolyline(points.constData(), count);
}

OzImageEditPen::OzImageEditPen(const QPen &pen, const QBrush &brush)
    : d(std::make_unique<OzImageEditPenPrivate>(pen, brush))
{
}

OzImageEditPen::~OzImageEditPen() = default;

void OzImageEditPen::begin(QMouseEvent *event, QWidget *target, QPaintDevice *image)
{
    const QPoint position = event->position().toPoint();
    setTarget(target, image);
    d->points[0] = position;
    d->count = 1;
    d->last = position;
    updateTarget(d->segmentArea(position, position));
}

void OzImageEditPen::trace(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    updateTarget(d->segmentArea(d->last, position));
    d->points[d->count++] = position;
    if (d->count >= BufferSize) {
        // The stroke so far goes into the image for good; it goes on from here without a gap.
        qCDebug(lcOzImage, "undo buf full");
        flush(image());
        d->partlyCommitted = true;
        d->points[0] = position;
        d->count = 1;
    }
    d->last = position;
}

void OzImageEditPen::end(QMouseEvent *) {}

bool OzImageEditPen::isUndoAvailable()
{
    return d->count != 0;
}

void OzImageEditPen::flush(QPaintDevice *device)
{
    QPainter painter;
    if (beginPainter(painter, device))
        d->draw(painter);
}

void OzImageEditPen::drawFeedback(QPainter &painter)
{
    d->draw(painter);
}

bool OzImageEditPen::isPartlyCommitted() const
{
    return d->partlyCommitted;
}

OzImageEditEraser::OzImageEditEraser(const QPen &pen, const QBrush &brush)
    : OzImageEditPen(pen, brush)
{
}

OzImageEditEraser::~OzImageEditEraser() = default;
