#ifndef OZ_OZIMAGEEDITRUBBERBAND_H
#define OZ_OZIMAGEEDITRUBBERBAND_H

#include <oz/ozglobal.h>
#include <oz/ozimageedittracer.h>

#include <QtGlobal>

#include <memory>

class QBrush;
class QPen;
class OzImageEditRubberbandPrivate;

// A shape between the press and the release, previewed as a white XOR outline while dragged.
// Subclasses give the shape through draw().
class OZ_EXPORT OzImageEditRubberband : public OzImageEditTracer
{
    Q_OBJECT

public:
    // The pen and brush are copied.
    OzImageEditRubberband(const QPen &pen, const QBrush &brush);
    ~OzImageEditRubberband() override;

    void begin(QMouseEvent *event, QWidget *target, QPaintDevice *image) override;
    void trace(QMouseEvent *event) override;
    void end(QMouseEvent *event) override;
    bool isUndoAvailable() override;
    void flush(QPaintDevice *device) override;
    void drawFeedback(QPainter &painter) override;

    // Draws the shape between two points with whatever the painter holds. Base: nothing.
    virtual void draw(QPainter &painter, const QPoint &from, const QPoint &to);

protected:
    // The cap style of the finished shape.
    void setCapStyle(Qt::PenCapStyle style);
    // The width of the preview outline (1 unless set).
    void setPreviewWidth(int width);

private:
    std::unique_ptr<OzImageEditRubberbandPrivate> d;
};

#endif
