/*
 * Defines the logging category that filter rules address as oz.files.
 */
#include "ozfileslogging_p.h"

Q_LOGGING_CATEGORY(lcOzFiles, "oz.files")
