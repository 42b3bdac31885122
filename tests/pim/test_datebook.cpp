// The calendar store: the repeat rule, effective events, the longest-span cache and alarms.
#include "test_datamanager_fixture.h"

#include "ozdatebookdb_p.h"

#include <oz/ozdatebookdb.h>
#include <oz/ozpdatabase.h>

#include <qpe/alarmserver.h>
#include <qpe/config.h>
#include <qpe/timeconversion.h>

#include <QCoreApplication>
#include <QProcess>

#include <climits>
#include <functional>

namespace PimTest {

namespace {

using Pattern = Event::RepeatPattern;

// Makes event repeat by the rule; an invalid end repeats it for ever.
void setRepeat(Event &event, int type, int frequency, unsigned char days = 0, const QDate &end = QDate())
{
    Pattern pattern;
    pattern.type = type;
    pattern.frequency = frequency;
    pattern.days = days;
    // The end date and its flag are set together. Without a valid end neither is touched, and the
    // rule has no last day.
    if (end.isValid()) {
        pattern.hasEndDate = true;
        pattern.setEndDate(end);
    }
    event.setRepeat(true, pattern);
}

// Occurrences last 30 minutes, so one that starts at 09:00 ends at 09:30. Tests that need longer
// ones call setEnd afterwards, and those that look an event up must give it a description.
Event repeating(const QDateTime &start, int type, int frequency, unsigned char days = 0, const QDate &end = QDate())
{
    Event event;
    event.setStart(start);
    event.setEnd(start.addSecs(1800));
    setRepeat(event, type, frequency, days, end);
    return event;
}

Event timed(const QString &what, const QDateTime &start, const QDateTime &end)
{
    Event event;
    event.setDescription(what);
    event.setStart(start);
    event.setEnd(end);
    return event;
}

// Both days are included: the event runs from 00:00:00 on the first to 23:59:59 on the last, so
// one day is written with first and last the same.
Event allDay(const QString &what, const QDate &first, const QDate &last)
{
    Event event = timed(what, QDateTime(first, QTime(0, 0)), QDateTime(last, QTime(23, 59, 59)));
    event.setType(Event::AllDay);
    return event;
}

// Builds a local time, so a test that needs another zone has to set it before calling this.
QDateTime at(int y, int m, int d, int h = 9, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s));
}

// One line per entry and day, with the times as cut to that day. An event over three days gives
// three lines.
QStringList describe(const QList<EffectiveEvent> &entries)
{
    QStringList lines;
    for (const EffectiveEvent &e : entries)
        lines.append(QStringLiteral("%1 %2-%3 %4")
                         .arg(e.date().toString(Qt::ISODate), e.start().toString(QStringLiteral("HH:mm:ss")),
                              e.end().toString(QStringLiteral("HH:mm:ss")), e.event().description()));
    return lines;
}

const QByteArray alarmChannel = "QPE/Application/datebook";

