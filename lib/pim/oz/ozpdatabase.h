#ifndef OZ_OZPDATABASE_H
#define OZ_OZPDATABASE_H

#include <oz/ozglobal.h>
#include <oz/ozpdatabaseiteminfo.h>
#include <oz/ozpdatamanager.h>

#include <qpe/contact.h>
#include <qpe/event.h>
#include <qpe/task.h>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace OzCategory {
class OzCategories;
}

// A record-store box of the personal-information stores read and written by field id through
// a field table; its static members name and create the stores and convert cards to and from
// the platform's Contact, Task and Event.
class OZ_EXPORT OzPDataBase : public OzPDtm::OzPDataManager
{
public:
    // How a conversion treats a record's categories.
    enum CategoriesType : int {
        XmlCategories = 0,    // the record holds ids of the platform category file
        DeviceCategories = 1, // the record holds device category ids
        IgnoreCategories = 2  // categories are left alone
    };

    // The data manager of the box at path, with items describing that box.
    OzPDataBase(const char *path, const OzPDataBaseItemInfo &items, QWidget *parent = nullptr, bool mode = false);
    ~OzPDataBase() override;

    // Field access: the data manager's item operations with the field's code; card 0 is the
    // cursor card, writes go to the card being edited.
    QString readField(int id, unsigned long card = 0);
    QDateTime readTimeField(int id, unsigned long card = 0, bool utc = false);
    QDate readDateField(int id, unsigned long card = 0);
    int readUcharField(int id, unsigned long card = 0);
    int readUshortField(int id, unsigned long card = 0);
    // 0 also when the field cannot be read.
    unsigned long readUlongField(int id, unsigned long card = 0);
    bool clearField(int id);
    bool writeField(int id, const char *data, unsigned long length);
    bool writeField(int id, const QDateTime &dateTime);
    bool writeField(int id, const QDate &date);
    bool writeField(int id, const QString &text);
    bool writeField(int id, unsigned char value);
    // Stored as 2 bytes, little-endian.
    bool writeField(int id, unsigned short value);
    // Stored as 4 bytes, little-endian; a value above 0xFFFFFFFF is refused.
    bool writeField(int id, unsigned long value);
    bool sortField(int id, bool ascending);
    bool searchField(unsigned long *card, QString text, int id, unsigned char op, bool forward = true);
    // The type code of the field's item in the box; 0 when it has none.
    unsigned char readFieldType(int id) const;
    // The item number of the field in the box; 0 when it has none.
    int nameToFieldId(int id) const;
    // The field's four-letter code, upper case.
    QString itemName(int id) const;
    unsigned long resumeCardId() const;

    // Store file names: with bare true the name alone, else with the built-in prefix "F0:".
    static QString addressbookFileName(bool bare = false);
    static QString addressbookMasterIdx(bool bare = false);
    static QString todolistFileName(bool bare = false);
    static QString todolistMasterIdx(bool bare = false);
    static QString datebookFileName(bool bare = false);
    static QString datebookMasterIdx(bool bare = false);
    static QString datebookStartIdx(bool bare = false);
    static QString datebookEndIdx(bool bare = false);
    static QString datebookMultiIdx(bool bare = false);
    static QString datebookRepeatIdx(bool bare = false);
    static QString memoFileName(bool bare = false);
    static QString memoMasterIdx(bool bare = false);
    // Mail folders: storage 1 the SD card, 2 the CF card (made ready on the card; null while
    // no card is mounted there), anything else the built-in storage.
    static QString mailInboxFileName(int storage = 0);
    static QString mailInboxMasterIdx(int storage = 0);
    static QString mailOutboxFileName(int storage = 0);
    static QString mailOutboxMasterIdx(int storage = 0);

    // The field tables of the stores.
    static OzPDataBaseItemInfo addressbookItems();
    static OzPDataBaseItemInfo todolistItems();
    static OzPDataBaseItemInfo datebookItems();
    static OzPDataBaseItemInfo maillistItems();

    // Create a store's box and main index, with further indexes.
    static bool createAddressbookFile(const OzPDtm::OzPDataManagerIndexInfo &indexes = OzPDtm::OzPDataManagerIndexInfo());
    static bool createTodolistFile(const OzPDtm::OzPDataManagerIndexInfo &indexes = OzPDtm::OzPDataManagerIndexInfo());
    static bool createDatebookFile(const OzPDtm::OzPDataManagerIndexInfo &indexes = OzPDtm::OzPDataManagerIndexInfo());
    static bool createMailInboxFile(const OzPDtm::OzPDataManagerIndexInfo &indexes, int storage);
    static bool createMailOutboxFile(const OzPDtm::OzPDataManagerIndexInfo &indexes, int storage);
    static bool createMemoFile(const OzPDtm::OzPDataManagerIndexInfo &indexes = OzPDtm::OzPDataManagerIndexInfo());

    // Category ids of events between device ids and the platform category file.
    static QList<int> eventCategoryPdtmToXml(const QList<int> &ids);
    static QList<int> eventCategoryXmlToPdtm(const QList<int> &ids);

    // Conversions. *card names the card to write: 0 a new card (its id comes back in *card),
    // resumeCardId() a card written afresh under that id, any other id a card rewritten.
    static bool editAddressbookEntry(OzPDataBase *db, unsigned long *card, const Contact &contact,
                                     CategoriesType categories = XmlCategories);
    static bool addAddressbookEntry(OzPDataBase *db, unsigned long *card, const Contact &contact,
                                    CategoriesType categories = XmlCategories);
    // Copies card sourceCard (0: the source's cursor card) of another address book into a new
    // card; with sourceStore, its category ids are mapped by label into the device's store.
    static bool addAddressbookEntry(OzPDataBase *db, unsigned long *card, OzPDtm::OzPDataManager *source,
                                    unsigned long sourceCard, OzCategory::OzCategories *sourceStore);
    static Contact toContact(OzPDataBase *db, unsigned long card, CategoriesType categories = XmlCategories);

    static bool editTodolistEntry(OzPDataBase *db, unsigned long *card, const Task &task,
                                  CategoriesType categories = XmlCategories);
    static bool addTodolistEntry(OzPDataBase *db, unsigned long *card, const Task &task,
                                 CategoriesType categories = XmlCategories);
    static bool addTodolistEntry(OzPDataBase *db, unsigned long *card, OzPDtm::OzPDataManager *source,
                                 unsigned long sourceCard, OzCategory::OzCategories *sourceStore);
    static Task toTask(OzPDataBase *db, unsigned long card, CategoriesType categories = XmlCategories);

    static bool editDatebookEntry(OzPDataBase *db, unsigned long *card, const Event &event,
                                  CategoriesType categories = XmlCategories);
    static bool addDatebookEntry(OzPDataBase *db, unsigned long *card, const Event &event,
                                 CategoriesType categories = XmlCategories);
    static bool addDatebookEntry(OzPDataBase *db, unsigned long *card, OzPDtm::OzPDataManager *source,
                                 unsigned long sourceCard, OzCategory::OzCategories *sourceStore);
    static Event toEvent(OzPDataBase *db, unsigned long card, CategoriesType categories = XmlCategories);

private:
    std::unique_ptr<OzPDataBaseItemInfo> m_items;
};

// The path of the platform category file, $HOME/Settings/Categories.xml; makes the folder.
OZ_EXPORT QString categoryFileName();

#endif
