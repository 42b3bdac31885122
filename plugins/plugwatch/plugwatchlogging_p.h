#ifndef PLUGWATCHLOGGING_P_H
#define PLUGWATCHLOGGING_P_H

#include <QLoggingCategory>

// "plugwatch": the diagnostics of the applet watcher; QT_LOGGING_RULES selects or silences them.
Q_DECLARE_LOGGING_CATEGORY(lcPlugwatch)

#endif
