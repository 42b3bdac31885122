#ifndef QPE_SAFEFILE_H
#define QPE_SAFEFILE_H

#include <QByteArray>
#include <QString>

namespace OzPlatform {

// Replaces a file safely: the new contents go to "<path>.new", which is flushed to disk and
// renamed over the path on commit(). Until then, and whenever a step fails, the old file keeps
// its contents; an uncommitted writer removes its ".new" file when destroyed.
class SafeFileWriter
{
public:
    explicit SafeFileWriter(const QString &path);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    // Creates or truncates "<path>.new". False when it cannot be created.
    bool open();
    // Appends bytes; false when they could not all be written (a full file system, say).
    bool write(const QByteArray &bytes);
    // Flushes, closes and renames the new file over the path. False when any step failed.
    bool commit();
    // Closes and removes the new file, leaving the old one as it was.
    void cancel();

    QString path() const { return m_path; }
    QString newPath() const { return m_path + QLatin1String(".new"); }
    // What went wrong in the last failed step, for diagnostics.
    QString errorString() const { return m_error; }

    // Writes the whole of bytes to path through a writer. False when the old file was kept.
    static bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

private:
    bool fail(const QString &step);

    QString m_path;
    QString m_error;
    int m_fd = -1;
    bool m_failed = false;
    // The ".new" file exists and is ours to remove.
    bool m_created = false;
};

} // namespace OzPlatform

#endif
