/*
 * A rubber band tool that overrides the press and the shape drawn between two points; moves,
 * release and committing are inherited from the base.
 */
#ifndef OZ_OZIMAGEEDITLINE_H
#define OZ_OZIMAGEEDITLINE_H

#include <oz/ozglobal.h>
#include <oz/ozimageeditrubberband.h>

// A straight line.
class OZ_EXPORT OzImageEditLine : public OzImageEditRubberband
{
    Q_OBJECT

public:
    OzImageEditLine(const QPen &pen, const QBrush &brush);
    ~OzImageEditLine() override;

    void begin(QMouseEvent *event, QWidget *target, QPaintDevice *image) override;
    void draw(QPainter &painter, const QPoint &from, const QPoint &to) override;
};

#endif
