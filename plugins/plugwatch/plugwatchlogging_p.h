#ifndef PLUGWATCHLOGGING_P_H
#define PLUGWATCHLOGGING_P_H

#include <QLoggingCategory>

// "plugwatch" (QT_LOGGING_RULES): the diagnostics of the applet watcher.
Q_DECLARE_LOGGING_CATEGORY(lcPlugwatch)

#endif
