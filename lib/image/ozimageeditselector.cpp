/*
 * Tracks a dragged selection and shows it as a XOR frame on the widget. begin places one corner,
 * trace moves the opposite one, and rect returns the corners as dragged, so its width and height
 * may be negative.
 */
#include "oz/ozimageeditselector.h"

#include "ozimageedittools_p.h"

#include <QMouseEvent>
#include <QPainter>

class OzImageEditSelectorPrivate
{
public:
    QRect frameArea() const
    {
        return OzImageEditTools::coveredArea(rect.topLeft(), rect.bottomRight(), 2);
    }

    QRect rect;
    bool shown = false;
};

OzImageEditSelector::OzImageEditSelector()
    : d(std::make_unique<OzImageEditSelectorPrivate>())
{
}

OzImageEditSelector::~OzImageEditSelector() = default;

void OzImageEditSelector::begin(QMouseEvent *event, QWidget *target, QPaintDevice *image)
{
    setTarget(target, image);
    d->rect.moveTopLeft(event->position().toPoint());
    d->shown = false;
}

void OzImageEditSelector::trace(QMouseEvent *event)
{
    if (d->shown)
        updateTarget(d->frameArea());
    d->shown = true;
    const QPoint position = event->position().toPoint();
    // QRect counts both edges: pressed at (10,10) and dragged to (14,12) it is 5 x 3, while one
    // pixel to the left gives width 0 and no frame.
    d->rect.setRight(position.x());
    d->rect.setBottom(position.y());
    updateTarget(d->frameArea());
}

// The last frame stays: the owner takes over the rectangle as its selection, frame and all.
void OzImageEditSelector::end(QMouseEvent *) {}

void OzImageEditSelector::drawFeedback(QPainter &painter)
{
    if (!d->shown || !OzImageEditTools::hasOutline(d->rect))
        return;
    OzImageEditTools::setXorOutline(painter, 1);
    painter.drawRect(OzImageEditTools::shapeRect(d->rect.topLeft(), d->rect.bottomRight()));
}

QRect OzImageEditSelector::rect() const
{
    return d->rect;
}
