#pragma once

#include <Qt>

#include <vector>

namespace OzTest {

// A key pressed in the field of a one-line name question (rename, new folder, category name),
// and whether it accepts the question: Return or Enter in the field, the host's accept keys and
// the device's OK key do; Escape leaves.
struct NameQuestionKey
{
    const char *what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool accepted;
};

inline const std::vector<NameQuestionKey> &nameQuestionKeys()
{
    static const std::vector<NameQuestionKey> keys = {
        {"Return", Qt::Key_Return, Qt::NoModifier, true},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, true},
        {"Ctrl+Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {"OK key", Qt::Key_F33, Qt::NoModifier, true},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false},
    };
    return keys;
}

} // namespace OzTest