TEST(NextOccurrence, TheRepeatRule)
{
    struct Case
    {
        const char *what;
        Event event;
        QDate from;
        bool startOnMonday;
        bool found;
        QDateTime next;
    };
    // The start, 1 January 2024, is a Monday. With weeks from Monday the first week runs to Sunday
    // the 7th, which therefore counts. With weeks from Sunday that week ends on the 6th, the 7th
    // falls in the week left out, and the next Sunday is the 14th.
    const unsigned char monSun = Pattern::MON | Pattern::SUN;
    const unsigned char monWed = Pattern::MON | Pattern::WED;
    // Days are counted from the start: 10 March is 69 days after 1 January, so every second day
    // gives the 11th and every third day the 10th itself. Dates that do not exist are skipped, not
    // moved: from 29 February 2024 in steps of 6 years, 2030 is no leap year and 2036 is. In steps
    // of 300 from 2000, the years 2300, 2600 and 2900 fail and 3200 is the first to fit.
    // Frequencies of 0 or INT_MAX must end in false, without endless stepping or overflow.
    const Case cases[] = {
        {"daily, every day", repeating(at(2024, 1, 1), Pattern::Daily, 1), QDate(2024, 3, 10), true, true, at(2024, 3, 10)},
        {"daily, every second day", repeating(at(2024, 1, 1), Pattern::Daily, 2), QDate(2024, 3, 10), true, true,
         at(2024, 3, 11)},
        {"daily, every third day", repeating(at(2024, 1, 1), Pattern::Daily, 3), QDate(2024, 3, 10), true, true,
         at(2024, 3, 10)},
        {"weekly Monday and Sunday every 2 weeks, weeks from Monday",
         repeating(at(2024, 1, 1), Pattern::Weekly, 2, monSun), QDate(2024, 1, 2), true, true, at(2024, 1, 7)},
        {"weekly Monday and Sunday every 2 weeks, weeks from Sunday",
         repeating(at(2024, 1, 1), Pattern::Weekly, 2, monSun), QDate(2024, 1, 2), false, true, at(2024, 1, 14)},
        {"weekly Monday and Wednesday from a Thursday", repeating(at(2024, 1, 3), Pattern::Weekly, 1, monWed),
         QDate(2024, 1, 4), true, true, at(2024, 1, 8)},
        {"weekly every 3 weeks on Friday", repeating(at(2024, 1, 5), Pattern::Weekly, 3, Pattern::FRI),
         QDate(2024, 1, 6), true, true, at(2024, 1, 26)},
        {"monthly on the 31st skips short months", repeating(at(2024, 1, 31), Pattern::MonthlyDate, 1),
         QDate(2024, 4, 1), true, true, at(2024, 5, 31)},
        {"monthly on the 15th every 3 months", repeating(at(2024, 1, 15), Pattern::MonthlyDate, 3), QDate(2024, 2, 1),
         true, true, at(2024, 4, 15)},
        {"monthly on the fifth Monday", repeating(at(2024, 1, 29), Pattern::MonthlyDay, 1), QDate(2024, 2, 1), true,
         true, at(2024, 4, 29)},
        {"monthly on the second Tuesday every 2 months", repeating(at(2024, 1, 9), Pattern::MonthlyDay, 2),
         QDate(2024, 1, 10), true, true, at(2024, 3, 12)},
        {"yearly on 29 February", repeating(at(2024, 2, 29), Pattern::Yearly, 1), QDate(2025, 3, 1), true, true,
         at(2028, 2, 29)},
        {"yearly on 29 February every 6 years", repeating(at(2024, 2, 29), Pattern::Yearly, 6), QDate(2025, 3, 1), true,
         true, at(2036, 2, 29)},
        {"yearly on 29 February past centuries without one", repeating(at(2000, 2, 29), Pattern::Yearly, 300),
         QDate(2001, 1, 1), true, true, at(3200, 2, 29)},
        {"the start itself, past the end", repeating(at(2024, 5, 1), Pattern::Daily, 1, 0, QDate(2024, 4, 1)),
         QDate(2024, 4, 1), true, true, at(2024, 5, 1)},
        {"an end before from", repeating(at(2024, 1, 1), Pattern::Daily, 1, 0, QDate(2024, 2, 1)), QDate(2024, 2, 2),
         true, false, QDateTime()},
        {"the end day is included", repeating(at(2024, 1, 1), Pattern::Daily, 2, 0, QDate(2024, 1, 9)),
         QDate(2024, 1, 8), true, true, at(2024, 1, 9)},
        {"weekly without a day", repeating(at(2024, 1, 1), Pattern::Weekly, 1, 0), QDate(2024, 2, 1), true, false,
         QDateTime()},
        {"a frequency of 0", repeating(at(2024, 1, 1), Pattern::MonthlyDate, 0), QDate(2024, 2, 1), true, false,
         QDateTime()},
        {"weekly, a frequency no card holds", repeating(at(2024, 1, 1), Pattern::Weekly, INT_MAX, Pattern::MON),
         QDate(2024, 2, 1), true, false, QDateTime()},
        {"monthly, a frequency no card holds", repeating(at(2024, 1, 31), Pattern::MonthlyDate, INT_MAX),
         QDate(2024, 2, 1), true, false, QDateTime()},
        {"yearly, a frequency no card holds", repeating(at(2024, 2, 29), Pattern::Yearly, INT_MAX), QDate(2025, 1, 1),
         true, false, QDateTime()},
        {"yearly, the widest frequency a card holds", repeating(at(2024, 7, 1), Pattern::Yearly, 0xFFFF),
         QDate(2025, 1, 1), true, true, at(2024 + 0xFFFF, 7, 1)},
        {"no repeat kind", repeating(at(2024, 1, 1), Pattern::NoRepeat, 1), QDate(2024, 2, 1), true, false,
         QDateTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDateTime next;
        EXPECT_EQ(ozNextOccurance(c.event, c.from, next, c.startOnMonday), c.found);
        // When nothing is found, next has no defined meaning for the caller, so it is not
        // compared.
        if (c.found) {
            EXPECT_EQ(next, c.next);
        }
    }
}

class DateBookTest : public DataManagerTest
{
protected:
    void SetUp() override
    {
        DataManagerTest::SetUp();
        // The zone is set before the store is opened, so dates and times are read in the same zone
        // from the start. The argument true makes weeks begin on Monday.
        setTimeZone("Asia/Tokyo");
        store = std::make_unique<OzDateBookDB>(true);
    }
    void TearDown() override
    {
        // The store is closed before the base fixture takes its environment down. Clearing the set
        // time keeps a clock fixed by one test from reaching the next.
        store.reset();
        OzDateBookInternal::setCurrentDateTime(QDateTime());
        DataManagerTest::TearDown();
    }

    // Editing and removing need the card id, which addEvent does not hand back, so the event is
    // read again from the store. The match is by description, which must be unique on that day. If
    // none matches, the test is marked as failed and an event with card id 0 is returned.
    Event add(const Event &event)
    {
        EXPECT_TRUE(store->addEvent(event));
        // The card id comes back through the entries of the event's first day.
        for (const EffectiveEvent &e : store->getEffectiveEvents(event.start(true).date(), event.start(true).date())) {
            if (e.event().description() == event.description())
                return e.event();
        }
        ADD_FAILURE() << "event not found " << event.description().toStdString();
        return Event();
    }

    // Registrations of other channels are left out, so the counts in the tests are those of the
    // calendar alone.
    QList<AlarmServer::Registration> alarmsOf(const QByteArray &channel = alarmChannel) const
    {
        QList<AlarmServer::Registration> found;
        for (const AlarmServer::Registration &r : AlarmServer::registrations()) {
            if (r.channel == channel)
                found.append(r);
        }
        return found;
    }

    // Reads the cached number of days from the configuration and not from a store, which shows
    // what other stores and programs would find. A result of -1 means that nothing has been cached
    // yet, as distinct from a span of 0.
    static int cachedSpan()
    {
        Config config(QStringLiteral("vemrodatebook"));
        config.setGroup(QStringLiteral("EffectiveEvent"));
        return config.hasKey(QStringLiteral("longDate")) ? config.readNumEntry(QStringLiteral("longDate")) : -1;
    }

    std::unique_ptr<OzDateBookDB> store;
};

TEST_F(DateBookTest, TheEntriesOfAMonth)
{
    // Ends on 31 December and so must be absent from January, while the next event reaches into 1
    // January and appears with just that part.
    add(timed("before", at(2025, 12, 30, 10), at(2025, 12, 31, 11)));
    add(timed("new year", at(2025, 12, 31, 22), at(2026, 1, 1, 3)));
    add(timed("single", at(2026, 1, 5, 10), at(2026, 1, 5, 12)));
    add(allDay("holiday", QDate(2026, 1, 7), QDate(2026, 1, 7)));
    add(timed("trip", at(2026, 1, 12, 22), at(2026, 1, 14, 2)));
    add(timed("late", at(2026, 1, 19, 23), at(2026, 1, 20, 1)));
    add(allDay("fair", QDate(2026, 1, 26), QDate(2026, 1, 27)));
    // 5 December 2025 is a Friday, so January has occurrences on the 2nd, 9th, 16th, 23rd and
    // 30th.
    Event weekly = repeating(at(2025, 12, 5, 9), Pattern::Weekly, 1, Pattern::FRI);
    weekly.setDescription("weekly");
    add(weekly);
    Event shift = timed("shift", at(2026, 1, 28, 20), at(2026, 1, 30, 8));
    // The end date limits the starts, not the ends. Occurrences start on the 28th and the 29th,
    // and the second runs on to the 31st at 08:00. They overlap, which is why the 29th and the
    // 30th have two entries each.
    setRepeat(shift, Pattern::Daily, 1, 0, QDate(2026, 1, 29));
    add(shift);

    // Entries are in order of day, then start, then end: on the 30th the part that ends at 08:00
    // stands before the one that fills the day.
    const QStringList expected = {
        "2026-01-01 00:00:00-03:00:00 new year",
        "2026-01-02 09:00:00-09:30:00 weekly",
        "2026-01-05 10:00:00-12:00:00 single",
        "2026-01-07 00:00:00-23:59:59 holiday",
        "2026-01-09 09:00:00-09:30:00 weekly",
        "2026-01-12 22:00:00-23:59:59 trip",
        "2026-01-13 00:00:00-23:59:59 trip",
        "2026-01-14 00:00:00-02:00:00 trip",
        "2026-01-16 09:00:00-09:30:00 weekly",
        "2026-01-19 23:00:00-23:59:59 late",
        "2026-01-20 00:00:00-01:00:00 late",
        "2026-01-23 09:00:00-09:30:00 weekly",
        "2026-01-26 00:00:00-23:59:59 fair",
        "2026-01-27 00:00:00-23:59:59 fair",
        "2026-01-28 20:00:00-23:59:59 shift",
        "2026-01-29 00:00:00-23:59:59 shift",
        "2026-01-29 20:00:00-23:59:59 shift",
        "2026-01-30 00:00:00-08:00:00 shift",
        "2026-01-30 00:00:00-23:59:59 shift",
        "2026-01-30 09:00:00-09:30:00 weekly",
        "2026-01-31 00:00:00-08:00:00 shift",
    };
    EXPECT_EQ(describe(store->getEffectiveEvents(QDate(2026, 1, 1), QDate(2026, 1, 31))), expected);
    EXPECT_EQ(describe(store->getEffectiveEvents(QDate(2026, 1, 13), QDate(2026, 1, 13))),
              QStringList{"2026-01-13 00:00:00-23:59:59 trip"});
    EXPECT_EQ(describe(store->getEffectiveEvents(QDate(2026, 1, 20), QDate(2026, 1, 20))),
              QStringList{"2026-01-20 00:00:00-01:00:00 late"}) << "found through the end index";
    // A range that ends before it begins is empty, and its dates are not swapped.
    EXPECT_TRUE(store->getEffectiveEvents(QDate(2026, 1, 31), QDate(2026, 1, 1)).isEmpty());
    // The lookup by moment compares whole minutes and concerns the start: 10:00:30 still finds the
    // event of 10:00, but 10:01 does not, although the event lasts until 12:00.
    EXPECT_EQ(describe(store->getEffectiveEvents(at(2026, 1, 5, 10, 0, 30))), QStringList{"2026-01-05 10:00:00-12:00:00 single"});
    EXPECT_TRUE(store->getEffectiveEvents(at(2026, 1, 5, 10, 1, 0)).isEmpty());

    // Both entries lie on the 30th but belong to different occurrences. Their start and end dates
    // describe the whole occurrence and not the day shown.
    QList<EffectiveEvent> shiftDays;
    for (const EffectiveEvent &e : store->getEffectiveEvents(QDate(2026, 1, 30), QDate(2026, 1, 30))) {
        if (e.event().description() == "shift")
            shiftDays.append(e);
    }
    ASSERT_EQ(shiftDays.size(), 2);
    EXPECT_EQ(shiftDays[0].startDate(), QDate(2026, 1, 28));
    EXPECT_EQ(shiftDays[0].endDate(), QDate(2026, 1, 30));
    EXPECT_EQ(shiftDays[1].startDate(), QDate(2026, 1, 29));

    // Returns the repeating events themselves, one each, without single events. Shift ends on the
    // 29th and weekly has no end, so shift comes first.
    const QList<Event> repeats = store->getRawRepeats();
    ASSERT_EQ(repeats.size(), 2);
    EXPECT_EQ(repeats[0].description(), "shift") << "by the end of the repetition";
    EXPECT_EQ(repeats[1].description(), "weekly");
}

TEST_F(DateBookTest, ARepetitionThatEndedBeforeTheRangeStillReachesIntoIt)
{
    // Three days long, daily, the last occurrence starting on the 5th and ending on the 8th. West
    // of Greenwich the start's UTC date is a day later than its local one: spans are local days.
    for (const char *zone : {"Asia/Tokyo", "America/Los_Angeles", "Pacific/Honolulu"}) {
        SCOPED_TRACE(zone);
        setTimeZone(zone);
        // The store lives through all three passes, so the card of the previous zone is removed
        // before the next is added.
        store->removeAll();
        store->reload();
        Event event = timed("conference", at(2026, 3, 1, 20), at(2026, 3, 4, 8));
        setRepeat(event, Pattern::Daily, 1, 0, QDate(2026, 3, 5));
        add(event);
        // From 1 to 4 March is 3 local days. In UTC this event would seem to span 2 in each of
        // these zones: in Los Angeles it starts at 04:00 on the 2nd and ends on the 4th.
        EXPECT_EQ(cachedSpan(), 3);
        // The repetition ends on the 5th, and the search has to look back by the cached span: 8
        // minus 3 reaches the 5th, while 8 minus 2 would miss it.
        EXPECT_EQ(describe(store->getEffectiveEvents(QDate(2026, 3, 8), QDate(2026, 3, 8))),
                  QStringList{"2026-03-08 00:00:00-08:00:00 conference"});
        EXPECT_TRUE(store->getEffectiveEvents(QDate(2026, 3, 9), QDate(2026, 3, 9)).isEmpty());
    }
}

TEST_F(DateBookTest, OccurrencesKeepTheirTimesOfDayAcrossAClockChange)
{
    // The clocks go forward at 02:00 on 8 March 2026 here: the first occurrence lasts two hours,
    // every later one three, and all of them end at 04:00.
    setTimeZone("America/Los_Angeles");
    Event night = repeating(at(2026, 3, 8, 1), Pattern::Daily, 1);
    // Lasts two real hours across the change. Adding that length to later starts would end them at
    // 03:00, so the end must come from the time of day.
    night.setEnd(at(2026, 3, 8, 4));
    night.setDescription("night");
    add(night);
    // Runs from Saturday 22:00 to Monday 06:00, 32 hours by the clock but 31 in real time. Adding
    // 31 hours to the next start, the 14th at 22:00, would end at 05:00 on the 16th instead of
    // 06:00.
    Event shift = repeating(at(2026, 3, 7, 22), Pattern::Weekly, 1, Pattern::SAT);
    shift.setEnd(at(2026, 3, 9, 6));
    shift.setDescription("shift");
    add(shift);
    EXPECT_EQ(describe(store->getEffectiveEvents(QDate(2026, 3, 8), QDate(2026, 3, 8))),
              (QStringList{"2026-03-08 00:00:00-23:59:59 shift", "2026-03-08 01:00:00-04:00:00 night"}));
    EXPECT_EQ(describe(store->getEffectiveEvents(QDate(2026, 3, 16), QDate(2026, 3, 16))),
              (QStringList{"2026-03-16 00:00:00-06:00:00 shift", "2026-03-16 01:00:00-04:00:00 night"}));
}

TEST_F(DateBookTest, TheLongestSpanCacheIsKeptAndShared)
{
    EXPECT_EQ(cachedSpan(), -1);
    add(timed("three days", at(2026, 1, 9, 8), at(2026, 1, 11, 8)));
    EXPECT_EQ(cachedSpan(), 2);
    // This one spans a single day. The cache holds the maximum, so a shorter event leaves it at 2.
    add(timed("short", at(2026, 1, 14, 8), at(2026, 1, 15, 9)));
    EXPECT_EQ(cachedSpan(), 2);

    // Written straight through the box, not through the store: the cache still learns of it.
    {
        // A second handle on the same box, closed at the end of this block, before the cache is
        // read and another store is opened.
        OzPDataBase db(OzPDataBase::datebookFileName(false).toLatin1().constData(), OzPDataBase::datebookItems());
        unsigned long card = 0;
        ASSERT_TRUE(OzPDataBase::addDatebookEntry(&db, &card, timed("long", at(2026, 1, 10, 8), at(2026, 1, 20, 8)),
                                                  OzPDataBase::DeviceCategories));
    }
    // The 10th to the 20th is 10 days, more than the 2 cached so far.
    EXPECT_EQ(cachedSpan(), 10);
    OzDateBookDB other(true);
    QStringList onTenth;
    for (const EffectiveEvent &e : other.getEffectiveEvents(QDate(2026, 1, 10), QDate(2026, 1, 10)))
        onTenth.append(e.event().description());
    EXPECT_TRUE(onTenth.contains("long")) << qPrintable(onTenth.join(','));
    EXPECT_TRUE(onTenth.contains("three days"));

    Event longest;
    // On the 15th the long event started 5 days earlier, so it is found thanks to the span of 10.
    // The event called short also reaches this day, hence the check of the description.
    for (const EffectiveEvent &e : other.getEffectiveEvents(QDate(2026, 1, 15), QDate(2026, 1, 15))) {
        if (e.event().description() == "long")
            longest = e.event();
    }
    ASSERT_NE(longest.cardId(), 0ul);
    // Removing the event that set the maximum cannot be answered from the cached number alone: the
    // remaining cards decide, and three days gives 2.
    ASSERT_TRUE(other.removeEvent(longest));
    EXPECT_EQ(cachedSpan(), 2) << "the longest went: the next longest is found";
    EXPECT_EQ(store->getLongDate(), 2) << "the other store reads the shared cache";
}

TEST_F(DateBookTest, AlarmsFollowTheirEvents)
{
    // Two days ahead at 10:00 is in the future at whatever time the test runs, so the alarms are
    // not refused as past.
    const QDateTime soon = QDateTime::currentDateTime().addDays(2);
    const QDateTime start(soon.date(), QTime(10, 0));
    Event first = timed("first", start, start.addSecs(3600));
    first.setAlarm(true, 15, Event::Loud);
    first = add(first);
    ASSERT_EQ(alarmsOf().size(), 1);
    // Fifteen minutes before 10:00 is 09:45. The lead time also travels as the data of the
    // registration.
    EXPECT_EQ(alarmsOf().first().when, start.addSecs(-15 * 60));
    EXPECT_EQ(alarmsOf().first().message, "alarm(QDateTime,int)");
    EXPECT_EQ(alarmsOf().first().data, 15);

    Event second = timed("second", start, start.addSecs(1800));
    // The moment and the lead time equal those of the first event and just the sound differs, yet
    // this does not make a second registration.
    second.setAlarm(true, 15, Event::Silent);
    second = add(second);
    EXPECT_EQ(alarmsOf().size(), 1) << "the same alarm, registered once";
    ASSERT_TRUE(store->removeEvent(second));
    // As the registration is shared, removing one event may cancel it only when no other event
    // needs the same alarm.
    EXPECT_EQ(alarmsOf().size(), 1) << "the first event still needs it";

    // Copied from the event read back, so it keeps the card id by which editEvent finds the card.
    Event moved = first;
    moved.setStart(start.addSecs(3600));
    moved.setEnd(start.addSecs(7200));
    ASSERT_TRUE(store->editEvent(first, moved));
    ASSERT_EQ(alarmsOf().size(), 1);
    // One registration at 10:45 means that the one for 09:45 was taken away and not just added to.
    EXPECT_EQ(alarmsOf().first().when, start.addSecs(3600 - 15 * 60)) << "the alarm moved with the event";

    Event unchanged = moved;
    unchanged.setDescription("renamed");
    ASSERT_TRUE(store->editEvent(moved, unchanged));
    EXPECT_EQ(alarmsOf().size(), 1) << "an edit that keeps the time keeps the alarm";

    ASSERT_TRUE(store->removeEvent(unchanged));
    EXPECT_TRUE(alarmsOf().isEmpty());
    EXPECT_FALSE(store->existCard(unchanged));

    Event past = timed("past", QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime().addDays(-1).addSecs(60));
    past.setAlarm(true, 5, Event::Silent);
    add(past);
    EXPECT_TRUE(alarmsOf().isEmpty()) << "no alarm for a moment gone by";

    // After a reload nothing is registered until initAlarm; then the coming events are.
    Event later = timed("later", start, start.addSecs(600));
    later.setAlarm(true, 30, Event::Silent);
    add(later);
    // Has no alarm set, so initAlarm must pass over it. The single registration expected below is
    // that of the event at 10:00, half an hour ahead.
    Event quiet = timed("quiet", start.addSecs(7200), start.addSecs(7800));
    add(quiet);
    store->reload();
    EXPECT_TRUE(alarmsOf().isEmpty());
    store->initAlarm();
    ASSERT_EQ(alarmsOf().size(), 1);
    EXPECT_EQ(alarmsOf().first().when, start.addSecs(-30 * 60));
}

TEST_F(DateBookTest, AtStartUpARepetitionEndingTodayGetsItsAlarm)
{
    // A day behind Greenwich, where the UTC date of this moment yesterday is already today.
    setTimeZone("<-24>24");
    // The event is 8 minutes after the clock and its alarm 5 minutes before the event, so the
    // alarm is 3 minutes ahead: 12:03 and 23:53. The late time checks the last minutes of a day,
    // and 23:58 still does not pass midnight.
    for (const QTime clock : {QTime(12, 0), QTime(23, 50)}) {
        SCOPED_TRACE(clock.toString().toStdString());
        const QDateTime now(QDate(2026, 5, 20), clock);
        OzDateBookInternal::setCurrentDateTime(now);
        const QTime time = clock.addSecs(8 * 60);
        // Starts three days ago and ends today, so today's occurrence is the last. A comparison by
        // UTC date could take the repetition for one that is over.
        Event daily = repeating(QDateTime(now.date().addDays(-3), time), Pattern::Daily, 1, 0, now.date());
        daily.setDescription("daily");
        daily.setAlarm(true, 5, Event::Silent);
        // The second argument keeps addEvent from registering the alarm, so what is found
        // afterwards comes from initAlarm.
        ASSERT_TRUE(store->addEvent(daily, false));
        ASSERT_TRUE(alarmsOf().isEmpty());
        store->initAlarm();
        ASSERT_EQ(alarmsOf().size(), 1);
        EXPECT_EQ(alarmsOf().first().when, QDateTime(now.date(), time).addSecs(-5 * 60));

        const QList<EffectiveEvent> today = store->getEffectiveEvents(now.date(), now.date());
        ASSERT_FALSE(today.isEmpty());
        // Takes the whole repetition and its alarm away, since the next pass begins by expecting
        // no registration.
        ASSERT_TRUE(store->removeEvent(today.first().event()));
    }
}

TEST_F(DateBookTest, TheStoreOperationsAroundTheCards)
{
    EXPECT_FALSE(store->isRecordExist());
    EXPECT_FALSE(store->existCard(Event())) << "card 0 is no card";
    const Event event = add(timed("lunch with Ann", at(2026, 3, 3, 12), at(2026, 3, 3, 13)));
    EXPECT_TRUE(store->isRecordExist());
    EXPECT_TRUE(store->existCard(event));
    // The next id is one above the card just added.
    EXPECT_EQ(store->newRid(), int(event.cardId()) + 1);

    QString text = QStringLiteral("Ann");
    EXPECT_EQ(store->searchString(Event(), text, true).description(), "lunch with Ann");
    text = QStringLiteral("Bob");
    // A search without a match returns an event with card id 0, the same value that marks an event
    // not yet stored.
    EXPECT_EQ(store->searchString(Event(), text, true).cardId(), 0ul);

    MessageLog log;
    // Edit and remove refuse an event with card id 0 and log it, so an event has to be read from
    // the store first.
    EXPECT_FALSE(store->removeEvent(Event()));
    EXPECT_TRUE(log.contains(QStringLiteral("err:delete cardId equal 0")));
    Event changed;
    EXPECT_FALSE(store->editEvent(Event(), changed));
    EXPECT_TRUE(log.contains(QStringLiteral("err:edit cardId equal 0")));
    // Empty although the lunch of 3 March lies in the range: this call is answered with a message
    // instead of a search. Callers use getEffectiveEvents.
    EXPECT_TRUE(store->getEvents(QDate(2026, 3, 1), QDate(2026, 3, 31)).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("getEvents::not support for PDTM")));

    // The system card holds one event outside the calendar, so the entries of 1 April do not show
    // it.
    ASSERT_TRUE(store->addEventSystemCard(timed("resume", at(2026, 4, 1), at(2026, 4, 1, 10))));
    EXPECT_EQ(store->systemCardToEvent().description(), "resume");
    EXPECT_EQ(store->getEffectiveEvents(QDate(2026, 4, 1), QDate(2026, 4, 1)).size(), 0) << "the system card is apart";
    EXPECT_TRUE(store->removeSystemCard());
    EXPECT_EQ(store->systemCardToEvent().description(), "");

    EXPECT_TRUE(store->removeAll());
    EXPECT_TRUE(store->getEffectiveEvents(QDate(2026, 3, 3), QDate(2026, 3, 3)).isEmpty());

    // After closing, calls give plain negative answers: false, 0 or an empty list. None of them
    // opens the box again.
    store->closeDB();
    EXPECT_FALSE(store->existCard(event));
    EXPECT_EQ(store->newRid(), 0);
    EXPECT_FALSE(store->addEvent(event));
    EXPECT_TRUE(store->getEffectiveEvents(QDate(2026, 3, 3), QDate(2026, 3, 3)).isEmpty());
}

