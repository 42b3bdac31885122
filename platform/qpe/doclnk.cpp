/*
 * Makes a link for a document, either read from its .desktop file or filled in from the document's
 * path.
 */
#include "qpe/doclnk.h"

#include "qpe/mimetype.h"

#include <QFileInfo>

DocLnk::DocLnk() = default;

DocLnk::DocLnk(const QString &file)
{
    if (file.endsWith(QLatin1String(".desktop"))) {
        readLink(file);
        return;
    }
    setFile(file);
    setName(QFileInfo(file).baseName());
    setType(MimeType(file).id());
}

DocLnk::~DocLnk() = default;

bool DocLnk::invoke(const QStringList &arguments) const
{
    // AppLnk::invoke() passes on only its first argument, so the document has to come first.
    return AppLnk::invoke(QStringList(file()) + arguments);
}
