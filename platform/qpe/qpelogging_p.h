#ifndef QPE_QPELOGGING_P_H
#define QPE_QPELOGGING_P_H

#include <QLoggingCategory>

// "qpe": the diagnostics of the application environment: settings, alarms, programs; QT_LOGGING_RULES selects or silences them.
Q_DECLARE_LOGGING_CATEGORY(lcQpe)

#endif
