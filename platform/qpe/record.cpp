/*
 * Converts category ids to and from text and compares records by value. Ids written and read back
 * keep their order and duplicates.
 */
#include "qpe/record.h"

#include <QStringList>

namespace Qtopia {

QString Record::idsToString(const QList<int> &ids)
{
    QStringList parts;
    for (int id : ids)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(';'));
}

QList<int> Record::idsFromString(const QString &text)
{
    QList<int> ids;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        bool ok = false;
        // Blanks around a number are accepted: "1; x; -3" gives 1 and -3.
        const int id = part.trimmed().toInt(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

bool Record::operator==(const Record &other) const
{
    return m_uid == other.m_uid && m_categories == other.m_categories && m_custom == other.m_custom;
}

} // namespace Qtopia
