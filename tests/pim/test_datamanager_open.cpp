// Construction of a data manager: opening the box and loading its index slots.
#include "test_datamanager_fixture.h"
#include "testhooks_p.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace PimTest {

namespace {

using OzPDtm::OzPDataManager;
using OzPDtm::OzPDataManagerIndexInfo;

using DataManagerOpenTest = DataManagerTest;

// An index made straight through the library, registered for TEST.BOX.
void makeRawIndex(const char *path, int mode)
{
    // The box must already exist, as it is opened below. The name is stored without a folder and
    // with its terminating null: 8 characters and 1 make 9 bytes. No sort record is written, so a
    // manager finds such an index unsorted.
    ASSERT_EQ(_IndexCreate(path, mode), DTM_OK);
    ASSERT_EQ(_IndexInfoWrite(path, DTM_INFO_BOXNAME, "TEST.BOX", 9), DTM_OK);
    const DtmHandle handle = _BoxOpen("F0:TEST.BOX");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(_IndexUnGroup(path, handle), DTM_OK);
    _BoxClose(handle);
}

QStringList dump(const OzPDataManager &manager)
{
    // The log has to exist before the dump, because it collects the lines written while it is
    // alive.
    MessageLog log;
    manager.dumpIndexStatus();
    return log.lines();
}

// A dump opens with a separator, then the current index, then its sort, followed by the slots. The
// positions checked below depend on that order.
TEST_F(DataManagerOpenTest, OpensTheBoxAndMakesTheMainIndexMaster)
{
    ASSERT_TRUE(createTestBox());
    OzPDataManager manager(box);
    EXPECT_TRUE(manager.isOpened());
    EXPECT_NE(manager.boxHandle(), 0u);
    EXPECT_EQ(loadedIndexes(manager), QStringList{QStringLiteral("TEST.IDX")});
    const QStringList lines = dump(manager);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("dumpIndexStatus: -----------------------------"));
    EXPECT_EQ(lines.at(1), QStringLiteral("\tcurrentIdx TEST.IDX 1"));
    EXPECT_EQ(lines.at(2), QStringLiteral("\t  sorted by NAME ascendent"));
    // The words "category" and "filter" each have a place after "sticky". A plain index leaves
    // both empty, which is why two spaces end the line.
    EXPECT_TRUE(lines.contains(QStringLiteral("\t\t  sticky  ")));
}

// A second sort key makes the sort "special", and an index without sort keys shows "none" but
// still "ascendent". A condition on CTGR is shown as a category, one on UCHR as a filter.
TEST_F(DataManagerOpenTest, SlotsShowSortDirectionConditionAndGrouping)
{
    OzPDataManagerIndexInfo extra;
    // sizeof counts the null that ends each literal, so the records are handed over with a closing
    // zero byte.
    const char descending[] = "NAME\xFE\x81";
    const char twoKeys[] = "NAME\xFE\x80UCHR\xFE\x81";
    const char category[] = "CTGR\xFE\x92\x0C\x05";
    const char filter[] = "UCHR\xFE\x90\x0B\x01";
    extra.addIndexInfo("F0:DESC.IDX", nullptr, 0, descending, sizeof descending);
    extra.addIndexInfo("F0:COND.IDX", nullptr, 0, twoKeys, sizeof twoKeys);
    extra.addIndexInfo("F0:CATG.IDX", category, sizeof category, nullptr, 0);
    extra.addIndexInfo("F0:FILT.IDX", filter, sizeof filter, nullptr, 0);
    ASSERT_TRUE(createTestBox(extra));
    OzPDataManager manager(box);
    const QStringList lines = dump(manager);
    // Picks the two detail lines that follow a slot's name. A missing slot or a dump cut short
    // gives an empty list, so the comparison fails with a readable message.
    const auto slotLines = [&lines](const char *name) {
        const qsizetype at = lines.indexOf(QLatin1String("\t\t") + QString::fromLatin1(name));
        return at < 0 || at + 2 >= lines.size() ? QStringList() : lines.mid(at + 1, 2);
    };
    EXPECT_EQ(slotLines("DESC.IDX"),
              (QStringList{QStringLiteral("\t\t  sticky  "), QStringLiteral("\t\t  sorted by NAME disascendent")}));
    EXPECT_EQ(slotLines("COND.IDX"),
              (QStringList{QStringLiteral("\t\t  sticky  "), QStringLiteral("\t\t  sorted by special ascendent")}));
    EXPECT_EQ(slotLines("CATG.IDX"),
              (QStringList{QStringLiteral("\t\t  sticky category "), QStringLiteral("\t\t  sorted by none ascendent")}));
    EXPECT_EQ(slotLines("FILT.IDX"),
              (QStringList{QStringLiteral("\t\t  sticky  filter"), QStringLiteral("\t\t  sorted by none ascendent")}));
}

