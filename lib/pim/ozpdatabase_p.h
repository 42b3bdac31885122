#ifndef OZ_OZPDATABASE_P_H
#define OZ_OZPDATABASE_P_H

#include <oz/ozpdatabase.h>

#include <QList>
#include <QString>

#include <functional>

namespace OzCategory {
class OzCategories;
}

namespace OzPDataBaseInternal {

// Category ids between the device store and the platform category file, by label. *ok is
// false when the mapping could not be made at all (no category file, no device store); ids
// whose label is unknown are only left out.
QList<int> deviceCategoriesToXml(const QList<int> &ids, const QString &application, bool *ok = nullptr);
QList<int> xmlCategoriesToDevice(const QList<int> &ids, const QString &application, bool *ok = nullptr);
// Ids of another device store as ids of the device's own store.
QList<int> remapCategories(const QList<int> &ids, OzCategory::OzCategories *source, bool *ok = nullptr);

// Writes a record into *card in one edit (writeFields writes its fields), then its categories.
// The categories are mapped before anything is written; a new card whose categories cannot be
// stored is deleted again, so that a retry makes no second card.
bool writeRecord(OzPDataBase *db, unsigned long *card, const QList<int> &recordIds, OzPDataBase::CategoriesType mode,
                 const QString &application, const std::function<bool()> &writeFields);
// Copies a card of another box of the same kind into a new card (copyFields copies the fields
// of the source card), then its categories, mapped by label when sourceStore is given.
bool copyCard(OzPDataBase *db, unsigned long *card, OzPDtm::OzPDataManager *source, unsigned long sourceCard,
              OzCategory::OzCategories *sourceStore, const std::function<bool(unsigned long sourceCard)> &copyFields);
// The card's categories as the record is to hold them in mode.
QList<int> recordCategories(OzPDataBase *db, unsigned long card, OzPDataBase::CategoriesType mode,
                            const QString &application);

} // namespace OzPDataBaseInternal

#endif
