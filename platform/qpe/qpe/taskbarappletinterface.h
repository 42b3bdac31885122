#ifndef QPE_TASKBARAPPLETINTERFACE_H
#define QPE_TASKBARAPPLETINTERFACE_H

#include "qpe/qpeglobal.h"

#include <qpe/qcom.h>

class QWidget;

// The id of TaskbarAppletInterface.
inline constexpr QUuid IID_TaskbarApplet(0x293fc5fe, 0xef78, 0x49c4, 0x90, 0x9a, 0x18, 0x4f, 0xd4, 0x5a, 0xd6, 0xa6);

// What the taskbar asks of an applet plug-in: its widget and where it goes.
class QPE_EXPORT TaskbarAppletInterface : public QUnknownInterface
{
public:
    // The applet's widget, made as a child of parent on the first call; the same one afterwards.
    virtual QWidget *applet(QWidget *parent) = 0;
    // The applet's place among the taskbar's applets.
    virtual int position() const = 0;

protected:
    ~TaskbarAppletInterface() = default;
};

#endif
