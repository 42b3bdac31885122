#include "postalfixture.h"

#include <vector>

using namespace OzTest;

namespace {

PostalRow row(const char *code, int prefecture, const char *municipality, const char *town,
              PostalRow::Kind kind = PostalRow::Listed)
{
    return {code, prefecture, QString::fromUtf8(municipality), QString::fromUtf8(town), kind};
}

// The sample rows with municipalities and towns that exercise the notation rules.
QList<PostalRow> addressRows()
{
    return sampleRows() + QList<PostalRow>{
        row("3140000", 8, "鹿嶋市", ""),
        row("8490000", 41, "鹿島市", ""),
        row("6048001", 26, "京都市中京区", "秋野々町"),
        row("6048002", 26, "京都市中京区", "寺町通り"),
        row("0640820", 1, "札幌市中央区", "大通西二十"),
        row("3000001", 8, "水戸市", "中央"),
        row("3000002", 8, "水戸市", "南町１番"),
        row("3000003", 8, "水戸市", "栄町三ノ五"),
        row("3000005", 8, "水戸市", "見川二"),
        row("3000006", 8, "水戸市", "見川二十三"),
        row("3000007", 8, "水戸市", "仲町"),
        row("3000008", 8, "水戸市", "大嶋"),
        row("3000010", 8, "水戸市", "元町"),
        row("3000011", 8, "水戸市", "元"),
        row("1310001", 13, "墨田区", "同名"),
        row("1310002", 13, "墨田区", "同名"),
        row("1310003", 13, "墨田区", "同名"),
    };
}

class AddressSearch : public PostalTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        PostalTest::SetUp();
        install(Path_hrom_dic, writeDictionary(addressRows(), 3));
        if (patched()) {
            PostalFileOptions options;
            options.base = 3;
            options.version = 4;
            install(Path_cfsh_pch, PostalDictionaryWriter::patch(samplePatchRows(), samplePatchRemoved(),
                                                                 addressRows(), options));
        }
        ASSERT_EQ(open(), patched() ? 2 : 1);
    }
    bool patched() const { return GetParam(); }

    QList<QByteArray> codes(const char *address, int max = 20, int *result = nullptr) const
    {
        return addressCodes(PostalDictionaryWriter::jis(QString::fromUtf8(address)), max, result);
    }
};

