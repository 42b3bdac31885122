/*
 * Holds what the drawing tools share: the widget they invalidate, the device they paint on and the
 * offset between widget and image. A tool calls setTarget in its begin, and updateTarget relies on
 * that from then on. The base handlers do nothing, so a tool overrides just the stages it needs.
 * The scroller turns a drag into signals, and the clear tool fills its rectangle with white when
 * flushed.
 */
#include "oz/ozimageedittracer.h"
#include "oz/ozimageeditclear.h"
#include "oz/ozimageeditscroller.h"

#include "ozimageedittools_p.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

class OzImageEditTracerPrivate
{
public:
    // Becomes null when the widget is deleted, after which updateTarget does nothing. The image is
    // a plain pointer, so its owner must keep it alive while a tool uses it.
    QPointer<QWidget> target;
    QPaintDevice *image = nullptr;
    QPoint origin;
};

OzImageEditTracer::OzImageEditTracer()
    : QObject(nullptr)
    , d(std::make_unique<OzImageEditTracerPrivate>())
{
}

OzImageEditTracer::~OzImageEditTracer() = default;

void OzImageEditTracer::begin(QMouseEvent *, QWidget *, QPaintDevice *) {}
void OzImageEditTracer::trace(QMouseEvent *) {}
void OzImageEditTracer::end(QMouseEvent *) {}
bool OzImageEditTracer::isUndoAvailable() { return false; }
void OzImageEditTracer::flush(QPaintDevice *) {}
void OzImageEditTracer::drawFeedback(QPainter &) {}

void OzImageEditTracer::setImageOrigin(const QPoint &origin)
{
    d->origin = origin;
}

QPoint OzImageEditTracer::imageOrigin() const
{
    return d->origin;
}

void OzImageEditTracer::setImage(QPaintDevice *image)
{
    d->image = image;
}

QPaintDevice *OzImageEditTracer::image() const
{
    return d->image;
}

QWidget *OzImageEditTracer::target() const
{
    return d->target;
}

void OzImageEditTracer::setTarget(QWidget *target, QPaintDevice *image)
{
    d->target = target;
    d->image = image;
}

void OzImageEditTracer::updateTarget(const QRect &area) const
{
    if (d->target)
        d->target->update(area);
}

bool OzImageEditTracer::beginPainter(QPainter &painter, QPaintDevice *device) const
{
    // Qt allows one active painter per device, so a busy one is refused; callers draw only after
    // true.
    if (!device || device->paintingActive() || !painter.begin(device))
        return false;
    // Points are kept in widget coordinates. With origin (100,50) the point (120,60) lands on
    // (20,10) in the image; the widget itself gets no shift.
    if (device != static_cast<QPaintDevice *>(d->target.data()))
        painter.translate(-d->origin);
    return true;
}

OzImageEditScroller::OzImageEditScroller() = default;

OzImageEditScroller::~OzImageEditScroller() = default;

void OzImageEditScroller::begin(QMouseEvent *event, QWidget *target, QPaintDevice *image)
{
    setTarget(target, image);
    Q_EMIT dragStart(event->position().toPoint());
}

void OzImageEditScroller::trace(QMouseEvent *event)
{
    Q_EMIT dragExec(event->position().toPoint());
}

void OzImageEditScroller::end(QMouseEvent *) {}

class OzImageEditClearPrivate
{
public:
    QRect rect;
};

OzImageEditClear::OzImageEditClear()
    : d(std::make_unique<OzImageEditClearPrivate>())
{
}

OzImageEditClear::~OzImageEditClear() = default;

bool OzImageEditClear::isUndoAvailable()
{
    return true;
}

void OzImageEditClear::flush(QPaintDevice *device)
{
    // A tap's selection is empty and clears nothing.
    QPainter painter;
    if (!OzImageEditTools::hasOutline(d->rect) || !beginPainter(painter, device))
        return;
    // A selection dragged up or to the left clears the same area as one dragged down.
    painter.fillRect(OzImageEditTools::spanRect(d->rect), Qt::white);
}

void OzImageEditClear::setRect(const QRect &rect)
{
    d->rect = rect;
}

QRect OzImageEditClear::rect() const
{
    return d->rect;
}
