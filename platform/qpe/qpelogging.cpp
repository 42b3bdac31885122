/*
 * Gives the category declared in qpelogging_p.h its single definition.
 */
#include "qpelogging_p.h"

Q_LOGGING_CATEGORY(lcQpe, "qpe")
