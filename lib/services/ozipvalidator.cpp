/*
 * Parses dotted IPv4 text and reports whether it is complete, unfinished or wrong. Validation
 * keeps only the state, while derived classes can also use the number that the parser stores.
 */
#include "oz/ozipvalidator.h"

#include <QWidget>

OZIPValidator::OZIPValidator(QWidget *parent, const char *name)
    : QValidator(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

OZIPValidator::~OZIPValidator() = default;

int OZIPValidator::str2ip(const QString &text, int &ip) const
{
    State state = Acceptable;
    quint32 value = 0;
    int number = 0;
    bool hasNumber = false;
    int part = 0;
    for (const QChar c : text) {
        if (c.isNull())
            break;
        // Only ASCII digits: other scripts' digits would let a lookalike text pass as an address.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            const int next = number * 10 + (c.unicode() - '0');
            if (next > 255) {
                // The value keeps only what fitted its bytes.
                number = 0;
                state = Invalid;
                break;
            }
            number = next;
            // Tells a typed 0 from no digit at all, which rejects a leading dot and "1..2".
            hasNumber = true;
        } else if (c == QLatin1Char('.') && hasNumber && part < 3) {
            value |= quint32(number) << (24 - 8 * part);
            number = 0;
            hasNumber = false;
            ++part;
        } else {
            state = Invalid;
            break;
        }
    }
    value |= quint32(number) << (24 - 8 * part);
    ip = int(value);
    // "1.2.3." has three dots but no last number, so it is still Intermediate; an Invalid state is
    // left alone.
    if (state == Acceptable && !(part == 3 && hasNumber))
        state = Intermediate;
    return state;
}

QValidator::State OZIPValidator::validate(QString &text, int &) const
{
    int ip = 0;
    return State(str2ip(text, ip));
}
