// The calendar store expanding a year of events with getEffectiveEvents, beside libical expanding
// the same events and repeat rules (icalcomponent_foreach_recurrence) in the same run; and a day
// view's query over a store of 10,000 events, which must not read every card.
#include <oz/ozdatebookdb.h>

#include <pdtm/pdtm.h>

#include <benchmark/benchmark.h>

#include <libical/ical.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Pattern = Event::RepeatPattern;
using Clock = std::chrono::steady_clock;

const QDate yearStart(2026, 1, 1);
const QDate yearEnd(2026, 12, 31);

// One event both sides know: the store's Event and the same event as iCalendar text.
struct Sample
{
    Event event;
    std::string ical;
};

std::string icalTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toStdString();
}

const char *const weekdays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// Event i of a deterministic mix: 30 % repeating, of six rule kinds; a few all-day and
// multi-day events among the others.
Sample sample(int i)
{
    Sample s;
    const QDate day = yearStart.addDays((i * 7919) % 365);
    const QDateTime start(day, QTime(8 + i % 10, (i % 4) * 15));
    QDateTime end = start.addSecs(60 * (30 + (i % 4) * 30));
    if (i % 20 == 7)
        end = start.addDays(2);
    s.event.setDescription(QStringLiteral("event %1").arg(i));
    s.event.setStart(start);
    s.event.setEnd(end);
    std::string rule;
    if (i % 10 < 3) {
        Pattern p;
        p.frequency = 1 + i % 3;
        const int kind = (i / 10) % 6;
        const std::string interval = ";INTERVAL=" + std::to_string(p.frequency);
        switch (kind) {
        case 0:
            p.type = Pattern::Daily;
            rule = "FREQ=DAILY" + interval;
            break;
        case 1:
            p.type = Pattern::Weekly;
            p.days = (unsigned char)(1 << (day.dayOfWeek() - 1));
            rule = "FREQ=WEEKLY" + interval + ";BYDAY=" + weekdays[day.dayOfWeek() - 1];
            break;
        case 2:
            p.type = Pattern::Weekly;
            p.days = Pattern::MON | Pattern::WED | Pattern::FRI | (unsigned char)(1 << (day.dayOfWeek() - 1));
            rule = "FREQ=WEEKLY" + interval + ";BYDAY=MO,WE,FR," + weekdays[day.dayOfWeek() - 1];
            break;
        case 3:
            p.type = Pattern::MonthlyDate;
            rule = "FREQ=MONTHLY" + interval + ";BYMONTHDAY=" + std::to_string(day.day());
            break;
        case 4:
            p.type = Pattern::MonthlyDay;
            rule = "FREQ=MONTHLY" + interval + ";BYDAY=" + std::to_string((day.day() - 1) / 7 + 1)
                + weekdays[day.dayOfWeek() - 1];
            break;
        default:
            p.type = Pattern::Yearly;
            rule = "FREQ=YEARLY;INTERVAL=1";
            p.frequency = 1;
            break;
        }
        if (i % 2) {
            p.hasEndDate = true;
            p.setEndDate(day.addDays(120));
            rule += ";UNTIL=" + icalTime(QDateTime(day.addDays(120), QTime(23, 59, 59)));
        }
        // The expansion starts at the beginning of the year, so repetitions begin before it.
        s.event.setStart(start.addDays(-200));
        s.event.setEnd(end.addDays(-200));
        s.event.setRepeat(true, p);
    }
    s.ical = "BEGIN:VEVENT\r\nUID:" + std::to_string(i) + "\r\nDTSTART:" + icalTime(s.event.start())
        + "\r\nDTEND:" + icalTime(s.event.end()) + "\r\n" + (rule.empty() ? std::string() : "RRULE:" + rule + "\r\n")
        + "END:VEVENT\r\n";
    return s;
}

std::vector<Sample> &samples()
{
    static std::vector<Sample> all;
    if (all.empty()) {
        for (int i = 0; i < 1000; ++i)
            all.push_back(sample(i));
    }
    return all;
}

// A store holding the events from first to first + count, made once.
OzDateBookDB &storeOf(int count)
{
    static std::unique_ptr<OzDateBookDB> store;
    static int held = 0;
    if (!store)
        store = std::make_unique<OzDateBookDB>(true);
    if (held != count) {
        store->removeAll();
        for (int i = 0; i < count; ++i)
            store->addEvent(i < 1000 ? samples()[size_t(i)].event : sample(i).event, false);
        held = count;
    }
    return *store;
}

void countDays(icalcomponent *, struct icaltime_span *span, void *data)
{
    const time_t days = (span->end - span->start) / 86400;
    *static_cast<long *>(data) += 1 + long(days);
}

double milliseconds(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void BM_CalendarYear(benchmark::State &state)
{
    OzDateBookDB &store = storeOf(1000);
    std::vector<icalcomponent *> components;
    for (const Sample &s : samples())
        components.push_back(icalcomponent_new_from_string(s.ical.c_str()));
    const icaltimetype from = icaltime_from_string("20260101T000000");
    const icaltimetype to = icaltime_from_string("20261231T235959");
    double oursTotal = 0;
    double libicalTotal = 0;
    long oursEntries = 0;
    long libicalEntries = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        libicalEntries = 0;
        for (icalcomponent *c : components)
            icalcomponent_foreach_recurrence(c, from, to, countDays, &libicalEntries);
        libicalTotal += milliseconds(start);
        start = Clock::now();
        oursEntries = store.getEffectiveEvents(yearStart, yearEnd).size();
        const double ours = milliseconds(start);
        oursTotal += ours;
        state.SetIterationTime(ours / 1000.0);
    }
    for (icalcomponent *c : components)
        icalcomponent_free(c);
    const double n = double(state.iterations());
    state.counters["libical_ms"] = libicalTotal / n;
    state.counters["x_libical"] = oursTotal / libicalTotal;
    state.counters["entries"] = double(oursEntries);
    state.counters["libical_entries"] = double(libicalEntries);
}

// A day view over 10,000 events, against the whole year over the same store ("year_ms").
void BM_CalendarDayView(benchmark::State &state)
{
    OzDateBookDB &store = storeOf(10000);
    int day = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.getEffectiveEvents(yearStart.addDays(day), yearStart.addDays(day)));
        day = (day + 37) % 365;
    }
    const auto start = Clock::now();
    benchmark::DoNotOptimize(store.getEffectiveEvents(yearStart, yearEnd));
    state.counters["year_ms"] = milliseconds(start);
}

BENCHMARK(BM_CalendarYear)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CalendarDayView)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    // A home of its own: the date book lives in $HOME/Applications/dtm, the caches in Settings.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("TZ", "UTC", 1);
    CheckFINFO();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
