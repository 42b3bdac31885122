// The date-range queries of the calendar store and its longest-span cache.
#include "ozdatebookdb_p.h"

#include <oz/ozpdatamanagerexpression.h>

#include <qpe/config.h>
#include <qpe/timeconversion.h>

#include <unistd.h>

#include <algorithm>

using namespace OzDateBookInternal;

namespace {

const QTime midnight(0, 0);
const QTime lastSecond(23, 59, 59);
constexpr int oneMinuteSeconds = 59;

const QString cacheFile = QStringLiteral("vemrodatebook");
const QString cacheGroup = QStringLiteral("EffectiveEvent");
const QString spanKey = QStringLiteral("longDate");
const QString cardKey = QStringLiteral("cardId");

// All-day entries go before the others, the newest foremost.
void insert(QList<EffectiveEvent> &list, const EffectiveEvent &entry)
{
    if (entry.event().type() == Event::AllDay)
        list.prepend(entry);
    else
        list.append(entry);
}

// An entry stands for one day of an event, so the date and times given are those of that day's
// part, while the event keeps its full extent.
EffectiveEvent entryOf(const Event &event, const QDate &date, const QTime &start, const QTime &end)
{
    EffectiveEvent entry;
    entry.setEvent(event);
    entry.setDate(date);
    entry.setStart(start);
    entry.setEnd(end);
    return entry;
}

// The heap sort of the calendar: it is not stable, and equal entries end up in the order it
// gives them, which views of the platform expect.
template<typename T>
QList<T> heapSorted(const QList<T> &items)
{
    const int n = int(items.size());
    // Slot 0 stays unused, so that the children of k are at 2k and 2k + 1 and its parent at k / 2.
    std::vector<T> heap(size_t(n) + 1);
    for (int k = 1; k <= n; ++k) {
        heap[size_t(k)] = items[k - 1];
        for (int p = k; p > 1 && heap[size_t(p)] < heap[size_t(p / 2)]; p /= 2)
            std::swap(heap[size_t(p)], heap[size_t(p / 2)]);
    }
    QList<T> sorted;
    sorted.reserve(n);
    for (int m = n; m >= 1; --m) {
        sorted.append(heap[1]);
        if (m == 1)
            break;
        // The last item takes the root's place and sinks until neither child is smaller. For 3, 1,
        // 2 the heap is 1, 3, 2; after 1 is taken, 2 moves to the root and stays there above 3.
        heap[1] = heap[size_t(m)];
        const int last = m - 1;
        int r = 1;
        while (r <= last / 2) {
            T &top = heap[size_t(r)];
            T &left = heap[size_t(2 * r)];
            // The last parent may have a left child only; the slot after it no longer belongs to
            // the heap and must not be compared.
            if (last == 2 * r) {
                if (top > left)
                    std::swap(top, left);
                break;
            }
            T &right = heap[size_t(2 * r + 1)];
            // Equal children send the item to the left. Changing this tie would change the order
            // of equal entries.
            if (top > left && left <= right) {
                std::swap(top, left);
                r = 2 * r;
            } else if (top > right && right < left) {
                std::swap(top, right);
                r = 2 * r + 1;
            } else {
                break;
            }
        }
    }
    return sorted;
}

} // namespace

namespace OzDateBookInternal {

void noteEventSpan(unsigned long card, int span)
{
    Config config(cacheFile);
    config.setGroup(cacheGroup);
    // An empty cache is rebuilt by the next query; a valid one must not fall short.
    if (!config.hasKey(spanKey) || span <= config.readNumEntry(spanKey, 0))
        return;
    config.writeEntry(spanKey, span);
    config.writeEntry(cardKey, int(card));
    config.write();
    ::sync();
}

} // namespace OzDateBookInternal

