#ifndef OZ_OZFILESLOGGING_P_H
#define OZ_OZFILESLOGGING_P_H

#include <QLoggingCategory>

// "oz.files": the diagnostics of documents, the file selector and thumbnails; QT_LOGGING_RULES selects or silences them.
Q_DECLARE_LOGGING_CATEGORY(lcOzFiles)

#endif
