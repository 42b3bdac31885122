#ifndef OZ_OZPDATAMANAGER_H
#define OZ_OZPDATAMANAGER_H

#include <oz/ozglobal.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <oz/ozpdatamanagerindexinfo.h>
#include <oz/ozpdatamanageriteminfo.h>
#include <oz/ozpdatamanagersortkey.h>

#include <memory>

class QWidget;

namespace OzPDtm {

class OzPDataManagerPrivate;

// The access object of one record-store box: opens it, loads its indexes, reads and edits its
// cards, and lets go of the box when another application asks for it on "QPE/System".
class OZ_EXPORT OzPDataManager : public QObject
{
    Q_OBJECT
public:
    // What deleteCard, addCardToCtgr, removeCardFromCtgr and updateCategories work on.
    enum DeleteMode : int { SingleCard = 0, CardsInIndex = 1, AllCards = 2 };
    // The view a filtered view is grouped from.
    enum FilterFor : int { FilterForCurrent = 0, FilterForMaster = 1, FilterForResume = 2 };

    // Opens the box at path ("F0:NAME" or a real path) and loads its index slots. parent, when
    // given, is the parent of the defragmentation question asked before the box is opened.
    // mode true opens the box without taking part in the sharing protocol.
    explicit OzPDataManager(const char *path, QWidget *parent = nullptr, bool mode = false);
    ~OzPDataManager() override;

    OzPDataManager(const OzPDataManager &) = delete;
    OzPDataManager &operator=(const OzPDataManager &) = delete;

    // Opens the box; with mode false, afterwards asks other applications to let go of it.
    bool open(bool mode = false);
    // Closes the box and tells waiting applications that they may open it again. Refused
    // while an edit is open.
    bool close();
    bool isOpened() const;

    // Creates or upgrades a box and its main index (over every card, sorted by sort) and the
    // extra indexes. skipCheck skips the check of existing index files. False on failure.
    static bool createFile(const char *boxPath, const char *indexPath, unsigned long appId, bool skipCheck,
                           const OzPDataManagerItemInfo &items, const char *sort, int sortLength,
                           const OzPDataManagerIndexInfo &indexes);
    static bool createFile(const char *boxPath, const char *indexPath, unsigned long appId, bool skipCheck,
                           const OzPDataManagerItemInfo &items, const OzPDataManagerSortKey &sortKeys,
                           const OzPDataManagerIndexInfo &indexes);
    // Removes a box and its index files.
    static bool deleteFile(const char *path);
    // True when every record of the box file checks sound.
    static bool checkFile(const char *path);
    // The record store's global check: 0 when its built-in folder is usable.
    static int checkDtmGlobal();
    // When the box carries much garbage, asks the user whether to defragment it and does so
    // on Yes. True when the box was collected.
    static bool checkGarbageAlert(const char *path, QWidget *parent);

    // Writes the index slot table to standard error.
    void dumpIndexStatus() const;

    // Reads of one item of a card; card 0 is the cursor card.
    // A text item (UTF-8 or Shift-JIS); null on failure, empty for an empty item.
    QString readItem(const char *name, unsigned long card = 0);
    // A time item, as UTC fields when utc is true, else as local time.
    QDateTime readTimeItem(const char *name, unsigned long card = 0, bool utc = false);
    QDate readDateItem(const char *name, unsigned long card = 0);
    // 0 to 255, -1 on failure.
    int readUcharItem(const char *name, unsigned long card = 0);
    // 0 to 65535, -1 on failure.
    int readUshortItem(const char *name, unsigned long card = 0);
    bool readUlongItem(const char *name, unsigned long *value, unsigned long card = 0);
    // The card's valid category ids, in stored order.
    QList<int> readCategories(unsigned long card = 0);

    // Writes into the card of the open edit; false without one.
    bool writeItem(const char *name, const char *data, unsigned long length);
    bool writeItem(const char *name, unsigned char value);
    bool writeItem(const char *name, unsigned short value);
    // Stored as 4 bytes; a value above 0xFFFFFFFF is refused.
    bool writeItem(const char *name, unsigned long value);
    bool writeItem(const char *name, const QString &text);
    // The date and time fields as they are, without conversion.
    bool writeItem(const char *name, const QDateTime &dateTime);
    bool writeItem(const char *name, const QDate &date);
    bool clearItem(const char *name);
    // Writes the current time as UTC into a time item; the flag has no effect.
    bool writeCurrentTime(const char *name, bool flag = true);

    // Sets or clears bits of a card's "ATTR" directly in the box (card 0: the cursor card);
    // refused during an edit.
    bool writeAttribute(unsigned long card, unsigned char bits, bool set);

    // Opens an edit of card on a private work card (card 0: a new card).
    bool startEditCard(unsigned long card);
    bool editNewCard();
    // Copies the work card back into *card (0: a new id, which goes to *card), with the
    // creation, change and synchronisation stamps.
    bool finishEditCard(unsigned long *card);
    // Drops the open edit; always true.
    bool cancelEditCard();

    // The box's items in item-number order.
    OzPDataManagerItemInfo items() const;
    // Type code of an item, 0 when the box has no such item.
    int readItemType(const char *name) const;
    // Item number (from 1), 0 when the box has no such item.
    int nameToItemId(const char *name) const;
    // Treats a time item's values as UTC in this manager (the box file is not changed).
    bool setInternalUtc(const char *name);

    unsigned long boxHandle() const;
    // Bytes of garbage the box carries; 0 when unknown.
    unsigned long garbageSize();
    // The id the next new card will get; 0 when unknown.
    unsigned long expectedCardId();
    // The id of the card that keeps an application's resume state.
    unsigned long resumeCardId() const;

