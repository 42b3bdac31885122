/*
 * Passes each call with its arguments unchanged to the static JpnFep function of the same name;
 * the object adds no state or checks, so the conditions JpnFep applies hold here too.
 */
#include "oz/jpnfeputil.h"

#include "oz/jpnfep.h"

void JpnFepUtil::setInputMode(int mode, bool on) const
{
    JpnFep::setInputMode(mode, on);
}

void JpnFepUtil::showInputMethod() const
{
    JpnFep::showInputMethod();
}

void JpnFepUtil::hideInputMethod() const
{
    JpnFep::hideInputMethod();
}

void JpnFepUtil::changeInputMethod(const QString &name) const
{
    JpnFep::changeInputMethod(name);
}

void JpnFepUtil::autoShowInputMethod() const
{
    JpnFep::autoShowInputMethod();
}

void JpnFepUtil::autoHideInputMethod() const
{
    JpnFep::autoHideInputMethod();
}

void JpnFepUtil::autoChangeInputMethod(const QString &name) const
{
    JpnFep::autoChangeInputMethod(name);
}
