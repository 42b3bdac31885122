// Creating, checking, deleting and defragmenting boxes.
#include "test_datamanager_fixture.h"
#include "testhooks_p.h"

#include "modalanswerer.h"

#include <QFile>
#include <QWidget>

#include <cstring>

namespace PimTest {

namespace {

using OzPDtm::OzPDataManager;
using OzPDtm::OzPDataManagerIndexInfo;

// Drives the static box calls of OzPDataManager against files on disk and compares the return
// value with what is left afterwards. A test usually builds a box through createTestBox(), repeats
// the operation with something altered, then looks at the box file, the index files, the sort
// record or the garbage count. Library failures are forced by function name right before the call
// under test, after the setup has run. The garbage tests stand on addGarbage() being exact and
// answer the question box through a ModalAnswerer set up beforehand.
class DataManagerCreateTest : public DataManagerTest
{
protected:
    bool indexExists(const char *name) const { return QFile::exists(dtmDir() + QLatin1Char('/') + QLatin1String(name)); }

    static OzPDataManagerIndexInfo oneExtra()
    {
        OzPDataManagerIndexInfo extra;
        const char filter[] = "UCHR\xFE\x90\x0B\x01";
        // sizeof counts the closing NUL as well, so nine bytes are passed for the eight written in
        // the literal.
        extra.addIndexInfo("F0:FILT.IDX", filter, sizeof filter, nullptr, 0);
        return extra;
    }

