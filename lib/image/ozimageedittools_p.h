#ifndef OZ_OZIMAGEEDITTOOLS_P_H
#define OZ_OZIMAGEEDITTOOLS_P_H

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRect>

namespace OzImageEditTools {

// The rectangle whose outline runs through both corners, however the stylus was dragged
// (up and to the left too): Qt strokes a rectangle one pixel wider and higher than its size.
inline QRect shapeRect(const QPoint &a, const QPoint &b)
{
    return QRect(qMin(a.x(), b.x()), qMin(a.y(), b.y()), qAbs(b.x() - a.x()), qAbs(b.y() - a.y()));
}

// The pixels from one corner to the other, both included, as a valid rectangle.
inline QRect spanRect(const QRect &corners)
{
    return QRect(QPoint(qMin(corners.left(), corners.right()), qMin(corners.top(), corners.bottom())),
                 QPoint(qMax(corners.left(), corners.right()), qMax(corners.top(), corners.bottom())));
}

// Whether r (corners as pressed and dragged) covers any pixel, so its frame or its clearing has
// anything to draw: a tap leaves a rectangle of no width and no height.
inline bool hasOutline(const QRect &r)
{
    return r.width() != 0 && r.height() != 0;
}

// The area a shape between two points covers on the screen, with margin for its pen.
inline QRect coveredArea(const QPoint &a, const QPoint &b, int margin)
{
    return QRect(a, b).normalized().adjusted(-margin, -margin, margin, margin);
}

// Sets the white XOR outline that frames and previews are drawn with, so drawing one twice
// removes it and it shows on any colour.
inline void setXorOutline(QPainter &painter, int width)
{
    painter.setPen(QPen(Qt::white, width, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
}

} // namespace OzImageEditTools

#endif
