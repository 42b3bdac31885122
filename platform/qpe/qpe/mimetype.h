#ifndef QPE_MIMETYPE_H
#define QPE_MIMETYPE_H

#include "qpe/qpeglobal.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

class DocLnk;

// A document type ("image/jpeg"), found from a file name's extension or named by its id.
// The table of types and extensions is $QPEDIR/etc/mime.types ("type/subtype ext ext ...").
// A plain value: it holds only the id.
class QPE_EXPORT MimeType
{
public:
    // A text that does not begin with "/" and holds a "/" is an id; anything else is a file
    // name or path, typed by its extension. Unknown extensions give "application/octet-stream".
    explicit MimeType(const QString &fileNameOrId);
    // The type the link names.
    explicit MimeType(const DocLnk &link);

    QString id() const { return m_id; }
    // The type's name for the user; the table carries no descriptions, so this is the id.
    QString description() const;
    // The first extension the table gives the type, "" when it gives none.
    QString extension() const;
    QStringList extensions() const;
    // The type's icon (resource "mime/<type>/<subtype>", else "mime/<type>") at the small and
    // big icon sizes of AppLnk; null when there is none.
    QPixmap pixmap() const;
    QPixmap bigPixmap() const;

    // Forgets the table and the icons, so the next use reads both again (after the icon
    // sizes or the installed files changed).
    static void refreshCache();

    bool operator==(const MimeType &other) const { return m_id == other.m_id; }
    bool operator!=(const MimeType &other) const { return m_id != other.m_id; }

private:
    QString m_id;
};

#endif
