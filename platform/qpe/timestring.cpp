/*
 * Turns dates and times into text. currentDateFormat() reads the separator and field order from
 * the settings, and numberDateString() passes a date to whichever DateFormat the caller supplies,
 * so the settings are not read again for each date. Invalid dates and times give an empty string.
 */
#include "qpe/timestring.h"

#include "qpe/config.h"

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString DateFormat::numberDate(const QDate &date) const
{
    if (!date.isValid())
        return QString();
    const QString year = QString::number(date.year());
    const QString month = twoDigits(date.month());
    const QString day = twoDigits(date.day());
    const QString sep(m_separator);
    switch (m_order) {
    case DayMonthYear:
        return day + sep + month + sep + year;
    case MonthDayYear:
        return month + sep + day + sep + year;
    case YearMonthDay:
        // Leaves the switch so that the return below also serves an order value outside the enum.
        break;
    }
    return year + sep + month + sep + day;
}

QString TimeString::numberDateString(const QDate &date, const DateFormat &format)
{
    return format.numberDate(date);
}

DateFormat TimeString::currentDateFormat()
{
    const DateFormat fallback;
    Config config(QStringLiteral("qpe"));
    config.setGroup(QStringLiteral("Date"));
    const QString separator = config.readEntry(QStringLiteral("Separator"), QString(fallback.separator()));
    const int order = config.readNumEntry(QStringLiteral("ShortOrder"), fallback.order());
    // One bad entry discards both: a two-character separator also drops a valid order. The range
    // check must come before the cast to Order below.
    if (separator.size() != 1 || order < DateFormat::DayMonthYear || order > DateFormat::YearMonthDay)
        return fallback;
    return DateFormat(separator.at(0), DateFormat::Order(order));
}

QString TimeString::timeString(const QTime &time, bool ampm, bool seconds)
{
    if (!time.isValid())
        return QString();
    const QString tail = seconds ? QLatin1Char(':') + twoDigits(time.second()) : QString();
    if (!ampm)
        return twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute()) + tail;
    // Hours 0 and 12 both show as 12: 00:05 gives "12:05 AM", 13:05 gives "1:05 PM".
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QString suffix = time.hour() < 12 ? tr("AM") : tr("PM");
    return QString::number(hour) + QLatin1Char(':') + twoDigits(time.minute()) + tail + QLatin1Char(' ') + suffix;
}
