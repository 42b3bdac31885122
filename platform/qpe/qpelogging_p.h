#ifndef QPE_QPELOGGING_P_H
#define QPE_QPELOGGING_P_H

#include <QLoggingCategory>

// "qpe" (QT_LOGGING_RULES): the diagnostics of the application environment: settings, alarms, programs.
Q_DECLARE_LOGGING_CATEGORY(lcQpe)

#endif
