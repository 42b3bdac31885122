#ifndef OZ_OZIMAGEEDITELLIPSE_H
#define OZ_OZIMAGEEDITELLIPSE_H

#include <oz/ozglobal.h>
#include <oz/ozimageeditrubberband.h>

// An ellipse in the rectangle with the two points as corners.
class OZ_EXPORT OzImageEditEllipse : public OzImageEditRubberband
{
    Q_OBJECT

public:
    OzImageEditEllipse(const QPen &pen, const QBrush &brush);
    ~OzImageEditEllipse() override;

    void begin(QMouseEvent *event, QWidget *target, QPaintDevice *image) override;
    void draw(QPainter &painter, const QPoint &from, const QPoint &to) override;
};

#endif
