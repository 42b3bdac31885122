#ifndef OZ_OZXCONFIG_H
#define OZ_OZXCONFIG_H

#include <oz/ozglobal.h>

#include <qpe/config.h>

#include <QCoreApplication>
#include <QMap>
#include <QString>

// The platform's Config with merging of whole sets of groups and a write that replaces the
// file safely, tells the user when the file system is full and reports the outcome.
class OZ_EXPORT OzxConfig : public Config
{
    Q_DECLARE_TR_FUNCTIONS(OzxConfig)

public:
    explicit OzxConfig(const QString &name, Domain domain = User);
    ~OzxConfig() override;

    // Copies every group and key of data; with overwrite false a key already present keeps
    // its value. The last group of data is current afterwards.
    void merge(const QMap<QString, QMap<QString, QString>> &data, bool overwrite);

    // Saves through "<file>.new", flushed to disk, and a rename; a non-empty fileName becomes
    // the file's name for this and later writes. False when the file was not replaced: the old
    // file keeps its contents (a full file system is also shown to the user).
    bool write(const QString &fileName = QString());
};

#endif
