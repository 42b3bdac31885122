#ifndef QTEXT_QTEXTGLOBAL_H
#define QTEXT_QTEXTGLOBAL_H

#include <QtCore/qglobal.h>

// Marks the classes and functions libqtext exports; everything else in the library is hidden.
#if defined(QTEXT_BUILD_LIB)
#define QTEXT_EXPORT Q_DECL_EXPORT
#else
#define QTEXT_EXPORT Q_DECL_IMPORT
#endif

#endif
