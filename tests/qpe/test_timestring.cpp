/*
 * Checks the text forms of dates and times and the conversion between local time and seconds since
 * 1970. The format tests compare exact strings, one of them after writing the date settings
 * through Config. The conversion tests pair toUTC() and fromUTC(), which apply the time zone, with
 * toRawUTC() and fromRawUTC(), which take the clock fields as if they were UTC.
 */
#include <qpe/config.h>
#include <qpe/timeconversion.h>
#include <qpe/timestring.h>

#include "environment.h"

namespace {

class TimeStringTest : public OzTest::Environment
{
};

TEST_F(TimeStringTest, NumberDatesInEveryOrder)
{
    // Day, month and year all differ, so a swapped order shows, and the one-digit day shows the
    // padding to "03".
    const QDate date(2000, 12, 3);
    struct Case
    {
        QChar separator;
        DateFormat::Order order;
        const char *text;
    };
    const Case cases[] = {
        {u'/', DateFormat::YearMonthDay, "2000/12/03"},
        {u'.', DateFormat::DayMonthYear, "03.12.2000"},
        {u'-', DateFormat::MonthDayYear, "12-03-2000"},
    };
    for (const Case &c : cases) {
        const DateFormat format(c.separator, c.order);
        EXPECT_EQ(TimeString::numberDateString(date, format), QLatin1String(c.text));
    }
    EXPECT_TRUE(TimeString::numberDateString(QDate(), DateFormat()).isEmpty());
}

TEST_F(TimeStringTest, CurrentDateFormatFromTheSettings)
{
    EXPECT_EQ(TimeString::currentDateFormat(), DateFormat(u'/', DateFormat::YearMonthDay));
    struct Case
    {
        const char *separator;
        int order;
        DateFormat expected;
    };
    // A separator of two characters or the order 7 is not accepted; the result is then a
    // default-built format.
    const Case cases[] = {
        {".", DateFormat::DayMonthYear, DateFormat(u'.', DateFormat::DayMonthYear)},
        {"-", DateFormat::MonthDayYear, DateFormat(u'-', DateFormat::MonthDayYear)},
        {"--", DateFormat::MonthDayYear, DateFormat()},
        {"/", 7, DateFormat()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.separator);
        {
            // The inner scope ends the Config object before the format is read back.
            Config config(QStringLiteral("qpe"));
            config.setGroup(QStringLiteral("Date"));
            config.writeEntry(QStringLiteral("Separator"), QString::fromLatin1(c.separator));
            config.writeEntry(QStringLiteral("ShortOrder"), c.order);
        }
        EXPECT_EQ(TimeString::currentDateFormat(), c.expected);
    }
}

TEST_F(TimeStringTest, TimesIn12And24HourForm)
{
    struct Case
    {
        QTime time;
        bool ampm;
        bool seconds;
        const char *text;
    };
    // In the 12-hour form hour 0 and hour 12 both read 12, and 13 becomes 1 without a leading
    // zero. The 24-hour form pads the hour, as in "00:05".
    const Case cases[] = {
        {QTime(0, 5), true, false, "12:05 AM"},
        {QTime(11, 59), true, false, "11:59 AM"},
        {QTime(12, 0), true, false, "12:00 PM"},
        {QTime(13, 7, 9), true, true, "1:07:09 PM"},
        {QTime(0, 5), false, false, "00:05"},
        {QTime(23, 59, 1), false, true, "23:59:01"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TimeString::timeString(c.time, c.ampm, c.seconds), QLatin1String(c.text)) << c.text;
    EXPECT_TRUE(TimeString::timeString(QTime(), true).isEmpty());
}

TEST_F(TimeStringTest, ConversionsBetweenLocalTimeAndUtcSeconds)
{
    // In a POSIX zone string the sign is reversed: "JST-9" is nine hours ahead of UTC, so 09:00
    // local time is midnight UTC.
    setTimeZone("JST-9");
    const QDateTime local(QDate(2000, 12, 30), QTime(9, 0));
    const qint64 midnightUtc = 978134400; // 2000-12-30 00:00:00 UTC
    EXPECT_EQ(TimeConversion::toUTC(local), midnightUtc);
    // The raw form skips the zone and takes 09:00 as UTC, which gives 978134400 + 32400 =
    // 978166800.
    EXPECT_EQ(TimeConversion::toRawUTC(local), midnightUtc + 9 * 3600);

    const QDateTime back = TimeConversion::fromUTC(midnightUtc);
    EXPECT_EQ(back.date(), local.date());
    EXPECT_EQ(back.time(), local.time());

    // The local moment as a UTC clock reading, as the record store packs it.
    const QDateTime raw = TimeConversion::fromRawUTC(TimeConversion::toUTC(local));
    EXPECT_EQ(raw.date(), QDate(2000, 12, 30));
    EXPECT_EQ(raw.time(), QTime(0, 0));
    // Raw there and raw back cancel out, whatever the zone.
    EXPECT_EQ(TimeConversion::toRawUTC(raw), midnightUtc);

    // Only the date and time fields count, not the Qt::TimeSpec.
    EXPECT_EQ(TimeConversion::toUTC(QDateTime(local.date(), local.time(), Qt::UTC)), midnightUtc);
}

TEST_F(TimeStringTest, ConversionEdges)
{
    // An invalid time gives 0, the same value as the start of 1970, so a caller can't tell the two
    // apart by the result.
    EXPECT_EQ(TimeConversion::toUTC(QDateTime()), 0);
    EXPECT_EQ(TimeConversion::toRawUTC(QDateTime()), 0);
    const QDateTime farEnd(QDate(2099, 12, 31), QTime(0, 0));
    const qint64 seconds = TimeConversion::toRawUTC(farEnd);
    // 2^31 seconds are reached in January 2038, so a date in 2099 fails here if a signed 32-bit
    // value is used on the way.
    EXPECT_GT(seconds, qint64(1) << 31);
    EXPECT_EQ(TimeConversion::fromRawUTC(seconds).date(), farEnd.date());
    EXPECT_EQ(TimeConversion::fromUTC(TimeConversion::toUTC(farEnd)).date(), farEnd.date());
}

} // namespace
