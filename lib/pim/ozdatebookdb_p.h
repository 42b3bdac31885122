#ifndef OZ_OZDATEBOOKDB_P_H
#define OZ_OZDATEBOOKDB_P_H

#include <oz/ozdatebookdb.h>
#include <oz/ozpdatabase.h>

#include <QByteArray>
#include <QDateTime>

#include <memory>

class OzDateBookDBPrivate
{
public:
    // Makes the date book's index current; bare names of the store's files.
    void use(const QString &index) const;
    // The cards of the current index from card on, in index order.
    QList<unsigned long> walkFrom(unsigned long card) const;
    Event eventOf(unsigned long card) const;

    std::unique_ptr<OzPDataBase> db;
    bool startOnMonday = true;
    unsigned long longCardId = 0;
};

namespace OzDateBookInternal {

// The date book's now, which decides the alarms to come: the wall clock, or the moment a
// test fixed. A null moment gives the wall clock back.
QDateTime currentDateTime();
void setCurrentDateTime(const QDateTime &moment);

// Field ids of the date-book table that the store reads.
enum Field { Start = 5, End = 6, AllDay = 7, AlarmOff = 8, RepeatEnd = 16 };

// The local date of a card's start or end; the items hold UTC clock readings.
QDate localDate(OzPDataBase &db, Field field, unsigned long card);
// The local days from the date of the card's start to the date of its end.
int spanOf(OzPDataBase &db, unsigned long card);

// A local moment as the date book's time items hold it: its UTC clock reading, packed.
QByteArray packedTime(const QDateTime &local);
// item FE 98 04 t5 00: the cards whose time item is at or after the moment.
QByteArray fromMoment(const QString &item, const QDateTime &local);
// item FE 98 04 t5 00 for an item that holds local dates, as the repeat end does.
QByteArray fromDate(const QString &item, const QDate &date);

// The event's next alarm moment after now, with its warning minutes.
bool nextAlarm(const Event &event, QDateTime &moment, int &minutes, bool startOnMonday);
void addEventAlarm(const Event &event, bool startOnMonday);
void delEventAlarm(const Event &event, bool startOnMonday);

// Raises the longest-span cache to the span of a date-book card written through any path.
void noteEventSpan(unsigned long card, int span);

} // namespace OzDateBookInternal

#endif