TEST_F(DateBookTest, TheWeekStart)
{
    Event event = repeating(at(2024, 1, 1), Pattern::Weekly, 2, Pattern::MON | Pattern::SUN);
    event.setDescription("fortnightly");
    add(event);
    // Lists the days from 2 to 14 January. The range leaves out Monday the 1st and Monday the
    // 15th, so one Sunday remains, and which one depends on the first day of the week.
    const auto sundays = [](OzDateBookDB &db) {
        QStringList days;
        for (const EffectiveEvent &e : db.getEffectiveEvents(QDate(2024, 1, 2), QDate(2024, 1, 14)))
            days.append(e.date().toString(Qt::ISODate));
        return days;
    };
    EXPECT_EQ(sundays(*store), QStringList{"2024-01-07"}) << "weeks from Monday";
    OzDateBookDB fromSunday(false);
    EXPECT_EQ(sundays(fromSunday), QStringList{"2024-01-14"});
    Config config(QStringLiteral("qpe"));
    config.setGroup(QStringLiteral("Time"));
    config.writeEntry(QStringLiteral("MONDAY"), false);
    // The setting has to be written out before the next store is constructed, because a store made
    // without an argument takes the week start from this configuration.
    config.write();
    OzDateBookDB configured;
    EXPECT_EQ(sundays(configured), QStringList{"2024-01-14"});
}

