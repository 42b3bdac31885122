#ifndef QTEXT_QTEXTEXTRAS_H
#define QTEXT_QTEXTEXTRAS_H

#include "qtext/qtextglobal.h"

class QAbstractItemView;
class QComboBox;

// The handheld's tuning calls for list and combo popups. Qt's own layout already fits the
// popup to its rows, so both calls accept the request and change nothing.

// Asks a list (a combo's popup, say) to keep a fixed number of columns per window.
QTEXT_EXPORT void setColumnFixedNumberWins(QAbstractItemView *list, bool on);

// Asks a combo box to size its popup to suit its entries.
QTEXT_EXPORT void setLayoutSuitable(QComboBox *combo, bool on);

#endif
