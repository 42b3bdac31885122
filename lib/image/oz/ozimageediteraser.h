#ifndef OZ_OZIMAGEEDITERASER_H
#define OZ_OZIMAGEEDITERASER_H

#include <oz/ozglobal.h>
#include <oz/ozimageeditpen.h>

// The eraser: a freehand stroke drawn with the eraser's pen and brush.
class OZ_EXPORT OzImageEditEraser : public OzImageEditPen
{
    Q_OBJECT

public:
    OzImageEditEraser(const QPen &pen, const QBrush &brush);
    ~OzImageEditEraser() override;
};

#endif
