#ifndef OZ_OZIMAGEEDITCLEAR_H
#define OZ_OZIMAGEEDITCLEAR_H

#include <oz/ozglobal.h>
#include <oz/ozimageedittracer.h>

#include <QRect>

#include <memory>

class OzImageEditClearPrivate;

// A pending white fill of a rectangle (widget coordinates), set by the owner.
class OZ_EXPORT OzImageEditClear : public OzImageEditTracer
{
    Q_OBJECT

public:
    OzImageEditClear();
    ~OzImageEditClear() override;

    bool isUndoAvailable() override;
    void flush(QPaintDevice *device) override;

    void setRect(const QRect &rect);
    QRect rect() const;

private:
    std::unique_ptr<OzImageEditClearPrivate> d;
};

#endif
