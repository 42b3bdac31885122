#ifndef OZ_OZSERVICESLOGGING_P_H
#define OZ_OZSERVICESLOGGING_P_H

#include <QLoggingCategory>

// "oz.services": the diagnostics of device services, settings files, the network channel; QT_LOGGING_RULES selects or silences them.
Q_DECLARE_LOGGING_CATEGORY(lcOzServices)

#endif
