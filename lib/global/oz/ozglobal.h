#ifndef OZ_OZGLOBAL_H
#define OZ_OZGLOBAL_H

#include <QtCore/qglobal.h>

// Marks the classes and functions liboz exports; everything else in the library is hidden.
#if defined(OZ_BUILD_LIB)
#define OZ_EXPORT Q_DECL_EXPORT
#else
#define OZ_EXPORT Q_DECL_IMPORT
#endif

#endif
