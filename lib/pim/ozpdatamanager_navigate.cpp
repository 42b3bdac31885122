// The access object's walks over a view: the cursor, position numbers, counting, searching
// and deletion.
#include "ozpdatamanager_p.h"
#include "ozpimlogging_p.h"

#include <oz/ozpdatamanagerexpression.h>

#include <QDebug>

namespace OzPDtm {

namespace {

// An end mark alone sets no condition, so count(index) counts by the attribute values only.
const char emptyExpression[] = {char(DTM_EXP_END)};

unsigned short cardId16(unsigned long card)
{
    // The cast drops the higher bits without notice, so callers compare the id with cardIdMask
    // first.
    return (unsigned short)card;
}

} // namespace

// Gives the path of the named index, or of the current view for null. An empty name or a missing
// view gives null. The pointer for the current view stays good only until the cached path is made
// again.
const char *OzPDataManagerPrivate::viewPath(const char *index) const
{
    // Every step of a walk asks for the path: it is made once per view, and handed out
    // without a copy.
    if (index)
        return *index ? index : nullptr;
    if (!current)
        return nullptr;
    // Both are compared because the same slot can be given another file name, which the pointer
    // alone would not show.
    if (current != pathOwner || pathName != current->fileName) {
        pathOwner = current;
        pathName = current->fileName;
        currentPath = slotPath(*current);
    }
    return currentPath.constData();
}

// The walks by card all come down to this one move. It returns the next card's id, or 0 at the end
// of the index and on failure alike. Card 0 starts outside the index, so the first move lands on
// the first or last card.
unsigned long OzPDataManagerPrivate::step(const char *path, bool forward, unsigned long card) const
{
    if (!path || card > cardIdMask)
        return 0;
    unsigned short position = forward ? DTM_POS_BEFORE_FIRST : DTM_POS_AFTER_LAST;
    // A card that is not in this index has no position to start from, so the walk ends.
    if (card && _CardIDToIndexNo(path, cardId16(card), &position) != DTM_OK)
        return 0;
    const DtmResult moved = forward ? _NextIndexNo(path, visitMask, visitValue, 0, &position)
                                    : _PrevIndexNo(path, visitMask, visitValue, 0, &position);
    unsigned short id = 0;
    // The index speaks in positions and the callers in card ids, so the new position is turned
    // back into an id.
    if (moved != DTM_OK || _IndexNoToCardID(path, position, &id) != DTM_OK)
        return 0;
    return id;
}

QList<unsigned long> OzPDataManagerPrivate::viewCards() const
{
    QList<unsigned long> cards;
    // The pointer can be kept through the loop because step does not change the current view.
    const char *const path = viewPath(nullptr);
    for (unsigned long card = step(path, ascendent, 0); card; card = step(path, ascendent, card))
        cards.append(card);
    return cards;
}

bool OzPDataManager::first(const char *index)
{
    const unsigned long card = firstCard(index);
    // The cursor moves only when a card was found. In an empty view it stays where it was.
    if (card)
        d->cursorCard = card;
    return card != 0;
}

bool OzPDataManager::last(const char *index)
{
    const unsigned long card = lastCard(index);
    if (card)
        d->cursorCard = card;
    return card != 0;
}

// Card 0 starts from the cursor. At the end of the view the cursor stays on its last card.
bool OzPDataManager::next(unsigned long card, const char *index)
{
    const unsigned long found = nextCard(card, index);
    if (found)
        d->cursorCard = found;
    return found != 0;
}

bool OzPDataManager::prev(unsigned long card, const char *index)
{
    const unsigned long found = prevCard(card, index);
    if (found)
        d->cursorCard = found;
    return found != 0;
}

unsigned long OzPDataManager::cardId() const
{
    return d->cursorCard;
}

unsigned long OzPDataManager::firstCard(const char *index)
{
    const unsigned long card = d->step(d->viewPath(index), d->walksForward(index), 0);
    if (index && card)
        qCDebug(lcOzPim, "firstCard result %s %lu", index, card);
    return card;
}

unsigned long OzPDataManager::lastCard(const char *index)
{
    // The last card is the first one met when walking the other way, so only the direction is
    // turned round.
    return d->step(d->viewPath(index), !d->walksForward(index), 0);
}

unsigned long OzPDataManager::nextCard(unsigned long card, const char *index)
{
    const unsigned long from = d->cardOrCursor(card);
    // Without this test a start of 0 would make step begin outside the index, and next would
    // return the first card instead of nothing.
    return from ? d->step(d->viewPath(index), d->walksForward(index), from) : 0;
}

unsigned long OzPDataManager::prevCard(unsigned long card, const char *index)
{
    const unsigned long from = d->cardOrCursor(card);
    return from ? d->step(d->viewPath(index), !d->walksForward(index), from) : 0;
}

unsigned long OzPDataManager::cardIdFromNumber(unsigned long number)
{
    const char *const path = d->viewPath(nullptr);
    // Numbers start at 1, so 0 names no card.
    if (!path || number == 0)
        return 0;
    // In a descending view the count starts behind the last position and runs backwards, so number
    // 1 is the card shown first.
    unsigned short position = d->ascendent ? DTM_POS_BEFORE_FIRST : DTM_POS_AFTER_LAST;
    d->lastResult = _NumberToIndexNo(path, d->ascendent ? 0 : 1, visitMask, visitValue, 0, &position,
                                     number);
    if (d->lastResult != DTM_OK)
        return 0;
    unsigned short id = 0;
    d->lastResult = _IndexNoToCardID(path, position, &id);
    return d->lastResult == DTM_OK ? id : 0;
}

unsigned long OzPDataManager::numberFromCardId(unsigned long card)
{
    const char *const path = d->viewPath(nullptr);
    const unsigned long target = d->cardOrCursor(card);
    if (!path || target == 0 || target > cardIdMask)
        return 0;
    unsigned short position = 0;
    d->lastResult = _CardIDToIndexNo(path, cardId16(target), &position);
    if (d->lastResult != DTM_OK)
        return 0;
    unsigned long number = 0;
    // This number is always counted from the low end of the index, even in a descending view. The
    // code below turns it round.
    d->lastResult = _IndexNoToNumber(path, visitMask, visitValue, 0, 0, position, &number);
    if (d->lastResult != DTM_OK)
        return 0;
    if (d->ascendent)
        return number;
    const int total = count(nullptr);
    // In a view of 10 cards, the card at ascending number 3 has number 10 + 1 - 3 = 8 when shown
    // in descending order. A failed count gives 0, which stands for no number.
    return total < 0 ? 0 : (unsigned long)total + 1 - number;
}

int OzPDataManager::count(const char *index)
{
    int result = 0;
    // Returns -1 on failure so that an empty view, with its count of 0, can be told apart.
    if (!count(&result, emptyExpression, 0, index))
        return -1;
    return result;
}

bool OzPDataManager::count(int *result, const char *expression, unsigned long fromCard, unsigned char mask,
                           unsigned char value, unsigned char third, const char *index)
{
    // Set before any check, so the caller finds 0 and no old value after a failure.
    if (result)
        *result = 0;
    const char *const path = d->viewPath(index);
    if (!result || !expression || !path || !d->boxHandle || fromCard > cardIdMask)
        return false;
    // Without fromCard the count covers the whole index. With it, counting starts from that card's
    // position, and a card missing from the index is an error.
    unsigned short start = DTM_POS_BEFORE_FIRST;
    if (fromCard) {
        d->lastResult = _CardIDToIndexNo(path, cardId16(fromCard), &start);
        if (d->lastResult != DTM_OK)
            return false;
    }
    unsigned short position = 0;
    unsigned short n = 0;
    d->lastResult = _IndexCount(path, d->boxHandle, expression, 0, mask, value, third, start,
                                &position, &n);
    // Nothing to count is a count of 0, not a failure.
    if (d->lastResult != DTM_OK && d->lastResult != DTM_NOTHING)
        return false;
    *result = d->lastResult == DTM_OK ? int(n) : 0;
    return true;
}

bool OzPDataManager::count(int *result, const char *expression, unsigned long fromCard, const char *index)
{
    unsigned char mask, value, third;
    // Uses the same attribute values as the walks, so that counts and steps agree on which cards
    // belong to the view.
    getAttrValues(&mask, &value, &third);
    return count(result, expression, fromCard, mask, value, third, index);
}

bool OzPDataManager::search(unsigned long *card, const char *expression, bool forward, unsigned char mask,
                            unsigned char value, unsigned char third, const char *index)
{
    const char *const path = d->viewPath(index);
    if (!card || !expression || !path || !d->boxHandle || *card > cardIdMask)
        return false;
    // forward is meant in the order the user sees. In a descending view, searching forward runs
    // backwards through the index, and searching backward runs forwards.
    const bool backward = forward != d->ascendent;
    // With *card at 0 the search starts outside the index, at the end that suits the direction.
    unsigned short start = backward ? DTM_POS_AFTER_LAST : DTM_POS_BEFORE_FIRST;
    if (*card) {
        d->lastResult = _CardIDToIndexNo(path, cardId16(*card), &start);
        if (d->lastResult != DTM_OK)
            return false;
    }
    unsigned short found = 0;
    d->lastResult = _IndexSearch(path, d->boxHandle, expression, backward ? 1 : 0, mask, value, third,
                                 start, &found);
    if (d->lastResult != DTM_OK)
        return false;
    // *card is changed only after this lookup succeeds, so a failed search leaves the caller's
    // starting card in place.
    unsigned short id = 0;
    d->lastResult = _IndexNoToCardID(path, found, &id);
    if (d->lastResult != DTM_OK)
        return false;
    *card = id;
    return true;
}

bool OzPDataManager::search(unsigned long *card, const char *expression, bool forward, const char *index)
{
    unsigned char mask, value, third;
    getAttrValues(&mask, &value, &third);
    return search(card, expression, forward, mask, value, third, index);
}

bool OzPDataManager::search(unsigned long *card, const QString &text, const char *item, unsigned char op,
                            bool forward)
{
    QByteArray name;
    if (item && *item)
        name = item;
    else if (d->itemTable && d->itemTable->defaultSearchItem[0])
        name = QByteArray(d->itemTable->defaultSearchItem, 4);
    // The array must stay alive during the search, which gets only a pointer into it.
    const QByteArray expression = OzPDataManagerExpression::text(name.constData(), op, text);
    return search(card, expression.constData(), forward);
}

// For SingleCard, *card goes in as the card to delete, with 0 for the cursor, and comes back as a
// neighbour. The other modes leave it as it is. An open edit blocks every mode.
bool OzPDataManager::deleteCard(unsigned long *card, DeleteMode mode)
{
    if (!card || !d->boxHandle || d->editing)
        return false;
    d->garbageAtStart = d->boxGarbage();
    switch (mode) {
    case SingleCard: {
        *card = d->cardOrCursor(*card);
        if (*card == 0 || *card > cardIdMask)
            return false;
        const char *const path = d->viewPath(nullptr);
        // The neighbour must be found before the deletion, as the card has no position afterwards.
        // The following card in index order is preferred, then the one before. If it was the only
        // card, *card becomes 0.
        unsigned long neighbour = d->step(path, true, *card);
        if (!neighbour)
            neighbour = d->step(path, false, *card);
        d->lastResult = _CardDelete(d->boxHandle, cardId16(*card));
        if (d->lastResult != DTM_OK)
            return false;
        *card = neighbour;
        break;
    }
    case CardsInIndex: {
        // Marking writes to the cards before anything is deleted, so the storage is checked first.
        if (!DtmIsEnoughStorageForOperation(d->boxHandle, 1))
            return false;
        // Every card of the view is marked first; a view that cannot be marked whole is
        // unmarked again, so a failure never leaves half of it deleted.
        const QList<unsigned long> cards = d->viewCards();
        // Only cards marked by this call are listed, so the undo below touches no others. The
        // cards were collected beforehand because marking changes the byte the walk tests.
        QList<unsigned long> marked;
        for (unsigned long id : cards) {
            if (!writeAttribute(id, visitMask, true))
                break;
            marked.append(id);
        }
        if (marked.size() == cards.size()) {
            // The deletion goes by the mark and not by the view: it asks for cards whose attribute
            // has the visitMask bits set.
            d->lastResult = _CardAllDelete(d->boxHandle, visitMask, visitMask, 0);
            // This leaves the switch and goes on to the garbage collection. Any other outcome
            // falls through to the unmarking.
            if (d->lastResult == DTM_OK)
                break;
        }
        for (unsigned long id : std::as_const(marked))
            writeAttribute(id, visitMask, false);
        return false;
    }
    case AllCards:
        // A mask of 0 tests no attribute bit, so no card is spared.
        d->lastResult = _CardAllDelete(d->boxHandle, 0, 0, 0);
        if (d->lastResult != DTM_OK)
            return false;
        break;
    default:
        return false;
    }
    // The cards are already gone here, so false means only that the box could not be opened again.
    return d->collectGarbageIfNeeded();
}

void OzPDataManager::getAttrValues(unsigned char *mask, unsigned char *value, unsigned char *third)
{
    // Null pointers are skipped, so a caller may ask for just the values it needs.
    if (mask)
        *mask = visitMask;
    if (value)
        *value = visitValue;
    if (third)
        *third = 0;
}

} // namespace OzPDtm
