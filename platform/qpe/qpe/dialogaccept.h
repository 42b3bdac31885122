#ifndef QPE_DIALOGACCEPT_H
#define QPE_DIALOGACCEPT_H

#include "qpe/qpeglobal.h"

class QDialog;

namespace OzPlatform {

// Gives dialog the accept of the device's title-bar OK, which a desktop window manager does
// not draw: the device's OK key accepts when no child takes it (the file views use it on their
// rows), and on a host Ctrl+Return and Ctrl+Enter accept from anywhere in the dialog. Escape
// and closing the window reject as ever. No push button of the dialog takes a plain Return by
// being auto-default, so Return never presses a button the user did not choose. A second call
// on the same dialog changes nothing.
QPE_EXPORT void installDialogAccept(QDialog *dialog);

} // namespace OzPlatform

#endif