    // Cursor moves over a view: an index file path, or the current index for null. Without a
    // path the walk follows the display direction (ascendent()); with one, first and next
    // step forward. False, the cursor unmoved, when there is no such card.
    bool first(const char *index = nullptr);
    bool last(const char *index = nullptr);
    // From card (0: the cursor card).
    bool next(unsigned long card = 0, const char *index = nullptr);
    bool prev(unsigned long card = 0, const char *index = nullptr);
    // The cursor card; 0 before the first move.
    unsigned long cardId() const;
    // The same lookups without moving the cursor; 0 for none.
    unsigned long firstCard(const char *index = nullptr);
    unsigned long lastCard(const char *index = nullptr);
    unsigned long nextCard(unsigned long card = 0, const char *index = nullptr);
    unsigned long prevCard(unsigned long card = 0, const char *index = nullptr);

    // The card at a 1-based position of the current view in display order; 0 for none.
    unsigned long cardIdFromNumber(unsigned long number);
    // The position of card (0: the cursor card) in the current view; 0 for none.
    unsigned long numberFromCardId(unsigned long card = 0);

    // The cards of the view that are not marked for deletion; -1 on failure.
    int count(const char *index = nullptr);
    // The cards after fromCard (0: from the start) that match expression and whose "ATTR"
    // AND mask equals value. *result is 0 when nothing matches; false on failure.
    bool count(int *result, const char *expression, unsigned long fromCard, unsigned char mask,
               unsigned char value, unsigned char third, const char *index = nullptr);
    bool count(int *result, const char *expression, unsigned long fromCard = 0, const char *index = nullptr);

    // Finds the next card after *card (0: from the start of the walk) that matches expression;
    // forward is reversed when the display direction is descending. The card goes to *card.
    bool search(unsigned long *card, const char *expression, bool forward, unsigned char mask,
                unsigned char value, unsigned char third, const char *index = nullptr);
    bool search(unsigned long *card, const char *expression, bool forward = true, const char *index = nullptr);
    // A text search with operator op on item (empty: the box's default text-search item, or
    // every text item) over the current index.
    bool search(unsigned long *card, const QString &text, const char *item, unsigned char op, bool forward = true);

    // Deletes *card (0: the cursor card; the neighbour on the current index goes to *card),
    // every card of the current view, or every card of the box.
    bool deleteCard(unsigned long *card, DeleteMode mode = SingleCard);

    // The attribute filter of every walk: cards marked for deletion are passed over.
    static void getAttrValues(unsigned char *mask, unsigned char *value, unsigned char *third);

    // Views. Sorts the current view by an item (name or number from 1), reusing a view made
    // before; the display direction becomes ascending.
    bool sort(const char *item, bool ascending = true);
    bool sort(int item, bool ascending = true);
    // Sorts the current view by a sort expression of length bytes.
    bool sort(const char *condition, int length, bool ascending);
    // Back to the master index's order.
    void sort(bool ascending);
    // Makes the slot holding the index file fileName current; with master true (only for a
    // permanent index) also the master, dropping every temporary view.
    bool setCurrentIndex(const char *fileName, bool master = false);
    // Makes a view of the cards of another view that match search, sorted by sort.
    bool filter(const char *search, unsigned long searchLength, const char *sort, unsigned long sortLength,
                FilterFor from = FilterForCurrent, bool keepResume = false);
    // Leaves a filtered view for the resume view (toResume) or the master.
    bool unfilter(bool toResume = false);
    // Forgets the view unfilter could return to.
    void killIdxResume();
    bool isFiltered() const;
    // Shows the cards of one category (254: the cards without a category).
    bool enableFilter(int category);
    // From a category view back to the master, dropping the view when deleteIndex is true.
    bool disableFilter(bool deleteIndex = true);
    // The item number the current view is sorted by; 0 for none.
    unsigned char sortItem() const;
    // The display direction of the current view.
    bool ascendent() const;
    // The item name of the current view's first sort key; null when it is not sorted.
    QString current1stSortKey() const;

    // Categories of a card (0: the cursor card) or of every card of the current view. Adding
    // 254 (Unfiled) empties the card's categories. The open category views follow. The last
    // argument has no effect.
    bool addCardToCtgr(unsigned long card, int id, DeleteMode mode = SingleCard, bool flag = true);
    bool removeCardFromCtgr(unsigned long card, int id, DeleteMode mode = SingleCard, bool flag = true);
    // Replaces the categories of one card (0: a new card) in an edit.
    bool updateCategories(unsigned long card, QList<int> ids, DeleteMode mode = SingleCard, bool flag = true);
    // Takes a deleted category out of every card of the box and drops the views of it.
    bool categoryRemoved(int id);
    // Runs categoryRemoved on every box of the built-in storage and of the removable volumes.
    static void updateForCategoryRemoved(int id);

    // Packs a date and time into the record store's 5-byte time.
    static bool createPTime(void *t5, int year, int month, int day, int hour, int minute, int second);
    static bool createPTime(void *t5, const QDateTime &dateTime);

public Q_SLOTS:
    // Messages on "QPE/System": the box-sharing protocol and category removal.
    void systemMessage(const QByteArray &message, const QByteArray &data);

private:
    friend class OzPDataManagerPrivate;
    std::unique_ptr<OzPDataManagerPrivate> d;
};

// text in the Shift-JIS encoding.
OZ_EXPORT QByteArray SjisString(const QString &text);

// True for the category ids a card may hold: 1 to 245, and 254 (Unfiled).
OZ_EXPORT bool FilerCheckCategoryId(int id);

} // namespace OzPDtm

#endif
