#ifndef OZ_OZDATEBOOKDB_T_H
#define OZ_OZDATEBOOKDB_T_H

#include <oz/ozglobal.h>

#include <qpe/event.h>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The calendar back end as calendar applications call it.
class OZ_EXPORT OzDateBookDB_T
{
public:
    virtual QList<Event> getEvents(const QDate &from, const QDate &to) = 0;
    virtual QList<Event> getEvents(const QDateTime &moment) = 0;
    // What takes place on each day from from to to, both included, sorted.
    virtual QList<EffectiveEvent> getEffectiveEvents(const QDate &from, const QDate &to) = 0;
    // The entries of the moment's day that start within 59 seconds of it.
    virtual QList<EffectiveEvent> getEffectiveEvents(const QDateTime &moment) = 0;
    // Every repeating event, by the end of its repetition.
    virtual QList<Event> getRawRepeats() const = 0;
    virtual QList<Event> getNonRepeatingEvents(const QDate &from, const QDate &to) const = 0;
    virtual bool addEvent(const Event &event, bool registerAlarm = true) = 0;
    virtual bool removeEvent(const Event &event) = 0;
    virtual bool editEvent(const Event &oldEvent, Event &newEvent) = 0;
    // Stores a new event and, with registerAlarm, registers its alarm.
    virtual bool addEventSafely(const Event &event, bool registerAlarm = true) = 0;
    // Deletes the card of the event and its alarm unless another event shares it.
    virtual bool removeEventSafely(const Event &event) = 0;
    // Rewrites the card of oldEvent with newEvent and moves its alarm.
    virtual bool editEventSafely(const Event &oldEvent, Event &newEvent) = 0;
    virtual bool addJFEvent(const Event &event, bool registerAlarm = true) = 0;
    virtual bool removeJFEvent(const Event &event) = 0;
    virtual bool save() = 0;
    // Opens the store afresh and drops every registered alarm.
    virtual void reload() = 0;
    // The card id the next new event will get; 0 when unknown.
    virtual int newRid() = 0;
    virtual void clear() = 0;
    virtual bool isRecordExist() = 0;
    virtual QList<EffectiveEvent> getRealEffectiveEvents(const QDate &from, const QDate &to) = 0;
    virtual void removeJournal() = 0;
    // Registers the event's next alarm.
    virtual void setEventAlarm(const Event &event) = 0;
    // The next event after start (forward or backward) that contains text.
    virtual Event searchString(const Event &start, QString &text, bool forward) = 0;
    virtual bool removeAll() = 0;
    virtual void closeDB() = 0;
    // The one event kept apart from the others, on the reserved card.
    virtual bool addEventSystemCard(const Event &event) = 0;
    virtual bool removeSystemCard() = 0;
    virtual Event systemCardToEvent() = 0;
    virtual bool existCard(const Event &event) = 0;
    // Registers the alarms of the coming events.
    virtual void initAlarm() = 0;
    virtual void changeOnMonday(bool startOnMonday) = 0;

    virtual ~OzDateBookDB_T() = default;
};

#endif
