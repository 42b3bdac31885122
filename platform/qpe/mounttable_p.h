#ifndef QPE_MOUNTTABLE_P_H
#define QPE_MOUNTTABLE_P_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace OzPlatform {

// One line of a mount table such as /proc/mounts.
struct MountEntry
{
    QString device;
    QString mountPoint;
    QString type;
    QString options;
};

// The mount table's bytes ($OZ_SYSROOT/proc/mounts), at most a sane size; empty when unreadable.
QByteArray readMountTable();

// The entries of a table; lines that are not well formed are skipped.
QList<MountEntry> parseMountTable(const QByteArray &table);

} // namespace OzPlatform

#endif
