#include "oz/ozhostvalidator.h"

#include <QRegularExpression>

namespace {

bool isDigitsAndDots(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    return true;
}

} // namespace

OZHostValidator::OZHostValidator(QWidget *parent, const char *name)
    : OZIPhostValidator(parent, name)
{
}

OZHostValidator::~OZHostValidator() = default;

QValidator::State OZHostValidator::validate(QString &text, int &pos) const
{
    // Empty text or a partial address such as "10.0" is Intermediate here and returns before the
    // label check.
    const State address = OZIPhostValidator::validate(text, pos);
    // "256.1.1.1" would read as four numeric labels: a text of digits and dots is an address.
    if (address != Invalid || isDigitsAndDots(text))
        return address;

    static const QRegularExpression label(QStringLiteral("[0-9A-Za-z][-0-9A-Za-z]*\\.?"));
    qsizetype at = 0;
    while (at < text.size()) {
        // The match must begin exactly at this offset; a free search would skip over a bad
        // character. In "a..b" the second dot starts no label, so the text is Invalid.
        const QRegularExpressionMatch match = label.match(text, at, QRegularExpression::NormalMatch,
                                                          QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch())
            return Invalid;
        const QString part = match.captured();
        // A label may not end in a hyphen before a dot: "a-.b" yields the part "a-." and fails.
        if (part.size() > 2 && part.endsWith(QLatin1String("-.")))
            return Invalid;
        at += part.size();
    }
    return Acceptable;
}
