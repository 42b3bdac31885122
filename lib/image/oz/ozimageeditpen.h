#ifndef OZ_OZIMAGEEDITPEN_H
#define OZ_OZIMAGEEDITPEN_H

#include <oz/ozglobal.h>
#include <oz/ozimageedittracer.h>

#include <memory>

class QBrush;
class QPen;
class OzImageEditPenPrivate;

// A freehand stroke. Its points go into a buffer of 1000; a longer stroke is committed into
// the image each time the buffer fills, and only its last piece stays pending.
class OZ_EXPORT OzImageEditPen : public OzImageEditTracer
{
    Q_OBJECT

public:
    // The pen and brush are copied.
    OzImageEditPen(const QPen &pen, const QBrush &brush);
    ~OzImageEditPen() override;

    void begin(QMouseEvent *event, QWidget *target, QPaintDevice *image) override;
    void trace(QMouseEvent *event) override;
    void end(QMouseEvent *event) override;
    bool isUndoAvailable() override;
    void flush(QPaintDevice *device) override;
    void drawFeedback(QPainter &painter) override;

    // Whether a full buffer already went into the image, so dropping the stroke leaves part of it.
    bool isPartlyCommitted() const;

private:
    std::unique_ptr<OzImageEditPenPrivate> d;
};

#endif
