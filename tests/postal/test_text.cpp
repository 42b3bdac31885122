/*
 * Checks the conversions between postal code text, Unicode and JIS, and the address lists looked
 * up by code or by address. The first two tests call the converters directly and need no
 * dictionary. The AddressLists tests share a fixture that writes the sample rows as a dictionary,
 * opens it and hands it to the lookups through dic(). Out-parameters are preset to a value the
 * call should not leave there, so a written result differs from an untouched one.
 */
#include "postalfixture.h"

#include <oz/ozaddressitem.h>

using namespace OzTest;

namespace {

TEST(PostalText, EncodeZipStr)
{
    struct Case
    {
        QString text;
        QString code;
    };
    // Short input is filled up with zeros on the right to seven digits, so 100 becomes 1000000,
    // while eight digits pass through uncut. Separators are dropped and full-width digits become
    // ASCII.
    const Case cases[] = {
        {QStringLiteral("100-0001"), QStringLiteral("1000001")},
        {QStringLiteral("１００－０００１"), QStringLiteral("1000001")},
        {QStringLiteral("100 0001"), QStringLiteral("1000001")},
        {QStringLiteral("100"), QStringLiteral("1000000")},
        {QStringLiteral("12345678"), QStringLiteral("12345678")},
        // Only whole digits count: 丱 (U+4E31) is no 1.
        {QStringLiteral("丱丱"), QString()},
        {QStringLiteral("abc"), QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeZipStr(c.text), c.code) << qPrintable(c.text);
        // QString compares null and empty as equal, so the line above cannot tell them apart.
        EXPECT_EQ(EncodeZipStr(c.text).isNull(), c.code.isNull()) << qPrintable(c.text);
    }
    EXPECT_EQ(EncodeZipLabel(QStringLiteral("1000001")), QStringLiteral("１００－０００１"));
    EXPECT_EQ(EncodeZipLabel(QStringLiteral("１００－０００１")), QStringLiteral("１００－０００１"));
    EXPECT_TRUE(EncodeZipLabel(QString()).isNull());
}

// Every character of JIS X 0208 comes back as itself.
TEST(PostalText, JisRoundTrip)
{
    int characters = 0;
    for (int row = 0x21; row <= 0x74; ++row) {
        // JIS X 0208 assigns nothing in rows 0x29 to 0x2F.
        if (row > 0x28 && row < 0x30)
            continue;
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            const char jis[3] = {char(row), char(cell), 0};
            const QString text = YDicJisToUnicode(jis);
            if (text.size() != 1 || text.at(0) == QChar::ReplacementCharacter)
                continue; // an unassigned cell
            ++characters;
            EXPECT_EQ(UnicodeToYDicJis(text), QString::fromLatin1(jis, 2)) << row << " " << cell;
        }
    }
    // Cells without a character are skipped above, so a converter that knew no characters would
    // pass the loop unchecked. The count rules that out.
    EXPECT_GT(characters, 6800);
    // ASCII is widened first: A1- gives the same JIS bytes as its full-width form. The next two
    // lines do the same for lookalikes with separate Unicode code points, the tilde and wave dash
    // and the two minus signs.
    EXPECT_EQ(UnicodeToYDicJis(QStringLiteral("A1-")), UnicodeToYDicJis(QStringLiteral("Ａ１−")));
    EXPECT_EQ(UnicodeToYDicJis(QStringLiteral("～")), UnicodeToYDicJis(QStringLiteral("〜")));
    EXPECT_EQ(UnicodeToYDicJis(QStringLiteral("－")), UnicodeToYDicJis(QStringLiteral("−")));
    // The Roman numeral is not in JIS X 0208, and the result is null.
    EXPECT_TRUE(UnicodeToYDicJis(QStringLiteral("Ⅱ")).isNull());
    EXPECT_EQ(EncodeAdrStr(QStringLiteral("千代田区")), UnicodeToYDicJis(QStringLiteral("千代田区")));
}

class AddressLists : public PostalTest
{
protected:
    void SetUp() override
    {
        PostalTest::SetUp();
        QList<PostalRow> rows = sampleRows();
        // Two codes with the same city and town make one address ambiguous, which FromAddress
        // needs for its two-item answer.
        for (const char *code : {"1310001", "1310002"})
            rows.append({code, 13, QStringLiteral("墨田区"), QStringLiteral("同名"), PostalRow::Listed});
        install(Path_hrom_dic, writeDictionary(rows, 1));
        ASSERT_EQ(open(), 1);
    }
};

