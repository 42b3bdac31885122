#ifndef OZ_OZFILESLOGGING_P_H
#define OZ_OZFILESLOGGING_P_H

#include <QLoggingCategory>

// "oz.files" (QT_LOGGING_RULES): the diagnostics of documents, the file selector and thumbnails.
Q_DECLARE_LOGGING_CATEGORY(lcOzFiles)

#endif
