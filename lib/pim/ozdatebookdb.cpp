// The calendar store: events on date-book cards, their indexes and alarms.
#include "ozdatebookdb_p.h"
#include "ozpimlogging_p.h"

#include <oz/ozpdatamanagerexpression.h>
#include <oz/ozpdatamanagerindexinfo.h>

#include <qpe/alarmserver.h>
#include <qpe/config.h>
#include <qpe/timeconversion.h>

#include <QDebug>
#include <QFileInfo>

using namespace OzDateBookInternal;

namespace {

// The lengths are given because the strings hold zero bytes, at which a plain conversion from a
// literal would stop. They count the final zero too, so a changed string needs a new count.
const QByteArray oneDayEvents("RTYP\xFE\x90\x0B\xFF\xFE\x86" "MDAY\xFE\x90\x0B\x00\x00", 19);
const QByteArray multiDayEvents("RTYP\xFE\x90\x0B\xFF\xFE\x86" "MDAY\xFE\x90\x0B\x01\x00", 19);
const QByteArray repeatingEvents("RTYP\xFE\x9B\x0B\xFF\x00", 9);
const QByteArray byStart("TIM1\xFE\x82\x00", 7);
const QByteArray byEnd("TIM2\xFE\x82\x00", 7);
const QByteArray byRepeatEnd("REDT\xFE\x82\x00", 7);

void addIndex(OzPDtm::OzPDataManagerIndexInfo &indexes, const QString &name, const QByteArray &search,
              const QByteArray &sort)
{
    indexes.addIndexInfo(name.toLatin1().constData(), search.constData(), (unsigned long)search.size(),
                         sort.constData(), (unsigned long)sort.size());
}

// The alarm moment of an entry's event, to compare with another's by hour and minute.
bool sharesAlarmMinute(const EffectiveEvent &entry, const QDateTime &moment)
{
    // Only the time of day is compared, since a repeating event carries the date of its first
    // occurrence. A start at 10:00 with a warning of 15 minutes gives 09:45, whatever the day.
    const Event event = entry.event();
    if (!event.hasAlarm())
        return false;
    const QTime alarm = event.start(true).addSecs(-qint64(event.alarmTime()) * 60).time();
    return alarm.hour() == moment.time().hour() && alarm.minute() == moment.time().minute();
}

// How many stored events ring their alarm at the minute of the event's next alarm; -1 when
// the event has no alarm to come.
int eventsSharingAlarm(OzDateBookDB &store, const Event &event, bool startOnMonday, QDateTime *moment)
{
    int minutes = 0;
    if (!event.hasAlarm() || !nextAlarm(event, *moment, minutes, startOnMonday))
        return -1;
    // The alarm moment plus the warning is the start of the occurrence, which is what the lookup
    // matches: 09:45 plus 15 minutes asks for the entries at 10:00.
    int sharing = 0;
    for (const EffectiveEvent &entry : store.getEffectiveEvents(moment->addSecs(qint64(minutes) * 60)))
        sharing += sharesAlarmMinute(entry, *moment) ? 1 : 0;
    return sharing;
}

} // namespace

void OzDateBookDBPrivate::use(const QString &index) const
{
    // The database pointer is not tested here or in the other helpers of this class; callers
    // return early when it is null.
    db->setCurrentIndex(index.toLatin1().constData(), false);
}

QList<unsigned long> OzDateBookDBPrivate::walkFrom(unsigned long card) const
{
    // The cards are gathered before the caller handles them, so its work on one card cannot
    // disturb the walk. Card 0 ends the walk, and starting from it gives an empty list.
    QList<unsigned long> cards;
    for (; card; card = db->nextCard(card))
        cards.append(card);
    return cards;
}

Event OzDateBookDBPrivate::eventOf(unsigned long card) const
{
    return OzPDataBase::toEvent(db.get(), card, OzPDataBase::DeviceCategories);
}

