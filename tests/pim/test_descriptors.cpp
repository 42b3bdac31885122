// Item, sort-key and index descriptors and the expression builders.
#include <oz/ozpdatamanagerexpression.h>
#include <oz/ozpdatamanagerindexinfo.h>
#include <oz/ozpdatamanageriteminfo.h>
#include <oz/ozpdatamanagersortkey.h>

#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using namespace OzPDtm;

namespace {

// The size is passed by hand because the expected expressions hold zero bytes inside and at the
// end; a length measured from the literal would stop at the first of them. Change a literal and
// its count together.
QByteArray bytes(const char *data, int size)
{
    return QByteArray(data, size);
}

} // namespace

TEST(ItemInfo, AddOperationsStoreTypeAndKind)
{
    OzPDataManagerItemInfo items;
    EXPECT_TRUE(items.addTextItem("FULL", QStringLiteral("full name")));
    EXPECT_TRUE(items.addUcharItem("SCTG", QStringLiteral("category")));
    EXPECT_TRUE(items.addBitItem("TYPE", QStringLiteral("type")));
    // The flag picks the stored type: false gives 8 and true gives 10, while the kind stays 14 for
    // both.
    EXPECT_TRUE(items.addUshortItem("ARMN", QStringLiteral("alarm"), false));
    EXPECT_TRUE(items.addUshortItem("RFRQ", QStringLiteral("freq"), true));
    EXPECT_TRUE(items.addUlongItem("MLID", QStringLiteral("id")));
    // A repeated category item is neither merged nor refused: both calls succeed and the expected
    // table has CTGR at positions 6 and 7.
    EXPECT_TRUE(items.addCategoryItem());
    EXPECT_TRUE(items.addCategoryItem());
    EXPECT_TRUE(items.addColorItem("COLR", QStringLiteral("color")));
    EXPECT_TRUE(items.addTimeItem("tIM1", QStringLiteral("start")));
    EXPECT_TRUE(items.addBinaryItem("BINA", QStringLiteral("bin")));
    // A name shorter than four letters is padded with spaces, so "AB" comes back as "AB  " in the
    // last expected row.
    EXPECT_TRUE(items.addTextItem("AB", QStringLiteral("short")));
    const struct {
        const char *name;
        int type;
        int kind;
    } expected[] = {{"FULL", 17, 18}, {"SCTG", 11, 13}, {"TYPE", 6, 13}, {"ARMN", 8, 14},
                    {"RFRQ", 10, 14}, {"MLID", 18, 15}, {"CTGR", 12, 8},  {"CTGR", 12, 8},
                    {"COLR", 13, 12}, {"tIM1", 4, 6},   {"BINA", 9, 11},  {"AB  ", 17, 18}};
    // This has to end the test on a mismatch, since the loop indexes items by the length of the
    // expected table.
    ASSERT_EQ(items.size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(QByteArray(items[qsizetype(i)].name, 4), QByteArray(expected[i].name)) << i;
        EXPECT_EQ(items[qsizetype(i)].type, expected[i].type) << i;
        EXPECT_EQ(items[qsizetype(i)].kind, expected[i].kind) << i;
    }
    // addCategoryItem takes no arguments, so it has to supply this label itself.
    EXPECT_EQ(items[6].label, QStringLiteral("category"));
    // Copies share until changed.
    OzPDataManagerItemInfo copy = items;
    // The append must detach the copy first; otherwise the original would grow from 12 to 13
    // entries too.
    copy.addTextItem("MEM1", QStringLiteral("notes"));
    EXPECT_EQ(items.size(), qsizetype(std::size(expected)));
}

// A record's label holds at most 37 bytes of UTF-8 and a closing zero. A longer label is cut after
// the last whole character that fits, so the text may end before byte 37.
TEST(ItemInfo, RecordsCutLabelsOnCharacterBoundaries)
{
    OzPDataManagerItemInfo items;
    items.addTextItem("EXAC", QString(37, QLatin1Char('a')));
    items.addTextItem("LONG", QString(38, QLatin1Char('b')));
    // 12 three-byte characters are 36 bytes; a 13th would end at byte 39.
    items.addTextItem("JAPN", QString(13, QChar(0x65E5)));
    items.addTextItem("EMPT", QString());
    const std::vector<BoxItemRecord> records = items.toBoxItemRecords();
    ASSERT_EQ(records.size(), 4u);
    // Checked at compile time: padding or another label length would change the record's layout.
    static_assert(sizeof(BoxItemRecord) == 44);
    EXPECT_EQ(records[0].type, 17);
    EXPECT_EQ(records[0].kind, 18);
    EXPECT_EQ(QByteArray(records[0].name, 4), QByteArray("EXAC"));
    EXPECT_EQ(QByteArray(records[0].label), QByteArray(37, 'a'));
    EXPECT_EQ(records[0].label[37], 0);
    EXPECT_EQ(QByteArray(records[1].label), QByteArray(37, 'b'));
    // Half a character left at the end would decode to a replacement character and fail here. The
    // zero at byte 36 shows that the cut text ends right after the twelfth character.
    EXPECT_EQ(QString::fromUtf8(records[2].label), QString(12, QChar(0x65E5)));
    EXPECT_EQ(records[2].label[36], 0);
    EXPECT_EQ(records[3].label[0], 0);
}

