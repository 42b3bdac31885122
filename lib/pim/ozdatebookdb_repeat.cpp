// The repeat rule of events and their alarms.
#include "ozdatebookdb_p.h"

#include <qpe/alarmserver.h>
#include <qpe/timeconversion.h>

#include <functional>

namespace {

using Pattern = Event::RepeatPattern;

// Months and years skipped for lack of a day end long before this.
constexpr int maxSkips = 4800;
constexpr unsigned char everyWeekday = 0x7F;
// The widest frequency a date-book card holds; beyond it the steps would overflow.
constexpr int maxFrequency = 0xFFFF;

const QByteArray alarmChannel = "QPE/Application/datebook";
const QByteArray alarmMessage = "alarm(QDateTime,int)";

int positiveMod(qint64 value, qint64 divisor)
{
    return int(((value % divisor) + divisor) % divisor);
}

struct Rule
{
    const Pattern &pattern;
    QDate start;
    QTime time;
    int frequency;

    bool pastEnd(const QDate &date) const { return pattern.hasEndDate && date > pattern.endDate(); }
    // The occurrence on date, unless it lies past the end of the repetition.
    bool occurs(const QDate &date, QDateTime &next) const
    {
        next = QDateTime(date, time);
        return date.isValid() && !pastEnd(date);
    }
};

// m may run past 12: brought back into its year.
void normalise(int &y, int &m)
{
    if (m > 12) {
        m -= 1;
        y += m / 12;
        m = (m % 12) + 1;
    }
}

bool daily(const Rule &rule, const QDate &from, int a, int b, int period, QDateTime &next)
{
    const QDate first = rule.start.addDays(a);
    if (first > from)
        return rule.occurs(first, next);
    int x = positiveMod(first.daysTo(from), period);
    int y = positiveMod(rule.start.addDays(b).daysTo(from), period);
    x = x == 0 ? 0 : period - x;
    y = y == 0 ? 0 : period - y;
    return rule.occurs(from.addDays(qMin(x, y)), next);
}

bool weekly(const Rule &rule, const QDate &from, bool startOnMonday, QDateTime &next)
{
    const unsigned char mask = rule.pattern.days & everyWeekday;
    if (!mask)
        return false;
    int w = from.dayOfWeek() - 1;
    int b = 0;
    while (!(mask & (1 << b)))
        ++b;
    if (!startOnMonday && (mask & Pattern::SUN))
        b = 6;
    while (!(mask & (1 << (w % 7))))
        ++w;
    const int k = rule.start.dayOfWeek();
    int a;
    if (startOnMonday) {
        a = (w % 7) + 1 - k;
        b = b + 1 - k;
    } else {
        a = ((w + 1) % 7) - (k % 7);
        b = ((b + 1) % 7) - (k % 7);
    }
    return daily(rule, from, a, b, 7 * rule.frequency, next);
}

// The month of from, moved on to the next month that the frequency reaches from the start.
void firstMonth(const Rule &rule, const QDate &from, int &y, int &m)
{
    y = from.year();
    m = from.month();
    const int g = (from.year() - rule.start.year()) * 12 + from.month() - rule.start.month();
    if (positiveMod(g, rule.frequency) != 0) {
        m = from.month() + rule.frequency - positiveMod(g, rule.frequency);
        normalise(y, m);
    }
}

// Moves to the next month of the rule; false past the end of the repetition.
bool nextMonth(const Rule &rule, int &y, int &m)
{
    m += rule.frequency;
    normalise(y, m);
    return !rule.pastEnd(QDate(y, m, 1));
}

// Moves on by the frequency while the month lacks the rule's day; false past the end.
bool skipMonthsWithout(const Rule &rule, int &y, int &m, const std::function<bool()> &hasDay)
{
    for (int skip = 0; !hasDay(); ++skip) {
        if (skip == maxSkips || !nextMonth(rule, y, m))
            return false;
    }
    return true;
}

// The first month of the rule from from on whose day (dayOf) exists and is not before from.
bool monthly(const Rule &rule, const QDate &from, const std::function<int(int y, int m)> &dayOf, QDateTime &next)
{
    int y, m;
    firstMonth(rule, from, y, m);
    const auto hasDay = [&] { return QDate::isValid(y, m, dayOf(y, m)); };
    if (!skipMonthsWithout(rule, y, m, hasDay))
        return false;
    if (QDate(y, m, dayOf(y, m)) < from && (!nextMonth(rule, y, m) || !skipMonthsWithout(rule, y, m, hasDay)))
        return false;
    return rule.occurs(QDate(y, m, dayOf(y, m)), next);
}

bool monthlyByWeekday(const Rule &rule, const QDate &from, QDateTime &next)
{
    const int k = rule.start.dayOfWeek();
    const int n = (rule.start.day() - 1) / 7;
    return monthly(rule, from, [k, n](int y, int m) { return ((7 + k - QDate(y, m, 1).dayOfWeek()) % 7) + 1 + 7 * n; },
                   next);
}

bool monthlyByDate(const Rule &rule, const QDate &from, QDateTime &next)
{
    const int d = rule.start.day();
    return monthly(rule, from, [d](int, int) { return d; }, next);
}

bool yearly(const Rule &rule, const QDate &from, QDateTime &next)
{
    const int d = rule.start.day();
    const int m = rule.start.month();
    int frequency = rule.frequency;
    // The 29th of February comes back only in leap years.
    if (m == 2 && d > 28 && frequency % 4 != 0)
        frequency *= frequency % 2 ? 4 : 2;
    int y = from.year();
    const int g = from.year() - rule.start.year();
    if (positiveMod(g, frequency) != 0)
        y += frequency - positiveMod(g, frequency);
    for (int skip = 0; !QDate::isValid(y, m, d) || QDate(y, m, d) < from; ++skip) {
        if (skip == maxSkips)
            return false;
        y += frequency;
    }
    return rule.occurs(QDate(y, m, d), next);
}

} // namespace

