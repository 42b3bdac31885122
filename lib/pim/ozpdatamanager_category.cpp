// The access object's card categories: membership, the open category views, and the removal
// of a deleted category from every box.
#include "ozpdatamanager_p.h"
#include "ozpimlogging_p.h"
#include "ozcategories_p.h"

#include <oz/ozpdatamanagerexpression.h>

#include <qpe/storageinfo.h>

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OzPDtm {

namespace {

// Stored ids run from 1 to this value; updateCategories() skips ids outside that range and
// categoryRemoved() refuses them.
constexpr int lastStoredCategoryId = 245;

// Lets a unique_ptr close the directory however boxFiles() is left.
struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

bool hasBoxSuffix(const QByteArray &name)
{
    // The length test asks for at least one character before the suffix: "a.box" passes, while
    // ".box" and hidden files do not.
    return name.size() > 4 && !name.startsWith('.') && qstrnicmp(name.constData() + name.size() - 4, ".box", 4) == 0;
}

// The readable box files ("*.box", any case) of a folder, by name ignoring case. Names stay
// bytes, so a box whose name is not UTF-8 is found like any other.
QList<QByteArray> boxFiles(const QByteArray &folder)
{
    QList<QByteArray> paths;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    // A folder that cannot be opened gives an empty list, so the caller simply finds no boxes
    // there.
    if (!dir)
        return paths;
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (!hasBoxSuffix(name))
            continue;
        const QByteArray path = prefix + name;
        struct stat info;
        // stat() follows symbolic links, so a link to a regular file is accepted while a directory
        // named like a box is not.
        if (::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.constData(), R_OK) == 0)
            paths.append(path);
    }
    std::sort(paths.begin(), paths.end(),
              [](const QByteArray &a, const QByteArray &b) { return qstricmp(a.constData(), b.constData()) < 0; });
    return paths;
}

void updateForCategoryRemovedVolume(const QByteArray &folder, int id)
{
    qCDebug(lcOzPim, "updateForCategoryRemovedVolume: %s", folder.constData());
    for (const QByteArray &path : boxFiles(folder)) {
        qCDebug(lcOzPim, "found box file %s", path.constData());
        // In an application, mode false makes open() retry a held box up to 9 times, 100 ms apart,
        // and then announce closeFile so that peers let go. The manager lives for one turn of the
        // loop: its destructor closes the box and announces openFile before the next one is
        // opened.
        OzPDataManager manager(path.constData(), nullptr, false);
        if (manager.isOpened())
            manager.categoryRemoved(id);
        else
            qCDebug(lcOzPim, "already opened");
    }
}

} // namespace

// Null stands for both an unreadable and an empty category list, with length 0 in either case.
// Callers can therefore use length as a loop bound without testing the pointer.
std::unique_ptr<unsigned char[]> OzPDataManagerPrivate::readCategories(unsigned long card, unsigned long &length)
{
    length = 0;
    QByteArray bytes;
    if (!readVariable("CTGR", card, &bytes) || bytes.isEmpty())
        return nullptr;
    auto ids = std::make_unique<unsigned char[]>(size_t(bytes.size()));
    std::memcpy(ids.get(), bytes.constData(), size_t(bytes.size()));
    length = (unsigned long)bytes.size();
    return ids;
}

bool OzPDataManagerPrivate::isCardInTheCategory(unsigned long card, int id)
{
    unsigned long length = 0;
    const std::unique_ptr<unsigned char[]> ids = readCategories(card, length);
    // No stored ids means the card is unfiled, so it belongs to that category alone; a card with
    // at least one id never does.
    if (!ids)
        return id == unfiledCategoryId;
    if (id == unfiledCategoryId)
        return false;
    return std::find(ids.get(), ids.get() + length, (unsigned char)id) != ids.get() + length;
}

bool OzPDataManagerPrivate::addToView(PIOIDXINFO &slot, unsigned long card)
{
    unsigned short position = 0;
    const DtmResult code = _IndexNoAppend(slotPath(slot).constData(), boxHandle, (unsigned short)card, &position);
    // followCategories() also offers cards the view already holds, so "already indexed" counts as
    // success.
    if (code == DTM_OK || code == DTM_ERR_INDEXED)
        return true;
    // A view that cannot follow its cards would show the wrong ones: it goes.
    dropSlot(&slot);
    // Set after dropSlot() so that the code reported is the one from the failed append.
    lastResult = code;
    return false;
}

