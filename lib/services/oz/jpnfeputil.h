#ifndef OZ_JPNFEPUTIL_H
#define OZ_JPNFEPUTIL_H

#include <oz/ozglobal.h>

#include <QString>

// An object form of JpnFep for callers that want one; each call forwards to JpnFep.
class OZ_EXPORT JpnFepUtil
{
public:
    JpnFepUtil() = default;

    void setInputMode(int mode, bool on) const;
    void showInputMethod() const;
    void hideInputMethod() const;
    void changeInputMethod(const QString &name) const;
    void autoShowInputMethod() const;
    void autoHideInputMethod() const;
    void autoChangeInputMethod(const QString &name) const;
};

#endif
