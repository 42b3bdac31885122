#ifndef OZ_OZPIMLOGGING_P_H
#define OZ_OZPIMLOGGING_P_H

#include <QLoggingCategory>

// "oz.pim": the diagnostics of the record store, the date book and the category widgets; QT_LOGGING_RULES selects or silences them.
Q_DECLARE_LOGGING_CATEGORY(lcOzPim)

#endif
