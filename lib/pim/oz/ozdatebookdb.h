#ifndef OZ_OZDATEBOOKDB_H
#define OZ_OZDATEBOOKDB_H

#include <oz/ozglobal.h>
#include <oz/ozdatebookdb_t.h>

#include <memory>

class OzDateBookDBPrivate;

// The calendar store: events on the cards of the date-book box "OZDATE.BOX", found through its
// four secondary indexes, with their alarms kept registered with the alarm server.
class OZ_EXPORT OzDateBookDB : public OzDateBookDB_T
{
public:
    // The week start comes from "qpe" group "Time" key "MONDAY".
    OzDateBookDB();
    explicit OzDateBookDB(bool startOnMonday);
    ~OzDateBookDB() override;

    OzDateBookDB(const OzDateBookDB &) = delete;
    OzDateBookDB &operator=(const OzDateBookDB &) = delete;

    QList<Event> getEvents(const QDate &from, const QDate &to) override;
    QList<Event> getEvents(const QDateTime &moment) override;
    QList<EffectiveEvent> getEffectiveEvents(const QDate &from, const QDate &to) override;
    QList<EffectiveEvent> getEffectiveEvents(const QDateTime &moment) override;
    QList<Event> getRawRepeats() const override;
    QList<Event> getNonRepeatingEvents(const QDate &from, const QDate &to) const override;
    bool addEvent(const Event &event, bool registerAlarm = true) override;
    bool removeEvent(const Event &event) override;
    bool editEvent(const Event &oldEvent, Event &newEvent) override;
    bool addEventSafely(const Event &event, bool registerAlarm = true) override;
    bool removeEventSafely(const Event &event) override;
    bool editEventSafely(const Event &oldEvent, Event &newEvent) override;
    bool addJFEvent(const Event &event, bool registerAlarm = true) override;
    bool removeJFEvent(const Event &event) override;
    bool save() override;
    void reload() override;
    int newRid() override;
    void clear() override;
    bool isRecordExist() override;
    QList<EffectiveEvent> getRealEffectiveEvents(const QDate &from, const QDate &to) override;
    void removeJournal() override;
    void setEventAlarm(const Event &event) override;
    Event searchString(const Event &start, QString &text, bool forward) override;
    bool removeAll() override;
    void closeDB() override;
    bool addEventSystemCard(const Event &event) override;
    bool removeSystemCard() override;
    Event systemCardToEvent() override;
    bool existCard(const Event &event) override;
    void initAlarm() override;
    void changeOnMonday(bool startOnMonday) override;

    // Creates the date book and its indexes where needed, and opens it.
    void init();
    void createPdtm();

    // The longest multi-day span in days, kept in "vemrodatebook" group "EffectiveEvent".
    int getLongDate();
    // Finds the span afresh in the multi-day index.
    int searchLongDate();
    void clearLongDate();
    // Keeps the span right after card was added or rewritten (changed) or deleted.
    void replaceLongDate(unsigned long card, bool changed);
    void setLongDate(int span, unsigned long card);
    // Inserts the entries of an event into list, for the days from from to to.
    void addNonRepeatEvent(const Event &event, const QDate &from, const QDate &to, QList<EffectiveEvent> &list);
    void addRepeatEvent(const Event &event, const QDate &from, const QDate &to, QList<EffectiveEvent> &list);

private:
    std::unique_ptr<OzDateBookDBPrivate> d;
};

// The next occurrence of a repeating event on or after from, into next; weeks begin on Monday
// when startOnMonday is true, on Sunday otherwise.
OZ_EXPORT bool ozNextOccurance(const Event &event, const QDate &from, QDateTime &next, bool startOnMonday);

#endif
