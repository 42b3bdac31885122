/*
 * Builds postal rows from a folder of zip-*.js scripts: the JSON inside each script's call is
 * parsed, entries that PostalDictionaryWriter::jis cannot encode are counted and dropped, and the
 * rest are sorted by code.
 */
#include "postalnationallist.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace OzTest {

QList<PostalRow> readNationalList(const QString &zipdataDir, int *skipped)
{
    QList<PostalRow> rows;
    int left = 0;
    const QDir dir(zipdataDir);
    for (const QString &name : dir.entryList({QStringLiteral("zip-*.js")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Each file is one call "zipdata({...})".
        QByteArray script = file.readAll();
        // The first '(' and last ')' bound the JSON, so parentheses inside its strings do no harm:
        // in "zipdata({})" they sit at 7 and 10, and mid(8, 2) yields "{}".
        const qsizetype open = script.indexOf('(');
        const qsizetype close = script.lastIndexOf(')');
        if (open < 0 || close <= open)
            continue;
        const QJsonObject codes = QJsonDocument::fromJson(script.mid(open + 1, close - open - 1)).object();
        for (auto it = codes.begin(); it != codes.end(); ++it) {
            const QJsonArray fields = it.value().toArray();
            PostalRow row;
            row.code = it.key().toLatin1();
            row.prefecture = fields.at(0).toInt();
            row.municipality = fields.at(1).toString();
            row.town = fields.at(2).toString() + fields.at(3).toString();
            // jis() also returns empty for empty input, so the second test keeps rows that have
            // neither municipality nor town.
            if (PostalDictionaryWriter::jis(row.municipality + row.town).isEmpty()
                && !(row.municipality + row.town).isEmpty()) {
                ++left;
                continue;
            }
            rows.append(row);
        }
    }
    std::sort(rows.begin(), rows.end(), [](const PostalRow &a, const PostalRow &b) { return a.code < b.code; });
    if (skipped)
        *skipped = left;
    return rows;
}

} // namespace OzTest
