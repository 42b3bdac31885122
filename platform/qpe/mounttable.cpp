#include "mounttable_p.h"

#include "qpe/ozplatform.h"

#include <QFile>

namespace OzPlatform {

namespace {

// A real table holds a few dozen lines; anything far beyond is not a mount table.
constexpr qint64 maxTableSize = 1024 * 1024;

// The table writes a blank, tab, line feed or backslash in a field as an octal escape ("\040").
QString unescapeField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QFile::decodeName(out);
}

} // namespace

QByteArray readMountTable()
{
    QFile file(devicePath(QStringLiteral("/proc/mounts")));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // /proc files report no size, so read until the end or the limit.
    QByteArray table = file.read(maxTableSize + 1);
    if (table.size() > maxTableSize)
        return QByteArray();
    return table;
}

QList<MountEntry> parseMountTable(const QByteArray &table)
{
    QList<MountEntry> entries;
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4 || !fields.at(1).startsWith('/'))
            continue;
        entries.append({unescapeField(fields.at(0)), unescapeField(fields.at(1)), unescapeField(fields.at(2)),
                        unescapeField(fields.at(3))});
    }
    return entries;
}

} // namespace OzPlatform
