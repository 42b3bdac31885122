#ifndef OZ_OZPDATAMANAGER_P_H
#define OZ_OZPDATAMANAGER_P_H

#include <oz/ozpdatamanager.h>

#include "ozviewmakerlock_p.h"

#include <pdtm/pdtm.h>

#include <QByteArray>
#include <QTimer>

#include <array>
#include <memory>

namespace OzPDtm {

// One index slot: an index file of the box and how it is sorted and filtered.
struct PIOIDXINFO
{
    quint8 sortItem = 0;   // item number the index is sorted by; 0: unsorted or sorted by cond
    QByteArray fileName;   // base name of the index file
    bool sticky = false;   // a permanent index of the box
    quint8 age = 0;        // the slot longest without use has the highest age
    bool used = false;
    quint8 categoryId = 0; // the category of a category index
    bool ascending = true; // direction of the first sort key
    bool filter = false;   // grouped by a search expression other than a category's
    quint8 condLength = 0; // bytes in use in cond
    char cond[52] = {};    // the sort expression of the index, when known

    QByteArray condition() const { return QByteArray(cond, condLength); }
    // False, leaving the slot alone, for an expression that does not fit.
    bool setCondition(const QByteArray &expression);
    bool isPlain() const { return categoryId == 0 && !filter; }
};

// A box's item table, handed back to the library when it goes.
struct ExtBoxInfoDeleter
{
    void operator()(ExtBoxInfo *info) const { _PioDisposeExtBoxInfo(info); }
};
using ExtBoxInfoPtr = std::unique_ptr<ExtBoxInfo, ExtBoxInfoDeleter>;

// A search or sort expression handed to the library; length 0 is none.
struct Expression
{
    const char *bytes = nullptr;
    unsigned long length = 0;
};

// Makes an index of box ready: over every card, or grouped from base by search, and sorted
// by sort. mode is the library's: DTM_INDEX_LIVE follows the cards (and base) as they change,
// DTM_INDEX_STATIC keeps the cards it was grouped with. True when the index is ready; a failed
// index is deleted.
bool prepareIndexFile(const char *index, const char *box, const Expression &search, const Expression &sort,
                      bool skipCheck, const char *base, int mode);

// Limits of the record store's names and expressions.
constexpr int maxPathLength = 255;
constexpr int maxExpressionLength = 50;
constexpr int slotCapacity = 10;
// The work card of an edit: private to the library handle.
constexpr unsigned long workCardId = DTM_CARD_WORK;
// Card ids are 16-bit: a larger one names no card, it is never cut to one.
constexpr unsigned long cardIdMask = 0xFFFF;
// The attribute filter of walks, counts and searches: cards marked for deletion are passed over.
constexpr unsigned char visitMask = 0x40;
constexpr unsigned char visitValue = 0;
constexpr int unfiledCategoryId = DTM_CATEGORY_UNFILED;
constexpr unsigned long garbageLimit = 102400;
constexpr unsigned long garbageGrowthLimit = 20480;

// A four-letter item name as the library takes it: blank-padded, with a terminator.
struct ItemName
{
    explicit ItemName(const char *name);
    char bytes[5];
    const char *data() const { return bytes; }
    bool operator==(const char *other) const;
};

class OzPDataManagerPrivate
{
public:
    explicit OzPDataManagerPrivate(OzPDataManager *q);
    static OzPDataManagerPrivate *get(OzPDataManager *manager) { return manager->d.get(); }

    // The box's path as given: boxDir followed by boxName.
    const QByteArray &boxPath() const { return boxFile; }
    // boxDir followed by name; null when the result would be over-long.
    QByteArray joinPath(const QByteArray &name) const;

    // Construction steps.
    bool splitPath(const char *path);
    void loadSlots();
    DtmResult loadSlot(PIOIDXINFO &slot, const QByteArray &name);
    void getIndexSearchInfo(PIOIDXINFO &slot, const QByteArray &path) const;

    // Sharing.
    bool openWithAttempts();
    void announce(const char *message) const;
    bool isThisBox(const QString &path) const;
    bool closeForPeer(bool everyBox);
    bool reopenForPeer();
    // Takes the box back when the application it was released for never said "openFile".
    void endReleaseWait();

    // Items.
    const ExtItemInfo *itemInfo(const char *name) const;
    int itemType(const char *name) const;
    bool isUtcItem(const char *name) const;
    DtmCardRef cardRef(unsigned long card, const char *name) const;
    // Reads an item of exactly size bytes; the code goes to *code.
    bool readFixed(const char *name, unsigned long card, void *buffer, unsigned long size, DtmResult *code,
                   unsigned long *length = nullptr) const;
    // Reads an item of any length; false on failure, an empty array for an empty item.
    bool readVariable(const char *name, unsigned long card, QByteArray *bytes) const;
    bool readTime(const char *name, unsigned long card, int fields[6]);