void OzPDataManagerPrivate::removeFromView(const PIOIDXINFO &slot, unsigned long card) const
{
    const QByteArray path = slotPath(slot);
    unsigned short position = 0;
    // Deletion works by position in the index, so the card's position is looked up first. A card
    // the view does not hold is left at that.
    if (_CardIDToIndexNo(path.constData(), (unsigned short)card, &position) == DTM_OK)
        _IndexNoDelete(path.constData(), position);
}

bool OzPDataManagerPrivate::followCategories(unsigned long card)
{
    // Permanent category indexes follow the cards by themselves; the views made here hold
    // the cards they took and are told of each change.
    bool ok = true;
    for (PIOIDXINFO &slot : indexSlots) {
        if (!slot.used || slot.sticky || slot.categoryId == 0)
            continue;
        // addToView() stands before "&& ok" so that a failure in one view does not keep the card
        // out of the later ones. Unfiled views are handled here too: a card losing its last
        // category enters them, and one gaining its first leaves them.
        if (isCardInTheCategory(card, slot.categoryId))
            ok = addToView(slot, card) && ok;
        else
            removeFromView(slot, card);
    }
    return ok;
}

bool OzPDataManagerPrivate::addCardToCategory(unsigned long card, int id)
{
    // A card number of 0 may be replaced by the cursor's card, so the range is checked only after
    // this step.
    card = cardOrCursor(card);
    if (!boxHandle || card == 0 || card > cardIdMask || !FilerCheckCategoryId(id))
        return false;
    // Unfiled is never stored as an id; putting a card there means taking all its categories away.
    if (id == unfiledCategoryId) {
        if (!clearCategories(card))
            return false;
    } else {
        const DtmCardRef ref = cardRef(card, "CTGR");
        lastResult = _CardCategoryAppend(boxHandle, &ref, (unsigned char)id);
        if (lastResult != DTM_OK)
            return false;
    }
    return followCategories(card);
}

bool OzPDataManagerPrivate::clearCategories(unsigned long card)
{
    unsigned long length = 0;
    const std::unique_ptr<unsigned char[]> ids = readCategories(card, length);
    const DtmCardRef ref = cardRef(card, "CTGR");
    for (unsigned long i = 0; i < length; ++i) {
        lastResult = _CardCategoryDelete(boxHandle, &ref, ids[i]);
        // An id that is already gone counts as removed, so a repeated id in the list does not stop
        // the loop. The loop runs over a copy read beforehand, which the deletions do not shift.
        if (lastResult != DTM_OK && lastResult != DTM_ERR_ABSENT)
            return false;
    }
    return true;
}

bool OzPDataManagerPrivate::removeCardFromCategory(unsigned long card, int id)
{
    card = cardOrCursor(card);
    if (!boxHandle || card == 0 || card > cardIdMask)
        return false;
    const DtmCardRef ref = cardRef(card, "CTGR");
    lastResult = _CardCategoryDelete(boxHandle, &ref, (unsigned char)id);
    // Unlike clearCategories(), a category the card does not have is a failure here, and the views
    // are left as they are.
    if (lastResult != DTM_OK)
        return false;
    return followCategories(card);
}

bool OzPDataManager::addCardToCtgr(unsigned long card, int id, DeleteMode mode, bool flag)
{
    Q_UNUSED(flag);
    if (mode == SingleCard)
        return d->addCardToCategory(card, id);
    if (mode != CardsInIndex)
        return false;
    // The card argument is ignored in this mode. The first failure ends the loop, and the cards
    // handled before it keep the new category.
    for (unsigned long each : d->viewCards()) {
        d->cursorCard = each;
        if (!d->addCardToCategory(each, id))
            return false;
    }
    return true;
}

bool OzPDataManager::removeCardFromCtgr(unsigned long card, int id, DeleteMode mode, bool flag)
{
    Q_UNUSED(flag);
    if (mode == SingleCard)
        return d->removeCardFromCategory(card, id);
    if (mode != CardsInIndex)
        return false;
    // A card without the category is no reason to leave the others with it.
    for (unsigned long each : d->viewCards()) {
        d->cursorCard = each;
        d->removeCardFromCategory(each, id);
    }
    // The result is true whatever happened to the single cards.
    return true;
}

