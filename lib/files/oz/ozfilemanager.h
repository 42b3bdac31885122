#ifndef OZ_OZFILEMANAGER_H
#define OZ_OZFILEMANAGER_H

#include <oz/ozglobal.h>

#include <QByteArray>
#include <QString>

class AppLnk;
class OzDocLnk;
class QFile;

// Saves, loads and copies documents. A save or copy writes "<file>.new" beside the target,
// flushes it to disk and renames it over the target, so a failure at any step leaves the old
// document whole; a completed one is announced with "linkChanged(QString)" on "QPE/System".
// Holds no state: any instance serves.
class OZ_EXPORT OzFileManager
{
public:
    OzFileManager();
    ~OzFileManager();

    // Replaces the document at link.filePath() (a symbolic link is followed and kept) with data.
    bool saveFile(const OzDocLnk &link, const QByteArray &data);
    // The same with text encoded as UTF-8, zero characters included.
    bool saveFile(const OzDocLnk &link, const QString &text);
    // The link's file opened for writing in place (no ".new"), and the link written; null
    // when it cannot be opened. The caller owns the file and announces the change itself.
    QFile *saveFile(const OzDocLnk &link);

    // The whole file read as UTF-8; false when it cannot be opened or read to its end.
    bool loadFile(const OzDocLnk &link, QString &text);
    // The file's bytes; false when it cannot be opened or read to its end.
    bool loadFile(const OzDocLnk &link, QByteArray &data);

    // Replaces destination's file with a copy of source's file, then writes destination's
    // link; false when either failed (a copy already in place stays there).
    bool copyFile(const AppLnk &source, const AppLnk &destination);

    // The link's file opened for reading, owned by the caller; null when it cannot be opened.
    QFile *openFile(const OzDocLnk &link);
    bool exists(const OzDocLnk &link);

    // Makes the folder that holds path, with every missing level above it; true when it is there.
    bool ensurePathExists(const QString &path);
};

#endif
