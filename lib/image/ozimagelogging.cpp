/*
 * Defines the category object that the header only declares.
 */
#include "ozimagelogging_p.h"

Q_LOGGING_CATEGORY(lcOzImage, "oz.image")