bool OzPDataManager::updateCategories(unsigned long card, QList<int> ids, DeleteMode mode, bool flag)
{
    Q_UNUSED(flag);
    if (mode != SingleCard)
        return false;
    // Unfiled is the absence of a category: only the ids of stored categories are written, so
    // neither 254 nor a choice such as 0 or -2 (whose low byte is 254) ever reaches a card.
    QByteArray bytes;
    // The choice {3, 0, 300, 7} is written as the two bytes 3 and 7. If nothing remains, an empty
    // item is written, which readCategories() reports as unfiled.
    for (int id : std::as_const(ids)) {
        if (id >= 1 && id <= lastStoredCategoryId)
            bytes.append(char(id));
    }
    if (!startEditCard(card))
        return false;
    // This replaces the whole list inside an edit. A failed write has to cancel that edit: while
    // one is open, close() refuses and closeFile requests from peers are ignored.
    if (!writeItem("CTGR", bytes.constData(), (unsigned long)bytes.size())) {
        cancelEditCard();
        return false;
    }
    if (!finishEditCard(&card))
        return false;
    // finishEditCard() received the address of card, so the views are updated with the number it
    // leaves there.
    return d->followCategories(card);
}

bool OzPDataManager::categoryRemoved(int id)
{
    qCDebug(lcOzPim, "categoryRemoved %s %d", d->boxName.constData(), id);
    // Only a stored category can be removed, and only one that is really gone: a stray or
    // early message must not strip the cards of a category that still exists.
    if (id < 1 || id > lastStoredCategoryId || !d->master || !d->boxHandle)
        return false;
    if (OzCategory::OzCategoriesPrivate::mayHold(id)) {
        qCDebug(lcOzPim, "categoryRemoved: category %d is still stored", id);
        return false;
    }
    const QByteArray expression = OzPDataManagerExpression::category(id);
    const QByteArray masterPath = d->slotPath(*d->master);
    QList<unsigned long> found;
    // The matches are collected before the first deletion, because removing the category changes
    // what the search finds. Each call continues from the card the previous one returned, starting
    // at 0.
    for (unsigned long card = 0; search(&card, expression.constData(), true, 0, 0, 0, masterPath.constData());)
        found.append(card);
    bool ok = true;
    for (unsigned long card : std::as_const(found)) {
        qCDebug(lcOzPim, "categoryRemoved: found card %lu", card);
        const DtmCardRef ref = d->cardRef(card, "CTGR");
        d->lastResult = _CardCategoryDelete(d->boxHandle, &ref, (unsigned char)id);
        // A failure leaves the remaining cards untouched, but the views below are dropped all the
        // same, since some cards may have changed already.
        if (d->lastResult != DTM_OK) {
            ok = false;
            break;
        }
    }
    for (PIOIDXINFO &slot : d->indexSlots) {
        // The deletions above bypass followCategories(). Views of the removed category are
        // therefore out of date, and so are unfiled views, which lack the cards that just lost
        // their last category.
        if (!slot.used || slot.sticky || (slot.categoryId != id && slot.categoryId != unfiledCategoryId))
            continue;
        qCDebug(lcOzPim, slot.categoryId == id ? "deleted category index" : "deleted category(NO) index");
        d->dropSlot(&slot);
    }
    // The current view may have been among those dropped, so the manager returns to the master
    // index.
    d->switchTo(d->master);
    return ok;
}

void OzPDataManager::updateForCategoryRemoved(int id)
{
    char builtin[maxPathLength + 1] = {};
    // Failing to get the built-in path only skips that storage; the removable ones are still
    // visited.
    if (GetBuiltinStorageDtmPath(builtin) == 0)
        updateForCategoryRemovedVolume(QByteArray(builtin), id);
    char external[64] = {};
    if (GetExternalStorageDtmPath(external) != 0)
        return;
    const StorageInfo storage;
    for (const FileSystem *fileSystem : storage.fileSystems()) {
        // The external path is appended to the mount path of each removable file system, so one
        // value serves several cards.
        if (fileSystem->isRemovable())
            updateForCategoryRemovedVolume(QFile::encodeName(fileSystem->path()) + external, id);
    }
}

} // namespace OzPDtm
