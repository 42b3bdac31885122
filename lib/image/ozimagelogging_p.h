#ifndef OZ_OZIMAGELOGGING_P_H
#define OZ_OZIMAGELOGGING_P_H

#include <QLoggingCategory>

// "oz.image" (QT_LOGGING_RULES): the diagnostics of the image viewer and the drawing widget.
Q_DECLARE_LOGGING_CATEGORY(lcOzImage)

#endif
