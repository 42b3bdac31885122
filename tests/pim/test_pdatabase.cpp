// The personal-information stores: names, field tables, field access, category mapping and
// the conversions of Contact, Task and Event.
#include "test_datamanager_fixture.h"

#include <oz/ozcategories.h>
#include <oz/ozcategorycombo.h>
#include <oz/ozcategoryselect.h>
#include <oz/ozpdatabase.h>
#include <oz/ozpdatamanagerexpression.h>

#include <qpe/categories.h>
#include <qpe/timeconversion.h>

#include <QDir>
#include <QFile>

#include <cstring>
#include <functional>

namespace PimTest {

namespace {

using OzCategory::OzCategories;
using OzPDtm::OzPDataManager;
using Type = OzPDataBaseItemInfo::ItemType;

struct FieldSpec
{
    int id;
    const char *code;
    Type type;
    const char *description;
    bool flag;
};

// The id list is compared first, which covers order, gaps and surplus entries; the loop then
// checks the contents of each field, with the code taken as four bytes.
void expectTable(OzPDataBaseItemInfo table, const QList<FieldSpec> &fields)
{
    QList<int> ids;
    for (const FieldSpec &f : fields)
        ids.append(f.id);
    EXPECT_EQ(table.ids(), ids);
    for (const FieldSpec &f : fields) {
        SCOPED_TRACE(f.id);
        const OzPdbItemInfo info = table.itemInfo(f.id);
        EXPECT_EQ(QByteArray(info.code, 4), QByteArray(f.code));
        EXPECT_EQ(info.type, f.type);
        EXPECT_EQ(info.description, QString::fromLatin1(f.description));
        EXPECT_EQ(info.flag, f.flag);
    }
}

// The items a box declares: name as declared, type code and label.
QStringList declaredItems(const char *box)
{
    // The manager reads the declarations back from the box, so this shows what creation really
    // stored and not what the field table says.
    OzPDataManager manager(box);
    QStringList items;
    for (const OzPDtm::ItemInfoEntry &entry : manager.items())
        items.append(QString::fromLatin1(entry.name, 4) + QLatin1Char('/') + QString::number(entry.type));
    return items;
}

// Returns the sort expression kept in an index file, or an empty array if it cannot be read. The
// device name, such as F0:OZTODO.IDX, is first turned into a real path.
QByteArray sortRecord(const QString &index)
{
    char real[256] = {};
    FileGetRealPath(real, index.toLatin1().constData());
    char buffer[64];
    // Goes in as the room in the buffer and comes out as the number of bytes read.
    unsigned long length = sizeof buffer;
    if (_IndexInfoRead(real, DTM_INFO_SORT, buffer, &length) != DTM_OK)
        return QByteArray();
    return QByteArray(buffer, int(length));
}

class PDataBaseTest : public DataManagerTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to set up its environment before the category store can be created
        // in it.
        DataManagerTest::SetUp();
        ASSERT_TRUE(OzCategories::createFile());
    }

    // A platform category file with these global categories and "Address Book" ones.
    void writePlatformCategories(const QStringList &global, const QStringList &addressBook = {})
    {
        Categories platform;
        for (const QString &label : global)
            platform.addGlobalCategory(label);
        for (const QString &label : addressBook)
            platform.addCategory(QStringLiteral("Address Book"), label);
        // A failed save ends just this helper; the calling test goes on. Tests that depend on the
        // file therefore check the ids they get from it.
        ASSERT_TRUE(platform.save(categoryFileName()));
    }

    QList<int> platformIds(const QString &application, const QStringList &labels)
    {
        Categories platform;
        EXPECT_TRUE(platform.load(categoryFileName()));
        // The file is loaded afresh, so the ids are those that were saved. A lookup for an
        // application finds its own categories and the global ones.
        return platform.ids(application, labels);
    }
};

TEST_F(PDataBaseTest, StoreNames)
{
    const struct
    {
        // The flag selects the bare file name; without it the name carries the drive prefix "F0:".
        QString (*name)(bool);
        const char *file;
    } names[] = {
        {OzPDataBase::addressbookFileName, "OZADRS.BOX"}, {OzPDataBase::addressbookMasterIdx, "OZADRS.IDX"},
        {OzPDataBase::todolistFileName, "OZTODO.BOX"},    {OzPDataBase::todolistMasterIdx, "OZTODO.IDX"},
        {OzPDataBase::datebookFileName, "OZDATE.BOX"},    {OzPDataBase::datebookMasterIdx, "OZDATE.IDX"},
        {OzPDataBase::datebookStartIdx, "OZDATE1.IDX"},   {OzPDataBase::datebookEndIdx, "OZDATE2.IDX"},
        {OzPDataBase::datebookMultiIdx, "OZDATE3.IDX"},   {OzPDataBase::datebookRepeatIdx, "OZDATE4.IDX"},
        {OzPDataBase::memoFileName, "OZMEMO.BOX"},        {OzPDataBase::memoMasterIdx, "OZMEMO.IDX"},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.file);
        EXPECT_EQ(n.name(true), QLatin1String(n.file));
        EXPECT_EQ(n.name(false), QLatin1String("F0:") + QLatin1String(n.file));
    }
    // These storage numbers lead to the built-in drive. 1 and 2 stand for cards, which depend on a
    // mount.
    for (int storage : {0, 3, -1}) {
        SCOPED_TRACE(storage);
        EXPECT_EQ(OzPDataBase::mailInboxFileName(storage), "F0:ozinbox.box");
        EXPECT_EQ(OzPDataBase::mailInboxMasterIdx(storage), "F0:ozinbox.idx");
        EXPECT_EQ(OzPDataBase::mailOutboxFileName(storage), "F0:ozoutbox.box");
        EXPECT_EQ(OzPDataBase::mailOutboxMasterIdx(storage), "F0:ozoutbox.idx");
    }
}

TEST_F(PDataBaseTest, MailOnACardNeedsTheCardMounted)
{
    EXPECT_TRUE(OzPDataBase::mailOutboxMasterIdx(2).isNull()) << "no card, no path under its mount point";
    // Asking for a path on an absent card must not create directories under its mount point, where
    // they would look like a mounted card.
    EXPECT_FALSE(QDir(sysRoot() + QLatin1String("/usr/mnt.rom/cf")).exists());
    EXPECT_FALSE(OzPDataBase::createMailOutboxFile(OzPDtm::OzPDataManagerIndexInfo(), 2));

    ASSERT_TRUE(QDir().mkpath(sysRoot() + QLatin1String("/usr/mnt.rom/cf")));
    // The mount table and the mount point are both in place before the store is asked again. The
    // table lists just the CF card, so storage 1 stays unavailable below.
    writeDeviceFile(QStringLiteral("/proc/mounts"), "/dev/hda1 /usr/mnt.rom/cf vfat rw 0 0\n");
    const QString cf = sysRoot() + QLatin1String("/usr/mnt.rom/cf");
    // The call does more than return a path: it also creates the two directories checked next. A
    // second call finds them there and gives the same answer.
    EXPECT_EQ(OzPDataBase::mailOutboxMasterIdx(2), cf + QLatin1String("/Applications/dtm/ozoutbox.idx"));
    EXPECT_TRUE(QDir(cf + QLatin1String("/Applications/qtmail")).exists());
    EXPECT_TRUE(QDir(cf + QLatin1String("/Applications/dtm")).exists());
    EXPECT_EQ(OzPDataBase::mailOutboxMasterIdx(2), cf + QLatin1String("/Applications/dtm/ozoutbox.idx"))
        << "asked again, nothing changes";
    EXPECT_TRUE(OzPDataBase::mailInboxFileName(1).isNull()) << "the SD card is not mounted";
    EXPECT_TRUE(OzPDataBase::createMailOutboxFile(OzPDtm::OzPDataManagerIndexInfo(), 2));
    EXPECT_TRUE(QFile::exists(cf + QLatin1String("/Applications/dtm/ozoutbox.box")));
}

