#ifndef QPE_CONFIG_H
#define QPE_CONFIG_H

#include "qpe/qpeglobal.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The keys and values of one group, ordered by key.
typedef QMap<QString, QString> ConfigGroup;

// A configuration file of groups and "key = value" lines. Read when constructed; written
// through "<file>.new" and a rename when destroyed if anything changed, or on write().
class QPE_EXPORT Config
{
public:
    // User: the file "<name>.conf" in $HOME/Settings. File: name is the file's own path.
    enum Domain { File, User };

    explicit Config(const QString &name, Domain domain = User);
    virtual ~Config();
    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;

    // True when the file could be read, or did not exist yet. A file that exists but could not
    // be read (or is no regular file, or is far too large) is never replaced, except by write()
    // to another name.
    bool isValid() const;
    bool hasKey(const QString &key) const;

    // Makes group current, creating it on the first write to it.
    void setGroup(const QString &group);
    void writeEntry(const QString &key, const char *value);
    void writeEntry(const QString &key, const QString &value);
    void writeEntry(const QString &key, int value);
    void writeEntry(const QString &key, bool value);
    // Stores the items joined by separator; an item holding the separator does not read back whole.
    void writeEntry(const QString &key, const QStringList &list, const QChar &separator);
    void removeEntry(const QString &key);

    QString readEntry(const QString &key, const QString &defaultValue = QString()) const;
    int readNumEntry(const QString &key, int defaultValue = -1) const;
    bool readBoolEntry(const QString &key, bool defaultValue = false) const;
    // Empty items are dropped, so an empty or missing value gives an empty list.
    QStringList readListEntry(const QString &key, const QChar &separator) const;

    // Empties the current group.
    void clearGroup();

    // Writes the file now (to fileName when given, which then becomes the file's name).
    // False when the file was not replaced; the old file keeps its contents.
    bool write(const QString &fileName = QString());

    // The path of the file a Config of this name and domain reads.
    static QString configFilename(const QString &name, Domain domain);

protected:
    // The text write() stores: groups and keys in ascending order, values escaped.
    QByteArray serialize() const;
    void read();

    QMap<QString, ConfigGroup> groups;
    // The current group; groups.end() when no group is current.
    QMap<QString, ConfigGroup>::Iterator git;
    QString filename;
    bool changed = false;

private:
    QString m_pendingGroup;
    bool m_valid = true;
};

#endif
