#ifndef OZ_OZMIMETYPE_H
#define OZ_OZMIMETYPE_H

#include <oz/ozglobal.h>

#include <qpe/mimetype.h>

#include <QMap>
#include <QString>

class DocLnk;
class QWidget;

// A document type with the folder its documents are kept in below a storage's "Documents",
// from the mapping file $QPEDIR/etc/ozmime.types ("<folder> <type>" or "<folder> <major>/"
// a line), read once per process.
class OZ_EXPORT OzMimeType : public MimeType
{
public:
    // The folder names of the mapping file by MIME key.
    class mimetypeMap
    {
    public:
        // Reads the file; lines that are not one folder and one key are skipped, and so are
        // folder names that would leave the documents folder (a ".." or a leading "/").
        explicit mimetypeMap(const QString &path);
        // The folder of the type, else of its major type ("image/"); "" when neither is mapped.
        QString findDirName(const QString &mimeType) const;

    private:
        QMap<QString, QString> map;
    };

    explicit OzMimeType(const QString &mimeType);
    explicit OzMimeType(const DocLnk &link);

    // The type's folder name, "" when it has none.
    static QString defaultDirName(const QString &mimeType);
    QString defaultDirName() const;
    // As defaultDirName; with useType, an unmapped type is its own folder name ("text/plain")
    // unless it would leave the documents folder.
    static QString defaultDirNameExt(const QString &mimeType, bool useType);
    QString defaultDirNameExt(bool useType) const;
    // "Documents" or "Documents/<folder>", relative to a storage's root.
    static QString defaultDirPath(const QString &mimeType);
    QString defaultDirPath() const;

    // The folder a new document of the type is saved in, made when missing: on the volume
    // the user chooses when there are cards (defaultVolume preselected), else in the
    // documents folder. Null when the user cancels.
    static QString saveDialog(QWidget *parent, const QString &defaultVolume, const QString &mimeType);

    // The mapping file's path below the install folder.
    static const char *def_file;
    // The map read at the first lookup, kept for the life of the process; null before.
    static mimetypeMap *mime_map;
};

#endif
