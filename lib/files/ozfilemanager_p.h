#ifndef OZ_OZFILEMANAGER_P_H
#define OZ_OZFILEMANAGER_P_H

#include <QString>

namespace OzFileManagerPrivate {

// Called with the temporary file's name once the new contents are written and before they
// are flushed and renamed into place; null by default. Lets a test stop a save right there.
extern void (*beforeRename)(const QString &newPath);

} // namespace OzFileManagerPrivate

#endif
