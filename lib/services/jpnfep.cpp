/*
 * Turns input method calls into messages on the taskbar's channel or calls to Global. The plain
 * functions act on every device, while autoShowInputMethod() and autoChangeInputMethod() first
 * check the default input device and do nothing on others.
 */
#include "oz/jpnfep.h"

#include "oz/ozmisc.h"

#include <qpe/global.h>
#include <qpe/qcopchannel.h>
#include <qpe/qcopenvelope.h>

#include <qtext/qwsfep.h>

namespace {

constexpr char taskBarChannel[] = "QPE/TaskBar";

// Devices whose input method shows and switches by itself.
bool hasOnScreenInput()
{
    return OzMisc::defaultInputDevice() == 2;
}

} // namespace

void JpnFep::setInputMode(int mode, bool on)
{
    const QWSFepIF *const fep = qwsGetFepIF();
    if (!fep)
        return;
    const bool isOn = fep->isFepOn();
    if (on && !isOn && fep->canFepOn())
        QCopChannel::send(taskBarChannel, "inputFepOnReq");
    else if (!on && isOn)
        QCopChannel::send(taskBarChannel, "inputFepOffReq");
    // The mode is announced even when no switch was requested, for example when the processor is
    // already on or cannot be turned on. The envelope sends its message when it is destroyed, so
    // the mode follows any on or off request.
    QCopEnvelope envelope(taskBarChannel, "inputFepModeChangedReq()");
    envelope << qint32(mode);
}

void JpnFep::showInputMethod()
{
    Global::showInputMethod();
}

void JpnFep::hideInputMethod()
{
    Global::hideInputMethod();
}

void JpnFep::changeInputMethod(const QString &name)
{
    QCopEnvelope envelope(taskBarChannel, "changeInputMethod()");
    // The taskbar reads a zero-terminated Latin-1 string: a 32-bit length counting the zero, then the bytes.
    envelope << name.toLatin1().constData();
}

void JpnFep::autoShowInputMethod()
{
    if (hasOnScreenInput())
        Global::showInputMethod();
}

void JpnFep::autoHideInputMethod()
{
    Global::hideInputMethod();
}

void JpnFep::autoChangeInputMethod(const QString &name)
{
    if (hasOnScreenInput())
        changeInputMethod(name);
}