// The result is the number of bytes written, closing zero included: six for each key plus one. No
// keys give 1, four give 25 and eight give 49.
TEST(SortKey, CreateSortExp)
{
    OzPDataManagerSortKey keys;
    char buffer[64];
    // The filler makes sure that the zero found at the start was written by the call.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(keys.createSortExp(buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], 0);
    keys.addSortKey("FULL", true, true);
    keys.addSortKey("CPNY", true, false);
    keys.addSortKey("LTDY", false, true);
    keys.addSortKey("TIM1", false, false);
    ASSERT_EQ(keys.createSortExp(buffer, sizeof buffer), 25u);
    // The last byte of each key encodes its two flags: true/true 80, true/false 81, false/true 82,
    // false/false 83, in hex. The literal is split because the C of CPNY would otherwise be read
    // as part of the hex escape before it.
    EXPECT_EQ(bytes(buffer, 25), bytes("FULL\xFE\x80" "CPNY\xFE\x81" "LTDY\xFE\x82" "TIM1\xFE\x83", 25));
    // Eight keys fit 50 bytes; nine do not, and nothing is written.
    OzPDataManagerSortKey eight;
    for (int i = 0; i < 8; ++i)
        eight.addSortKey("TITL", true, true);
    char small[50];
    EXPECT_EQ(eight.createSortExp(small, sizeof small), 49u);
    // Nine keys need 9 * 6 + 1 = 55 bytes. The call answers 0, and the filler still in small[0]
    // shows that no partial expression was left behind.
    eight.addSortKey("TITL", true, true);
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(eight.createSortExp(small, sizeof small), 0u);
    EXPECT_EQ(small[0], 'x');
}

TEST(IndexInfo, AddIndexInfoLimits)
{
    OzPDataManagerIndexInfo indexes;
    // The length handed to addIndexInfo counts the closing zero, so nine bytes are stored for an
    // expression whose visible part has eight.
    const QByteArray search("RTYP\xFE\x9B\x0B\xFF\x00", 9);
    const QByteArray sort("REDT\xFE\x82\x00", 7);
    indexes.addIndexInfo("F0:OZDATE4.IDX", search.constData(), 9, sort.constData(), 7);
    ASSERT_EQ(indexes.size(), 1);
    EXPECT_STREQ(indexes[0].indexFileName, "F0:OZDATE4.IDX");
    EXPECT_EQ(indexes[0].searchLength, 9u);
    EXPECT_EQ(indexes[0].sortLength, 7u);
    EXPECT_EQ(bytes(indexes[0].searchExp, 9), search);
    EXPECT_EQ(bytes(indexes[0].sortExp, 7), sort);
    // Both values lie exactly on the limits, 255 characters for the file name and 50 bytes for an
    // expression, and are still accepted.
    const QByteArray longest(255, 'n');
    const QByteArray fifty(50, '\x01');
    indexes.addIndexInfo(longest.constData(), fifty.constData(), 50, fifty.constData(), 50);
    EXPECT_EQ(indexes.size(), 2);
    const QByteArray tooLong(256, 'n');
    const QByteArray fiftyOne(51, '\x01');
    // The message must be announced before the call that emits it, once for each refused call. The
    // three calls exceed one limit each: the name, the search expression and the sort expression.
    QTest::ignoreMessage(QtWarningMsg, "too long indexFname or searchExp or sortExp");
    indexes.addIndexInfo(tooLong.constData(), nullptr, 0, nullptr, 0);
    QTest::ignoreMessage(QtWarningMsg, "too long indexFname or searchExp or sortExp");
    indexes.addIndexInfo("X.IDX", fiftyOne.constData(), 51, nullptr, 0);
    QTest::ignoreMessage(QtWarningMsg, "too long indexFname or searchExp or sortExp");
    indexes.addIndexInfo("X.IDX", nullptr, 0, fiftyOne.constData(), 51);
    EXPECT_EQ(indexes.size(), 2);
    const OzPDataManagerIndexInfo shared = indexes;
    EXPECT_EQ(shared.size(), 2);
}

