/*
 * Gives a document link's path and renames it within its folder, refusing names that would lead
 * elsewhere.
 */
#include "oz/ozdoclnk.h"

#include <QFileInfo>

OzDocLnk::OzDocLnk() = default;

OzDocLnk::~OzDocLnk() = default;

QString OzDocLnk::filePath() const
{
    return file();
}

bool OzDocLnk::setFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return false;
    // docs/a.txt renamed to b.txt becomes docs/b.txt; an unset link becomes ./b.txt.
    const QString folder = file().isEmpty() ? QStringLiteral(".") : QFileInfo(file()).path();
    setFile(folder + QLatin1Char('/') + name);
    return true;
}