TEST_F(PDataBaseTest, TheFieldTables)
{
    // The order of the rows matters, since expectTable compares the ids as a list.
    expectTable(OzPDataBase::todolistItems(), {
                                                  {0, "    ", Type::CategoryItem, "category", true},
                                                  {1, "ETDY", Type::TimeItem, "start date", false},
                                                  {2, "LTDY", Type::TimeItem, "due date", false},
                                                  {3, "FNDY", Type::TimeItem, "finish date", false},
                                                  {4, "MARK", Type::UcharItem, "completed", true},
                                                  {5, "PRTY", Type::UcharItem, "priority", true},
                                                  {6, "TITL", Type::TextItem, "description", true},
                                                  {7, "MEM1", Type::TextItem, "notes", true},
                                              });
    // There is no id 3, so an id must not be used as a position in this table: TIM1 has id 5 but
    // stands at index 4.
    expectTable(OzPDataBase::datebookItems(), {
                                                  {0, "    ", Type::CategoryItem, "category", true},
                                                  {1, "DSRP", Type::TextItem, "description", true},
                                                  {2, "PLCE", Type::TextItem, "location", true},
                                                  {4, "MEM1", Type::TextItem, "notes", true},
                                                  {5, "TIM1", Type::TimeItem, "start", false},
                                                  {6, "TIM2", Type::TimeItem, "end", false},
                                                  {7, "ADAY", Type::UcharItem, "all day", true},
                                                  {8, "ARON", Type::UcharItem, "alarm", true},
                                                  {9, "ARMN", Type::UshortItem, "alarm time", true},
                                                  {10, "ARSD", Type::UcharItem, "all sound", true},
                                                  {11, "RTYP", Type::UcharItem, "repeat type", true},
                                                  {12, "RFRQ", Type::UshortItem, "repeat frequency", true},
                                                  {13, "RPOS", Type::UshortItem, "repeat position", true},
                                                  {14, "RDYS", Type::UcharItem, "repeat days", true},
                                                  {15, "REND", Type::UcharItem, "repeat end", true},
                                                  {16, "REDT", Type::TimeItem, "repeat enddate", false},
                                                  {17, "ALSD", Type::TimeItem, "allday startdate", false},
                                                  {18, "ALED", Type::TimeItem, "allday enddate", false},
                                                  {19, "MDAY", Type::UcharItem, "multi date", true},
                                              });
    // This list and the labels below run in parallel. A field's id is its index plus 1, as id 0 is
    // the category: index 10 is CPNY, "company", id 11.
    const char *const addressCodes[] = {
        "FULL", "TITL", "LNME", "FNME", "MNME", "SUFX", "FLAS", "LNPR", "FNPR", "NAPR", "CPNY", "CPPR",
        "SCTN", "PSTN", "TEL2", "FAX2", "CPS2", "BSTA", "BCTY", "BSTR", "BZIP", "BCTR", "BWEB", "OFCE",
        "PRFS", "ASST", "MNGR", "BPGR", "CPS1", "TEL1", "FAX1", "HSTA", "HCTY", "HSTR", "HZIP", "HCTR",
        "HWEB", "DMAL", "MAL1", "SPUS", "GNDR", "BRTH", "ANIV", "NCNM", "CLDR", "MEM1", "GRPS"};
    const char *const addressLabels[] = {
        "full name", "title", "last name", "first name", "middle name", "suffix", "file as",
        "lastname pronunciation", "firstname pronunciation", "fullname pronunciation", "company",
        "company pronunciation", "department", "job title", "business phone", "business fax", "business mobile",
        "business state", "business city", "business street", "business zip", "business country",
        "business webpage", "office", "profession", "assistant", "manager", "business pager", "mobile phone",
        "home phone", "home fax", "home state", "home city", "home street", "home zip", "home country",
        "home webpage", "default email", "emails", "spouse", "gender", "birthday", "anniversary", "nickname",
        "children", "notes", "groups"};
    QList<FieldSpec> address = {{0, "    ", Type::CategoryItem, "category", true}};
    // The bound must match the length of both lists, 47 entries each.
    for (int i = 0; i < 47; ++i)
        address.append({i + 1, addressCodes[i], Type::TextItem, addressLabels[i], true});
    expectTable(OzPDataBase::addressbookItems(), address);

    // Mail has no category item, so id 0 is an ordinary field here, unlike in the other three
    // tables.
    const QList<FieldSpec> mail = {
        {0, "MLID", Type::UlongItem, "internal mail id", true}, {1, "SIZE", Type::UlongItem, "size", true},
        {2, "TYPE", Type::UcharItem, "mail type", true},        {3, "RDCK", Type::UcharItem, "read check", true},
        {4, "DLCK", Type::UcharItem, "download", true},         {5, "DECK", Type::UcharItem, "server delete", true},
        {6, "SVID", Type::TextItem, "serverid", true},          {7, "SDCK", Type::UcharItem, "send", true},
        {8, "MDCK", Type::UcharItem, "modify", true},           {9, "DRFT", Type::UcharItem, "draft", true},
        {10, "SLCK", Type::UcharItem, "select check", true},    {11, "ACNM", Type::TextItem, "account name", true},
        {12, "MLBX", Type::TextItem, "mailbox", true},          {13, "RVTM", Type::TimeItem, "receive date", true},
        {14, "SDTM", Type::TimeItem, "send date", true},        {15, "TMZN", Type::TextItem, "time zone", true},
        {16, "FMAC", Type::TextItem, "from account", true},     {17, "FMNM", Type::TextItem, "from name", true},
        {18, "FMAD", Type::TextItem, "from", true},             {19, "MLTO", Type::TextItem, "to", true},
        {20, "MLCC", Type::TextItem, "cc", true},               {21, "MLBC", Type::TextItem, "bcc", true},
        {22, "MLRP", Type::TextItem, "reply", true},            {23, "SBJT", Type::TextItem, "subject", true},
        {24, "BODY", Type::TextItem, "body", true},             {25, "HTML", Type::TextItem, "htmlbody", true},
        {26, "ENNM", Type::UshortItem, "enclosure num", true},  {27, "ENAT", Type::TextItem, "conntent attribute", true},
        {28, "ENTP", Type::TextItem, "conntent type", true},    {29, "ENFL", Type::TextItem, "enclosure file", true},
        {30, "DMMY", Type::TextItem, "dummy", true},
    };
    expectTable(OzPDataBase::maillistItems(), mail);

    OzPDataBaseItemInfo first = OzPDataBase::addressbookItems();
    const OzPDataBaseItemInfo second = OzPDataBase::addressbookItems();
    // Two calls give equal tables that do not share data, so a change to one cannot reach a table
    // obtained elsewhere.
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first.isSharedWith(second));
    OzPDataBaseItemInfo copy = first;
    EXPECT_TRUE(copy.isSharedWith(first));
    // Adding a field must separate the copy from its source; the source still lacks id 48
    // afterwards.
    copy.addItemInfo(48, "XTRA", Type::TextItem, QStringLiteral("extra"));
    EXPECT_FALSE(copy.isSharedWith(first));
    EXPECT_FALSE(first.contains(48));
}

