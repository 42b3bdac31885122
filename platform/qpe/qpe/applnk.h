#ifndef QPE_APPLNK_H
#define QPE_APPLNK_H

#include "qpe/qpeglobal.h"

#include <QString>
#include <QStringList>

#include <memory>

class AppLnkPrivate;

// A link to a program or a document: a desktop-entry file (group "Desktop Entry", keys Name,
// Exec, Type, Icon and File) read into a value that can be changed and written back.
class QPE_EXPORT AppLnk
{
public:
    AppLnk();
    // Reads the link file; an unreadable file gives an invalid link that keeps the file's name.
    explicit AppLnk(const QString &linkFile);
    AppLnk(const AppLnk &other);
    AppLnk &operator=(const AppLnk &other);
    virtual ~AppLnk();

    // True when the link has a name.
    bool isValid() const;

    QString name() const;
    void setName(const QString &name);
    // The program the link starts (a name from $QPEDIR/bin or a path).
    QString exec() const;
    void setExec(const QString &exec);
    // The MIME type of the document, or the kind of program.
    QString type() const;
    void setType(const QString &type);
    // The resource name of the icon.
    QString icon() const;
    void setIcon(const QString &icon);
    // The document's path as stored in the link.
    QString file() const;
    void setFile(const QString &file);
    // The link's own file; for a link not yet written, the document's path followed by ".desktop".
    QString linkFile() const;
    void setLinkFile(const QString &linkFile);

    // Writes the link to linkFile() through a ".new" file and a rename; false when it was not replaced.
    bool writeLink() const;

    // Starts the link's program with the arguments; false when it could not be started.
    virtual bool execute(const QStringList &arguments = QStringList()) const;

    // Edge lengths in pixels of the small and big icons; until set, 14 and 32 times the screen scale.
    static int smallIconSize();
    static void setSmallIconSize(int size);
    static int bigIconSize();
    static void setBigIconSize(int size);

protected:
    // Runs the program for execute(): its first argument becomes the program's document.
    virtual bool invoke(const QStringList &arguments) const;
    // Reads a desktop-entry file into this link; false when it holds no link.
    bool readLink(const QString &linkFile);

private:
    std::unique_ptr<AppLnkPrivate> d;
};

#endif
