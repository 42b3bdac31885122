/*
 * Searches a dictionary by postal code and compares the count and the raw JIS records with what
 * the sample rows call for. CodeSearch repeats its tests with and without a patch and with two
 * block sizes, so the answers must not depend on how the data is laid out. The remaining tests use
 * the plain PostalTest fixture for code formats and for a missing dictionary. Files must be
 * installed before open(), whose result tells how many were taken up.
 */
#include "postalfixture.h"

#include <tuple>

using namespace OzTest;

namespace {

// Encodes expected text with the dictionary writer's own converter, so it can be compared byte for
// byte with the records a search returns.
QByteArray jis(const char *text)
{
    return PostalDictionaryWriter::jis(QString::fromUtf8(text));
}

// Dictionary alone or with the patch, and the writer's block size (small blocks split areas and codes
// over many blocks).
class CodeSearch : public PostalTest, public ::testing::WithParamInterface<std::tuple<bool, int>>
{
protected:
    void SetUp() override
    {
        PostalTest::SetUp();
        const auto [patched, blockBytes] = GetParam();
        install(Path_hrom_dic, writeDictionary(sampleRows(), 3, blockBytes));
        if (patched)
            install(Path_cfsh_pch, writePatch(3, 4, 0, blockBytes));
        ASSERT_EQ(open(), patched ? 2 : 1);
    }
    bool patched() const { return std::get<0>(GetParam()); }
};

TEST_P(CodeSearch, ListsEveryCodeAsTheRowsGiveIt)
{
    // Besides the codes of the rows, the probes include codes that no sample row has, such as
    // 1000011 and 1010000, which must give a count of 0 and not a neighbour's records.
    QList<QByteArray> probes = {"0000000", "0010001", "0010046", "0500000", "1000011", "1000098", "1010000",
                                "1020071", "1999999", "5000001", "9000000", "9999997"};
    for (const PostalRow &r : sampleRows() + samplePatchRows())
        probes.append(r.code);
    // The patch answers for the codes it removes as well as those it has rows for. Such a code is
    // looked up in the patch rows alone, so a removed code without a patch row expects an empty
    // list rather than the dictionary's old records.
    QList<QByteArray> patchCodes = samplePatchRemoved();
    for (const PostalRow &r : samplePatchRows())
        patchCodes.append(r.code);
    for (const QByteArray &code : probes) {
        const bool fromPatch = patched() && patchCodes.contains(code);
        const QList<QByteArray> expected = listedRecords(fromPatch ? samplePatchRows() : sampleRows(), code);
        const PostalAnswer answer = search(code.constData());
        EXPECT_EQ(answer.result, expected.size()) << code.constData();
        EXPECT_EQ(answer.records, expected) << code.constData();
    }
}

TEST_P(CodeSearch, RecordFormsAndSpans)
{
    struct Case
    {
        const char *code;
        QList<QByteArray> records;
    };
    // The expected records are spelled out here instead of being derived by listedRecords, so a
    // mistake in that helper cannot hide one in the search. Where the patch changes a code, the
    // expectation depends on patched(): 1000001 turns from 千代田 into 新千代田.
    const QList<Case> cases = {
        {"0010000", {jis("北海道／札幌市北区")}},
        {"0010010", {jis("北海道／札幌市北区北十条西"), jis("北海道／札幌市北区北十条東")}},
        // A hidden span is not listed; a shown span is listed without its marks.
        {"1000003", patched() ? QList<QByteArray>{} : QList<QByteArray>{jis("東京都／千代田区一ツ橋")}},
        {"1000004", {jis("東京都／千代田区大手町（次のビルを除く）")}},
        // Full-address records: asked for, another prefecture, another municipality.
        {"1000005", {jis("東京都／千代田区丸の内")}},
        {"1000006", {jis("埼玉県／川口市本町")}},
        {"1000007", {jis("東京都／中央区銀座")}},
        // Unlisted and exclusion records are found but not listed.
        {"1000008", {}},
        {"1000009", {}},
        // A prefix-only record and a plain record with empty text are one address.
        {"1000010", {jis("東京都／千代田区"), jis("東京都／千代田区内幸町")}},
        {"9999998", {jis("沖縄県／国頭郡西町")}},
        {"9999999", patched() ? QList<QByteArray>{} : QList<QByteArray>{jis("沖縄県／国頭郡東町")}},
        {"1000001", {patched() ? jis("東京都／千代田区新千代田") : jis("東京都／千代田区千代田")}},
        {"5000001", patched() ? QList<QByteArray>{jis("岐阜県／岐阜市新町")} : QList<QByteArray>{}},
    };
    for (const Case &c : cases) {
        const PostalAnswer answer = search(c.code);
        EXPECT_EQ(answer.result, c.records.size()) << c.code;
        EXPECT_EQ(answer.records, c.records) << c.code;
    }
}

TEST_P(CodeSearch, RepeatsGoBeforeTheLimit)
{
    // Taken from the sample rows in patched runs too, so the patch data must leave 1300000 alone.
    const QList<QByteArray> all = listedRecords(sampleRows(), "1300000");
    ASSERT_EQ(all.size(), 19);
    struct Case
    {
        int max;
        int result;
    };
    // The limit counts distinct records: 20 and 25 both give the 19 there are, and 5 gives the
    // first five in order. If repeats used up places, a limit of 19 could return fewer than 19.
    for (const Case &c : {Case{20, 19}, Case{25, 19}, Case{19, 19}, Case{5, 5}, Case{1, 1}}) {
        const PostalAnswer answer = search("1300000", c.max);
        EXPECT_EQ(answer.result, c.result) << c.max;
        EXPECT_EQ(answer.records, all.mid(0, c.result)) << c.max;
    }
    // A limit of 0 is an argument error, not an empty answer.
    EXPECT_EQ(search("1300000", 0).result, -3);
}

// Two patch states times two block sizes run each TEST_P four times.
INSTANTIATE_TEST_SUITE_P(Postal, CodeSearch,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(2048, 24)));

TEST_F(PostalTest, CodeFormats)
{
    install(Path_hrom_dic, writeDictionary(sampleRows(), 1));
    ASSERT_EQ(open(), 1);
    struct Case
    {
        const char *zip;
        int result;
    };
    // Accepted are seven ASCII digits, or three and four with one hyphen between. The full-width
    // digit's literal is split because its last hex escape would otherwise swallow the zeros that
    // follow.
    const Case cases[] = {
        {"1000001", 1}, {"100-0001", 1}, {"1000-001", -3}, {"10-00001", -3}, {"100000", -3},
        {"10000011", -3}, {"100-00011", -3}, {"100-000", -3}, {"1000001-", -3}, {"", -3},
        {"abcdefg", -3}, {"10000 1", -3}, {"\xef\xbc\x91" "000001", -3}, {"100--0001", -3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(search(c.zip).result, c.result) << c.zip;
    EXPECT_EQ(Zip2AdrSearch(nullptr, 20, std::vector<char>(81).data(), dic()), -3);
}

TEST_F(PostalTest, SearchWithoutDictionary)
{
    // Filled with x so that the terminator expected in out[0] must come from the call. The code
    // itself is well formed, so -4 stands for the absent dictionary and not for a format error,
    // which is -3.
    std::vector<char> out(81, 'x');
    char near[8];
    EXPECT_EQ(Zip2AdrSearch("1000001", 1, out.data(), nullptr), -4);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(Zip2AdrSearchNP("1000001", 1, 0, near, out.data(), nullptr), -4);
    EXPECT_EQ(near[0], '\0');
}

} // namespace
