#ifndef QPE_TIMESTRING_H
#define QPE_TIMESTRING_H

#include "qpe/qpeglobal.h"
#include "qpe/dateformat.h"

#include <QCoreApplication>
#include <QDate>
#include <QString>
#include <QTime>

// Dates and times written the way the user has chosen in the "qpe" settings.
class QPE_EXPORT TimeString
{
    Q_DECLARE_TR_FUNCTIONS(TimeString)
public:
    // The date in figures in the given format.
    static QString numberDateString(const QDate &date, const DateFormat &format);
    // The user's format: "qpe" group "Date", keys "Separator" and "ShortOrder" (a DateFormat::Order).
    static DateFormat currentDateFormat();
    // "h:mm AM" or "h:mm PM" when ampm is set, else "hh:mm"; seconds add ":ss". "" for an invalid time.
    static QString timeString(const QTime &time, bool ampm, bool seconds = false);
};

#endif
