#ifndef OZ_OZIMAGEEDITSELECTOR_H
#define OZ_OZIMAGEEDITSELECTOR_H

#include <oz/ozglobal.h>
#include <oz/ozimageedittracer.h>

#include <QRect>

#include <memory>

class OzImageEditSelectorPrivate;

// A rectangle selection shown as a white XOR frame; it does not change the image.
class OZ_EXPORT OzImageEditSelector : public OzImageEditTracer
{
    Q_OBJECT

public:
    OzImageEditSelector();
    ~OzImageEditSelector() override;

    void begin(QMouseEvent *event, QWidget *target, QPaintDevice *image) override;
    void trace(QMouseEvent *event) override;
    void end(QMouseEvent *event) override;
    void drawFeedback(QPainter &painter) override;

    // The selection, corners as pressed and dragged (not normalised); a tap leaves right and
    // bottom one less than left and top.
    QRect rect() const;

private:
    std::unique_ptr<OzImageEditSelectorPrivate> d;
};

#endif
