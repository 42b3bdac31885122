#ifndef OZ_JPNFEP_H
#define OZ_JPNFEP_H

#include <oz/ozglobal.h>

#include <QString>

// Steers the platform's Japanese input method through the taskbar: on or off with an input
// mode, shown or hidden, or another input method by name. Never instantiated.
class OZ_EXPORT JpnFep
{
public:
    JpnFep() = delete;

    // Switches the front-end processor on or off when needed and announces mode; does nothing
    // when the application has no front-end-processor interface.
    static void setInputMode(int mode, bool on);
    static void showInputMethod();
    static void hideInputMethod();
    // Asks the taskbar to switch to the input method called name.
    static void changeInputMethod(const QString &name);
    // Shows the input method on devices whose default input is the on-screen one.
    static void autoShowInputMethod();
    // Hides the input method, on every device.
    static void autoHideInputMethod();
    // changeInputMethod() on devices whose default input is the on-screen one.
    static void autoChangeInputMethod(const QString &name);
};

#endif
