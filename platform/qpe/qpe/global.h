#ifndef QPE_GLOBAL_H
#define QPE_GLOBAL_H

#include "qpe/qpeglobal.h"

#include <QString>
#include <QStringList>

#include <functional>

// System-wide services for applications: starting helper programs and the input method.
class QPE_EXPORT Global
{
public:
    // Starts program with document as its one argument, through an argument list (never a
    // shell). A bare program name is looked for in $QPEDIR/bin, then in PATH. A document
    // that begins with "-" is passed after "--", so it cannot become an option.
    // False when the program is not found or could not be started.
    static bool execute(const QString &program, const QString &document = QString());

    // Ask the taskbar to show or hide the input method ("showInputMethod()" and
    // "hideInputMethod()" on "QPE/TaskBar").
    static void showInputMethod();
    static void hideInputMethod();
};

namespace OzPlatform {

// Starts a program with arguments, detached; returns whether it started.
using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;

// Replaces how Global::execute starts programs (tests record instead); an empty function
// restores the real start. Returns the previous starter.
QPE_EXPORT ProgramStarter setProgramStarter(ProgramStarter starter);

} // namespace OzPlatform

#endif
