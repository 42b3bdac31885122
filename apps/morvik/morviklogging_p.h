#ifndef MORVIKLOGGING_P_H
#define MORVIKLOGGING_P_H

#include <QLoggingCategory>

// "morvik": the diagnostics of the keymap settings program; QT_LOGGING_RULES selects or silences them.
Q_DECLARE_LOGGING_CATEGORY(lcMorvik)

#endif
