/*
 * Handles press, move and release itself and passes the drag on as signals carrying a position;
 * isUndoAvailable(), flush() and drawFeedback() keep the behaviour of the tracer base.
 */
#ifndef OZ_OZIMAGEEDITSCROLLER_H
#define OZ_OZIMAGEEDITSCROLLER_H

#include <oz/ozglobal.h>
#include <oz/ozimageedittracer.h>

// Reports a drag of the stylus without drawing anything.
class OZ_EXPORT OzImageEditScroller : public OzImageEditTracer
{
    Q_OBJECT

public:
    OzImageEditScroller();
    ~OzImageEditScroller() override;

    void begin(QMouseEvent *event, QWidget *target, QPaintDevice *image) override;
    void trace(QMouseEvent *event) override;
    void end(QMouseEvent *event) override;

Q_SIGNALS:
    void dragStart(const QPoint &position);
    void dragExec(const QPoint &position);
};

#endif
