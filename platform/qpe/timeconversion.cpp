/*
 * Converts between QDateTime and seconds since the epoch, reading and giving the date and time
 * fields as local time or, in the raw pair, as UTC.
 */
#include "qpe/timeconversion.h"

namespace {

qint64 secondsOfFields(const QDateTime &dateTime, Qt::TimeSpec spec)
{
    // An invalid input gives 0, which callers cannot tell from the epoch itself.
    if (!dateTime.isValid())
        return 0;
    return QDateTime(dateTime.date(), dateTime.time(), spec).toSecsSinceEpoch();
}

} // namespace

qint64 TimeConversion::toUTC(const QDateTime &local)
{
    return secondsOfFields(local, Qt::LocalTime);
}

QDateTime TimeConversion::fromUTC(qint64 utc)
{
    return QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime);
}

qint64 TimeConversion::toRawUTC(const QDateTime &utcFields)
{
    return secondsOfFields(utcFields, Qt::UTC);
}

QDateTime TimeConversion::fromRawUTC(qint64 utc)
{
    return QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
}
