/*
 * Takes two widget settings and does nothing with either one.
 */
#include "qtext/qtextextras.h"

void setColumnFixedNumberWins(QAbstractItemView *, bool)
{
}

void setLayoutSuitable(QComboBox *, bool)
{
}
