#ifndef OZ_OZSERVICESLOGGING_P_H
#define OZ_OZSERVICESLOGGING_P_H

#include <QLoggingCategory>

// "oz.services" (QT_LOGGING_RULES): the diagnostics of device services, settings files, the network channel.
Q_DECLARE_LOGGING_CATEGORY(lcOzServices)

#endif