TEST_F(PDataBaseTest, TheBoxesTheCreationFunctionsMake)
{
    ASSERT_TRUE(OzPDataBase::createTodolistFile());
    ASSERT_TRUE(OzPDataBase::createDatebookFile());
    ASSERT_TRUE(OzPDataBase::createAddressbookFile());
    ASSERT_TRUE(OzPDataBase::createMailInboxFile(OzPDtm::OzPDataManagerIndexInfo(), 0));
    ASSERT_TRUE(OzPDataBase::createMemoFile());

    const QStringList todo = declaredItems("F0:OZTODO.BOX");
    // The tail alone is compared, leaving open what the box declares before it. Fields whose table
    // flag is false appear with a small first letter, so ETDY becomes eTDY, and the category item
    // appears as CTGR.
    EXPECT_EQ(todo.mid(todo.size() - 8),
              (QStringList{"CTGR/12", "eTDY/4", "lTDY/4", "fNDY/4", "MARK/11", "PRTY/11", "TITL/17", "MEM1/17"}));
    const QStringList date = declaredItems("F0:OZDATE.BOX");
    EXPECT_EQ(date.mid(date.size() - 19),
              (QStringList{"CTGR/12", "DSRP/17", "PLCE/17", "MEM1/17", "tIM1/4", "tIM2/4", "ADAY/11", "ARON/11",
                           "ARMN/8", "ARSD/11", "RTYP/11", "RFRQ/8", "RPOS/8", "RDYS/11", "REND/11", "rEDT/4",
                           "aLSD/4", "aLED/4", "MDAY/11"}));
    const QStringList mail = declaredItems("F0:ozinbox.box");
    // The mail table sets the flag on its time fields too, so RVTM and SDTM keep their capital
    // letter here.
    EXPECT_TRUE(mail.contains("RVTM/4") && mail.contains("SDTM/4") && mail.contains("MLID/18"));
    EXPECT_FALSE(mail.contains("CTGR/12")) << "the mail boxes have no categories";
    const QStringList memo = declaredItems("F0:OZMEMO.BOX");
    EXPECT_EQ(memo.mid(memo.size() - 4), (QStringList{"CLAS/17", "MEM1/17", "dATE/4", "CTGR/12"}));

    // Two keys take 13 bytes and one takes 7, the layout that createSortExp writes. Comparing the
    // whole record catches a wrong key, a wrong order and a wrong direction.
    EXPECT_EQ(sortRecord(OzPDataBase::addressbookMasterIdx()), QByteArray("FULL\xFE\x80" "CPNY\xFE\x80\x00", 13));
    EXPECT_EQ(sortRecord(OzPDataBase::todolistMasterIdx()), QByteArray("LTDY\xFE\x82\x00", 7));
    EXPECT_EQ(sortRecord(OzPDataBase::datebookMasterIdx()), QByteArray("TIM1\xFE\x82\x00", 7));
    EXPECT_EQ(sortRecord(OzPDataBase::mailInboxMasterIdx(0)), QByteArray("ACNM\xFE\x80" "RVTM\xFE\x80\x00", 13));
    EXPECT_EQ(sortRecord(OzPDataBase::memoMasterIdx()), QByteArray("CLAS\xFE\x80\x00", 7));

    // The five ids differ, so the check below also shows that no store was created with the id of
    // another.
    const struct
    {
        const char *box;
        unsigned long id;
    } owners[] = {{"F0:OZADRS.BOX", 0x41445253}, {"F0:OZTODO.BOX", 0x544F444F}, {"F0:OZDATE.BOX", 0x5343444C},
                  {"F0:ozinbox.box", 0x4D41494C}, {"F0:OZMEMO.BOX", 0x54454454}};
    for (const auto &o : owners)
        EXPECT_EQ(_DTMFileCheckAppliID(o.box, 3, o.id), DTM_OK) << o.box;
}

TEST_F(PDataBaseTest, FieldsAreReadAndWrittenByTheirIds)
{
    ASSERT_TRUE(OzPDataBase::createMailInboxFile(OzPDtm::OzPDataManagerIndexInfo(), 0));
    OzPDataBase db("F0:ozinbox.box", OzPDataBase::maillistItems());
    ASSERT_TRUE(db.isOpened());
    const QDateTime received(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Writes go to a card under edit. Its id is known only after finishEditCard, so a failure
    // before that point has no card to read back.
    ASSERT_TRUE(db.editNewCard());
    // The C++ type of the value selects the overload and with it the stored width, which is why
    // the integers are cast.
    EXPECT_TRUE(db.writeField(0, (unsigned long)0x01020304));
    EXPECT_TRUE(db.writeField(2, (unsigned char)7));
    EXPECT_TRUE(db.writeField(26, (unsigned short)0xA1B2));
    EXPECT_TRUE(db.writeField(23, QStringLiteral("Subject – ü")));
    EXPECT_TRUE(db.writeField(13, received));
    // This overload takes bytes and a length, so the data needs no terminator.
    EXPECT_TRUE(db.writeField(24, "raw", 3));
    EXPECT_TRUE(db.writeField(14, QDate(2026, 1, 2)));
    // The refused write must leave the earlier value alone; the first read below still finds
    // 0x01020304.
    EXPECT_FALSE(db.writeField(0, (unsigned long)0x100000000ul)) << "wider than 32 bits";
    unsigned long card = 0;
    ASSERT_TRUE(db.finishEditCard(&card));

    EXPECT_EQ(db.readUlongField(0, card), 0x01020304ul);
    EXPECT_EQ(db.readUlongField(1, card), 0ul) << "a field never written";
    EXPECT_EQ(db.readUcharField(2, card), 7);
    EXPECT_EQ(db.readUshortField(26, card), 0xA1B2);
    EXPECT_EQ(db.readField(23, card), QStringLiteral("Subject – ü"));
    EXPECT_EQ(db.readTimeField(13, card, false), received);
    EXPECT_EQ(db.readField(24, card), "raw");
    EXPECT_EQ(db.readDateField(14, card), QDate(2026, 1, 2));

    // Reads the item below the field layer, to see the stored bytes and not a value that the same
    // code has converted back. The card reference takes a 16-bit id and a four-byte name without
    // terminator.
    DtmCardRef ref;
    ref.id = (unsigned short)card;
    std::memcpy(ref.name, "MLID", 4);
    unsigned char bytes[8] = {};
    unsigned long length = sizeof bytes;
    ASSERT_EQ(_CardRead(db.boxHandle(), &ref, bytes, &length), DTM_OK);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(bytes), int(length)), QByteArray("\x04\x03\x02\x01", 4))
        << "32 bits, little-endian";

    // An existing card needs the same bracket of start and finish as a new one. Reads after it use
    // the id that finishEditCard leaves in card.
    ASSERT_TRUE(db.startEditCard(card));
    EXPECT_TRUE(db.clearField(23));
    ASSERT_TRUE(db.finishEditCard(&card));
    EXPECT_EQ(db.readField(23, card), "");

    // Field ids belong to the table, item ids to the box. The checks cross between them: id 13
    // leads to the item RVTM and its type, and id 0 leads to the item named MLID.
    EXPECT_EQ(db.itemName(13), "RVTM");
    EXPECT_EQ(db.readFieldType(13), DTM_TYPE_TIME);
    EXPECT_EQ(db.nameToFieldId(0), db.nameToItemId("MLID"));
    EXPECT_EQ(db.resumeCardId(), 0xFF10ul);
    EXPECT_TRUE(db.sortField(23, true));
    // Sorting by field 23 has to reach the box as its item name, SBJT.
    EXPECT_EQ(db.current1stSortKey(), "SBJT");
    // The search starts without a card and returns the id of the match here, not its position in
    // the box.
    unsigned long found = 0;
    EXPECT_TRUE(db.searchField(&found, QStringLiteral("raw"), 24, DTM_OP_CONTAINS, true));
    EXPECT_EQ(found, card);

    // This test never creates the datebook box, so the names must come from the table handed to
    // the constructor.
    OzPDataBase date("F0:OZDATE.BOX", OzPDataBase::datebookItems());
    EXPECT_EQ(date.itemName(5), "TIM1");
    EXPECT_EQ(date.itemName(0), "    ");
}

