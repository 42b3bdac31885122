#ifndef OZ_OZIMAGEEDITTRACER_H
#define OZ_OZIMAGEEDITTRACER_H

#include <oz/ozglobal.h>

#include <QObject>
#include <QPoint>

#include <memory>

class QMouseEvent;
class QPaintDevice;
class QPainter;
class QRect;
class QWidget;
class OzImageEditTracerPrivate;

// One stylus operation of the drawing widget, from press to release: fed the press, the moves
// and the release, then drawn any number of times onto the widget and once into the image.
//
// A widget is painted only inside its paint event, so a tool does not paint on the screen
// itself: it keeps what it shows, asks the target widget to repaint the area that changed, and
// the widget's paint event calls drawFeedback() while the operation is in progress.
class OZ_EXPORT OzImageEditTracer : public QObject
{
    Q_OBJECT

public:
    OzImageEditTracer();
    ~OzImageEditTracer() override;

    // Start of the operation: the press, the widget it shows on and the image it goes into.
    virtual void begin(QMouseEvent *event, QWidget *target, QPaintDevice *image);
    // The stylus moved while pressed.
    virtual void trace(QMouseEvent *event);
    // The stylus was released.
    virtual void end(QMouseEvent *event);
    // Whether the finished operation changes the image and can be dropped.
    virtual bool isUndoAvailable();
    // Draws the finished operation onto device: the target widget, or the image.
    virtual void flush(QPaintDevice *device);
    // Paints what the operation shows while it is in progress (a stroke so far, a frame, a
    // preview); called by the target widget's paint event.
    virtual void drawFeedback(QPainter &painter);

    // The image is shown on the target widget with its top-left at origin; positions are widget
    // coordinates, so drawings flushed into any device other than the target move by -origin.
    void setImageOrigin(const QPoint &origin);
    QPoint imageOrigin() const;
    // The device committed drawings go to; the owner calls it when it replaces its image
    // during an operation.
    void setImage(QPaintDevice *image);
    QPaintDevice *image() const;
    // The widget the operation shows on and the image it goes into; begin() sets them, and
    // the owner of an operation it never presses (a clearing) sets them itself.
    void setTarget(QWidget *target, QPaintDevice *image);
    QWidget *target() const;

protected:
    // Asks the target widget to repaint area (widget coordinates).
    void updateTarget(const QRect &area) const;
    // Opens painter on device, moved so that widget coordinates land in the image; false
    // (nothing to draw) for a null device or one that cannot be painted.
    bool beginPainter(QPainter &painter, QPaintDevice *device) const;

private:
    std::unique_ptr<OzImageEditTracerPrivate> d;
};

#endif
