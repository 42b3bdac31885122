#include "oz/ozxconfig.h"
#include "ozserviceslogging_p.h"

#include <qpe/modal.h>
#include <qpe/safefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

bool isFileSystemFull(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

} // namespace

OzxConfig::OzxConfig(const QString &name, Domain domain)
    : Config(name, domain)
{
}

OzxConfig::~OzxConfig() = default;

void OzxConfig::merge(const QMap<QString, QMap<QString, QString>> &data, bool overwrite)
{
    for (auto group = data.constBegin(); group != data.constEnd(); ++group) {
        setGroup(group.key());
        for (auto entry = group->constBegin(); entry != group->constEnd(); ++entry) {
            if (overwrite || !hasKey(entry.key()))
                writeEntry(entry.key(), entry.value());
        }
    }
}

bool OzxConfig::write(const QString &fileName)
{
    // What could not be read is not replaced by the little this object knows of it.
    if (fileName.isEmpty() && !isValid()) {
        qCWarning(lcOzServices, "could not read `%s', so it is not replaced", QFile::encodeName(filename).constData());
        return false;
    }
    if (!fileName.isEmpty())
        filename = fileName;
    QDir().mkpath(QFileInfo(filename).absolutePath());
    // A FIFO, a device or a folder in the file's place, or at the end of a link there, is
    // refused by the writer, never written into or replaced.
    OzPlatform::SafeFileWriter writer(filename);
    const bool opened = writer.open();
    const QByteArray newName = QFile::encodeName(writer.newPath());
    if (!opened) {
        qCWarning(lcOzServices, "could not open for writing `%s'", newName.constData());
        git = groups.end();
        return false;
    }
    if (writer.write(serialize()) && writer.commit())
        return true;
    if (isFileSystemFull(writer.errorCode())) {
        OzPlatform::critical(nullptr, tr("Out of Space"),
                             tr("There was a problem creating\nConfiguration Information \nfor this program.\n\n"
                                "Please free up some space and\ntry again."));
    } else {
        qCWarning(lcOzServices, "problem renaming the file %s to %s (%s)", newName.constData(),
                  QFile::encodeName(filename).constData(), qPrintable(writer.errorString()));
    }
    return false;
}