// Gives each field a value made from its own key, such as "v5" for key 5, so that two exchanged
// fields show up as a wrong number.
Contact everyField()
{
    Contact contact;
    for (int key = Contact::Title; key <= Contact::Groups; ++key)
        contact.replace(key, QStringLiteral("v%1").arg(key));
    return contact;
}

TEST_F(PDataBaseTest, AContactRoundTripsWithItsCategoriesMappedBothWays)
{
    ASSERT_TRUE(OzPDataBase::createAddressbookFile());
    OzPDataBase db("F0:OZADRS.BOX", OzPDataBase::addressbookItems());
    // One global and one application category, neither of them in the device store yet, so adding
    // the contact has to create both there.
    writePlatformCategories({QStringLiteral("Business")}, {QStringLiteral("Friends")});
    const QList<int> platform = platformIds(QStringLiteral("Address Book"), {"Business", "Friends"});
    ASSERT_EQ(platform.size(), 2);

    Contact contact = everyField();
    contact.setCategories(platform);
    unsigned long card = 1234;
    ASSERT_TRUE(OzPDataBase::addAddressbookEntry(&db, &card, contact, OzPDataBase::XmlCategories));
    ASSERT_NE(card, 0ul);
    // Opened after the contact was added, so it reads the categories that the mapping created.
    OzCategories store;
    EXPECT_EQ(db.readCategories(card), (QList<int>{store.id("Business"), store.id("Friends")}))
        << "labels the device store lacked became device categories";
    // One value fills two fields: the full name goes into FULL (1) and into its pronunciation NAPR
    // (10). The last and first names are copied in the same way.
    EXPECT_EQ(db.readField(1, card), contact.fullName());
    EXPECT_EQ(db.readField(10, card), contact.fullName());
    EXPECT_EQ(db.readField(8, card), "v5") << "the last name stands in its pronunciation too";
    EXPECT_EQ(db.readField(9, card), "v3");
    EXPECT_EQ(db.readField(12, card), "v10");
    EXPECT_EQ(db.readField(47, card), "v43");

    const Contact back = OzPDataBase::toContact(&db, card, OzPDataBase::XmlCategories);
    // Stops before Groups, which is written to field 47 but does not come back.
    for (int key = Contact::Title; key < Contact::Groups; ++key)
        EXPECT_EQ(back.find(key), contact.find(key)) << key;
    EXPECT_TRUE(back.find(Contact::Groups).isNull()) << "groups are not read back";
    // The device ids are turned back into the platform ids the contact started with, by way of the
    // labels.
    EXPECT_EQ(back.categories(), platform);

    // Without mapping the contact carries the device ids just as the card holds them. With
    // IgnoreCategories it has none, though the card still does.
    const Contact device = OzPDataBase::toContact(&db, card, OzPDataBase::DeviceCategories);
    EXPECT_EQ(device.categories(), db.readCategories(card));
    EXPECT_TRUE(OzPDataBase::toContact(&db, card, OzPDataBase::IgnoreCategories).categories().isEmpty());
    EXPECT_TRUE(OzPDataBase::toContact(nullptr, card, OzPDataBase::DeviceCategories) == Contact());
    EXPECT_FALSE(OzPDataBase::editAddressbookEntry(nullptr, &card, contact, OzPDataBase::DeviceCategories));
}

// Whether the card is among those the Unfiled view shows; the view is left again.
bool inUnfiledView(OzPDataBase &db, unsigned long card)
{
    // The view is a filter on the open box. numberFromCardId answers 0 for a card the filter
    // hides, and the filter is lifted afterwards so that later calls see every card again.
    EXPECT_TRUE(db.enableFilter(DTM_CATEGORY_UNFILED));
    const bool shown = db.numberFromCardId(card) != 0;
    db.disableFilter(true);
    return shown;
}

TEST_F(PDataBaseTest, AContactFiledAsUnfiledIsShownInTheUnfiledView)
{
    ASSERT_TRUE(OzPDataBase::createAddressbookFile());
    OzPDataBase db("F0:OZADRS.BOX", OzPDataBase::addressbookItems());
    OzCategories store;
    const int work = store.addCategory("Work");
    Contact contact = everyField();
    contact.setCategories({work});
    unsigned long card = 0;
    ASSERT_TRUE(OzPDataBase::addAddressbookEntry(&db, &card, contact, OzPDataBase::DeviceCategories));
    // Checked first, so that the card's appearance in the view at the end is due to the edit.
    ASSERT_FALSE(inUnfiledView(db, card));

    // The user picks "Unfiled", the last entry, in the contact's category selector.
    OzCategorySelect select(contact.categories(), QStringLiteral("Address Book"));
    auto *combo = select.findChild<OzCategoryCombo *>();
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(combo->count() - 1);
    // QComboBox sends activated for a choice made by the user but not for setCurrentIndex, so the
    // signal is sent by hand.
    Q_EMIT combo->activated(combo->count() - 1);
    // The selector reports the choice as the code for Unfiled. Storing that code as if it were a
    // category would hide the card from the Unfiled view.
    ASSERT_EQ(select.currentCategories(), QList<int>{DTM_CATEGORY_UNFILED});
    contact.setCategories(select.currentCategories());
    ASSERT_TRUE(OzPDataBase::editAddressbookEntry(&db, &card, contact, OzPDataBase::DeviceCategories));

    // Unfiled is the absence of categories, so the card ends up with an empty list and not with
    // the code.
    EXPECT_TRUE(db.readCategories(card).isEmpty());
    EXPECT_TRUE(OzPDataBase::toContact(&db, card, OzPDataBase::DeviceCategories).categories().isEmpty());
    EXPECT_TRUE(inUnfiledView(db, card));
}

TEST_F(PDataBaseTest, CategoryWritesStoreOnlyStoredCategories)
{
    ASSERT_TRUE(OzPDataBase::createAddressbookFile());
    OzPDataBase db("F0:OZADRS.BOX", OzPDataBase::addressbookItems());
    OzCategories store;
    const int work = store.addCategory("Work");
    const int home = store.addCategory("Home");
    // Here the platform has a real category named "Unfiled", with an id of its own. The mapping
    // must recognise it by its label.
    writePlatformCategories({QStringLiteral("Unfiled"), QStringLiteral("Work")});
    const QList<int> platformUnfiled = platformIds(QStringLiteral("Address Book"), {"Unfiled"});
    const QList<int> platformBoth = platformIds(QStringLiteral("Address Book"), {"Unfiled", "Work"});
    ASSERT_EQ(platformBoth.size(), 2);
    struct Case
    {
        const char *what;
        // Performs one kind of write on the card; stored is what the card must hold afterwards.
        std::function<bool(unsigned long *card)> write;
        QList<int> stored;
    };
    // The ids are captured by value because the returned function outlives this call. The box is
    // captured by reference and lives until the end of the test.
    const auto update = [&](QList<int> ids) {
        return [&db, ids](unsigned long *card) {
            return db.updateCategories(*card, ids, OzPDataManager::SingleCard, false);
        };
    };
    const auto edit = [&](QList<int> ids, OzPDataBase::CategoriesType type) {
        return [&db, ids, type](unsigned long *card) {
            Contact contact = everyField();
            contact.setCategories(ids);
            return OzPDataBase::editAddressbookEntry(&db, card, contact, type);
        };
    };
    // Ids that name no stored category are dropped, and the write still succeeds. An id of work +
    // 256 would turn into work if it were cut to a byte, so the empty result shows that it is
    // refused and not wrapped.
    const Case cases[] = {
        {"Unfiled alone", update({DTM_CATEGORY_UNFILED}), {}},
        {"Unfiled beside a category", update({work, DTM_CATEGORY_UNFILED, home}), {work, home}},
        {"no category", update({0}), {}},
        {"the entry past All", update({-2}), {}},
        {"an id beyond a byte", update({work + 256}), {}},
        {"Unfiled added", [&db](unsigned long *card) {
             // Adding Unfiled to a card that has a category removes that category and does not
             // stand beside it.
             return db.addCardToCtgr(*card, DTM_CATEGORY_UNFILED, OzPDataManager::SingleCard, false);
         }, {}},
        {"a contact of device ids", edit({DTM_CATEGORY_UNFILED}, OzPDataBase::DeviceCategories), {}},
        {"a platform category named Unfiled", edit(platformUnfiled, OzPDataBase::XmlCategories), {}},
        {"a platform Unfiled beside Work", edit(platformBoth, OzPDataBase::XmlCategories), {work}},
    };
    // Each case gets a new card filed under home. A write that did nothing would leave home in
    // place and be noticed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Contact contact = everyField();
        contact.setCategories({home});
        unsigned long card = 0;
        ASSERT_TRUE(OzPDataBase::addAddressbookEntry(&db, &card, contact, OzPDataBase::DeviceCategories));
        ASSERT_TRUE(c.write(&card));
        EXPECT_EQ(db.readCategories(card), c.stored);
        // The stored list and the view must agree: the card is shown as unfiled exactly when it
        // has no categories.
        EXPECT_EQ(inUnfiledView(db, card), c.stored.isEmpty());
    }
}