    // Navigation: the view of an operation is index, or the current index for null; null when
    // there is none. The current index's path stays valid until the current index changes.
    const char *viewPath(const char *index) const;
    QByteArray slotPath(const PIOIDXINFO &slot) const { return joinPath(slot.fileName); }
    // One step on the view from card (0: from its start in that direction); 0 when none.
    unsigned long step(const char *path, bool forward, unsigned long card) const;
    // Whether first and next step forward on the view.
    bool walksForward(const char *index) const { return index || ascendent; }
    // The cards of the current view in display order, collected before a walk changes them.
    QList<unsigned long> viewCards() const;
    unsigned long cardOrCursor(unsigned long card) const { return card ? card : cursorCard; }

    // Views.
    void switchTo(PIOIDXINFO *slot);
    // A free or reusable slot named for a new temporary index; never the current slot or
    // keep. Null when none can be had.
    PIOIDXINFO *takeSlot(const PIOIDXINFO *keep = nullptr);
    // Deletes a temporary slot's index file and clears the slot.
    void dropSlot(PIOIDXINFO *slot);
    PIOIDXINFO *categorySlot(int id);
    bool resortInPlace(PIOIDXINFO &slot, const QByteArray &expression);
    bool makeSortedView(const QByteArray &expression, quint8 item);
    // The slot's own order as a sort expression, for re-sorting another view like it.
    QByteArray sortExpressionOf(const PIOIDXINFO &slot);
    bool matchOrder(PIOIDXINFO &view, const PIOIDXINFO &reference);
    bool sortLike(const PIOIDXINFO &previous);
    int createSortCond(unsigned char item, unsigned char *buffer, bool ascending);
    QByteArray sortCondition(unsigned char item, bool ascending);
    QByteArray defaultSortKey(bool ascending) const;
    void deleteTemporaryIndexes();
    // Deletes the temporary views of the box that processes now gone left.
    void deleteLeftTemporaryIndexes();
    // The real folder of the box, whose bytes the temporary views' locks are on; null when the
    // box's path cannot be resolved.
    QByteArray viewFolder() const;

    // Categories.
    // The card's "CTGR" bytes and their number; null when it has none or cannot be read.
    std::unique_ptr<unsigned char[]> readCategories(unsigned long card, unsigned long &length);
    bool isCardInTheCategory(unsigned long card, int id);
    // A view that refuses the card is dropped, the code kept in lastResult.
    bool addToView(PIOIDXINFO &slot, unsigned long card);
    void removeFromView(const PIOIDXINFO &slot, unsigned long card) const;
    // Puts the card into, or takes it out of, every open category view made here.
    bool followCategories(unsigned long card);
    bool addCardToCategory(unsigned long card, int id);
    bool removeCardFromCategory(unsigned long card, int id);
    bool clearCategories(unsigned long card);

    // Editing.
    unsigned long boxGarbage() const;
    bool stampNewCard();
    // Collects the box when the edit or deletion that began at garbageAtStart left too much
    // garbage. False when the box could not be opened again.
    bool collectGarbageIfNeeded();

    OzPDataManager *q;
    QByteArray boxDir;
    QByteArray boxName;
    QByteArray boxFile;
    DtmHandle boxHandle = 0;
    int slotCount = 0;
    std::array<PIOIDXINFO, slotCapacity> indexSlots;
    // Held for the temporary views of the slots while they live.
    ViewMakerLock viewLocks;
    ExtBoxInfoPtr itemTable;
    PIOIDXINFO *current = nullptr;
    PIOIDXINFO *master = nullptr;
    PIOIDXINFO *resume = nullptr;
    bool ascendent = true;
    DtmResult lastResult = 0;
    unsigned long cursorCard = 0;
    bool editing = false;
    bool modified = false;
    unsigned long editCard = 0;
    unsigned long sourceCard = 0;
    unsigned long garbageAtStart = 0;
    bool waiting = false;
    // The release answered a "closeFile" for every box: only an "openFile" for every box ends it.
    bool closedByAll = false;
    bool openMode = false;
    // Runs while waiting, measured on the event loop.
    QTimer releaseWait;
    // The path of the current view, kept for the walks.
    mutable const PIOIDXINFO *pathOwner = nullptr;
    mutable QByteArray pathName;
    mutable QByteArray currentPath;
};

// How long a manager that let go of its box waits for the other application's "openFile"
// before it takes the box back by itself, in milliseconds. Tests shorten it.
int releaseWaitLimit();
void setReleaseWaitLimit(int milliseconds);

// Hands the user-interface language to the record store, once per process.
void setDtmLanguage();
// True above the garbage a box may carry before it is collected.
bool isGarbageOverLimit(unsigned long bytes);
// The real path of a box path, for comparing two paths of one box; null when the record store
// cannot resolve it.
QByteArray realBoxPath(const QByteArray &path);
// A box path as the sharing messages carry it, and back: UTF-8, where each byte that is no part
// of a valid UTF-8 sequence travels as U+DC80 + (byte - 0x80), so every name arrives unchanged.
QString messagePath(const QByteArray &path);
QByteArray pathFromMessage(const QString &path);
// Shift-JIS text of the record store.
QString sjisDecode(const QByteArray &bytes);
// The garbage rule after an edit or deletion that began when the box carried garbageAtStart.
bool needsGarbageCollection(unsigned long garbage, unsigned long garbageAtStart);

} // namespace OzPDtm

#endif
