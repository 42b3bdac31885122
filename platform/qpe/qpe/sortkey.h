#ifndef QPE_SORTKEY_H
#define QPE_SORTKEY_H

#include "qpe/qpeglobal.h"

#include <QString>

namespace Qtopia {

// A key that orders file names as people read them when keys are compared as plain strings:
// letter case is ignored and runs of digits compare by value (file2 before file10).
// Equal texts give equal keys, and characters below the blank (such as a leading 0x01 that
// puts folders first) stay where they are.
QPE_EXPORT QString buildFileSortKey(const QString &text);

} // namespace Qtopia

#endif
