/*
 * Defines the logging category that the applet's rename warnings go to.
 */
#include "plugwatchlogging_p.h"

Q_LOGGING_CATEGORY(lcPlugwatch, "plugwatch")
