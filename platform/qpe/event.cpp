/*
 * Keeps an event's moments in UTC and converts them from and to local time in the setters and
 * getters. EffectiveEvent stands for one occurrence of an event on a given date, and orders
 * occurrences for a list.
 */
#include "qpe/event.h"

#include "qpe/timeconversion.h"

QDate Event::RepeatPattern::endDate() const
{
    return TimeConversion::fromUTC(endDateUTC).date();
}

// A date is kept as the moment its day begins in local time; endDate() converts back and drops the
// time.
void Event::RepeatPattern::setEndDate(const QDate &date)
{
    endDateUTC = TimeConversion::toUTC(QDateTime(date, QTime(0, 0)));
}

bool Event::RepeatPattern::operator==(const RepeatPattern &other) const
{
    return type == other.type && frequency == other.frequency && position == other.position && days == other.days
        && hasEndDate == other.hasEndDate && endDateUTC == other.endDateUTC && createTime == other.createTime;
}

void Event::setStart(const QDateTime &local)
{
    m_startUTC = TimeConversion::toUTC(local);
}

void Event::setEnd(const QDateTime &local)
{
    m_endUTC = TimeConversion::toUTC(local);
}

// With actual, an all-day event begins at 00:00:00 and ends, in end(), at 23:59:59 of its days,
// whatever times are stored. The stored moments are not changed.
QDateTime Event::start(bool actual) const
{
    QDateTime local = TimeConversion::fromUTC(m_startUTC);
    if (actual && m_type == AllDay)
        local.setTime(QTime(0, 0));
    return local;
}

QDateTime Event::end(bool actual) const
{
    QDateTime local = TimeConversion::fromUTC(m_endUTC);
    if (actual && m_type == AllDay)
        local.setTime(QTime(23, 59, 59));
    return local;
}

// The minutes and sound are kept even with the alarm off, and count in operator==; setRepeat()
// treats its pattern likewise.
void Event::setAlarm(bool on, int minutes, SoundTypeChoice sound)
{
    m_hasAlarm = on;
    m_alarmMinutes = minutes;
    m_sound = sound;
}

void Event::setRepeat(bool on, const RepeatPattern &pattern)
{
    m_hasRepeat = on;
    m_pattern = pattern;
}

bool Event::operator==(const Event &other) const
{
    return Record::operator==(other) && m_description == other.m_description && m_location == other.m_location
        && m_notes == other.m_notes && m_type == other.m_type && m_startUTC == other.m_startUTC
        && m_endUTC == other.m_endUTC && m_hasAlarm == other.m_hasAlarm && m_alarmMinutes == other.m_alarmMinutes
        && m_sound == other.m_sound && m_hasRepeat == other.m_hasRepeat && m_pattern == other.m_pattern
        && m_cardId == other.m_cardId;
}

// The times of day are taken from the event once, here; the date is the occurrence's own and may
// differ from the event's.
EffectiveEvent::EffectiveEvent(const Event &event, const QDate &date)
    : m_event(event)
    , m_date(date)
    , m_start(event.start().time())
    , m_end(event.end().time())
{
}

// An invalid date on either side makes startDate() or endDate() fall back to the occurrence's
// date.
void EffectiveEvent::setEffectiveDates(const QDate &from, const QDate &to)
{
    m_from = from;
    m_to = to;
}

QDate EffectiveEvent::startDate() const
{
    return m_from.isValid() ? m_from : m_date;
}

QDate EffectiveEvent::endDate() const
{
    return m_to.isValid() ? m_to : m_date;
}

// Sorts by date, then start, then end time. Two occurrences of different events can be level here
// and still differ by operator==, which compares the events too.
bool EffectiveEvent::operator<(const EffectiveEvent &other) const
{
    if (m_date != other.m_date)
        return m_date < other.m_date;
    if (m_start != other.m_start)
        return m_start < other.m_start;
    return m_end < other.m_end;
}

bool EffectiveEvent::operator==(const EffectiveEvent &other) const
{
    return m_event == other.m_event && m_date == other.m_date && m_start == other.m_start && m_end == other.m_end
        && m_from == other.m_from && m_to == other.m_to;
}