TEST_F(PDataBaseTest, LineBreaksAreFlattenedExceptInFourFields)
{
    ASSERT_TRUE(OzPDataBase::createAddressbookFile());
    OzPDataBase db("F0:OZADRS.BOX", OzPDataBase::addressbookItems());
    const QString text = QStringLiteral("one\r\ntwo\nthree\rfour");
    // A pair of carriage return and line feed becomes one space, not two. A line feed alone
    // becomes a space as well, while a carriage return alone is kept.
    const QString flat = QStringLiteral("one two three\rfour");
    const struct
    {
        int key;
        bool kept;
    } cases[] = {{Contact::Suffix, false},       {Contact::HomeWebPage, false}, {Contact::Notes, true},
                 {Contact::BusinessWebPage, true}, {Contact::Emails, true},      {Contact::Children, true}};
    // Starts empty, so just the fields under test hold text.
    Contact contact;
    for (const auto &c : cases)
        contact.replace(c.key, text);
    unsigned long card = 0;
    ASSERT_TRUE(OzPDataBase::addAddressbookEntry(&db, &card, contact, OzPDataBase::IgnoreCategories));
    const Contact back = OzPDataBase::toContact(&db, card, OzPDataBase::IgnoreCategories);
    // Reading back through toContact shows that the flattening is part of the write and is lost
    // for good, while the four kept fields return unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(back.find(c.key), c.kept ? text : flat) << c.key;
}

TEST_F(PDataBaseTest, EditsKeepOrRewriteWhatTheyShould)
{
    ASSERT_TRUE(OzPDataBase::createAddressbookFile());
    OzPDataBase db("F0:OZADRS.BOX", OzPDataBase::addressbookItems());
    Contact contact = everyField();
    // The id is set before the category exists; the three additions below make 3 a stored id
    // before the contact is written.
    contact.setCategories({3});
    OzCategories store;
    ASSERT_EQ(store.addCategory("a"), 1);
    ASSERT_EQ(store.addCategory("b"), 2);
    ASSERT_EQ(store.addCategory("c"), 3);
    unsigned long card = 0;
    ASSERT_TRUE(OzPDataBase::addAddressbookEntry(&db, &card, contact, OzPDataBase::DeviceCategories));
    contact.setCategories({1});
    contact.replace(Contact::Title, QStringLiteral("new title"));
    // IgnoreCategories applies to the categories alone. The contact now carries {1} and a new
    // title; the title is stored and the card stays in 3.
    ASSERT_TRUE(OzPDataBase::editAddressbookEntry(&db, &card, contact, OzPDataBase::IgnoreCategories));
    EXPECT_EQ(db.readCategories(card), QList<int>{3}) << "categories left alone";
    EXPECT_EQ(db.readField(2, card), "new title");

    // The resume card has a fixed id, and editing it must not give it another.
    unsigned long resume = db.resumeCardId();
    // Fills the resume card completely, including a category, so that leftovers would be visible
    // after the next edit.
    ASSERT_TRUE(OzPDataBase::editAddressbookEntry(&db, &resume, contact, OzPDataBase::DeviceCategories));
    EXPECT_EQ(resume, 0xFF10ul);
    Contact small;
    small.replace(Contact::Title, QStringLiteral("only"));
    // The same mode that kept the categories of an ordinary card empties them here. Nothing of the
    // earlier contact survives, not even in field 3, which the new contact does not set.
    ASSERT_TRUE(OzPDataBase::editAddressbookEntry(&db, &resume, small, OzPDataBase::IgnoreCategories));
    EXPECT_TRUE(db.readCategories(resume).isEmpty()) << "the resume card is written afresh";
    EXPECT_EQ(db.readField(2, resume), "only");
    EXPECT_EQ(db.readField(3, resume), "");
}

TEST_F(PDataBaseTest, AFailedMappingLeavesTheCardsCategories)
{
    ASSERT_TRUE(OzPDataBase::createAddressbookFile());
    OzPDataBase db("F0:OZADRS.BOX", OzPDataBase::addressbookItems());
    OzCategories store;
    ASSERT_EQ(store.addCategory("Work"), 1);
    Contact contact = everyField();
    contact.setCategories({1});
    unsigned long card = 0;
    ASSERT_TRUE(OzPDataBase::addAddressbookEntry(&db, &card, contact, OzPDataBase::DeviceCategories));
    // Taken before the failing calls, to show that the refused addition leaves no card behind.
    const int cards = db.count();

    // No platform category file: the platform ids cannot be mapped.
    ASSERT_FALSE(QFile::exists(categoryFileName()));
    contact.setCategories({-7});
    contact.replace(Contact::Title, QStringLiteral("changed"));
    // The categories have to be mapped before the first field is written. In the opposite order
    // the title would already be changed when the mapping fails.
    EXPECT_FALSE(OzPDataBase::editAddressbookEntry(&db, &card, contact, OzPDataBase::XmlCategories));
    EXPECT_EQ(db.readCategories(card), QList<int>{1});
    EXPECT_EQ(db.readField(2, card), "v2") << "nothing was written";
    unsigned long added = 0;
    EXPECT_FALSE(OzPDataBase::addAddressbookEntry(&db, &added, contact, OzPDataBase::XmlCategories));
    EXPECT_EQ(db.count(), cards) << "no card was made";
    EXPECT_FALSE(QFile::exists(categoryFileName())) << "the mapping creates no category file";

}

TEST_F(PDataBaseTest, ANewCardWhoseCategoriesCannotBeStoredIsNotKept)
{
    // An address book without the category item: the fields can be stored, the categories not.
    const OzPDataBaseItemInfo full = OzPDataBase::addressbookItems();
    // Built from the real table without id 0, the category. The field ids stay the same, so the
    // code that writes the contact's fields runs as usual.
    OzPDataBaseItemInfo table;
    for (int field = 1; field <= 47; ++field) {
        const OzPdbItemInfo info = full.itemInfo(field);
        table.addItemInfo(field, info.code, info.type, info.description, info.flag);
    }
    OzPDtm::OzPDataManagerItemInfo items;
    // Turns the field table into the item list a new box is created from, so box and table agree
    // on the missing item.
    table.toOzPdtmItemInfo(&items);
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("FULL", true, true);
    ASSERT_TRUE(OzPDataManager::createFile("F0:NOCTGR.BOX", "F0:NOCTGR.IDX", 1, false, items, keys,
                                           OzPDtm::OzPDataManagerIndexInfo()));
    OzPDataBase db("F0:NOCTGR.BOX", table);
    Contact contact = everyField();
    contact.setCategories({1});
    unsigned long card = 0;
    // The contact asks for a category that this box cannot hold. The addition must fail as a
    // whole: the id stays 0 and no card remains.
    EXPECT_FALSE(OzPDataBase::addAddressbookEntry(&db, &card, contact, OzPDataBase::DeviceCategories));
    EXPECT_EQ(card, 0ul);
    EXPECT_EQ(db.count(), 0) << "a retry will not make a second card";
    // The same contact without categories is accepted, which shows that the missing item alone
    // caused the refusal.
    EXPECT_TRUE(OzPDataBase::addAddressbookEntry(&db, &card, contact, OzPDataBase::IgnoreCategories));
    EXPECT_EQ(db.count(), 1);
}

