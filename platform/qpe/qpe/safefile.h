#ifndef QPE_SAFEFILE_H
#define QPE_SAFEFILE_H

#include "qpe/qpeglobal.h"

#include <qtext/regularfile.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace OzPlatform {

class SafeFileWriterPrivate;

// Replaces a file safely: the new contents go to "<path>.new", which is flushed to disk and
// renamed over the path on commit(). Until then, and whenever a step fails, the old file keeps
// its contents; an uncommitted writer removes its ".new" file when destroyed. Only a regular
// file is replaced (OzPlatform::mayWriteAsRegularFile): a FIFO, a device, a socket or a folder
// at the path, or at the end of a link followed there, fails open() and commit(). A link
// followed stays, the file it names being replaced; one that gives way (ReplaceLink) is
// replaced itself.
class QPE_EXPORT SafeFileWriter
{
public:
    // Durable flushes the new file and the rename to disk on commit(). Rebuildable, for files
    // made again from their source whenever they are missing or unreadable (caches), only
    // renames: after a power loss the file may be empty or the old one, but never a mix.
    enum Durability { Durable, Rebuildable };

    // NewSuffix writes "<path>.new"; UniqueName a new hidden file of a short unique name in
    // the same folder, for names too long to take a suffix and folders whose "<path>.new"
    // may be someone's document; ProcessSuffix "<path>.new<pid>" (the process id in decimal),
    // for files several processes replace, which must never share a new file.
    enum NewFile { NewSuffix, UniqueName, ProcessSuffix };

    explicit SafeFileWriter(const QString &path);
    // A path given as the file system's bytes, used as they are (a name need not be UTF-8).
    explicit SafeFileWriter(const QByteArray &nativePath);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    // Creates the new file ("<path>.new" unless set otherwise; for a link followed, beside the
    // file it names), with the permissions of the file it will replace. Whatever already stands
    // at the new file's name (a leftover, a link) is removed, never written through. False when
    // it cannot be created or the path holds something else than a regular file.
    bool open();
    // Appends bytes; false when they could not all be written (a full file system, say).
    bool write(const QByteArray &bytes);
    // Flushes (when durable), closes and renames the new file over the path, then flushes the
    // folder (when durable). False when any step failed; when the folder's flush failed the new
    // file is in place, but its name may not survive a power cut.
    bool commit();
    // Whether commit() put the new file in place, though the flush of its folder may have failed.
    bool isPlaced() const;
    // Durable unless set otherwise.
    void setDurability(Durability durability);
    // NewSuffix unless set otherwise; takes effect at the next open().
    void setNewFile(NewFile newFile);
    // FollowLink unless set otherwise; with ReplaceLink a link at the path is replaced by the
    // new file, made in the path's own folder, and what it names is never touched, whatever it
    // is. Takes effect at the next open().
    void setLinkInPlace(LinkInPlace link);
    // Closes and removes the new file, leaving the old one as it was.
    void cancel();

    // The path as given.
    QString path() const;
    QString newPath() const;
    // The same as the file system's bytes.
    QByteArray nativeNewPath() const;
    // What went wrong in the last failed step, for diagnostics.
    QString errorString() const;
    // The system's error number of the last failed step (ENOSPC for a full file system); 0 if none.
    int errorCode() const;

    // Writes the whole of bytes to path through a writer. False when the old file was kept.
    static bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                          Durability durability = Durable);

private:
    std::unique_ptr<SafeFileWriterPrivate> d;
};

} // namespace OzPlatform

#endif