namespace OzDateBookInternal {

namespace {

QDateTime &fixedMoment()
{
    // One moment for the whole process, shared by every store. It starts out invalid, which
    // selects the wall clock.
    static QDateTime moment;
    return moment;
}

} // namespace

QDateTime currentDateTime()
{
    const QDateTime &fixed = fixedMoment();
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

void setCurrentDateTime(const QDateTime &moment)
{
    fixedMoment() = moment;
}

QDate localDate(OzPDataBase &db, Field field, unsigned long card)
{
    const QDateTime stored = db.readTimeField(field, card, false);
    // The date is taken after the conversion because the UTC reading may lie on another day: 23:30
    // UTC is already the next day at UTC+9. An unreadable time gives a null date.
    return stored.isValid() ? TimeConversion::fromUTC(TimeConversion::toRawUTC(stored)).date() : QDate();
}

int spanOf(OzPDataBase &db, unsigned long card)
{
    // An event from the 3rd to the 5th spans 2 and one within a single day spans 0. A null date at
    // either end also gives 0, and an end before the start a negative number.
    return int(localDate(db, Start, card).daysTo(localDate(db, End, card)));
}

QByteArray packedTime(const QDateTime &local)
{
    unsigned char t5[5];
    OzPDtm::OzPDataManager::createPTime(t5, TimeConversion::fromRawUTC(TimeConversion::toUTC(local)));
    // The size is passed because the packed bytes may include zeros; the array copies them, so the
    // local buffer may go.
    return QByteArray(reinterpret_cast<const char *>(t5), 5);
}

namespace {

QByteArray atOrAfter(const QString &item, const unsigned char *t5)
{
    return OzPDtm::OzPDataManagerExpression::time(item.toLatin1().constData(), DTM_OP_GREATER_EQUAL, t5);
}

} // namespace

QByteArray fromMoment(const QString &item, const QDateTime &local)
{
    const QByteArray t5 = packedTime(local);
    return atOrAfter(item, reinterpret_cast<const unsigned char *>(t5.constData()));
}

QByteArray fromDate(const QString &item, const QDate &date)
{
    unsigned char t5[5];
    // Unlike fromMoment(), this packs the date without a UTC conversion, which could move a local
    // midnight to the day before.
    OzPDtm::OzPDataManager::createPTime(t5, QDateTime(date, QTime(0, 0)));
    return atOrAfter(item, t5);
}

} // namespace OzDateBookInternal

OzDateBookDB::OzDateBookDB()
    : d(std::make_unique<OzDateBookDBPrivate>())
{
    Config config(QStringLiteral("qpe"));
    config.setGroup(QStringLiteral("Time"));
    // Must be set before init(), whose alarm pass already works out repetitions with it.
    d->startOnMonday = config.readBoolEntry(QStringLiteral("MONDAY"), true);
    init();
}

OzDateBookDB::OzDateBookDB(bool startOnMonday)
    : d(std::make_unique<OzDateBookDBPrivate>())
{
    d->startOnMonday = startOnMonday;
    init();
}

// Defined here, where the private class is complete, as deleting it requires.
OzDateBookDB::~OzDateBookDB() = default;

void OzDateBookDB::init()
{
    const QString multiDay = QString::fromLocal8Bit(qgetenv("HOME")) + QLatin1String("/Applications/dtm/")
        + OzPDataBase::datebookMultiIdx(true);
    const QFileInfo before(multiDay);
    // Both values are read before createPdtm() runs, because QFileInfo looks at the file when
    // asked and the call may create or change it.
    const bool existed = before.exists();
    const qint64 size = before.size();
    createPdtm();
    initAlarm();
    const QFileInfo after(multiDay);
    // A multi-day index that was missing or has changed size may hold other cards than the cached
    // longest span was taken from, so the cache is dropped and the next query measures again.
    if (!existed || after.size() != size)
        clearLongDate();
}

void OzDateBookDB::createPdtm()
{
    // One-day events are indexed twice, by start and by end, because range queries look them up
    // both ways. Multi-day events are ordered by end and repeating ones by the end of their
    // repetition, which lets a walk begin at the first card still of interest.
    OzPDtm::OzPDataManagerIndexInfo indexes;
    addIndex(indexes, OzPDataBase::datebookStartIdx(false), oneDayEvents, byStart);
    addIndex(indexes, OzPDataBase::datebookEndIdx(false), oneDayEvents, byEnd);
    addIndex(indexes, OzPDataBase::datebookMultiIdx(false), multiDayEvents, byEnd);
    addIndex(indexes, OzPDataBase::datebookRepeatIdx(false), repeatingEvents, byRepeatEnd);
    OzPDataBase::createDatebookFile(indexes);
    d->db = std::make_unique<OzPDataBase>(OzPDataBase::datebookFileName(false).toLatin1().constData(),
                                          OzPDataBase::datebookItems(), nullptr, false);
}

void OzDateBookDB::initAlarm()
{
    if (!d->db)
        return;
    const QDateTime now = currentDateTime();
    // The repeat end holds a local date: the repetitions that end yesterday or later.
    const struct
    {
        QString index;
        QByteArray expression;
    } passes[] = {
        {OzPDataBase::datebookStartIdx(true), fromMoment(d->db->itemName(Start), now)},
        {OzPDataBase::datebookMultiIdx(true), fromMoment(d->db->itemName(End), now)},
        {OzPDataBase::datebookRepeatIdx(true), fromDate(d->db->itemName(RepeatEnd), now.addDays(-1).date())},
    };
    for (const auto &pass : passes) {
        d->use(pass.index);
        const QByteArray &expression = pass.expression;
        unsigned long first = 0;
        // No match in one index does not end the work: the other passes still run.
        if (!d->db->search(&first, expression.constData(), true))
            continue;
        for (unsigned long card : d->walkFrom(first)) {
            // addEventAlarm() does not ask whether the event has an alarm, so this test has to
            // keep the others out.
            if (d->db->readUcharField(AlarmOff, card) == 0)
                addEventAlarm(d->eventOf(card), d->startOnMonday);
        }
    }
    d->use(OzPDataBase::datebookMasterIdx(true));
}

// The empty list means that the query is not supported, not that the calendar is empty;
// getEffectiveEvents() answers for a range of dates.
QList<Event> OzDateBookDB::getEvents(const QDate &, const QDate &)
{
    qCDebug(lcOzPim, "getEvents::not support for PDTM");
    return QList<Event>();
}

QList<Event> OzDateBookDB::getEvents(const QDateTime &)
{
    qCDebug(lcOzPim, "getEvents::not support for PDTM");
    return QList<Event>();
}

QList<Event> OzDateBookDB::getRawRepeats() const
{
    // The events come as stored, one for each repeating card in order of repeat end, without being
    // expanded into occurrences.
    QList<Event> events;
    if (!d->db)
        return events;
    d->use(OzPDataBase::datebookRepeatIdx(true));
    for (unsigned long card : d->walkFrom(d->db->firstCard()))
        events.append(d->eventOf(card));
    d->use(OzPDataBase::datebookMasterIdx(true));
    return events;
}

QList<Event> OzDateBookDB::getNonRepeatingEvents(const QDate &, const QDate &) const
{
    qCDebug(lcOzPim, "OZDB:not support");
    return QList<Event>();
}

bool OzDateBookDB::addEvent(const Event &event, bool registerAlarm)
{
    return addEventSafely(event, registerAlarm);
}

bool OzDateBookDB::removeEvent(const Event &event)
{
    return removeEventSafely(event);
}

bool OzDateBookDB::editEvent(const Event &oldEvent, Event &newEvent)
{
    return editEventSafely(oldEvent, newEvent);
}

bool OzDateBookDB::addEventSafely(const Event &event, bool registerAlarm)
{
    if (!d->db)
        return false;
    unsigned long card = 0;
    // A failed write leaves alarms and span cache as they were. On success card holds the new id,
    // which replaceLongDate() needs to read the span back.
    if (!OzPDataBase::addDatebookEntry(d->db.get(), &card, event, OzPDataBase::DeviceCategories))
        return false;
    if (registerAlarm && event.hasAlarm())
        addEventAlarm(event, d->startOnMonday);
    replaceLongDate(card, true);
    return true;
}

bool OzDateBookDB::removeEventSafely(const Event &event)
{
    if (!d->db)
        return false;
    unsigned long card = event.cardId();
    if (card == 0) {
        qCDebug(lcOzPim, "err:delete cardId equal 0");
        return false;
    }
    // The card goes first: a card that stays keeps its alarm.
    unsigned long deleted = card;
    // The id is passed as a copy, so card keeps its value for the cache update below whatever the
    // call writes back.
    if (!d->db->deleteCard(&deleted, OzPDtm::OzPDataManager::SingleCard))
        return false;
    QDateTime moment;
    // The count runs after the deletion, so the removed event is not in it: 0 means that no
    // counted event needs this alarm. With -1 there was no alarm to come and nothing to delete.
    if (eventsSharingAlarm(*this, event, d->startOnMonday, &moment) == 0)
        delEventAlarm(event, d->startOnMonday);
    // The card is gone and its span cannot be read, hence false: the cards are measured again if
    // this one held the record.
    replaceLongDate(card, false);
    return true;
}

bool OzDateBookDB::editEventSafely(const Event &oldEvent, Event &newEvent)
{
    if (!d->db)
        return false;
    unsigned long card = oldEvent.cardId();
    if (card == 0) {
        qCDebug(lcOzPim, "err:edit cardId equal 0");
        return false;
    }
    // Counted while the card still holds the old event: it is one of them.
    QDateTime moment;
    const int sharing = eventsSharingAlarm(*this, oldEvent, d->startOnMonday, &moment);
    if (!OzPDataBase::editDatebookEntry(d->db.get(), &card, newEvent, OzPDataBase::DeviceCategories))
        return false;
    // A count of 1 is the old event itself. With 2, another event rings at that minute and the
    // alarm stays.
    if (sharing >= 0 && sharing <= 1)
        delEventAlarm(oldEvent, d->startOnMonday);
    // Added after the old alarm is deleted; if both fall on the same moment, the reverse order
    // would remove the new one.
    if (newEvent.hasAlarm())
        addEventAlarm(newEvent, d->startOnMonday);
    replaceLongDate(card, true);
    return true;
}

bool OzDateBookDB::addJFEvent(const Event &event, bool registerAlarm)
{
    return addEventSafely(event, registerAlarm);
}

bool OzDateBookDB::removeJFEvent(const Event &event)
{
    return removeEventSafely(event);
}

bool OzDateBookDB::save()
{
    return true;
}

void OzDateBookDB::reload()
{
    // Closed first, because the assignment in createPdtm() builds the new database object before
    // it releases the old one.
    d->db.reset();
    AlarmServer::deleteAllAlarm();
    createPdtm();
    clearLongDate();
}

int OzDateBookDB::newRid()
{
    // 0 stands for no database; it is also the id that removing and editing refuse.
    return d->db ? int(d->db->expectedCardId()) : 0;
}

void OzDateBookDB::clear()
{
}

bool OzDateBookDB::isRecordExist()
{
    return d->db && d->db->count() > 0;
}

QList<EffectiveEvent> OzDateBookDB::getRealEffectiveEvents(const QDate &, const QDate &)
{
    qCDebug(lcOzPim, "getRealEffectiveEvents::not support for PDTM");
    return QList<EffectiveEvent>();
}

void OzDateBookDB::removeJournal()
{
}

void OzDateBookDB::setEventAlarm(const Event &event)
{
    addEventAlarm(event, d->startOnMonday);
}

Event OzDateBookDB::searchString(const Event &start, QString &text, bool forward)
{
    if (!d->db)
        return Event();
    // The id goes in as the place to search from and comes back as the card found.
    unsigned long card = start.cardId();
    qCDebug(lcOzPim, "start search CardId=%lu", card);
    const bool found = d->db->search(&card, text, DTM_ANY_TEXT_ITEM, DTM_OP_CONTAINS, forward);
    qCDebug(lcOzPim, "end search CardId=%lu", card);
    return found ? d->eventOf(card) : Event();
}

bool OzDateBookDB::removeAll()
{
    if (!d->db)
        return false;
    unsigned long card = 0;
    if (!d->db->deleteCard(&card, OzPDtm::OzPDataManager::AllCards))
        return false;
    clear();
    return true;
}

void OzDateBookDB::closeDB()
{
    // Methods that need the database then report failure, 0 or an empty result until reload()
    // opens it again.
    d->db.reset();
}

bool OzDateBookDB::addEventSystemCard(const Event &event)
{
    if (!d->db)
        return false;
    // The card named by resumeCardId() is overwritten in place, without touching alarms or the
    // span cache.
    unsigned long card = d->db->resumeCardId();
    return OzPDataBase::editDatebookEntry(d->db.get(), &card, event, OzPDataBase::DeviceCategories);
}

bool OzDateBookDB::removeSystemCard()
{
    if (!d->db)
        return false;
    unsigned long card = d->db->resumeCardId();
    return d->db->deleteCard(&card, OzPDtm::OzPDataManager::SingleCard);
}

Event OzDateBookDB::systemCardToEvent()
{
    return d->db ? d->eventOf(d->db->resumeCardId()) : Event();
}

bool OzDateBookDB::existCard(const Event &event)
{
    // Reading one field serves as the test: -1 counts as no such card. Id 0 is refused before the
    // read.
    return d->db && event.cardId() != 0 && d->db->readUcharField(AllDay, event.cardId()) != -1;
}

void OzDateBookDB::changeOnMonday(bool startOnMonday)
{
    // Applies from the next repeat calculation on; alarms already registered are not worked out
    // again here.
    d->startOnMonday = startOnMonday;
}