bool ozNextOccurance(const Event &event, const QDate &from, QDateTime &next, bool startOnMonday)
{
    const Pattern pattern = event.repeatPattern();
    const QDateTime start = event.start(false);
    if (pattern.hasEndDate && pattern.endDate() < from)
        return false;
    if (start >= QDateTime(from, QTime(0, 0))) {
        next = start;
        return true;
    }
    // Without a frequency, or with one no card can hold, the rule has no further occurrence.
    if (pattern.frequency < 1 || pattern.frequency > maxFrequency)
        return false;
    const Rule rule{pattern, start.date(), start.time(), pattern.frequency};
    switch (pattern.type) {
    case Pattern::Daily:
        return daily(rule, from, 0, 0, rule.frequency, next);
    case Pattern::Weekly:
        return weekly(rule, from, startOnMonday, next);
    case Pattern::MonthlyDay:
        return monthlyByWeekday(rule, from, next);
    case Pattern::MonthlyDate:
        return monthlyByDate(rule, from, next);
    case Pattern::Yearly:
        return yearly(rule, from, next);
    default:
        return false;
    }
}

namespace OzDateBookInternal {

bool nextAlarm(const Event &event, QDateTime &moment, int &minutes, bool startOnMonday)
{
    const QDateTime now = currentDateTime();
    const qint64 warning = qint64(event.alarmTime()) * 60;
    if (!event.hasRepeat()) {
        minutes = event.alarmTime();
        moment = event.start(false).addSecs(-warning);
        return moment > now;
    }
    const QDate today = now.date();
    for (int j = 0; j < 4; ++j) {
        QDateTime occurrence;
        if (!ozNextOccurance(event, today.addDays(j), occurrence, startOnMonday))
            return false;
        const QDateTime alarm = occurrence.addSecs(-warning);
        if (alarm > now) {
            moment = alarm;
            minutes = event.alarmTime();
            return true;
        }
    }
    return false;
}

void addEventAlarm(const Event &event, bool startOnMonday)
{
    QDateTime moment;
    int minutes = 0;
    if (nextAlarm(event, moment, minutes, startOnMonday))
        AlarmServer::addAlarm(moment, alarmChannel, alarmMessage, minutes);
}

void delEventAlarm(const Event &event, bool startOnMonday)
{
    QDateTime moment;
    int minutes = 0;
    if (nextAlarm(event, moment, minutes, startOnMonday))
        AlarmServer::deleteAlarm(moment, alarmChannel, alarmMessage, minutes);
}

} // namespace OzDateBookInternal
