/*
 * Defines the logging category that the header declares for its includers.
 */
#include "ozpimlogging_p.h"

Q_LOGGING_CATEGORY(lcOzPim, "oz.pim")