QList<EffectiveEvent> OzDateBookDB::getEffectiveEvents(const QDate &from, const QDate &to)
{
    QList<EffectiveEvent> result;
    if (!d->db)
        return result;
    OzPDataBase &db = *d->db;
    // Asked for before any index is chosen: without a cached value it walks the cards itself and
    // leaves the master index current.
    const int longest = getLongDate();
    const QByteArray t1 = packedTime(QDateTime(from, midnight));
    const QByteArray t2 = packedTime(QDateTime(to, lastSecond));
    const auto range = [&](int field) {
        return OzPDtm::OzPDataManagerExpression::timeRange(db.itemName(field).toLatin1().constData(),
                                                           reinterpret_cast<const unsigned char *>(t1.constData()),
                                                           reinterpret_cast<const unsigned char *>(t2.constData()));
    };
    // The cards of the current index between the first and the last match of the expression.
    const auto between = [&](const QByteArray &expression) {
        QList<unsigned long> cards;
        unsigned long first = 0;
        unsigned long last = 0;
        // The index in use must be sorted by the field in the expression, so that the matches lie
        // together between these two cards.
        if (!db.search(&first, expression.constData(), true) || !db.search(&last, expression.constData(), false))
            return cards;
        for (unsigned long card = first; card; card = db.nextCard(card)) {
            cards.append(card);
            if (card == last)
                break;
        }
        // Index order is by time; the merge below needs the cards by id.
        return heapSorted(cards);
    };
    const auto add = [&](unsigned long card) { addNonRepeatEvent(d->eventOf(card), from, to, result); };

    d->use(OzPDataBase::datebookStartIdx(true));
    const QList<unsigned long> starts = between(range(Start));
    d->use(OzPDataBase::datebookEndIdx(true));
    const QList<unsigned long> ends = between(range(End));
    int i = 0;
    // Merges two lists sorted by id, so that a card found by both start and end is added once.
    // Starts 3, 7 and ends 3, 5, 7, 9 give 3, 7, 5, 9.
    for (unsigned long start : starts) {
        add(start);
        for (; i < ends.size() && ends[i] <= start; ++i) {
            if (ends[i] == start) {
                // The break skips the loop's own step, so the shared card is passed over here;
                // otherwise it would be added again later.
                ++i;
                break;
            }
            add(ends[i]);
        }
    }
    for (; i < ends.size(); ++i)
        add(ends[i]);

    d->use(OzPDataBase::datebookMultiIdx(true));
    unsigned long card = 0;
    // Cards before the first match ended before the range. Those from it on may still start too
    // late, which is checked one by one.
    if (db.search(&card, fromMoment(db.itemName(End), QDateTime(from, midnight)).constData(), true)) {
        const QDate after = to.addDays(1);
        for (; card; card = db.nextCard(card)) {
            if (localDate(db, Start, card) <= after)
                add(card);
            else if (localDate(db, End, card).addDays(-longest) > after)
                break;
        }
    }

    // A repetition that ended before from may still have an occurrence reaching into it.
    d->use(OzPDataBase::datebookRepeatIdx(true));
    card = 0;
    // With from on the 10th and a longest span of 2, the walk begins with repetitions that ended
    // on the 7th.
    const QDate lookBack = from.addDays(-qMax(1, longest + 1));
    if (db.search(&card, fromDate(db.itemName(RepeatEnd), lookBack).constData(), true)) {
        // The order by repeat end says nothing about the start, so the walk goes to the end and
        // addRepeatEvent() rejects what does not fit.
        for (; card; card = db.nextCard(card))
            addRepeatEvent(d->eventOf(card), from, to, result);
    }
    d->use(OzPDataBase::datebookMasterIdx(true));
    return result.isEmpty() ? result : heapSorted(result);
}

QList<EffectiveEvent> OzDateBookDB::getEffectiveEvents(const QDateTime &moment)
{
    QList<EffectiveEvent> result;
    for (const EffectiveEvent &entry : getEffectiveEvents(moment.date(), moment.date())) {
        const qint64 seconds = moment.secsTo(QDateTime(entry.date(), entry.start()));
        // Up to 59 seconds either way: 10:00:00 takes entries from 09:59:01 to 10:00:59, but not
        // 10:01:00.
        if (seconds >= -oneMinuteSeconds && seconds <= oneMinuteSeconds)
            result.append(entry);
    }
    return result;
}

void OzDateBookDB::addNonRepeatEvent(const Event &event, const QDate &from, const QDate &to,
                                     QList<EffectiveEvent> &list)
{
    QDateTime start = event.start(true);
    QDateTime end = event.end(true);
    if (start > end)
        std::swap(start, end);
    const QDate first = start.date();
    const QDate last = end.date();
    if (first >= from && first <= to)
        insert(list, entryOf(event, first, start.time(), last == first ? end.time() : lastSecond));
    if (last == first || last < from)
        return;
    // Later days begin at midnight and run to 23:59:59, except the last. An event from the 3rd at
    // 14:00 to the 5th at 10:00, asked for from the 4th to the 6th, gives the whole 4th and the
    // 5th until 10:00.
    for (QDate day = qMax(first.addDays(1), from); day <= qMin(last, to); day = day.addDays(1))
        insert(list, entryOf(event, day, midnight, day == last ? end.time() : lastSecond));
}

