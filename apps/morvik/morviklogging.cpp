/*
 * Defines the category through which the form's fallback slots log warnings.
 */
#include "morviklogging_p.h"

Q_LOGGING_CATEGORY(lcMorvik, "morvik")
