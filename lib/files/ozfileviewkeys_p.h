#ifndef OZ_OZFILEVIEWKEYS_P_H
#define OZ_OZFILEVIEWKEYS_P_H

#include <QKeyEvent>

namespace OzFileViewKeys {

// True for the keys that act on the current entry of a file view like a tap: Return, Enter,
// the space bar and the device's action key (F33).
inline bool isActivationKey(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Space:
    case Qt::Key_F33:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

} // namespace OzFileViewKeys

#endif