    // Gives an empty array when the read fails for whatever reason, so isEmpty() is how a test
    // sees an index without a sort record. The 50-byte buffer holds the longest record read here,
    // 49 bytes for eight keys.
    static QByteArray sortRecord(const char *index)
    {
        char buffer[50];
        unsigned long length = sizeof buffer;
        if (_IndexInfoRead(index, DTM_INFO_SORT, buffer, &length) != DTM_OK)
            return QByteArray();
        return QByteArray(buffer, int(length));
    }
};

TEST_F(DataManagerCreateTest, CreatesTheBoxWithItsIndexesAndKeepsThemNextTime)
{
    ASSERT_TRUE(createTestBox(oneExtra()));
    EXPECT_TRUE(QFile::exists(QFile::decodeName(realBox())));
    EXPECT_TRUE(indexExists("TEST.IDX"));
    EXPECT_TRUE(indexExists("FILT.IDX"));
    // The explicit length of 7 keeps the closing zero byte, where a plain C string would end
    // before it.
    EXPECT_EQ(sortRecord(mainIndex), QByteArray("NAME\xFE\x80\x00", 7));
    EXPECT_TRUE(OzPDataManager::checkFile(box));

    const unsigned short card = addRawCard(3);
    ASSERT_TRUE(createTestBox(oneExtra()));
    unsigned short position = 0;
    EXPECT_EQ(_CardIDToIndexNo(mainIndex, card, &position), DTM_OK) << "the main index was kept";
}

TEST_F(DataManagerCreateTest, AChangedSortOrderRebuildsTheMainIndex)
{
    ASSERT_TRUE(createTestBox());
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("NAME", true, false);
    ASSERT_TRUE(OzPDataManager::createFile(box, mainIndex, 7, false, testItems(), keys, OzPDataManagerIndexInfo()));
    // createTestBox() leaves 0x80 in the sixth byte; false as the last argument of addSortKey()
    // gives 0x81, so the differing byte shows that the index was made anew.
    EXPECT_EQ(sortRecord(mainIndex), QByteArray("NAME\xFE\x81\x00", 7));
}

TEST_F(DataManagerCreateTest, NewItemsRebuildEveryIndex)
{
    ASSERT_TRUE(createTestBox());
    ASSERT_EQ(_IndexCreate("F0:qpin0001.tdx", DTM_INDEX_STATIC), DTM_OK);
    // Ties the index to the box by name, nine bytes with the closing NUL. The createFile() call
    // below is not told of this index and has to find it on its own.
    ASSERT_EQ(_IndexInfoWrite("F0:qpin0001.tdx", DTM_INFO_BOXNAME, "TEST.BOX", 9), DTM_OK);
    OzPDtm::OzPDataManagerItemInfo items = testItems();
    items.addTextItem("MORE", QStringLiteral("more"));
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("NAME", true, true);
    ASSERT_TRUE(OzPDataManager::createFile(box, mainIndex, 7, false, items, keys, OzPDataManagerIndexInfo()));
    EXPECT_FALSE(indexExists("qpin0001.tdx"));
    EXPECT_TRUE(indexExists("TEST.IDX"));
    OzPDataManager manager(box);
    EXPECT_EQ(manager.readItemType("MORE"), DTM_TYPE_TEXT);
}

// Forced library codes drive every branch of the preparation of the box and its indexes.
TEST_F(DataManagerCreateTest, PreparationBranches)
{
    struct Case
    {
        const char *function;
        DtmResult code;
        bool boxBefore;      // the box and its indexes exist before the call
        bool result;
        bool boxAfter;
        bool indexesAfter;   // TEST.IDX and FILT.IDX exist afterwards
        const char *message; // a line the call writes, or nullptr
    };
    // Rows without a box beforehand show how far creation got: a failure up to _BoxCreate leaves
    // nothing, a failure from _IndexCreate on leaves the box without TEST.IDX. Among the rows with
    // a box, only the damaged verdict of _DTMFileCheckAppliID costs the indexes, and
    // _DTMFileCheckLevel lets the call succeed for a language or damage code but not for a busy
    // one. The numbers closing the messages are the codes in hexadecimal, as 4a shows.
    const Case cases[] = {
        {"_DTMFileCheckAppliID", DTM_ERR_BUSY, false, false, false, false, nullptr},
        {"_BoxCreate", DTM_ERR_LOCKED, false, false, false, false, nullptr},
        {"_BoxCreate", DTM_ERR_IO, false, false, false, false, nullptr},
        {"_DTMFileCheckAppliID", DTM_ERR_DAMAGED, true, false, true, false, "is incorrect box file 60."},
        {"_DTMFileCheckAppliID", DTM_ERR_APPID, true, false, true, true, "is incorrect box file 62."},
        {"_BoxItemAppend", DTM_ERR_BUSY, true, false, true, true, "error in item append.44"},
        {"_BoxItemAppend", DTM_ERR_TYPE, true, false, true, true, "error in item append.4a"},
        {"_DTMFileCheckLevel", DTM_ERR_BUSY, true, false, true, true, nullptr},
        {"_DTMFileCheckLevel", DTM_ERR_LANGUAGE, true, true, true, true, "has different language code"},
        {"_DTMFileCheckLevel", DTM_ERR_DAMAGED, true, true, true, true, nullptr},
        {"_IndexCreate", DTM_ERR_IO, false, false, true, false, nullptr},
        {"_IndexInfoWrite", DTM_ERR_IO, false, false, true, false, nullptr},
        {"_BoxOpen", DTM_ERR_IO, false, false, true, false, nullptr},
        {"_IndexUnGroup", DTM_ERR_BUSY, false, false, true, false, "error in IndexGroup or IndexUnGroup"},
        {"_IndexUnGroup", DTM_ERR_IO, false, false, true, false, "fatal error in IndexGroup or IndexUnGroup"},
        {"_IndexSort", DTM_ERR_EXPRESSION, false, false, true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.code));
        // Clears what the previous row left; the result is ignored because there may be no box to
        // delete.
        OzPDataManager::deleteFile(box);
        if (c.boxBefore) {
            ASSERT_TRUE(createTestBox(oneExtra()));
        }
        MessageLog log;
        // Forced after the setup above, which runs through the same library and could otherwise
        // use the code up.
        DtmTestForceResult(c.function, c.code, 1);
        EXPECT_EQ(createTestBox(oneExtra()), c.result);
        DtmTestClearForcedResults();
        EXPECT_EQ(QFile::exists(QFile::decodeName(realBox())), c.boxAfter);
        EXPECT_EQ(indexExists("TEST.IDX"), c.indexesAfter);
        if (c.message) {
            EXPECT_TRUE(log.contains(QLatin1String(c.message))) << log.lines().join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(DataManagerCreateTest, AnIndexThatCannotBeDeletedIsSkipped)
{
    ASSERT_TRUE(createTestBox(oneExtra()));
    // A damaged verdict makes the call delete the indexes, as in the table above. The deletion of
    // TEST.IDX fails, and FILT.IDX must go all the same, so one failure does not end the round.
    DtmTestForceResult("_DTMFileCheckAppliID", DTM_ERR_DAMAGED, 1);
    DtmTestForceResult("_IndexDelete", DTM_ERR_IO, 1);
    EXPECT_FALSE(createTestBox(oneExtra()));
    EXPECT_TRUE(indexExists("TEST.IDX"));
    EXPECT_FALSE(indexExists("FILT.IDX"));
}

TEST_F(DataManagerCreateTest, EightSortKeysFitNineMakeAnUnsortedIndex)
{
    OzPDtm::OzPDataManagerSortKey keys;
    for (int i = 0; i < 8; ++i)
        keys.addSortKey("NAME", true, true);
    ASSERT_TRUE(OzPDataManager::createFile(box, mainIndex, 7, false, testItems(), keys, OzPDataManagerIndexInfo()));
    // One key takes six bytes and the record ends with a zero byte: 8 * 6 + 1 = 49. A ninth key
    // would need 55; createFile() then still succeeds, but no sort record can be read.
    EXPECT_EQ(sortRecord(mainIndex).size(), 49);
    keys.addSortKey("NAME", true, true);
    ASSERT_TRUE(OzPDataManager::createFile(box, mainIndex, 7, false, testItems(), keys, OzPDataManagerIndexInfo()));
    EXPECT_TRUE(sortRecord(mainIndex).isEmpty());
}

TEST_F(DataManagerCreateTest, DeleteAndCheck)
{
    ASSERT_TRUE(createTestBox(oneExtra()));
    EXPECT_EQ(OzPDataManager::checkDtmGlobal(), 0);
    EXPECT_TRUE(OzPDataManager::checkFile(box));
    EXPECT_TRUE(OzPDataManager::deleteFile(box));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(realBox())));
    EXPECT_FALSE(indexExists("TEST.IDX"));
    EXPECT_FALSE(OzPDataManager::deleteFile(box));
    EXPECT_FALSE(OzPDataManager::checkFile(box));
    writeFile(QFile::decodeName(realBox()), QByteArray("not a box at all"));
    EXPECT_FALSE(OzPDataManager::checkFile(box));
}

// The garbage tests set amounts one byte apart, 102400 and 102401, so the helper has to hit its
// figure to the byte.
TEST_F(DataManagerCreateTest, LibraryGarbageIsExact)
{
    ASSERT_TRUE(createTestBox());
    addGarbage(1000);
    EXPECT_EQ(garbage(), 1000u);
}

// The defragmentation question is asked above 102400 bytes of garbage.
TEST_F(DataManagerCreateTest, GarbageAlert)
{
    struct Case
    {
        unsigned long garbage;
        int answer;
        bool asked;
        bool result;
        unsigned long garbageAfter;
    };
    // The first row answers Yes as well, so a question asked too early would show as garbage
    // dropping to 0. The result is true just when the box was defragmented; answering No returns
    // false, like no question at all.
    const Case cases[] = {{102400, QMessageBox::Yes, false, false, 102400},
                          {102401, QMessageBox::Yes, true, true, 0},
                          {102401, QMessageBox::No, true, false, 102401}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.garbage);
        OzPDataManager::deleteFile(box);
        ASSERT_TRUE(createTestBox());
        addGarbage(c.garbage);
        OzTest::ModalAnswerer answerer(c.answer);
        QWidget parent;
        EXPECT_EQ(OzPDataManager::checkGarbageAlert(box, &parent), c.result);
        ASSERT_EQ(answerer.boxes().size(), c.asked ? 1 : 0);
        EXPECT_EQ(garbage(), c.garbageAfter);
        if (c.asked) {
            const OzTest::ModalAnswerer::Box &question = answerer.boxes().first();
            EXPECT_EQ(question.title, QStringLiteral("Defragmentation"));
            EXPECT_TRUE(question.text.startsWith(QStringLiteral("<p>Internal Flash has been fragmented.")));
            EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
        }
    }
}

TEST_F(DataManagerCreateTest, TheQuestionDefaultsToNoAndComesBeforeOpening)
{
    ASSERT_TRUE(createTestBox());
    addGarbage(200000);
    OzTest::ModalAnswerer answerer;
    QWidget parent;
    // The constructor itself asks, as it got a parent and the garbage is above the limit.
    // Declining does not keep the box from opening.
    OzPDataManager manager(box, &parent);
    EXPECT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(garbage(), 200000u) << "the default answer is No";
    EXPECT_TRUE(manager.isOpened());
    OzPDataManager withoutParent(box);
    EXPECT_EQ(answerer.boxes().size(), 1) << "no parent, no question";
}

} // namespace

} // namespace PimTest
