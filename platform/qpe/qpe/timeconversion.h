#ifndef QPE_TIMECONVERSION_H
#define QPE_TIMECONVERSION_H

#include "qpe/qpeglobal.h"

#include <QDateTime>
#include <QtGlobal>

// Conversions between date-times and seconds since 1970-01-01 00:00:00 UTC (64-bit, so dates
// past 2038 survive). Only a date-time's date and time fields are read; its time spec is not.
class QPE_EXPORT TimeConversion
{
public:
    // The fields as local time (TZ), in UTC seconds. An invalid date-time gives 0.
    static qint64 toUTC(const QDateTime &local);
    // The local date-time of UTC seconds.
    static QDateTime fromUTC(qint64 utc);
    // The fields read as a UTC clock, in UTC seconds. An invalid date-time gives 0.
    static qint64 toRawUTC(const QDateTime &utcFields);
    // A date-time whose fields show the UTC clock at those seconds (its spec is UTC).
    static QDateTime fromRawUTC(qint64 utc);
};

#endif
