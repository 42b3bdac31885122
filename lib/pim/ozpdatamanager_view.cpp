// The access object's views: sorting, filtering and category views in index slots.
#include "ozpdatamanager_p.h"
#include "ozpimlogging_p.h"

#include <oz/ozpdatamanagerexpression.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <unistd.h>

namespace OzPDtm {

namespace {

// The highest value of the quint8 age. Ages stop here, since wrapping to 0 would make the oldest
// slot look like the newest.
constexpr quint8 maxAge = 255;
const char temporaryPrefix[] = "qpin";
const char temporaryExtension[] = "tdx";
constexpr int temporaryStemLength = 7;

// The stem of this process's temporary views of the box: the process id after the seven
// characters, so that a later manager tells the views of a process that is gone.
QByteArray temporaryStem(const QByteArray &boxName)
{
    // Box "abcdef" gives "qpinabc", and process 1234 then makes it "qpinabc1234-". The "0." fills
    // up short names: box "ab" gives "qpinab0". A box whose own name starts with the prefix lends
    // its first seven characters.
    const QByteArray stem = boxName.startsWith(temporaryPrefix) ? boxName : temporaryPrefix + boxName.left(3) + "0.";
    return stem.left(temporaryStemLength) + QByteArray::number(qint64(::getpid())) + '-';
}

// Whether a name is one this version gives a temporary view of the box, whose maker holds its
// lock while it lives (one made before names held their maker is not: it is left alone). The
// process id in it is for people to read; it tells nothing of the maker, which may live in
// another pid namespace.
bool isLockedViewName(const QString &name, const QByteArray &boxName)
{
    // "qpinabc1234-1.tdx" matches, while "qpinabc1234.tdx", without the dash, does not. The
    // expression is static so that it is built once and not for each name in a folder.
    static const QRegularExpression madeBy(QStringLiteral("^.{%1}[0-9]{1,10}-[0-9]+\\.%2$")
                                               .arg(temporaryStemLength)
                                               .arg(QLatin1String(temporaryExtension)));
    // Cut back to seven characters, since the full stem holds this process's id and would miss the
    // views of other processes.
    const QByteArray stem = temporaryStem(boxName).left(temporaryStemLength);
    return name.startsWith(QLatin1String(stem)) && madeBy.match(name).hasMatch();
}

// The display direction that walks a slot in the asked order.
bool displayDirection(const PIOIDXINFO &slot, bool ascending)
{
    // A descending slot is walked backwards to show ascending order: false asked with true gives
    // false, and false asked with false gives true.
    return slot.ascending ? ascending : !ascending;
}

// Takes off one end mark, so that further sort keys can be appended before a new one is set.
QByteArray withoutEnd(const QByteArray &expression)
{
    return expression.endsWith(char(DTM_EXP_END)) ? expression.chopped(1) : expression;
}

} // namespace

bool PIOIDXINFO::setCondition(const QByteArray &expression)
{
    if (expression.size() > int(sizeof cond))
        return false;
    // Cleared first, so a shorter expression leaves no bytes of a longer one behind it.
    std::memset(cond, 0, sizeof cond);
    std::memcpy(cond, expression.constData(), size_t(expression.size()));
    condLength = quint8(expression.size());
    return true;
}

// slot must not be null. Only the view and the ages change here: the walking direction in
// ascendent is left to the caller, who knows which order was asked for.
void OzPDataManagerPrivate::switchTo(PIOIDXINFO *slot)
{
    // The new slot may be aged here as well, which is why its age is set to 0 after the loop.
    for (PIOIDXINFO &other : indexSlots) {
        if (other.used && !other.sticky && other.age < maxAge)
            ++other.age;
    }
    current = slot;
    slot->age = 0;
}

// The slot comes back named and locked but with used still false. The caller makes the index file,
// fills in the slot and sets used, or resets the slot when that fails; until then dropSlot ignores
// it.
PIOIDXINFO *OzPDataManagerPrivate::takeSlot(const PIOIDXINFO *keep)
{
    PIOIDXINFO *taken = nullptr;
    PIOIDXINFO *oldest = nullptr;
    for (int i = 0; i < slotCount; ++i) {
        PIOIDXINFO &slot = indexSlots[size_t(i)];
        if (!slot.used) {
            taken = &slot;
            break;
        }
        // These must not be evicted: permanent indexes belong to the box, resume and current are
        // still pointed to, and keep is the view the caller is about to group from.
        if (slot.sticky || &slot == resume || &slot == current || &slot == keep)
            continue;
        // Among equal ages the slot with the lower position goes first.
        if (!oldest || slot.age > oldest->age)
            oldest = &slot;
    }
    if (!taken) {
        if (!oldest)
            return nullptr;
        // This deletes the old view's file and clears the slot. The current view was passed over
        // above, so the eviction does not change what is shown.
        dropSlot(oldest);
        taken = oldest;
    }
    char name[maxPathLength + 1] = {};
    const QByteArray stem = temporaryStem(boxName);
    std::strncpy(name, stem.constData(), maxPathLength);
    // name goes in as the stem and comes back as the full file name. On failure the slot is still
    // unused and empty, so nothing needs undoing.
    if (!GetNewFileName(boxDir.constData(), name, temporaryExtension, int(stem.size()), 1))
        return nullptr;
    taken->fileName = QByteArray(name);
    // The name's lock before its file is made: no later manager takes the view for a dead one's.
    QList<QByteArray> kept;
    for (const PIOIDXINFO &slot : indexSlots) {
        if (slot.used && !slot.sticky)
            kept.append(slot.fileName);
    }
    // dropSlot leaves locks alone, so those of views dropped since the last call are let go here.
    // The taken slot is not in the list because its used is still false; its own lock comes next.
    viewLocks.keepOnly(kept);
    // joinPath gives null for an over-long path, so such a name is refused before a lock is made
    // for it.
    if (joinPath(taken->fileName).isEmpty() || !viewLocks.hold(viewFolder(), taken->fileName)) {
        *taken = PIOIDXINFO();
        return nullptr;
    }
    return taken;
}

void OzPDataManagerPrivate::dropSlot(PIOIDXINFO *slot)
{
    // Permanent indexes belong to the box, not to this manager.
    if (!slot || !slot->used || slot->sticky)
        return;
    // Done while the slot still has its name, since the path is built from fileName, which the
    // reset below clears.
    _IndexDelete(slotPath(*slot).constData());
    if (resume == slot)
        resume = nullptr;
    *slot = PIOIDXINFO();
    // A dropped current view falls back to the master, without aging any slot. Callers that want
    // another view call switchTo afterwards.
    if (current == slot)
        current = master;
}

void OzPDataManagerPrivate::deleteTemporaryIndexes()
{
    // A later manager never takes another's temporary views over: they go with their maker.
    for (PIOIDXINFO &slot : indexSlots)
        dropSlot(&slot);
}

void OzPDataManagerPrivate::deleteLeftTemporaryIndexes()
{
    // Those of a manager whose process ended without its destructor (killed, a power cut) are
    // nobody's: a living maker, in whichever process or pid namespace, holds their lock.
    const QByteArray folderPath = viewFolder();
    if (folderPath.isEmpty())
        return;
    const QDir folder(QFile::decodeName(folderPath));
    const QString pattern = QLatin1String(temporaryPrefix) + QStringLiteral("*.") + QLatin1String(temporaryExtension);
    // entryList has gathered the names before the loop starts, so deleting files does not disturb
    // the walk. The pattern is wide and takes in the views of other boxes; isLockedViewName
    // narrows it.
    for (const QString &name : folder.entryList({pattern}, QDir::Files)) {
        const QByteArray encoded = QFile::encodeName(name);
        if (isLockedViewName(name, boxName) && !ViewMakerLock::isHeld(folderPath, encoded))
            _IndexDelete(joinPath(encoded).constData());
    }
}

QByteArray OzPDataManagerPrivate::viewFolder() const
{
    const QByteArray box = realBoxPath(boxFile);
    return box.isEmpty() ? QByteArray() : QFile::encodeName(QFileInfo(QFile::decodeName(box)).path());
}

PIOIDXINFO *OzPDataManagerPrivate::categorySlot(int id)
{
    for (PIOIDXINFO &slot : indexSlots) {
        // Plain and search views carry category 0, so an id of 0 must not match them.
        if (slot.used && slot.categoryId != 0 && slot.categoryId == id)
            return &slot;
    }
    return nullptr;
}

// Gives an existing index a new sort expression and sorts it, keeping its cards. Only the slot's
// condition is updated, and only after both steps succeeded; sortItem and ascending are for the
// caller to set. The library's code stays in lastResult.
bool OzPDataManagerPrivate::resortInPlace(PIOIDXINFO &slot, const QByteArray &expression)
{
    const QByteArray path = slotPath(slot);
    lastResult = _IndexInfoWriteWithCheck(path.constData(), DTM_INFO_SORT, expression.constData(),
                                          (unsigned long)expression.size());
    if (lastResult != DTM_OK) {
        qCDebug(lcOzPim, "index infowrite error %x", lastResult);
        return false;
    }
    lastResult = _IndexSort(path.constData(), boxHandle);
    // 0xE1 is accepted beside DTM_OK, as it is after grouping in enableFilter.
    if (lastResult != DTM_OK && lastResult != 0xE1) {
        qCDebug(lcOzPim, "sort error %x", lastResult);
        return false;
    }
    slot.setCondition(expression);
    return true;
}

// Copies the master's index under a new name with the given sort expression, sorts the copy and
// makes it current. The new view thus has the master's cards, whichever view was current before.
bool OzPDataManagerPrivate::makeSortedView(const QByteArray &expression, quint8 item)
{
    if (!master || expression.size() > maxExpressionLength)
        return false;
    PIOIDXINFO *slot = takeSlot();
    if (!slot)
        return false;
    const QByteArray path = slotPath(*slot);
    lastResult = _IndexCopy(slotPath(*master).constData(), path.constData(), 2, expression.constData(),
                            (unsigned long)expression.size());
    if (lastResult == DTM_OK)
        lastResult = _IndexSort(path.constData(), boxHandle);
    if (lastResult != DTM_OK) {
        // Deleted by hand, because used is not set yet and dropSlot would pass the slot over.
        _IndexDelete(path.constData());
        *slot = PIOIDXINFO();
        return false;
    }
    slot->setCondition(expression);
    slot->sortItem = item;
    slot->sticky = false;
    slot->categoryId = 0;
    slot->filter = false;
    slot->ascending = true;
    slot->used = true;
    switchTo(slot);
    return true;
}

int OzPDataManagerPrivate::createSortCond(unsigned char item, unsigned char *buffer, bool ascending)
{
    // Item numbers start at 1, so itemCount itself is still valid. No buffer size is passed on:
    // the caller must provide room for the whole expression.
    if (!itemTable || !buffer || item < 1 || item > itemTable->itemCount)
        return -1;
    return OzPDataManagerExpression::sortCondition(itemTable.get(), item, buffer, ascending);
}

QByteArray OzPDataManagerPrivate::sortCondition(unsigned char item, bool ascending)
{
    unsigned char buffer[maxExpressionLength];
    const int length = createSortCond(item, buffer, ascending);
    // The -1 of createSortCond becomes a null array, so callers test for emptiness.
    return length < 0 ? QByteArray() : QByteArray(reinterpret_cast<const char *>(buffer), length);
}

QByteArray OzPDataManagerPrivate::defaultSortKey(bool ascending) const
{
    const int item = itemTable ? _PioExtGetItemNo(itemTable.get(), itemTable->defaultSortItem) : 0;
    if (!item)
        return QByteArray();
    unsigned char key[16];
    // ascending is relative to the box's default direction: with a descending default, true gives
    // a descending key and false an ascending one.
    const bool direction = itemTable->defaultSortDirection ? ascending : !ascending;
    const int length = PioSetSortCond(key, itemTable.get(), item, direction);
    // A negative length would make QByteArray look for a terminator in key, so it is raised to 0.
    return QByteArray(reinterpret_cast<const char *>(key), qMax(length, 0));
}

QByteArray OzPDataManagerPrivate::sortExpressionOf(const PIOIDXINFO &slot)
{
    // The item number comes first; cond counts only for a view sorted by a free expression. The
    // result is empty when neither is known.
    return slot.sortItem ? sortCondition(slot.sortItem, slot.ascending) : slot.condition();
}

// Sorts view the way the current view is sorted. reference tells which order the view's file has
// now: the view itself when it is reused, the master when it was just grouped from it. It must run
// before switchTo, since it reads the order from current.
bool OzPDataManagerPrivate::matchOrder(PIOIDXINFO &view, const PIOIDXINFO &reference)
{
    const PIOIDXINFO &order = *current;
    if (order.sortItem) {
        // With item 3 on both sides, for example, the file is already in that order and the costly
        // sort is saved.
        if (reference.sortItem == order.sortItem)
            return true;
        if (!resortInPlace(view, sortCondition(order.sortItem, order.ascending)))
            return false;
        view.sortItem = order.sortItem;
    } else if (order.condLength) {
        if (reference.sortItem == 0 && reference.condition() == order.condition())
            return true;
        if (!resortInPlace(view, order.condition()))
            return false;
        view.sortItem = 0;
    } else {
        // The current view has no known order to copy, so the view keeps its own.
        return true;
    }
    view.ascending = order.ascending;
    return true;
}

// Repeats an earlier view's order on the current view. Callers pass a copy of the slot, since the
// original may have been dropped by then. A slot without any order makes this return false, as
// sort refuses an empty condition.
bool OzPDataManagerPrivate::sortLike(const PIOIDXINFO &previous)
{
    if (previous.sortItem)
        return q->sort(int(previous.sortItem), ascendent);
    const QByteArray condition = previous.condition();
    return q->sort(condition.constData(), condition.size(), ascendent);
}

bool OzPDataManager::sort(const char *item, bool ascending)
{
    // An unknown name gives a number below 1, which the overload refuses.
    return sort(nameToItemId(item), ascending);
}

bool OzPDataManager::sort(int item, bool ascending)
{
    if (!d->current || !d->itemTable || item < 1 || item > d->itemTable->itemCount)
        return false;
    // An item with a paired reading item is sorted by that one. From here on item, and later
    // sortItem, is the number of the pair.
    if (const int pair = _PioExtGetYomiPairItemNo(d->itemTable.get(), item))
        item = pair;
    PIOIDXINFO &current = *d->current;
    // The order is there already, so only the walking direction changes and no index is touched.
    if (current.sortItem == item) {
        d->ascendent = displayDirection(current, ascending);
        return true;
    }
    // A category or search view is re-sorted in place: switching to a plain view would bring back
    // the cards it leaves out.
    if (!current.isPlain()) {
        const QByteArray condition = d->sortCondition(quint8(item), true);
        if (condition.isEmpty() || !d->resortInPlace(current, condition))
            return false;
        current.sortItem = quint8(item);
        current.ascending = true;
        d->ascendent = ascending;
        return true;
    }
    // A plain view already sorted by this item is used again, in either direction, before a new
    // index is made.
    for (PIOIDXINFO &slot : d->indexSlots) {
        if (slot.used && slot.isPlain() && slot.sortItem == item) {
            d->switchTo(&slot);
            d->ascendent = displayDirection(slot, ascending);
            return true;
        }
    }
    // The index is built ascending even when descending order is asked for. ascendent then makes
    // the walks run backwards, so one index serves both directions.
    const QByteArray condition = d->sortCondition(quint8(item), true);
    if (condition.isEmpty() || !d->makeSortedView(condition, quint8(item)))
        return false;
    d->ascendent = ascending;
    return true;
}

bool OzPDataManager::sort(const char *condition, int length, bool ascending)
{
    if (!d->current || !condition || length <= 0)
        return false;
    const QByteArray given(condition, length);
    // The default key goes between the given keys and the end mark, so cards equal under the given
    // keys still have a set order.
    const QByteArray extended = withoutEnd(given) + d->defaultSortKey(d->ascendent) + char(DTM_EXP_END);
    // The limit holds for the extended form: 45 given bytes including the end mark, with a default
    // key of 6, make 51 and are refused.
    if (extended.size() > maxExpressionLength)
        return false;
    PIOIDXINFO &current = *d->current;
    if (current.sortItem == 0 && current.condition() == extended) {
        d->ascendent = ascending;
        return true;
    }
    if (!current.isPlain()) {
        if (!d->resortInPlace(current, extended))
            return false;
        current.sortItem = 0;
        current.ascending = true;
        d->ascendent = ascending;
        return true;
    }
    for (PIOIDXINFO &slot : d->indexSlots) {
        // makeSortedView stores plain views under the expression as given, so that form is
        // compared here. The current view can be found too, and is then merely switched to again.
        if (slot.used && slot.isPlain() && slot.sortItem == 0 && slot.condition() == given) {
            d->switchTo(&slot);
            d->ascendent = ascending;
            return true;
        }
    }
    if (!d->makeSortedView(given, 0))
        return false;
    d->ascendent = ascending;
    return true;
}

// Returns to the master's order. A category or search view keeps its cards and is re-sorted; a
// plain sorted view is simply left for the master.
void OzPDataManager::sort(bool ascending)
{
    PIOIDXINFO *master = d->master;
    if (!master || !d->current)
        return;
    if (d->current != master && !d->current->isPlain()) {
        PIOIDXINFO &current = *d->current;
        if (!d->resortInPlace(current, d->sortExpressionOf(*master)))
            return;
        current.sortItem = master->sortItem;
        current.ascending = master->ascending;
    } else if (d->current != master) {
        d->switchTo(master);
    }
    d->ascendent = ascending;
}

bool OzPDataManager::setCurrentIndex(const char *fileName, bool master)
{
    PIOIDXINFO *slot = nullptr;
    for (PIOIDXINFO &candidate : d->indexSlots) {
        if (fileName && candidate.used && candidate.fileName == fileName) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        qCDebug(lcOzPim, "failed for setCurrentIdx %s", fileName ? fileName : "");
        return false;
    }
    // A temporary slot cannot be the master, as every temporary view is dropped below.
    if (master && !slot->sticky) {
        qCDebug(lcOzPim, "only sticky index file can be the Master. %s", fileName);
        return false;
    }
    if (slot == d->current && (!master || slot == d->master)) {
        qCDebug(lcOzPim, "this index is already current index. %s", fileName);
        return true;
    }
    // A copy, because the loop below may clear the slot it came from.
    const PIOIDXINFO previous = d->current ? *d->current : PIOIDXINFO();
    d->switchTo(slot);
    // Another view is made current as it stands: re-sorting it like the previous one could
    // switch back to a view of that order.
    if (!master)
        return true;
    d->master = slot;
    // dropSlot skips permanent indexes, so the new master, which is also current, survives this.
    for (PIOIDXINFO &other : d->indexSlots)
        d->dropSlot(&other);
    if (!previous.sortItem && !previous.condLength) {
        qCDebug(lcOzPim, "setCurrentIndex previous index was not sorted?");
        return true;
    }
    // The index is current and master by now, so a failed re-sort does not change the result.
    d->sortLike(previous);
    return true;
}

bool OzPDataManager::filter(const char *search, unsigned long searchLength, const char *sort,
                            unsigned long sortLength, FilterFor from, bool keepResume)
{
    if (!d->current || !d->master || searchLength > (unsigned long)maxExpressionLength
        || sortLength > (unsigned long)maxExpressionLength || (searchLength && !search) || (sortLength && !sort))
        return false;
    PIOIDXINFO *base = nullptr;
    switch (from) {
    case FilterForCurrent:
        base = d->current;
        break;
    case FilterForMaster:
        base = d->master;
        break;
    case FilterForResume:
        base = d->resume;
        break;
    }
    // Only resume can be null here, when no view was set aside.
    if (!base)
        return false;
    // base is handed over so that it is not evicted: the new view is grouped from its file.
    PIOIDXINFO *slot = d->takeSlot(base);
    if (!slot)
        return false;
    // A live view follows the view it was grouped from, and one that is gone no longer narrows
    // it: a view that replaces its own base keeps the cards it was grouped with instead.
    const bool replacesBase = !keepResume && base == d->current && base->filter;
    const QByteArray path = d->slotPath(*slot);
    // A failed index is deleted by prepareIndexFile itself, so only the slot has to be reset.
    if (!prepareIndexFile(path.constData(), d->boxPath().constData(), Expression{search, searchLength},
                          Expression{sort, sortLength}, true, d->slotPath(*base).constData(),
                          replacesBase ? DTM_INDEX_STATIC : DTM_INDEX_LIVE)) {
        *slot = PIOIDXINFO();
        return false;
    }
    slot->setCondition(QByteArray(sort, int(sortLength)));
    slot->sortItem = 0;
    slot->sticky = false;
    slot->categoryId = 0;
    slot->filter = true;
    slot->ascending = true;
    slot->used = true;
    // With keepResume the view being left stays open for unfilter to return to. Otherwise a search
    // view is dropped once its successor is ready, while plain and category views stay in their
    // slots.
    if (keepResume)
        d->resume = d->current;
    else if (d->current->filter)
        d->dropSlot(d->current);
    d->switchTo(slot);
    return true;
}

bool OzPDataManager::unfilter(bool toResume)
{
    if (!d->current || !d->current->filter)
        return false;
    d->dropSlot(d->current);
    // Read after the drop: if the dropped view was itself the resume, dropSlot has set resume to
    // null and the master is used.
    PIOIDXINFO *target = toResume && d->resume ? d->resume : d->master;
    if (target)
        d->switchTo(target);
    // Forgotten even when the return went to the master, so takeSlot may evict that view from now
    // on.
    d->resume = nullptr;
    return true;
}

void OzPDataManager::killIdxResume()
{
    // The view itself stays open, but takeSlot no longer spares it.
    d->resume = nullptr;
}

bool OzPDataManager::isFiltered() const
{
    // True for search views only: enableFilter leaves filter false, so a category view does not
    // count.
    return d->current && d->current->filter;
}

bool OzPDataManager::enableFilter(int category)
{
    PIOIDXINFO *master = d->master;
    if (!d->current || !master)
        return false;
    // The view of unfiled cards is grouped anew each time, and so is any category while the master
    // is itself a grouped view.
    const bool reusable = category != unfiledCategoryId && master->isPlain();
    if (d->current->categoryId == category && reusable)
        return true;
    PIOIDXINFO *existing = d->categorySlot(category);
    if (existing && reusable) {
        // Passed as its own reference, the view is sorted again only when its order differs from
        // that of the current view.
        if (!d->matchOrder(*existing, *existing))
            return false;
        d->switchTo(existing);
        return true;
    }
    if (!FilerCheckCategoryId(category))
        return false;
    // The earlier view of this category is kept until the new one is ready, so a failed grouping
    // does not cost it.
    PIOIDXINFO *old = existing && !existing->sticky ? existing : nullptr;
    PIOIDXINFO *slot = d->takeSlot();
    if (!slot)
        return false;
    const QByteArray path = d->slotPath(*slot);
    // The terminator is part of the record and counts in its size.
    const QByteArray boxName = d->boxName + '\0';
    const QByteArray expression = OzPDataManagerExpression::category(category);
    const unsigned char grouped = 0x01;
    // The chain stops at the first failing step, so lastResult keeps that step's code.
    bool ok = (d->lastResult = _IndexCreate(path.constData(), DTM_INDEX_STATIC)) == DTM_OK
        && (d->lastResult = _IndexInfoWriteWithCheck(path.constData(), DTM_INFO_BOXNAME, boxName.constData(),
                                                     (unsigned long)boxName.size())) == DTM_OK
        && (d->lastResult = _IndexInfoWriteWithCheck(path.constData(), DTM_INFO_SEARCH, expression.constData(),
                                                     (unsigned long)expression.size())) == DTM_OK
        && (d->lastResult = _IndexInfoWriteWithCheck(path.constData(), DTM_INFO_GROUPED, &grouped, 1)) == DTM_OK;
    if (ok) {
        // Grouped from the master and not from the current view, so a search in force does not
        // narrow the category.
        d->lastResult = _IndexGroup(d->slotPath(*master).constData(), path.constData(), d->boxHandle);
        ok = d->lastResult == DTM_OK || d->lastResult == 0xE1;
        if (!ok)
            qCDebug(lcOzPim, "index group err %x", d->lastResult);
    }
    if (ok) {
        // The group starts out in the master's order. The slot has to say so before matchOrder
        // compares that order with the current view's.
        slot->sortItem = master->sortItem;
        slot->ascending = master->ascending;
        slot->setCondition(master->condition());
        slot->categoryId = quint8(category);
        slot->filter = false;
        slot->sticky = false;
        slot->used = true;
        ok = d->matchOrder(*slot, *master);
    }
    if (!ok) {
        _IndexDelete(path.constData());
        *slot = PIOIDXINFO();
        return false;
    }
    // takeSlot may have evicted the old view and handed out its very slot; dropping that would
    // delete the new view.
    if (old && old != slot)
        d->dropSlot(old);
    d->switchTo(slot);
    return true;
}

bool OzPDataManager::disableFilter(bool deleteIndex)
{
    if (!d->current || !d->master)
        return false;
    // Without a category there is nothing to do on the master, but a plain sorted or search view
    // is still left for it below.
    if (!d->current->categoryId) {
        qCDebug(lcOzPim, "OzPDataManager::disableFilter already filter is disabled");
        if (d->current == d->master)
            return true;
    }
    // Copied first, because dropSlot clears the slot and its order is needed afterwards.
    const PIOIDXINFO previous = *d->current;
    if (deleteIndex)
        d->dropSlot(d->current);
    d->switchTo(d->master);
    if (!previous.sortItem && !previous.condLength)
        return true;
    // The order seen so far is kept for all the master's cards. This may switch on to another
    // plain view, so current need not be the master afterwards.
    return d->sortLike(previous);
}

unsigned char OzPDataManager::sortItem() const
{
    // 0 also stands for a view sorted by a free expression or not sorted.
    return d->current ? d->current->sortItem : 0;
}

bool OzPDataManager::ascendent() const
{
    return d->ascendent;
}

QString OzPDataManager::current1stSortKey() const
{
    const PIOIDXINFO *current = d->current;
    if (!current)
        return QString();
    // sortItem starts at 1, hence the - 1. The length of 4 is given because the name is taken as
    // four letters, without relying on a terminator.
    if (current->sortItem && d->itemTable && current->sortItem <= d->itemTable->itemCount)
        return QString::fromLatin1(d->itemTable->items[current->sortItem - 1].name, 4);
    if (current->condLength >= 5)
        return QString::fromLatin1(current->cond, 4);
    char record[maxExpressionLength];
    unsigned long length = sizeof record;
    // Neither an item nor a condition is known for the slot, so the sort record in the index file
    // is asked. One shorter than 7 bytes is not taken as a key.
    if (_IndexInfoRead(d->slotPath(*current).constData(), DTM_INFO_SORT, record, &length) != DTM_OK || length < 7)
        return QString();
    return QString::fromLatin1(record, 4);
}

} // namespace OzPDtm