TEST_P(AddressSearch, FindsTheCodesOfAnAddress)
{
    struct Case
    {
        const char *address;
        QList<QByteArray> codes;
        QList<QByteArray> patchedCodes;
    };
    const Case cases[] = {
        // Where no record fits, the municipality's prefix-only record does.
        {"東京都千代田区千代田", {"1000001"}, {"1000010"}},
        {"千代田区千代田", {"1000001"}, {"1000010"}},
        {"東京都千代田区新千代田", {"1000010"}, {"1000001"}},
        {"千代田区皇居外苑", {"1000002"}, {"1000010"}},
        {"千代田区新設町", {"1000010"}, {"1000050"}},
        // A hidden span is compared; a shown span is not.
        {"千代田区一ツ橋（１丁目）", {"1000003"}, {"1000010"}},
        {"千代田区大手町", {"1000004"}, {"1000004"}},
        // Full-address records: their own record, another prefecture, another municipality.
        {"千代田区丸の内", {"1000005"}, {"1000005"}},
        {"埼玉県川口市本町", {"1000006"}, {"1000006"}},
        {"川口市本町", {"1000006"}, {"1000006"}},
        {"中央区銀座", {"1000007"}, {"1000007"}},
        {"東京都国頭郡西町", {}, {}},
        {"沖縄県国頭郡西町", {"9999998"}, {"9999998"}},
        // Unlisted records are found; an exclusion record cancels its own match.
        {"千代田区永田町", {"1000008"}, {"1000008"}},
        {"千代田区霞が関", {"1000010"}, {"1000010"}},
        // The municipality alone is its prefix-only record; a town may leave out its closing 町.
        {"千代田区", {"1000010"}, {"1000010"}},
        {"千代田区内幸", {"1000010"}, {"1000010"}},
        // ...but not where another code explains as many characters exactly.
        {"水戸市元", {"3000011"}, {"3000011"}},
        {"水戸市元町", {"3000010"}, {"3000010"}},
        {"北海道札幌市北区北十条西", {"0010010"}, {"0010010"}},
        {"札幌市北区北１０条西", {"0010010"}, {"0010010"}},
        // 鹿島市 and 鹿嶋市 stay apart; 鹿島市 alone may be either.
        {"鹿嶋市", {"3140000"}, {"3140000"}},
        {"佐賀県鹿島市", {"8490000"}, {"8490000"}},
        {"茨城県鹿嶋市", {"3140000"}, {"3140000"}},
        {"鹿島市", {"3140000", "8490000"}, {"3140000", "8490000"}},
        // A Kyoto street description is left out; 通 matches 通り.
        {"京都府京都市中京区烏丸通二条下る秋野々町", {"6048001"}, {"6048001"}},
        {"京都市中京区寺町通", {"6048002"}, {"6048002"}},
        // Numbers in digits or kanji, with or without 十; words often left out; separators.
        {"札幌市中央区大通西２０", {"0640820"}, {"0640820"}},
        {"札幌市中央区大通西二十", {"0640820"}, {"0640820"}},
        {"茨城県水戸市大字中央", {"3000001"}, {"3000001"}},
        {"水戸市字中央", {"3000001"}, {"3000001"}},
        {"水戸市南町１番地", {"3000002"}, {"3000002"}},
        {"水戸市南町一番", {"3000002"}, {"3000002"}},
        {"水戸市栄町３-５", {"3000003"}, {"3000003"}},
        {"水戸市栄町３ノ５", {"3000003"}, {"3000003"}},
        {"水戸市栄町三の五", {"3000003"}, {"3000003"}},
        // A text that ends inside a number of the query does not fit it.
        {"水戸市見川二十三", {"3000006"}, {"3000006"}},
        {"水戸市見川２３", {"3000006"}, {"3000006"}},
        // Old and new forms of a character.
        {"水戸市中町", {"3000007"}, {"3000007"}},
        {"水戸市大島", {"3000008"}, {"3000008"}},
        {"水戸市大嶋", {"3000008"}, {"3000008"}},
        {"大阪府千代田区千代田", {}, {}},
        {"名古屋市", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codes(c.address), patched() ? c.patchedCodes : c.codes) << c.address;
}

TEST_P(AddressSearch, BestCodesUpToTheLimit)
{
    EXPECT_EQ(codes("墨田区同名"), (QList<QByteArray>{"1310001", "1310002", "1310003"}));
    EXPECT_EQ(codes("墨田区同名", 2), (QList<QByteArray>{"1310001", "1310002"}));
}

TEST_P(AddressSearch, MalformedAddresses)
{
    int result = 0;
    const QByteArray odd = PostalDictionaryWriter::jis(QStringLiteral("千代田区")) + 'x';
    std::vector<char> out(160);
    EXPECT_EQ(Adr2ZipSearch(odd.constData(), 20, out.data(), dic()), -3);
    EXPECT_EQ(out[0], '\0');
    // Longer than the query holds: refused, never cut into another address.
    QString longAddress = QStringLiteral("千代田区");
    while (longAddress.size() <= 40)
        longAddress += QStringLiteral("千代田");
    codes(longAddress.toUtf8().constData(), 20, &result);
    EXPECT_EQ(result, -3);
    EXPECT_EQ(Adr2ZipSearch(nullptr, 20, out.data(), dic()), -3);
    EXPECT_EQ(Adr2ZipSearch("", 20, out.data(), nullptr), -4);
    codes("", 20, &result);
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Postal, AddressSearch, ::testing::Bool());

} // namespace