TEST_F(PDataBaseTest, ACopyFromAnotherBoxMapsItsCategoriesByLabel)
{
    ASSERT_TRUE(OzPDataBase::createAddressbookFile());
    OzPDataBase db("F0:OZADRS.BOX", OzPDataBase::addressbookItems());
    OzCategories store;
    // Here "Home" is 1 and "Work" is 2, while in the source "Work" is 1. Copying the number
    // unchanged would file the card under "Home".
    ASSERT_EQ(store.addCategory("Home"), 1);
    ASSERT_EQ(store.addCategory("Work"), 2);
    // The source's own store, where "Work" has id 1.
    OzPDtm::OzPDataManagerItemInfo items;
    // The items of a category store: a name and the number under which it is known.
    items.addTextItem("TITL", "name");
    items.addUcharItem("SCTG", "category");
    items.addColorItem("COLR", "color");
    items.addBitItem("TYPE", "type");
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("TITL", true, true);
    ASSERT_TRUE(OzPDataManager::createFile("F0:CARDCAT.BOX", "F0:CARDCAT.IDX", 1, false, items, keys,
                                           OzPDtm::OzPDataManagerIndexInfo()));
    {
        // Kept in its own block, so that the box is closed before it is opened again as a category
        // store.
        OzPDataManager raw("F0:CARDCAT.BOX");
        ASSERT_TRUE(raw.editNewCard());
        ASSERT_TRUE(raw.writeItem("TITL", QStringLiteral("Work")));
        // The id is written by hand, which fixes it at 1 without depending on how addCategory
        // hands out numbers.
        ASSERT_TRUE(raw.writeItem("SCTG", (unsigned char)1));
        unsigned long c = 0;
        ASSERT_TRUE(raw.finishEditCard(&c));
    }
    OzCategories sourceStore("F0:CARDCAT.BOX");

    // The item list comes from a function called on the spot, because toOzPdtmItemInfo fills an
    // object and does not return one. The box gets the address book's application id and reuses
    // the sort keys above.
    ASSERT_TRUE(OzPDataManager::createFile("F0:CARDADRS.BOX", "F0:CARDADRS.IDX", 0x41445253, false, [] {
        OzPDtm::OzPDataManagerItemInfo out;
        OzPDataBase::addressbookItems().toOzPdtmItemInfo(&out);
        return out;
    }(), keys, OzPDtm::OzPDataManagerIndexInfo()));
    OzPDataBase source("F0:CARDADRS.BOX", OzPDataBase::addressbookItems());
    Contact contact = everyField();
    contact.setCategories({1});
    unsigned long sourceCard = 0;
    ASSERT_TRUE(OzPDataBase::addAddressbookEntry(&source, &sourceCard, contact, OzPDataBase::DeviceCategories));

    unsigned long card = 99;
    // Maps a category by its label: 1 is looked up in the source's store as "Work", which has id 2
    // here.
    ASSERT_TRUE(OzPDataBase::addAddressbookEntry(&db, &card, &source, sourceCard, &sourceStore));
    EXPECT_EQ(db.readCategories(card), QList<int>{2}) << "source id 1 is \"Work\", id 2 here";
    // Starts at 1 because field 0 is the category, the one field that is meant to differ.
    for (int field = 1; field <= 47; ++field)
        EXPECT_EQ(db.readField(field, card), source.readField(field, sourceCard)) << field;
    // A missing target box is answered with false.
    EXPECT_FALSE(OzPDataBase::addAddressbookEntry(nullptr, &card, &source, sourceCard, nullptr));
}

class PDataBaseTimeTest : public PDataBaseTest, public ::testing::WithParamInterface<const char *>
{
protected:
    void SetUp() override
    {
        PDataBaseTest::SetUp();
        // Set before the box is opened and before events are built, so every conversion of a test
        // sees the same zone.
        setTimeZone(GetParam());
        ASSERT_TRUE(OzPDataBase::createDatebookFile());
        db = std::make_unique<OzPDataBase>("F0:OZDATE.BOX", OzPDataBase::datebookItems());
    }
    void TearDown() override
    {
        // The box is closed while the base fixture's environment still exists.
        db.reset();
        PDataBaseTest::TearDown();
    }

    // Cards whose time item lies within the local day, as the calendar's range queries ask.
    QList<unsigned long> onDay(const char *item, const QDate &day)
    {
        unsigned char from[5], to[5];
        // Stored times are UTC clock readings, so the bounds are converted in the same way. In
        // Tokyo, 10 May 2026 runs from 15:00 on the 9th to 14:59:59 on the 10th.
        OzPDataManager::createPTime(from, TimeConversion::fromRawUTC(TimeConversion::toUTC(QDateTime(day, QTime(0, 0)))));
        OzPDataManager::createPTime(to, TimeConversion::fromRawUTC(TimeConversion::toUTC(QDateTime(day, QTime(23, 59, 59)))));
        const QByteArray expression = OzPDtm::OzPDataManagerExpression::timeRange(item, from, to);
        QList<unsigned long> cards;
        // Begins without a card and passes the last match back in each time. The loop relies on
        // search going on from there and returning false after the last match.
        for (unsigned long card = 0; db->search(&card, expression.constData(), true);)
            cards.append(card);
        return cards;
    }

    std::unique_ptr<OzPDataBase> db;
};

