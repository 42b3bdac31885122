#ifndef QTEXT_QTEXTEXTRAS_H
#define QTEXT_QTEXTEXTRAS_H

class QAbstractItemView;
class QComboBox;

// The handheld's tuning calls for list and combo popups. Qt's own layout already fits the
// popup to its rows, so both calls accept the request and change nothing.

// Asks a list (a combo's popup, say) to keep a fixed number of columns per window.
void setColumnFixedNumberWins(QAbstractItemView *list, bool on);

// Asks a combo box to size its popup to suit its entries.
void setLayoutSuitable(QComboBox *combo, bool on);

#endif
