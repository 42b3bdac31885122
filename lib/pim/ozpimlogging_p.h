#ifndef OZ_OZPIMLOGGING_P_H
#define OZ_OZPIMLOGGING_P_H

#include <QLoggingCategory>

// "oz.pim" (QT_LOGGING_RULES): the diagnostics of the record store, the date book and the category widgets.
Q_DECLARE_LOGGING_CATEGORY(lcOzPim)

#endif
