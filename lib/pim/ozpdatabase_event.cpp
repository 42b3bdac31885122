// Date-book cards to and from the platform's Event.
#include "ozdatebookdb_p.h"
#include "ozpdatabase_p.h"

#include <qpe/timeconversion.h>

namespace {

const QString calendarWrite = QStringLiteral("Calendar");
const QString calendarRead = QStringLiteral("Calender");

// The ids of OzPDataBase::datebookItems(), which has no field 3. AlarmOff is inverted: 0 means
// that the alarm is set, 1 that it is not.
enum Field {
    Description = 1, Location = 2, Notes = 4, Start = 5, End = 6, AllDay = 7, AlarmOff = 8, AlarmMinutes = 9,
    AlarmSound = 10, RepeatType = 11, Frequency = 12, Position = 13, Days = 14, HasEnd = 15, RepeatEnd = 16,
    AllDayStart = 17, AllDayEnd = 18, MultiDay = 19
};

// Stored in RepeatType for an event that does not repeat. The other repeat fields then carry no
// meaning, and readers stop at this value.
constexpr unsigned char noRepeat = 255;
constexpr qint64 secondsPerDay = 86400;
const QTime midnight(0, 0);
const QTime lastSecond(23, 59, 59);
// Fills RepeatEnd when a repeat has no end. HasEnd is 0 in that case and is what tells such a date
// from a real one.
const QDate noRepeatEnd(2099, 12, 31);

bool isRepeatType(int type)
{
    // Relies on Daily being the lowest and Yearly the highest of the repeat types in the enum;
    // anything outside is stored as noRepeat.
    return type >= Event::RepeatPattern::Daily && type <= Event::RepeatPattern::Yearly;
}

bool writeRepeat(OzPDataBase *db, const Event &event)
{
    const Event::RepeatPattern pattern = event.repeatPattern();
    // A pattern that does not repeat keeps whatever repeat fields the card held before.
    if (!event.hasRepeat() || !isRepeatType(pattern.type))
        return db->writeField(RepeatType, noRepeat);
    // The end is reduced to its local day, and RepeatEnd is written as midnight of that day.
    // readRepeat() converts it back the same way, so the time of day is lost.
    const QDate end = pattern.hasEndDate ? TimeConversion::fromUTC(pattern.endDateUTC).date() : noRepeatEnd;
    // The chain stops at the first write that fails. Frequency and position keep their low 16
    // bits, so 65537 would be stored as 1.
    return db->writeField(RepeatType, (unsigned char)pattern.type)
        && db->writeField(Frequency, (unsigned short)(pattern.frequency & 0xFFFF))
        && db->writeField(Position, (unsigned short)(pattern.position & 0xFFFF))
        && db->writeField(Days, (unsigned char)pattern.days)
        && db->writeField(HasEnd, (unsigned char)(pattern.hasEndDate ? 1 : 0))
        && db->writeField(RepeatEnd, QDateTime(end, midnight));
}

bool writeEvent(OzPDataBase *db, const Event &event)
{
    if (!db->writeField(Description, event.description()) || !db->writeField(Location, event.location())
        || !db->writeField(Notes, event.notes()))
        return false;
    // An event whose end lies before its start is stored the right way round: a start of 2000 and
    // an end of 1000 give first 1000 and last 2000.
    const qint64 first = qMin(event.startUTC(), event.endUTC());
    const qint64 last = qMax(event.startUTC(), event.endUTC());
    const bool allDay = event.type() == Event::AllDay;
    // A timed event keeps its moments as UTC clock readings, which the time indexes compare;
    // an all-day event covers whole local days, which its date fields hold.
    QDateTime start = TimeConversion::fromRawUTC(first);
    QDateTime end = TimeConversion::fromRawUTC(last);
    if (!db->writeField(AllDay, (unsigned char)(allDay ? 1 : 0)))
        return false;
    if (allDay) {
        // fromUTC() is used here and not fromRawUTC(), because the day wanted is the one on the
        // local calendar, which can differ from the UTC day near midnight.
        const QDate startDay = TimeConversion::fromUTC(first).date();
        const QDate endDay = TimeConversion::fromUTC(last).date();
        start = QDateTime(startDay, midnight);
        // The end is the last second of the final day, not midnight of the next, so the event does
        // not reach into a day it does not cover.
        end = QDateTime(endDay, lastSecond);
        if (!db->writeField(AllDayStart, startDay) || !db->writeField(AllDayEnd, endDay))
            return false;
    } else if (!db->clearField(AllDayStart) || !db->clearField(AllDayEnd)) {
        // Clears dates left from an earlier all-day version of the card when the event has become
        // a timed one.
        return false;
    }
    // MultiDay goes by length, not by crossing midnight. An all-day event of one ordinary day
    // spans 86399 seconds and gives 0, one of two such days spans 172799 and gives 1. A timed
    // event from 22:00 to 02:00 also gives 0.
    return db->writeField(Start, start) && db->writeField(End, end)
        && db->writeField(AlarmOff, (unsigned char)(event.hasAlarm() ? 0 : 1))
        && db->writeField(AlarmMinutes, (unsigned short)(event.hasAlarm() ? event.alarmTime() & 0xFFFF : 0))
        && db->writeField(AlarmSound, (unsigned char)(event.alarmSound() == Event::Loud ? 1 : 0))
        && db->writeField(MultiDay, (unsigned char)(start.secsTo(end) > secondsPerDay ? 1 : 0))
        && writeRepeat(db, event);
}

// *repeats is set on every path. When it is false the pattern is returned as constructed and the
// remaining repeat fields are not read.
Event::RepeatPattern readRepeat(OzPDataBase *db, unsigned long card, bool *repeats)
{
    Event::RepeatPattern pattern;
    const int type = db->readUcharField(RepeatType, card);
    *repeats = type != noRepeat;
    if (!*repeats)
        return pattern;
    pattern.type = type;
    pattern.frequency = db->readUshortField(Frequency, card);
    pattern.position = db->readUshortField(Position, card);
    pattern.days = (unsigned char)(db->readUcharField(Days, card) & 0xFF);
    pattern.hasEndDate = db->readUcharField(HasEnd, card) != 0;
    // Filled even when hasEndDate is false, in which case it holds the placeholder date that
    // writeRepeat() stored; users of the pattern have to test hasEndDate first.
    pattern.endDateUTC = TimeConversion::toUTC(QDateTime(db->readTimeField(RepeatEnd, card, false).date(), midnight));
    return pattern;
}

} // namespace