void OzDateBookDB::addRepeatEvent(const Event &event, const QDate &from, const QDate &to, QList<EffectiveEvent> &list)
{
    Event v = event;
    if (v.start(false) > v.end(false)) {
        const qint64 start = v.startUTC();
        v.setStart(v.endUTC());
        v.setEnd(start);
    }
    const QDateTime vStart = v.start(false);
    const QDateTime vEnd = v.end(false);
    const QTime startTime = vStart.time();
    const qint64 length = vStart.secsTo(vEnd);
    // An all-day event stored within an hour of midnight and about a day long is that day.
    if (v.type() == Event::AllDay && vStart.date().daysTo(vEnd.date()) == 1
        && (startTime >= QTime(23, 0) || startTime <= QTime(1, 0)) && length >= 82800 && length <= 90001) {
        // A start at 23:00 or later belongs to the following day, one up to 01:00 to its own. From
        // 23:00 on the 4th to 22:59:59 on the 5th becomes the 5th. The limits of 23 hours and of
        // 25 hours and a second leave room for a clock change.
        const QDate day = startTime < QTime(23, 0) ? vStart.date() : vEnd.date();
        v.setStart(QDateTime(day, midnight));
        v.setEnd(QDateTime(day, lastSecond));
    }
    const QDateTime start = v.start(false);
    const QDateTime end = v.end(false);
    // Measured after the correction above, so a shifted all-day event counts as one day and not
    // two.
    const int span = int(start.date().daysTo(end.date()));

    // The search gets a copy whose repetition ends no later than to, which keeps it from running
    // on beyond the range. The entries are made from v and keep the event's own repeat end.
    Event bounded = v;
    Event::RepeatPattern pattern = v.repeatPattern();
    if (!pattern.hasEndDate || TimeConversion::fromUTC(pattern.endDateUTC).date() > to) {
        pattern.endDateUTC = TimeConversion::toUTC(QDateTime(to, midnight));
        pattern.hasEndDate = true;
    }
    bounded.setRepeat(true, pattern);

    // With from on the 10th and a span of 2, an occurrence that starts on the 8th still reaches
    // the range.
    QDate from0 = from.addDays(-span);
    QDateTime occurrence;
    while (ozNextOccurance(bounded, from0, occurrence, d->startOnMonday)) {
        const QDate day = occurrence.date();
        // Each occurrence is found once: the search moves on one day past it.
        if (day > to || day < from0)
            break;
        const bool allDay = v.type() == Event::AllDay;
        const QTime entryStart = allDay ? midnight : occurrence.time();
        // The end's time of day, not the start's moved by the length: a clock change between
        // the two would move every occurrence's end.
        const QTime entryEnd = allDay ? lastSecond : end.time();
        if (span > 0) {
            const QDate lastDay = day.addDays(span);
            for (QDate each = qMax(from, day); each <= lastDay && each <= to; each = each.addDays(1)) {
                EffectiveEvent entry = entryOf(v, each, each == day ? entryStart : midnight,
                                               each == lastDay ? entryEnd : lastSecond);
                // The entry's date is that of one day; these dates keep the extent of the whole
                // occurrence, including days outside the range.
                entry.setEffectiveDates(day, lastDay);
                insert(list, entry);
            }
        } else {
            insert(list, entryOf(v, day, entryStart, entryEnd));
        }
        from0 = day.addDays(1);
    }
}

int OzDateBookDB::getLongDate()
{
    if (!d->db) {
        d->longCardId = 0;
        return 0;
    }
    {
        // The inner scope ends this Config before searchLongDate() opens the same file itself.
        Config config(cacheFile);
        config.setGroup(cacheGroup);
        if (config.hasKey(spanKey)) {
            // Reading the cache also refreshes longCardId, on which replaceLongDate() relies.
            d->longCardId = (unsigned long)config.readNumEntry(cardKey, 0);
            return config.readNumEntry(spanKey, 0);
        }
    }
    return searchLongDate();
}

int OzDateBookDB::searchLongDate()
{
    if (!d->db) {
        d->longCardId = 0;
        return 0;
    }
    // Removed first, so that no old value remains when the scan finds nothing longer than a day.
    clearLongDate();
    int best = 0;
    unsigned long bestCard = 0;
    // Repeating events count too: the query looks back by this span for their occurrences.
    for (const QString &index : {OzPDataBase::datebookMultiIdx(true), OzPDataBase::datebookRepeatIdx(true)}) {
        d->use(index);
        for (unsigned long card : d->walkFrom(d->db->firstCard())) {
            const int span = spanOf(*d->db, card);
            // Among equal spans the first card found keeps the record.
            if (span > best) {
                best = span;
                bestCard = card;
            }
        }
    }
    // A longest span of 0 is not stored: the key stays absent and the next getLongDate() scans
    // again.
    if (best != 0)
        setLongDate(best, bestCard);
    d->use(OzPDataBase::datebookMasterIdx(true));
    d->longCardId = bestCard;
    return best;
}

void OzDateBookDB::clearLongDate()
{
    Config config(cacheFile);
    config.setGroup(cacheGroup);
    config.removeEntry(spanKey);
    config.removeEntry(cardKey);
}

// Leaves longCardId alone; the next getLongDate() takes it from the cache.
void OzDateBookDB::setLongDate(int span, unsigned long card)
{
    Config config(cacheFile);
    config.setGroup(cacheGroup);
    config.writeEntry(spanKey, span);
    config.writeEntry(cardKey, int(card));
    config.write();
    ::sync();
}

void OzDateBookDB::replaceLongDate(unsigned long card, bool changed)
{
    if (!d->db)
        return;
    // Must come before the comparison with longCardId, which it brings up to date. The card itself
    // has to be written or deleted already.
    const int longest = getLongDate();
    if (changed) {
        const int span = spanOf(*d->db, card);
        if (span > longest) {
            setLongDate(span, card);
            return;
        }
    }
    // The record holder was removed or no longer exceeds the old record, so another card may now
    // be the longest. If card 12 held 4 days and now has 2, only a new scan can tell.
    if (card == d->longCardId)
        searchLongDate();
}