TEST_F(AddressLists, FromZip)
{
    struct Case
    {
        const char *zip;
        int mode;
        const char *found;
        QStringList cities;
    };
    // Mode 1 looks up the code itself, with the fallbacks described below. Mode 0 steps to the
    // next existing code and 255 to the previous one, so 1000001 gives 1000002 and 1000002 gives
    // 1000001. Mode 2 is refused.
    const Case cases[] = {
        {"100-0001", 1, "1000001", {QStringLiteral("千代田区千代田")}},
        {"1000010", 1, "1000010", {QStringLiteral("千代田区"), QStringLiteral("千代田区内幸町")}},
        // A code that does not exist: the next in its first three digits, else the three digits' own
        // code, else the code after that.
        {"1000011", 1, "1000099", {QStringLiteral("千代田区最終")}},
        {"0019999", 1, "0010000", {QStringLiteral("札幌市北区")}},
        {"1010000", 1, "1020072", {QStringLiteral("千代田区飯田橋")}},
        {"1000001", 0, "1000002", {QStringLiteral("千代田区皇居外苑")}},
        {"1000002", 255, "1000001", {QStringLiteral("千代田区千代田")}},
        {"9999999", 0, nullptr, {}},
        {"1000001", 2, nullptr, {}},
    };
    for (const Case &c : cases) {
        QString found = QStringLiteral("untouched");
        const QList<OZAddressItem> items = GetOzAddressListFromZip(dic(), QString::fromLatin1(c.zip), &found, c.mode);
        QStringList cities;
        for (const OZAddressItem &item : items) {
            cities.append(item.city);
            EXPECT_EQ(item.zip, found) << c.zip;
            EXPECT_FALSE(item.showZip);
            EXPECT_FALSE(item.state.isEmpty());
        }
        EXPECT_EQ(cities, c.cities) << c.zip << " mode " << c.mode;
        // A refused mode leaves the out-parameter alone, whereas stepping past the last code,
        // 9999999 in mode 0, empties it.
        if (c.mode == 2)
            EXPECT_EQ(found, QStringLiteral("untouched"));
        else
            EXPECT_EQ(found, c.found ? QString::fromLatin1(c.found) : QString()) << c.zip;
    }
    QString found = QStringLiteral("untouched");
    EXPECT_TRUE(GetOzAddressListFromZip(dic(), QStringLiteral("--"), &found, 1).isEmpty());
    EXPECT_EQ(found, QStringLiteral("untouched"));
    // The prefecture comes from the record, not from the code's neighbours, which lie in 東京都.
    const QList<OZAddressItem> saitama = GetOzAddressListFromZip(dic(), QStringLiteral("1000006"), &found, 1);
    ASSERT_EQ(saitama.size(), 1);
    EXPECT_EQ(saitama.at(0).state, QStringLiteral("埼玉県"));
    EXPECT_EQ(saitama.at(0).city, QStringLiteral("川口市本町"));
}

TEST_F(AddressLists, FromAddress)
{
    // Starts as true so that the false expected below must have been written by the call.
    bool multi = true;
    QList<OZAddressItem> items =
        GetOzAddressListFromAdr(dic(), EncodeAdrStr(QStringLiteral("東京都千代田区千代田")), &multi, 1);
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(multi);
    EXPECT_EQ(items.at(0).zip, QStringLiteral("100-0001"));
    EXPECT_EQ(items.at(0).state, QStringLiteral("東京都"));
    EXPECT_EQ(items.at(0).city, QStringLiteral("千代田区千代田"));
    EXPECT_FALSE(items.at(0).showZip);

    items = GetOzAddressListFromAdr(dic(), EncodeAdrStr(QStringLiteral("墨田区同名")), &multi, 1);
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(multi);
    EXPECT_EQ(items.at(0).zip, QStringLiteral("131-0001"));
    EXPECT_EQ(items.at(1).zip, QStringLiteral("131-0002"));
    // With several codes for one address the items differ just by code, so they ask for it to be
    // shown.
    EXPECT_TRUE(items.at(0).showZip);

    // The same ambiguous address with a last argument of 0 gives no items, and multi goes back
    // from true to false.
    EXPECT_TRUE(GetOzAddressListFromAdr(dic(), EncodeAdrStr(QStringLiteral("墨田区同名")), &multi, 0).isEmpty());
    EXPECT_FALSE(multi);
    EXPECT_TRUE(GetOzAddressListFromAdr(dic(), QString(), &multi, 1).isEmpty());
}

} // namespace