TEST_P(PDataBaseTimeTest, TimedAndAllDayEventsReadBackExactlyAndAreFound)
{
    Event timed;
    timed.setDescription(QStringLiteral("meeting"));
    timed.setLocation(QStringLiteral("room"));
    timed.setNotes(QStringLiteral("bring notes"));
    // The meeting crosses midnight local time, which gives it different start and end days
    // although it lasts one hour.
    timed.setStart(QDateTime(QDate(2026, 5, 10), QTime(23, 30)));
    timed.setEnd(QDateTime(QDate(2026, 5, 11), QTime(0, 30)));
    timed.setAlarm(true, 15, Event::Loud);
    unsigned long timedCard = 0;
    ASSERT_TRUE(OzPDataBase::addDatebookEntry(db.get(), &timedCard, timed, OzPDataBase::DeviceCategories));

    Event allDay;
    allDay.setDescription(QStringLiteral("holiday"));
    allDay.setType(Event::AllDay);
    allDay.setStart(QDateTime(QDate(2026, 5, 12), QTime(0, 0)));
    // An all-day event ends on the last second of its day, and this same end has to come back.
    allDay.setEnd(QDateTime(QDate(2026, 5, 12), QTime(23, 59, 59)));
    unsigned long allDayCard = 0;
    ASSERT_TRUE(OzPDataBase::addDatebookEntry(db.get(), &allDayCard, allDay, OzPDataBase::DeviceCategories));

    const Event timedBack = OzPDataBase::toEvent(db.get(), timedCard, OzPDataBase::DeviceCategories);
    EXPECT_EQ(timedBack.start(), timed.start());
    EXPECT_EQ(timedBack.end(), timed.end());
    EXPECT_EQ(timedBack.description(), "meeting");
    EXPECT_EQ(timedBack.location(), "room");
    EXPECT_EQ(timedBack.notes(), "bring notes");
    EXPECT_TRUE(timedBack.hasAlarm());
    EXPECT_EQ(timedBack.alarmTime(), 15);
    EXPECT_EQ(timedBack.alarmSound(), Event::Loud);
    EXPECT_FALSE(timedBack.hasRepeat());
    EXPECT_EQ(timedBack.cardId(), timedCard);
    // The mark in field 19 depends on the length of the event, not on whether it passes midnight.
    EXPECT_EQ(db->readUcharField(19, timedCard), 0) << "one hour is not several days";
    // Compares date and time apart, so that the clock reading itself is checked. For 23:30 in
    // Tokyo it is 14:30 on the same day, in Los Angeles 06:30 on the next.
    const QDateTime stored = db->readTimeField(5, timedCard, false);
    const QDateTime utcClock = TimeConversion::fromRawUTC(timed.startUTC());
    EXPECT_EQ(stored.date(), utcClock.date()) << "a timed start is kept as the UTC clock reading";
    EXPECT_EQ(stored.time(), utcClock.time());

    const Event allDayBack = OzPDataBase::toEvent(db.get(), allDayCard, OzPDataBase::DeviceCategories);
    EXPECT_EQ(allDayBack.type(), Event::AllDay);
    EXPECT_EQ(allDayBack.start(), QDateTime(QDate(2026, 5, 12), QTime(0, 0)));
    EXPECT_EQ(allDayBack.end(), QDateTime(QDate(2026, 5, 12), QTime(23, 59, 59)));
    EXPECT_FALSE(allDayBack.hasAlarm());
    // In field 8 the value 1 stands for no alarm, and the minutes in field 9 are then 0.
    EXPECT_EQ(db->readUcharField(8, allDayCard), 1);
    EXPECT_EQ(db->readUshortField(9, allDayCard), 0);

    // The searched days are local ones. A range built without the conversion would miss the event
    // in some of the zones.
    EXPECT_TRUE(onDay("TIM1", QDate(2026, 5, 10)).contains(timedCard)) << "found by its local start day";
    EXPECT_TRUE(onDay("TIM2", QDate(2026, 5, 11)).contains(timedCard)) << "found by its local end day";
    // A match by either bound is enough, so the test does not fix which of the two finds an
    // all-day event.
    const QList<unsigned long> holiday = onDay("TIM1", QDate(2026, 5, 12)) + onDay("TIM2", QDate(2026, 5, 12));
    EXPECT_TRUE(holiday.contains(allDayCard)) << "the day's start or end search finds the all-day event";
}

// One zone ahead of UTC, one behind it with daylight saving time, and UTC itself, where a
// forgotten conversion would go unnoticed.
INSTANTIATE_TEST_SUITE_P(TimeZones, PDataBaseTimeTest, ::testing::Values("Asia/Tokyo", "America/Los_Angeles", "UTC"));