TEST_F(DateBookTest, AnEventEditedInAnotherApplicationIsSeenHere)
{
    add(timed("draft", at(2026, 6, 1, 10), at(2026, 6, 1, 11)));
    // A separate process edits the card through its own store, so this store can learn of the
    // change just from outside itself.
    QProcess peer;
    peer.start(QStringLiteral(CATEGORY_PEER_PATH),
               {QStringLiteral("calendar"), QStringLiteral("retitle"), QStringLiteral("2026-06-01"), QStringLiteral("final")});
    // A process that failed to start is also not running, so this wait alone proves little. The
    // output checked next shows that one event was edited.
    ASSERT_TRUE(waitFor([&peer] { return peer.state() == QProcess::NotRunning; }));
    EXPECT_EQ(peer.readAllStandardOutput().trimmed(), "edited 1");
    QStringList titles;
    // The news of the edit may take a while to arrive, so the query is repeated until the new
    // title appears. The list is cleared on each try and kept outside, which lets a failure print
    // the last titles seen.
    ASSERT_TRUE(waitFor([&] {
        titles.clear();
        for (const EffectiveEvent &e : store->getEffectiveEvents(QDate(2026, 6, 1), QDate(2026, 6, 1)))
            titles.append(e.event().description());
        return titles == QStringList{"final"};
    })) << qPrintable(titles.join(','));
}

} // namespace

} // namespace PimTest
