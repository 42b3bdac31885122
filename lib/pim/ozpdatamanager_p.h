#ifndef OZ_OZPDATAMANAGER_P_H
#define OZ_OZPDATAMANAGER_P_H

#include <oz/ozpdatamanager.h>

#include <pdtm/pdtm.h>

#include <QByteArray>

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
    QByteArray cond;       // the whole sort expression when not sorted by one item
};

// A box's item table, handed back to the library when it goes.
struct ExtBoxInfoDeleter
{
    void operator()(ExtBoxInfo *info) const { _PioDisposeExtBoxInfo(info); }
};
using ExtBoxInfoPtr = std::unique_ptr<ExtBoxInfo, ExtBoxInfoDeleter>;

// Limits of the record store's names and expressions.
constexpr int maxPathLength = 255;
constexpr int maxExpressionLength = 50;
constexpr int slotCapacity = 10;
// The work card of an edit: private to the library handle.
constexpr unsigned long workCardId = DTM_CARD_WORK;
// Card ids are 16-bit: a larger one names no card, it is never cut to one.
constexpr unsigned long cardIdMask = 0xFFFF;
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

    QByteArray boxPath() const { return boxDir + boxName; }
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
    bool closeForPeer();
    bool reopenForPeer();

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

    // Editing.
    unsigned long boxGarbage() const;
    bool stampNewCard();
    // Collects the box when the edit or deletion that began at garbageAtStart left too much
    // garbage. False when the box could not be opened again.
    bool collectGarbageIfNeeded();

    OzPDataManager *q;
    QByteArray boxDir;
    QByteArray boxName;
    DtmHandle boxHandle = 0;
    int slotCount = 0;
    std::array<PIOIDXINFO, slotCapacity> indexSlots;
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
    bool openMode = false;
};

// Hands the user-interface language to the record store, once per process.
void setDtmLanguage();
// True above the garbage a box may carry before it is collected.
bool isGarbageOverLimit(unsigned long bytes);
// The real path of a box path, for comparing two paths of one box.
QString realBoxPath(const QString &path);
// Shift-JIS text of the record store.
QString sjisDecode(const QByteArray &bytes);
// The garbage rule after an edit or deletion that began when the box carried garbageAtStart.
bool needsGarbageCollection(unsigned long garbage, unsigned long garbageAtStart);

} // namespace OzPDtm

#endif