bool OzPDataBase::editDatebookEntry(OzPDataBase *db, unsigned long *card, const Event &event, CategoriesType categories)
{
    // The span is noted only after success, because *card holds the id of a new card only once
    // writeRecord() has finished the edit.
    if (!OzPDataBaseInternal::writeRecord(db, card, event.categories(), categories, calendarWrite,
                                          [&] { return writeEvent(db, event); }))
        return false;
    // The calendar's queries look back by the longest span they know of.
    OzDateBookInternal::noteEventSpan(*card, OzDateBookInternal::spanOf(*db, *card));
    return true;
}

bool OzPDataBase::addDatebookEntry(OzPDataBase *db, unsigned long *card, const Event &event, CategoriesType categories)
{
    // As with contacts, zero asks for a new card, and a null pointer is refused by writeRecord().
    if (card)
        *card = 0;
    return editDatebookEntry(db, card, event, categories);
}

bool OzPDataBase::addDatebookEntry(OzPDataBase *db, unsigned long *card, OzPDtm::OzPDataManager *source,
                                   unsigned long sourceCard, OzCategory::OzCategories *sourceStore)
{
    return OzPDataBaseInternal::copyCard(db, card, source, sourceCard, sourceStore, [&](unsigned long from) {
        // The helpers below share one scheme: read the source by the field's four-letter code,
        // write the target by its id, and return whether the write worked. They differ in the item
        // type, which has to match the date-book table.
        const auto code = [&](int field) { return db->itemName(field).toLatin1(); };
        const auto text = [&](int field) { return db->writeField(field, source->readItem(code(field).constData(), from)); };
        const auto byte = [&](int field) {
            return db->writeField(field, (unsigned char)source->readUcharItem(code(field).constData(), from));
        };
        const auto word = [&](int field) {
            return db->writeField(field, (unsigned short)source->readUshortItem(code(field).constData(), from));
        };
        const auto time = [&](int field) {
            return db->writeField(field, source->readTimeItem(code(field).constData(), from, false));
        };
        const auto date = [&](int field) { return db->writeField(field, source->readDateItem(code(field).constData(), from)); };
        if (!text(Description) || !text(Location) || !text(Notes) || !byte(AllDay))
            return false;
        // Only the value 1 counts as all-day, as in toEvent(), although byte(AllDay) has copied
        // whatever value the source held.
        const bool allDay = source->readUcharItem(code(AllDay).constData(), from) == 1;
        // The date fields are copied just for all-day cards; for a timed card they are cleared, as
        // writeEvent() does.
        if (allDay ? !(date(AllDayStart) && date(AllDayEnd)) : !(db->clearField(AllDayStart) && db->clearField(AllDayEnd)))
            return false;
        if (!time(Start) || !time(End) || !byte(AlarmOff) || !word(AlarmMinutes) || !byte(AlarmSound) || !byte(MultiDay))
            return false;
        const int type = source->readUcharItem(code(RepeatType).constData(), from);
        // The other repeat fields stay unwritten for a card that does not repeat, so they need not
        // be read from the source.
        if (type == noRepeat)
            return db->writeField(RepeatType, noRepeat);
        return db->writeField(RepeatType, (unsigned char)type) && word(Frequency) && word(Position) && byte(Days)
            && byte(HasEnd) && time(RepeatEnd);
    });
}

