#ifndef QPE_QPEGLOBAL_H
#define QPE_QPEGLOBAL_H

#include <QtCore/qglobal.h>

// Marks the classes and functions libqpe exports; everything else in the library is hidden.
#if defined(QPE_BUILD_LIB)
#define QPE_EXPORT Q_DECL_EXPORT
#else
#define QPE_EXPORT Q_DECL_IMPORT
#endif

#endif
