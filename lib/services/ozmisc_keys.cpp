/*
 * Maps a key press to an application command: plus, equals, delete and two device keys count by
 * themselves, while X, C and V need Control and otherwise give NoCommand, as unlisted keys do.
 */
#include "oz/ozmisc.h"

#include <QKeyEvent>

namespace {

// Ctrl+<letter>: the Control modifier, or the control character the letter's key produced.
bool isControlLetter(const QKeyEvent &e, char letter)
{
    // Control characters number the letters from 1: 'C' gives 3 and 'X' gives 24.
    const QChar control(ushort(letter - 'A' + 1));
    return (e.modifiers() & Qt::ControlModifier) || e.text() == QString(control);
}

} // namespace

int OzMisc::appCommandFromKey(const QKeyEvent &e)
{
    switch (e.key()) {
    case Qt::Key_Plus:
        return NewFolderCommand;
    case Qt::Key_Equal:
        return EqualsCommand;
    case Qt::Key_Delete:
        return DeleteCommand;
    case DeviceKey1:
        return DeviceKey1Command;
    case DeviceKey2:
        return DeviceKey2Command;
    case Qt::Key_X:
        return isControlLetter(e, 'X') ? CutCommand : NoCommand;
    case Qt::Key_C:
        return isControlLetter(e, 'C') ? CopyCommand : NoCommand;
    case Qt::Key_V:
        return isControlLetter(e, 'V') ? PasteCommand : NoCommand;
    default:
        return NoCommand;
    }
}
