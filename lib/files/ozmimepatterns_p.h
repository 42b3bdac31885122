#ifndef OZ_OZMIMEPATTERNS_P_H
#define OZ_OZMIMEPATTERNS_P_H

#include <QList>
#include <QRegularExpression>
#include <QString>

// The ";"-separated MIME wildcards of a listing ("image/*;text/plain"), each matching a whole
// type id without regard to case; "*" also crosses the "/" of a type.
namespace OzMimePatterns {

QList<QRegularExpression> parse(const QString &filter);

// True when there are no patterns or one of them matches the whole id.
bool matches(const QList<QRegularExpression> &patterns, const QString &mimeId);

} // namespace OzMimePatterns

#endif