// The main index and 11 extra ones make 12, but a manager holds ten slots. It keeps TEST.IDX and
// X01 to X09, while X10 and X11 find no place.
TEST_F(DataManagerOpenTest, TwelveIndexesFillTheTenSlotsInLibraryOrder)
{
    OzPDataManagerIndexInfo extra;
    QStringList expected{QStringLiteral("TEST.IDX")};
    for (int i = 1; i <= 11; ++i) {
        // Padding to two digits keeps the names in numeric order even when they are compared as
        // text: X09 comes before X10, where X9 would come after it.
        const QByteArray name = QByteArray("F0:X") + QByteArray::number(i).rightJustified(2, '0') + ".IDX";
        extra.addIndexInfo(name.constData(), nullptr, 0, nullptr, 0);
        // The list starts with one name, so it takes the extra names up to i = 9. Dropping the
        // first three characters removes "F0:", which the dump does not show.
        if (expected.size() < 10)
            expected.append(QString::fromLatin1(name.mid(3)));
    }
    ASSERT_TRUE(createTestBox(extra));
    OzPDataManager manager(box);
    EXPECT_EQ(loadedIndexes(manager), expected);
}

// Only the box's permanent indexes are loaded: never "qplx" ones, never temporary views
// (another manager's), never those of a box of the same name in another folder.
TEST_F(DataManagerOpenTest, LoadsOnlyThePermanentIndexesOfItsOwnBox)
{
    OzPDataManagerIndexInfo extra;
    extra.addIndexInfo("F0:qplxHIDE.IDX", nullptr, 0, nullptr, 0);
    extra.addIndexInfo("F0:qpin0001.tdx", nullptr, 0, nullptr, 0);
    ASSERT_TRUE(createTestBox(extra));
    // This comes after the box is made, since the helper opens it.
    makeRawIndex("F0:STATIC.IDX", DTM_INDEX_STATIC);
    ASSERT_TRUE(QDir().mkpath(dtmDir() + QLatin1String("/sub")));
    // The second box has the same file name, and an index records its box by file name alone. Only
    // the folder can tell the two sets of indexes apart.
    OzPDataManagerIndexInfo otherExtra;
    otherExtra.addIndexInfo("F0:sub/MORE.IDX", nullptr, 0, nullptr, 0);
    ASSERT_TRUE(createTestBox(otherExtra, "F0:sub/TEST.BOX", "F0:sub/TEST.IDX"));

    OzPDataManager manager(box);
    EXPECT_EQ(loadedIndexes(manager), QStringList{QStringLiteral("TEST.IDX")});
    OzPDataManager other("F0:sub/TEST.BOX");
    // The other manager finds its own two, so the first did not leave them out because they could
    // not be loaded.
    EXPECT_EQ(loadedIndexes(other), (QStringList{QStringLiteral("TEST.IDX"), QStringLiteral("MORE.IDX")}));
}

