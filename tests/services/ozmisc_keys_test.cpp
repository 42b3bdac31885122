/*
 * Hands hand-made key press events to OzMisc::appCommandFromKey and compares the command number it
 * returns. The key code, the modifiers and the text of an event are set independently, which
 * allows combinations that test one of them at a time.
 */
#include <oz/ozmisc.h>

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

TEST(OzMiscKeys, CommandsFromKeyEvents)
{
    struct Case { int key; Qt::KeyboardModifiers modifiers; QString text; int command; };
    // Shift turns Plus from NewFolderCommand into command 1, so modifiers count. For the letters
    // the text may hold a control character, the letter's place in the alphabet: X is the 24th
    // letter, hence QChar(24). A plain or shifted letter gives 0, no command, and so does Control
    // with a letter that has none, such as A.
    const Case cases[] = {
        {Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"), OzMisc::NewFolderCommand},
        {Qt::Key_Plus, Qt::ShiftModifier, QStringLiteral("+"), 1},
        {Qt::Key_Equal, Qt::NoModifier, QStringLiteral("="), 2},
        {Qt::Key_Delete, Qt::NoModifier, QString(), OzMisc::DeleteCommand},
        {OzMisc::DeviceKey1, Qt::NoModifier, QString(), 4},
        {OzMisc::DeviceKey2, Qt::NoModifier, QString(), 5},
        {Qt::Key_X, Qt::ControlModifier, QString(QChar(24)), OzMisc::CutCommand},
        {Qt::Key_C, Qt::ControlModifier, QString(QChar(3)), OzMisc::CopyCommand},
        {Qt::Key_V, Qt::ControlModifier, QString(QChar(22)), OzMisc::PasteCommand},
        // A control character alone marks Control too, and the modifier alone as well.
        {Qt::Key_X, Qt::NoModifier, QString(QChar(24)), 50},
        {Qt::Key_V, Qt::ControlModifier, QString(), 52},
        {Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), 0},
        {Qt::Key_C, Qt::ShiftModifier, QStringLiteral("C"), 0},
        {Qt::Key_V, Qt::NoModifier, QStringLiteral("v"), 0},
        {Qt::Key_Backspace, Qt::NoModifier, QString(), 0},
        {0x1007, Qt::NoModifier, QString(), 0}, // the old Delete code means nothing in Qt 6
        {Qt::Key_A, Qt::ControlModifier, QString(QChar(1)), 0},
    };
    for (const Case &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(OzMisc::appCommandFromKey(event), c.command) << std::hex << c.key;
    }
}

} // namespace
