#ifndef OZ_OZPDATAMANAGER_H
#define OZ_OZPDATAMANAGER_H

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
class OzPDataManager : public QObject
{
    Q_OBJECT
public:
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

    // Packs a date and time into the record store's 5-byte time.
    static bool createPTime(void *t5, int year, int month, int day, int hour, int minute, int second);
    static bool createPTime(void *t5, const QDateTime &dateTime);

public Q_SLOTS:
    // Messages on "QPE/System": the box-sharing protocol.
    void systemMessage(const QByteArray &message, const QByteArray &data);

private:
    friend class OzPDataManagerPrivate;
    std::unique_ptr<OzPDataManagerPrivate> d;
};

// text in the Shift-JIS encoding.
QByteArray SjisString(const QString &text);

// True for the category ids a card may hold: 1 to 245, and 254 (Unfiled).
bool FilerCheckCategoryId(int id);

} // namespace OzPDtm

#endif