// A missing sort record is a valid state and not damage: the slot is loaded with sort "none" and
// the file stays on disk.
TEST_F(DataManagerOpenTest, IndexWithoutSortRecordIsUnsortedAndKept)
{
    ASSERT_TRUE(createTestBox());
    makeRawIndex("F0:PLAIN.IDX", DTM_INDEX_LIVE);
    OzPDataManager manager(box);
    const QStringList lines = dump(manager);
    const qsizetype at = lines.indexOf(QStringLiteral("\t\tPLAIN.IDX"));
    ASSERT_GE(at, 0);
    // The name line is followed by the state line and then the sort line, hence + 2. value() gives
    // an empty string past the end, where at() would be out of range.
    EXPECT_EQ(lines.value(at + 2), QStringLiteral("\t\t  sorted by none ascendent"));
    EXPECT_TRUE(QFile::exists(dtmDir() + QLatin1String("/PLAIN.IDX")));
}

// The first read of a sort record fails with code: a damaged index is deleted, a busy one kept.
TEST_F(DataManagerOpenTest, UnreadableSortRecord)
{
    struct Case
    {
        DtmResult code;
        bool deleted;
    };
    const Case cases[] = {{DTM_ERR_DAMAGED, true}, {DTM_ERR_BUFFER, true}, {DTM_ERR_BUSY, false},
                          {DTM_ERR_LOCKED, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Removes what the previous case left. On the first pass there is no box yet, so the
        // result is not checked.
        OzPDtm::OzPDataManager::deleteFile(box);
        ASSERT_TRUE(createTestBox());
        MessageLog log;
        // Forced after the box is made, so that creating it cannot use up the single failure,
        // which is meant for the manager's own first read.
        DtmTestForceResult("_IndexInfoRead", c.code, 1);
        OzPDataManager manager(box);
        EXPECT_TRUE(manager.isOpened());
        // The main index is the box's one index, so when its record cannot be read no slot is
        // filled, whether the file was deleted or kept. The box itself still opens.
        EXPECT_TRUE(loadedIndexes(manager).isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("could not create index info")));
        // The file on disk is what separates the cases: a lasting error removes it, while an index
        // in use by someone else may be readable later and must survive.
        EXPECT_EQ(QFile::exists(dtmDir() + QLatin1String("/TEST.IDX")), !c.deleted);
    }
}

