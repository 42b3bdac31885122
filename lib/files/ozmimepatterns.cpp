/*
 * Compiles a MIME filter into regular expressions and tests type ids against them. parse() makes
 * one pattern per non-empty part, and matches() treats them as alternatives. A filter that is
 * empty or holds only semicolons gives no patterns and so lets every type through.
 */
#include "ozmimepatterns_p.h"

#include <QStringList>

namespace OzMimePatterns {

namespace {

// Qt's own wildcard conversion treats "/" as a path separator that "*" never crosses.
QString wildcardToPattern(const QString &wildcard)
{
    QString pattern;
    for (const QChar c : wildcard) {
        if (c == QLatin1Char('*'))
            pattern += QLatin1String(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression::anchoredPattern(pattern);
}

} // namespace

QList<QRegularExpression> parse(const QString &filter)
{
    QList<QRegularExpression> patterns;
    const QStringList parts = filter.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        QRegularExpression pattern(wildcardToPattern(part), QRegularExpression::CaseInsensitiveOption);
        // Compiles now, as the patterns are matched against many files.
        pattern.optimize();
        patterns.append(pattern);
    }
    return patterns;
}

bool matches(const QList<QRegularExpression> &patterns, const QString &mimeId)
{
    if (patterns.isEmpty())
        return true;
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(mimeId).hasMatch())
            return true;
    }
    return false;
}

} // namespace OzMimePatterns
