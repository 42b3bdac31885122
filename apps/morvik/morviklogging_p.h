#ifndef MORVIKLOGGING_P_H
#define MORVIKLOGGING_P_H

#include <QLoggingCategory>

// "morvik" (QT_LOGGING_RULES): the diagnostics of the keymap settings program.
Q_DECLARE_LOGGING_CATEGORY(lcMorvik)

#endif