// An index file that went between its listing and the read of its sort record is no slot:
// the listing is asked again, and the index there now is loaded with its own sort.
TEST_F(DataManagerOpenTest, AnIndexThatWentIsPassedOver)
{
    ASSERT_TRUE(createTestBox());
    // The file is really there the whole time and just one read reports it absent, so the second
    // listing finds it again.
    DtmTestForceResult("_IndexInfoRead", DTM_ERR_ABSENT, 1);
    OzPDataManager manager(box);
    const QStringList lines = dump(manager);
    const qsizetype at = lines.indexOf(QStringLiteral("\t\tTEST.IDX"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.value(at + 2), QStringLiteral("\t\t  sorted by NAME ascendent"));
    EXPECT_EQ(loadedIndexes(manager), QStringList{QStringLiteral("TEST.IDX")});
    EXPECT_TRUE(QFile::exists(dtmDir() + QLatin1String("/TEST.IDX")));
}

// An index with a filter holds part of the cards and cannot serve as master. It still gets its
// slot, but the current index is "none".
TEST_F(DataManagerOpenTest, WithoutPlainPermanentIndexThereIsNoMaster)
{
    OzPDataManagerIndexInfo extra;
    const char filter[] = "UCHR\xFE\x90\x0B\x01";
    extra.addIndexInfo("F0:FILT.IDX", filter, sizeof filter, nullptr, 0);
    ASSERT_TRUE(createTestBox(extra));
    // Creating the box also makes the main index, so it has to be removed afterwards.
    ASSERT_EQ(_IndexDelete(mainIndex), DTM_OK);
    MessageLog log;
    OzPDataManager manager(box);
    EXPECT_TRUE(log.contains(QStringLiteral("could not create index info")));
    EXPECT_EQ(loadedIndexes(manager), QStringList{QStringLiteral("FILT.IDX")});
    EXPECT_TRUE(dump(manager).contains(QStringLiteral("\tcurrentIdx none 1")));
}

// Names that are empty or too long are refused with their own message, before the box is looked
// for. A well-formed name fails at the opening instead.
TEST_F(DataManagerOpenTest, UnusablePathsGiveAClosedManager)
{
    ASSERT_TRUE(createTestBox());
    // 3 + 253 + 4 gives a path of 260 characters. The array is a local of the test because the
    // table below keeps a pointer into it.
    const QByteArray overLong = "F0:" + QByteArray(253, 'a') + ".BOX";
    struct Case
    {
        const char *path;
        const char *message;
    };
    const Case cases[] = {{"F0:", "invalid boxFName"},
                          {overLong.constData(), "invalid boxFName"},
                          {"F0:MISSING.BOX", "could not open box F0:MISSING.BOX"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        MessageLog log;
        OzPDataManager manager(c.path);
        EXPECT_FALSE(manager.isOpened());
        EXPECT_TRUE(log.contains(QLatin1String(c.message)));
        // A closed manager must still answer calls, with empty results or false.
        EXPECT_TRUE(loadedIndexes(manager).isEmpty());
        EXPECT_TRUE(manager.items().isEmpty());
        EXPECT_FALSE(manager.editNewCard());
    }
}

// Opening an open box succeeds and keeps the same handle. Closing twice fails the second time, and
// a closed manager can be opened again.
TEST_F(DataManagerOpenTest, OpenAndCloseFollowTheHandle)
{
    ASSERT_TRUE(createTestBox());
    OzPDataManager manager(box, nullptr, true);
    ASSERT_TRUE(manager.isOpened());
    const unsigned long handle = manager.boxHandle();
    EXPECT_TRUE(manager.open(true)) << "an open box stays open";
    EXPECT_EQ(manager.boxHandle(), handle);
    EXPECT_TRUE(manager.close());
    EXPECT_FALSE(manager.isOpened());
    EXPECT_FALSE(manager.close());
    EXPECT_TRUE(manager.open(true));
    EXPECT_TRUE(manager.isOpened());
}

// Looks up each declared item by name in the opened box and compares it with its declaration. The
// box may list further items, so positions are not compared with the declared order.
TEST_F(DataManagerOpenTest, ItemTableServices)
{
    ASSERT_TRUE(createTestBox());
    OzPDataManager manager(box);
    const OzPDtm::OzPDataManagerItemInfo items = manager.items();
    const OzPDtm::OzPDataManagerItemInfo declared = testItems();
    for (const OzPDtm::ItemInfoEntry &entry : declared) {
        // Item names are four bytes and need not end in a null, so the length is given. The copy
        // supplies the null that constData() callers need.
        const QByteArray name(entry.name, 4);
        SCOPED_TRACE(name.constData());
        const int number = manager.nameToItemId(name.constData());
        ASSERT_GT(number, 0);
        ASSERT_LE(number, items.size());
        // Item numbers start at 1, with 0 for an unknown name, so the list index is one less. The
        // checks above keep it within the list.
        const OzPDtm::ItemInfoEntry &listed = items.at(number - 1);
        EXPECT_EQ(QByteArray(listed.name, 4), name);
        EXPECT_EQ(listed.type, entry.type);
        // Only the low byte of kind is compared; higher bits may differ between the declaration
        // and the stored table.
        EXPECT_EQ(listed.kind & 0xFF, entry.kind & 0xFF);
        EXPECT_EQ(listed.label, entry.label);
        EXPECT_EQ(manager.readItemType(name.constData()), entry.type);
    }
    EXPECT_EQ(manager.readItemType("NONE"), 0);
    EXPECT_EQ(manager.nameToItemId("NONE"), 0);
    EXPECT_EQ(manager.resumeCardId(), 0xFF10u);
    // No card has been created in this box yet, and the first id expected is 1.
    EXPECT_EQ(manager.expectedCardId(), 1u);
}

} // namespace

} // namespace PimTest
