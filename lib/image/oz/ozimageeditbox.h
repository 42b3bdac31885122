/*
 * Plugs a rectangle into the rubber band tool: begin() and draw() are overridden, while moves,
 * release, undo state and committing stay with the base.
 */
#ifndef OZ_OZIMAGEEDITBOX_H
#define OZ_OZIMAGEEDITBOX_H

#include <oz/ozglobal.h>
#include <oz/ozimageeditrubberband.h>

// A rectangle with the two points as corners.
class OZ_EXPORT OzImageEditBox : public OzImageEditRubberband
{
    Q_OBJECT

public:
    OzImageEditBox(const QPen &pen, const QBrush &brush);
    ~OzImageEditBox() override;

    void begin(QMouseEvent *event, QWidget *target, QPaintDevice *image) override;
    void draw(QPainter &painter, const QPoint &from, const QPoint &to) override;
};

#endif