Event OzPDataBase::toEvent(OzPDataBase *db, unsigned long card, CategoriesType categories)
{
    Event event;
    if (!db)
        return event;
    // A card of 0 means the current card. The event needs its actual id, while the reads below
    // still get the argument as given.
    const unsigned long id = card ? card : db->cardId();
    event.setRid(int(id));
    event.setDescription(db->readField(Description, card));
    event.setLocation(db->readField(Location, card));
    event.setNotes(db->readField(Notes, card));
    const bool allDay = db->readUcharField(AllDay, card) == 1;
    event.setType(allDay ? Event::AllDay : Event::Normal);
    // All-day events are rebuilt from their date fields and not from Start and End, with the same
    // first and last second that writeEvent() uses.
    if (allDay) {
        event.setStart(QDateTime(db->readDateField(AllDayStart, card), midnight));
        event.setEnd(QDateTime(db->readDateField(AllDayEnd, card), lastSecond));
    } else {
        // toRawUTC() undoes the fromRawUTC() of writeEvent(), so a timed event returns to the same
        // moments.
        event.setStart(TimeConversion::toRawUTC(db->readTimeField(Start, card, false)));
        event.setEnd(TimeConversion::toRawUTC(db->readTimeField(End, card, false)));
    }
    // AlarmOff is compared with 0 because the field says that the alarm is off, the reverse of
    // what setAlarm() takes.
    event.setAlarm(db->readUcharField(AlarmOff, card) == 0, db->readUshortField(AlarmMinutes, card),
                   db->readUcharField(AlarmSound, card) == 1 ? Event::Loud : Event::Silent);
    bool repeats = false;
    const Event::RepeatPattern pattern = readRepeat(db, card, &repeats);
    event.setRepeat(repeats, pattern);
    event.setCardId(id);
    event.setCategories(OzPDataBaseInternal::recordCategories(db, card, categories, calendarRead));
    return event;
}
