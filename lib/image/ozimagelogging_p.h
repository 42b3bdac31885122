#ifndef OZ_OZIMAGELOGGING_P_H
#define OZ_OZIMAGELOGGING_P_H

#include <QLoggingCategory>

// "oz.image": the diagnostics of the image viewer and the drawing widget; QT_LOGGING_RULES selects or silences them.
Q_DECLARE_LOGGING_CATEGORY(lcOzImage)

#endif
