// The frame that every conversion of a record into a card shares.
#include "ozpdatabase_p.h"

namespace OzPDataBaseInternal {

namespace {

// Deletes a card just made when its categories could not be stored.
void dropNewCard(OzPDataBase *db, unsigned long *card)
{
    // deleteCard() takes a pointer, so it gets a copy of the id. The caller's variable is then set
    // to 0, and a retry with it makes a new card instead of editing the deleted one.
    unsigned long doomed = *card;
    db->deleteCard(&doomed, OzPDtm::OzPDataManager::SingleCard);
    *card = 0;
}

} // namespace

bool writeRecord(OzPDataBase *db, unsigned long *card, const QList<int> &recordIds, OzPDataBase::CategoriesType mode,
                 const QString &application, const std::function<bool()> &writeFields)
{
    if (!db || !card)
        return false;
    // In the modes other than XmlCategories the ids go on unmapped, as ids of the device store.
    QList<int> ids = recordIds;
    if (mode == OzPDataBase::XmlCategories) {
        bool mapped = false;
        ids = xmlCategoriesToDevice(recordIds, application, &mapped);
        // No edit has been started yet, so there is nothing to cancel here.
        if (!mapped)
            return false;
    }
    // The id that stands for the card being resumed is passed to startEditCard() as 0 and, like a
    // new card, may be deleted if its categories fail.
    const bool resume = *card == db->resumeCardId();
    const bool fresh = *card == 0 || resume;
    if (!db->startEditCard(resume ? 0 : *card))
        return false;
    if (!writeFields()) {
        // A started edit has to be ended on this path too, by cancelling it.
        db->cancelEditCard();
        return false;
    }
    if (!db->finishEditCard(card))
        return false;
    // Leaves the categories already on the card as they are; the ids in the record are not looked
    // at.
    if (mode == OzPDataBase::IgnoreCategories)
        return true;
    if (db->updateCategories(*card, ids, OzPDtm::OzPDataManager::SingleCard, false))
        return true;
    // An existing card is kept when its categories fail, and its fields then already hold the new
    // values although the result is false.
    if (fresh)
        dropNewCard(db, card);
    return false;
}

bool copyCard(OzPDataBase *db, unsigned long *card, OzPDtm::OzPDataManager *source, unsigned long sourceCard,
              OzCategory::OzCategories *sourceStore, const std::function<bool(unsigned long sourceCard)> &copyFields)
{
    if (!db || !card || !source)
        return false;
    // Resolved once, so that the categories and the fields come from the same card even when 0
    // stands for the source's current one.
    const unsigned long from = sourceCard ? sourceCard : source->cardId();
    QList<int> ids = source->readCategories(from);
    // Without a source store the ids are taken over as they are, which fits boxes whose cards
    // share the device's category ids.
    if (sourceStore) {
        bool mapped = false;
        ids = remapCategories(ids, sourceStore, &mapped);
        if (!mapped)
            return false;
    }
    *card = 0;
    if (!db->startEditCard(0))
        return false;
    if (!copyFields(from)) {
        db->cancelEditCard();
        return false;
    }
    if (!db->finishEditCard(card))
        return false;
    if (db->updateCategories(*card, ids, OzPDtm::OzPDataManager::SingleCard, false))
        return true;
    dropNewCard(db, card);
    return false;
}

QList<int> recordCategories(OzPDataBase *db, unsigned long card, OzPDataBase::CategoriesType mode,
                            const QString &application)
{
    if (mode == OzPDataBase::IgnoreCategories)
        return QList<int>();
    const QList<int> ids = db->readCategories(card);
    // The ok result is not asked for, so a record read while the platform file cannot be loaded
    // simply has no categories.
    return mode == OzPDataBase::XmlCategories ? deviceCategoriesToXml(ids, application) : ids;
}

} // namespace OzPDataBaseInternal
