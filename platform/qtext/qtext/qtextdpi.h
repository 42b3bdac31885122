#ifndef QTEXT_QTEXTDPI_H
#define QTEXT_QTEXTDPI_H

#include "qtext/qtextglobal.h"

#include <QRect>

// The screen's current dots per inch. Taken from OZ_DPI when that is set, otherwise from the
// primary screen once an application object exists (72 before that). Tests assign it directly.
extern QTEXT_EXPORT int qt_currentDpi;

// Sets qt_currentDpi from OZ_DPI or the primary screen; called by the application object.
QTEXT_EXPORT void qt_initCurrentDpi();

// The area a maximized top-level window gets: the primary screen's available geometry,
// or an empty rectangle when there is no screen.
QTEXT_EXPORT QRect qt_maxWindowRect();

#endif
