/*
 * Keeps one process-wide dpi value. Static initialisation sets it from OZ_DPI, or to 72;
 * qt_initCurrentDpi() sets it again from OZ_DPI or else the primary screen, so it needs the
 * QGuiApplication to exist by then.
 */
#include "qtext/qtextdpi.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>

namespace {

int dpiFromEnvironment()
{
    bool ok = false;
    const int dpi = qEnvironmentVariableIntValue("OZ_DPI", &ok);
    // Zero stands for unset, unreadable or not positive: OZ_DPI=-5 counts as unset.
    return ok && dpi > 0 ? dpi : 0;
}

int initialDpi()
{
    const int dpi = dpiFromEnvironment();
    return dpi > 0 ? dpi : 72;
}

} // namespace

int qt_currentDpi = initialDpi();

void qt_initCurrentDpi()
{
    if (const int dpi = dpiFromEnvironment()) {
        qt_currentDpi = dpi;
        return;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        qt_currentDpi = qRound(screen->logicalDotsPerInch());
}

QRect qt_maxWindowRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
