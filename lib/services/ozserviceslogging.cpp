/*
 * Holds the category's single definition; the header only declares it.
 */
#include "ozserviceslogging_p.h"

Q_LOGGING_CATEGORY(lcOzServices, "oz.services")