TEST_P(PDataBaseTimeTest, RepeatsAlarmsAndTheMultiDayMark)
{
    Event event;
    event.setStart(QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    // Ends exactly 24 hours after the start, the longest event that is not yet marked as lasting
    // several days.
    event.setEnd(QDateTime(QDate(2026, 1, 6), QTime(9, 0)));
    Event::RepeatPattern pattern;
    pattern.type = Event::RepeatPattern::Weekly;
    pattern.frequency = 2;
    // The position is stored in 16 bits without a sign, so -1 comes back as 65535. Code that
    // compares positions after a round trip has to expect that.
    pattern.position = -1;
    // The days form a set of bits, so two weekdays fit into one field.
    pattern.days = Event::RepeatPattern::MON | Event::RepeatPattern::SUN;
    event.setRepeat(true, pattern);
    unsigned long card = 0;
    ASSERT_TRUE(OzPDataBase::addDatebookEntry(db.get(), &card, event, OzPDataBase::DeviceCategories));
    EXPECT_EQ(db->readUcharField(19, card), 0) << "exactly 86400 seconds";
    EXPECT_EQ(db->readUcharField(8, card), 1) << "no alarm";
    // A repeat without an end is stored with this far date. On reading, hasEndDate is false, yet
    // endDate still returns the date, so check the flag first.
    EXPECT_EQ(db->readTimeField(16, card, false), QDateTime(QDate(2099, 12, 31), QTime(0, 0)));
    Event back = OzPDataBase::toEvent(db.get(), card, OzPDataBase::DeviceCategories);
    ASSERT_TRUE(back.hasRepeat());
    EXPECT_EQ(back.repeatPattern().type, Event::RepeatPattern::Weekly);
    EXPECT_EQ(back.repeatPattern().frequency, 2);
    EXPECT_EQ(back.repeatPattern().position, 65535);
    EXPECT_EQ(back.repeatPattern().days, Event::RepeatPattern::MON | Event::RepeatPattern::SUN);
    EXPECT_FALSE(back.repeatPattern().hasEndDate);
    EXPECT_EQ(back.repeatPattern().endDate(), QDate(2099, 12, 31));

    pattern.hasEndDate = true;
    // The flag and the date are set together, and the date must replace the one that stood for no
    // end.
    pattern.setEndDate(QDate(2026, 6, 30));
    event.setRepeat(true, pattern);
    // Now 86401 seconds long: the second beyond a day is what turns the mark on.
    event.setEnd(QDateTime(QDate(2026, 1, 6), QTime(9, 0, 1)));
    ASSERT_TRUE(OzPDataBase::editDatebookEntry(db.get(), &card, event, OzPDataBase::DeviceCategories));
    EXPECT_EQ(db->readUcharField(19, card), 1) << "one second more than a day";
    back = OzPDataBase::toEvent(db.get(), card, OzPDataBase::DeviceCategories);
    EXPECT_TRUE(back.repeatPattern().hasEndDate);
    EXPECT_EQ(back.repeatPattern().endDate(), QDate(2026, 6, 30));

    Event single;
    single.setStart(QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
    // The end lies two hours before the start, which the store has to put in order.
    single.setEnd(QDateTime(QDate(2026, 2, 1), QTime(10, 0)));
    ASSERT_TRUE(OzPDataBase::editDatebookEntry(db.get(), &card, single, OzPDataBase::DeviceCategories));
    // 255 in field 11 means that the event does not repeat. The other repeat fields are not
    // cleared, so they mean nothing until this one has been checked.
    EXPECT_EQ(db->readUcharField(11, card), 255);
    EXPECT_EQ(db->readUshortField(12, card), 2) << "the old repeat fields stay";
    back = OzPDataBase::toEvent(db.get(), card, OzPDataBase::DeviceCategories);
    EXPECT_FALSE(back.hasRepeat());
    EXPECT_EQ(back.start(), QDateTime(QDate(2026, 2, 1), QTime(10, 0))) << "start and end exchanged";
    EXPECT_EQ(back.end(), QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
}

TEST_F(PDataBaseTest, AnEventsCategoriesAreWrittenForCalendarAndReadForCalender)
{
    ASSERT_TRUE(OzPDataBase::createDatebookFile());
    OzPDataBase db("F0:OZDATE.BOX", OzPDataBase::datebookItems());
    Categories platform;
    const int holiday = platform.addGlobalCategory(QStringLiteral("Holiday"));
    // "Trip" belongs to "Calendar" alone, while "Holiday" is global and is found under whatever
    // name the lookup uses.
    const int trip = platform.addCategory(QStringLiteral("Calendar"), QStringLiteral("Trip"));
    ASSERT_TRUE(platform.save(categoryFileName()));

    Event event;
    event.setStart(QDateTime(QDate(2026, 8, 1), QTime(10, 0)));
    event.setEnd(QDateTime(QDate(2026, 8, 1), QTime(11, 0)));
    event.setCategories({holiday, trip});
    unsigned long card = 0;
    ASSERT_TRUE(OzPDataBase::addDatebookEntry(&db, &card, event, OzPDataBase::XmlCategories));
    OzCategories store;
    // Writing looks the ids up under "Calendar", so both labels are found and created in the
    // device store.
    EXPECT_EQ(db.readCategories(card), (QList<int>{store.id("Holiday"), store.id("Trip")}));

    const Event back = OzPDataBase::toEvent(&db, card, OzPDataBase::XmlCategories);
    // Loaded after the conversion, because reading the event may itself add categories to the
    // platform file.
    Categories after;
    ASSERT_TRUE(after.load(categoryFileName()));
    EXPECT_EQ(back.categories(), after.ids(QStringLiteral("Calender"), {"Holiday", "Trip"}));
    EXPECT_EQ(back.categories().first(), holiday) << "a global category keeps its id";
    // Reading asks for "Calender", where the entry made for "Calendar" does not count. The label
    // gets a new global category, so its id differs after a round trip.
    EXPECT_NE(back.categories().last(), trip) << "\"Trip\" of \"Calendar\" is read as a global category";
}

TEST_F(PDataBaseTest, ATaskRoundTripsAndItsFlagsReadAsTheStoreMeansThem)
{
    ASSERT_TRUE(OzPDataBase::createTodolistFile());
    OzPDataBase db("F0:OZTODO.BOX", OzPDataBase::todolistItems());
    Task task;
    task.setCompleted(true);
    task.setPriority(2);
    task.setDescription(QStringLiteral("write report"));
    task.setNotes(QStringLiteral("by Friday"));
    task.setHasDueDate(true);
    task.setDueDate(QDate(2026, 7, 3));
    task.setStartDate(QDate(2026, 7, 1));
    task.setEndDate(QDate(2026, 7, 2));
    writePlatformCategories({QStringLiteral("Work")});
    // The ids come from the saved platform file, so the task can be compared as a whole after it
    // has been mapped to the device store and back.
    task.setCategories(platformIds(QStringLiteral("Todo List"), {"Work"}));
    unsigned long card = 0;
    ASSERT_TRUE(OzPDataBase::addTodolistEntry(&db, &card, task, OzPDataBase::XmlCategories));
    // The field runs against intuition: 0 is completed and 1 is not.
    EXPECT_EQ(db.readUcharField(4, card), 0) << "completed is stored as 0";
    EXPECT_TRUE(OzPDataBase::toTask(&db, card, OzPDataBase::XmlCategories) == task);

    // Just the flag is withdrawn, while the task still holds its old date. The field must be
    // cleared all the same, or the date would come back as a due date.
    task.setHasDueDate(false);
    task.setCompleted(false);
    task.setStartDate(QDate());
    ASSERT_TRUE(OzPDataBase::editTodolistEntry(&db, &card, task, OzPDataBase::IgnoreCategories));
    const Task back = OzPDataBase::toTask(&db, card, OzPDataBase::IgnoreCategories);
    EXPECT_FALSE(back.hasDueDate());
    EXPECT_FALSE(back.isCompleted());
    EXPECT_FALSE(back.startDate().isValid());
    EXPECT_EQ(db.readField(2, card), QString()) << "the due date field is cleared";

    task.setHasDueDate(true);
    // Claims a due date but holds an invalid one. The edit is refused.
    task.setDueDate(QDate());
    EXPECT_FALSE(OzPDataBase::editTodolistEntry(&db, &card, task, OzPDataBase::IgnoreCategories))
        << "a due date claimed but not held";

    ASSERT_TRUE(db.startEditCard(card));
    // Written past the task conversion, since it would not produce this value: a number other than
    // 0 and 1 in the completed field, and a priority that was never given.
    ASSERT_TRUE(db.writeField(4, (unsigned char)2));
    ASSERT_TRUE(db.clearField(5));
    ASSERT_TRUE(db.finishEditCard(&card));
    const Task odd = OzPDataBase::toTask(&db, card, OzPDataBase::IgnoreCategories);
    EXPECT_TRUE(odd.isCompleted()) << "only 1 means not completed";
    // An empty priority field reads as -1.
    EXPECT_EQ(odd.priority(), -1);

    unsigned long copy = 0;
    // Copies a card within one box: source and target may be the same, and no category store is
    // needed for the source.
    ASSERT_TRUE(OzPDataBase::addTodolistEntry(&db, &copy, &db, card, nullptr));
    EXPECT_EQ(OzPDataBase::toTask(&db, copy, OzPDataBase::DeviceCategories).description(), "write report");
}

TEST_F(PDataBaseTest, ADamagedCategoryFileIsRefused)
{
    // An empty file, plain text, a document that breaks off inside a tag, and a sound document
    // with the wrong root element. Each must fail to load as a whole.
    const QByteArray damaged[] = {"", "not xml at all", "<Categories><Category id=\"1\" name=\"a\"", "<Other/>"};
    for (const QByteArray &bytes : damaged) {
        SCOPED_TRACE(bytes.constData());
        writeFile(categoryFileName(), bytes);
        Categories platform;
        EXPECT_FALSE(platform.load(categoryFileName()));
        // The mapping answers with an empty list when the file cannot be read.
        EXPECT_TRUE(OzPDataBase::eventCategoryXmlToPdtm({1}).isEmpty());
    }
    // This document is sound and just one entry is bad, so loading succeeds and skips that entry.
    // Negative ids are valid, as "b" shows.
    writeFile(categoryFileName(), "<Categories><Category id=\"x\" name=\"a\"/><Category id=\"-2\" name=\"b\"/></Categories>");
    Categories platform;
    ASSERT_TRUE(platform.load(categoryFileName()));
    EXPECT_EQ(platform.globalCategories(), QStringList{"b"}) << "an entry without a number id is left out";
}

TEST_F(PDataBaseTest, PlatformCategoryFileMapping)
{
    const QString file = categoryFileName();
    // The directory is already there, so the missing file below is not due to a missing directory.
    EXPECT_TRUE(QDir(settingsDir()).exists());
    EXPECT_TRUE(OzPDataBase::eventCategoryPdtmToXml({1}).isEmpty()) << "no file";
    EXPECT_FALSE(QFile::exists(file));

    // An empty but valid file is the precondition for the mapping to add labels; without a file it
    // gives an empty list.
    writePlatformCategories({});
    OzCategories store;
    const int work = store.addCategory(QStringLiteral("Work"));
    // 200 has no label in the store and is dropped. 254 stands for Unfiled and is mapped to the
    // translated label, so three ids give two categories.
    const QList<int> platform = OzPDataBase::eventCategoryPdtmToXml({work, 200, 254});
    Categories read;
    ASSERT_TRUE(read.load(file));
    EXPECT_EQ(read.globalCategories(), (QStringList{"Work", QObject::tr("Unfiled")}));
    EXPECT_EQ(platform, read.ids(QStringLiteral("Calender"), {"Work", QObject::tr("Unfiled")}));
    // The way back keeps order and repeats: the first platform id is passed twice, and work
    // appears twice in the result.
    EXPECT_EQ(OzPDataBase::eventCategoryXmlToPdtm(platform + platform.mid(0, 1)), (QList<int>{work, 254, work}));
    EXPECT_TRUE(OzPDataBase::eventCategoryXmlToPdtm({}).isEmpty());
    // An unknown id is left out and does not make the call fail.
    EXPECT_TRUE(OzPDataBase::eventCategoryXmlToPdtm({12345}).isEmpty()) << "an id without a label";
}

} // namespace

} // namespace PimTest
