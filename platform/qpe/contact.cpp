/*
 * Joins a contact's non-empty name fields, from title to suffix, with single spaces.
 */
#include "qpe/contact.h"

#include <QStringList>

QString Contact::fullName() const
{
    QStringList parts;
    for (int key : {Title, FirstName, MiddleName, LastName, Suffix}) {
        const QString part = find(key).simplified();
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}
