#ifndef QPE_EVENT_H
#define QPE_EVENT_H

#include "qpe/qpeglobal.h"
#include "qpe/record.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QtGlobal>

// A calendar record. Its start and end are UTC seconds; the date-time forms are local time.
class QPE_EXPORT Event : public Qtopia::Record
{
public:
    enum Type { Normal = 0, AllDay = 1 };
    enum SoundTypeChoice { Silent = 0, Loud = 1 };

    // How an event repeats.
    struct RepeatPattern
    {
        enum RepeatType { NoRepeat = -1, Daily = 0, Weekly = 1, MonthlyDay = 2, MonthlyDate = 3, Yearly = 4 };
        // The weekdays of a weekly pattern.
        enum Days { MON = 0x01, TUE = 0x02, WED = 0x04, THU = 0x08, FRI = 0x10, SAT = 0x20, SUN = 0x40 };

        int type = NoRepeat;
        int frequency = -1;
        int position = 0;
        unsigned char days = 0;
        bool hasEndDate = false;
        // UTC seconds of the last day of the repetition.
        qint64 endDateUTC = 0;
        int createTime = -1;

        // The local date of endDateUTC.
        QDate endDate() const;
        void setEndDate(const QDate &date);

        bool operator==(const RepeatPattern &other) const;
        bool operator!=(const RepeatPattern &other) const { return !(*this == other); }
    };

    Event() = default;

    QString description() const { return m_description; }
    void setDescription(const QString &text) { m_description = text; }
    QString location() const { return m_location; }
    void setLocation(const QString &text) { m_location = text; }
    QString notes() const { return m_notes; }
    void setNotes(const QString &text) { m_notes = text; }

    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }

    void setStart(qint64 utc) { m_startUTC = utc; }
    void setEnd(qint64 utc) { m_endUTC = utc; }
    // From a local date-time.
    void setStart(const QDateTime &local);
    void setEnd(const QDateTime &local);
    // Local date-times; with actual true an all-day event covers its whole days.
    QDateTime start(bool actual = false) const;
    QDateTime end(bool actual = false) const;
    qint64 startUTC() const { return m_startUTC; }
    qint64 endUTC() const { return m_endUTC; }

    bool hasAlarm() const { return m_hasAlarm; }
    // Minutes before the start.
    int alarmTime() const { return m_alarmMinutes; }
    SoundTypeChoice alarmSound() const { return m_sound; }
    void setAlarm(bool on, int minutes, SoundTypeChoice sound);

    bool hasRepeat() const { return m_hasRepeat; }
    RepeatPattern repeatPattern() const { return m_pattern; }
    void setRepeat(bool on, const RepeatPattern &pattern);

    // The record-store card that holds the event, and the same id as the record id.
    unsigned long cardId() const { return m_cardId; }
    void setCardId(unsigned long card) { m_cardId = card; }
    void setRid(int rid) { setUid(rid); }

    bool operator==(const Event &other) const;
    bool operator!=(const Event &other) const { return !(*this == other); }

private:
    QString m_description;
    QString m_location;
    QString m_notes;
    Type m_type = Normal;
    qint64 m_startUTC = 0;
    qint64 m_endUTC = 0;
    bool m_hasAlarm = false;
    int m_alarmMinutes = 0;
    SoundTypeChoice m_sound = Silent;
    bool m_hasRepeat = false;
    RepeatPattern m_pattern;
    unsigned long m_cardId = 0;
};

// What one event covers on one day: the day, its times on that day and, for a day of an
// occurrence spanning several days, that occurrence's first and last day.
class QPE_EXPORT EffectiveEvent
{
public:
    EffectiveEvent() = default;
    EffectiveEvent(const Event &event, const QDate &date);

    Event event() const { return m_event; }
    void setEvent(const Event &event) { m_event = event; }
    QDate date() const { return m_date; }
    void setDate(const QDate &date) { m_date = date; }
    QTime start() const { return m_start; }
    void setStart(const QTime &time) { m_start = time; }
    QTime end() const { return m_end; }
    void setEnd(const QTime &time) { m_end = time; }
    void setEffectiveDates(const QDate &from, const QDate &to);
    // The occurrence's first and last day; the entry's own date when none were set.
    QDate startDate() const;
    QDate endDate() const;

    // Ordered by day, then start time, then end time.
    bool operator<(const EffectiveEvent &other) const;
    bool operator>(const EffectiveEvent &other) const { return other < *this; }
    bool operator<=(const EffectiveEvent &other) const { return !(other < *this); }
    bool operator>=(const EffectiveEvent &other) const { return !(*this < other); }
    bool operator==(const EffectiveEvent &other) const;

private:
    Event m_event;
    QDate m_date;
    QTime m_start;
    QTime m_end;
    QDate m_from;
    QDate m_to;
};

#endif