TEST(Expression, BytesOfTheSubsystemsExpressions)
{
    // Time values are five bytes long and may contain zeros, so builders have to copy them by
    // length and not as strings.
    unsigned char t1[5] = {0x7E, 0x85, 0x08, 0x00, 0x00};
    unsigned char t2[5] = {0x7E, 0x85, 0x0F, 0xFE, 0xFF};
    // A condition is the name, a two-byte operator, a type byte, the value and one zero at the
    // very end: 4 + 2 + 1 + 1 + 1 = 9 bytes for SCTG equal to 7. Chained conditions are joined by
    // two bytes, and timeRange writes its item name once for both bounds. A null or empty name
    // becomes four spaces.
    const struct {
        QByteArray built;
        QByteArray expected;
    } cases[] = {
        {OzPDataManagerExpression::uchar("SCTG", DTM_OP_EQUAL, 7), bytes("SCTG\xFE\x90\x0B\x07\x00", 9)},
        {OzPDataManagerExpression::categoryLabel(QStringLiteral("Biz")), bytes("TITL\xFE\x95\xFE\x90\x11" "Biz\x00", 13)},
        {OzPDataManagerExpression::category(254), bytes("CTGR\xFE\x92\x0C\xFE\x00", 9)},
        {OzPDataManagerExpression()
             .where("RTYP", DTM_OP_EQUAL, DTM_TYPE_UCHAR, QByteArray(1, '\xFF'))
             .where("MDAY", DTM_OP_EQUAL, DTM_TYPE_UCHAR, QByteArray(1, '\0'))
             .bytes(),
         bytes("RTYP\xFE\x90\x0B\xFF\xFE\x86MDAY\xFE\x90\x0B\x00\x00", 19)},
        {OzPDataManagerExpression::uchar("RTYP", DTM_OP_NOT_EQUAL, 0xFF), bytes("RTYP\xFE\x9B\x0B\xFF\x00", 9)},
        {OzPDataManagerExpression::timeRange("TIM1", t1, t2),
         bytes("TIM1\xFE\x98\x04\x7E\x85\x08\x00\x00\xFE\x84\xFE\x9A\x04\x7E\x85\x0F\xFE\xFF\x00", 23)},
        {OzPDataManagerExpression::time("REDT", DTM_OP_GREATER_EQUAL, t1), bytes("REDT\xFE\x98\x04\x7E\x85\x08\x00\x00\x00", 13)},
        {OzPDataManagerExpression::text(nullptr, DTM_OP_CONTAINS, QString(QChar(0xE9))), bytes("    \xFE\x92\x11\xC3\xA9\x00", 10)},
        {OzPDataManagerExpression::text("", DTM_OP_CONTAINS, QString()), bytes("    \xFE\x92\x11\x00", 8)},
        {OzPDataManagerExpression::text("FULL", DTM_OP_EQUAL, QStringLiteral("x")), bytes("FULL\xFE\x90\x11x\x00", 9)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].built, cases[i].expected) << i;
}

namespace {

// An item table of four items; item 1 names item 3 as its companion.
struct Table
{
    ExtItemInfo items[4] = {};
    ItemExtension extensions[4] = {};
    ExtBoxInfo info = {};

    Table(const char *defaultSort, unsigned char direction)
    {
        const char *names[] = {"FULL", "NAPR", "CPNY", "MEM1"};
        for (int i = 0; i < 4; ++i) {
            // Item names are four bytes without a terminator, so they are copied by length.
            std::memcpy(items[i].name, names[i], 4);
            items[i].type = DTM_TYPE_TEXT;
            items[i].extension = &extensions[i];
        }
        std::memcpy(info.defaultSortItem, defaultSort, 4);
        info.defaultSortDirection = direction;
        info.itemCount = 4;
        // The structure points into itself here, and its items point at its extensions. A copied
        // Table would still refer to the original's arrays.
        info.items = items;
    }
};

} // namespace

TEST(Expression, SortCondition)
{
    // Room for two six-byte keys and the closing zero, the longest result asked for in this test.
    unsigned char buffer[13];
    Table plain("MEM1", 1);
    // Item numbers count from 1, so 2 is NAPR. The default sort item follows as second key, and
    // its direction byte of 1 makes it run the same way as the first.
    ASSERT_EQ(OzPDataManagerExpression::sortCondition(&plain.info, 2, buffer, true), 13);
    EXPECT_EQ(bytes(reinterpret_cast<char *>(buffer), 13), bytes("NAPR\xFE\x80MEM1\xFE\x80\x00", 13));
    // The default sort item runs against the key when the direction byte is 0.
    Table opposite("MEM1", 0);
    ASSERT_EQ(OzPDataManagerExpression::sortCondition(&opposite.info, 2, buffer, true), 13);
    // Index 11 is the last byte of the second key, which takes up bytes 6 to 11.
    EXPECT_EQ(buffer[11], DTM_KEY_DESCENDING);
    // Sorting by the default item itself gives one key.
    ASSERT_EQ(OzPDataManagerExpression::sortCondition(&plain.info, 4, buffer, false), 7);
    EXPECT_EQ(bytes(reinterpret_cast<char *>(buffer), 7), bytes("MEM1\xFE\x81\x00", 7));
    // A companion comes before the default item.
    plain.items[0].companionWord = DTM_ITEM_COMPANION;
    std::memcpy(plain.extensions[0].companion, "CPNY", 4);
    ASSERT_EQ(OzPDataManagerExpression::sortCondition(&plain.info, 1, buffer, false), 13);
    EXPECT_EQ(bytes(reinterpret_cast<char *>(buffer), 13), bytes("FULL\xFE\x81" "CPNY\xFE\x81\x00", 13));
    // No default item: one key; a bad item number: -1.
    Table none("\0\0\0\0", 1);
    EXPECT_EQ(OzPDataManagerExpression::sortCondition(&none.info, 3, buffer, true), 7);
    EXPECT_EQ(OzPDataManagerExpression::sortCondition(&none.info, 9, buffer, true), -1);
}
