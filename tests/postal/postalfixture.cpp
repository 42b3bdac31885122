/*
 * Runs the postal searches against generated files and turns their raw output into lists that
 * tests can compare. A test installs its files, calls open, and then searches with the handle that
 * open keeps. Output buffers are longer than the size the library may fill, and the guard bytes
 * behind that size reveal a write past it. The expected codes and records are worked out from the
 * same sample rows that the files are made of, without asking the library.
 */
#include "postalfixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace OzTest {

namespace {

// Not zero, so that a stray terminating zero behind a buffer is noticed as well.
constexpr char Guard = char(0xA5);

PostalRow row(const char *code, int prefecture, const char *municipality, const char *town,
              PostalRow::Kind kind = PostalRow::Listed)
{
    return {code, prefecture, QString::fromUtf8(municipality), QString::fromUtf8(town), kind};
}

// The records lie back to back, each closed by a zero: for "A", "BC" the second starts at byte 2.
// Nothing marks the end of the list, so count must be the number the search returned.
QList<QByteArray> readRecords(const char *out, int count)
{
    QList<QByteArray> records;
    for (int i = 0; i < count; ++i) {
        records.append(QByteArray(out));
        out += strlen(out) + 1;
    }
    return records;
}

} // namespace

void PostalTest::TearDown()
{
    // The handle is closed before the environment that holds its files is taken down.
    if (m_dic)
        ZipFin(m_dic);
    m_dic = nullptr;
    Environment::TearDown();
}

void PostalTest::install(const char *devicePath, const QByteArray &bytes) const
{
    writeDeviceFile(QString::fromLatin1(devicePath), bytes);
}

int PostalTest::open()
{
    // Closes an earlier handle first, so a test can install other files and open again.
    if (m_dic)
        ZipFin(m_dic);
    m_dic = nullptr;
    return ZipInit(&m_dic);
}

PostalAnswer PostalTest::search(const char *zip, int max) const
{
    // Allows 81 bytes for each record, 243 for a max of 3, with 16 guard bytes behind them. A max
    // of zero or less still gets room for one record, so the first byte can be checked.
    const std::size_t size = std::size_t(std::max(max, 1)) * 81;
    std::vector<char> out(size + 16, Guard);
    PostalAnswer answer;
    answer.result = Zip2AdrSearch(zip, max, out.data(), m_dic);
    for (std::size_t i = size; i < out.size(); ++i)
        EXPECT_EQ(out[i], Guard) << "written past the buffer for " << zip;
    // Without a match the library must have put a zero into the first byte, where the guard stood
    // before.
    if (answer.result > 0)
        answer.records = readRecords(out.data(), answer.result);
    else
        EXPECT_EQ(out[0], '\0');
    return answer;
}

PostalAnswer PostalTest::step(const char *zip, int direction, int max) const
{
    const std::size_t size = std::size_t(std::max(max, 1)) * 81;
    std::vector<char> out(size + 16, Guard);
    // The first 8 bytes take a seven-digit code and its zero; the other 8 are guards.
    char near[8 + 8];
    memset(near, Guard, sizeof near);
    PostalAnswer answer;
    answer.result = Zip2AdrSearchNP(zip, max, direction, near, out.data(), m_dic);
    for (std::size_t i = size; i < out.size(); ++i)
        EXPECT_EQ(out[i], Guard) << "written past the buffer for " << zip;
    for (std::size_t i = 8; i < sizeof near; ++i)
        EXPECT_EQ(near[i], Guard) << "written past the nearest code for " << zip;
    // Reads at most 8 bytes, so a code left without a terminating zero cannot run on into the
    // guards.
    answer.near = QByteArray(near, int(strnlen(near, 8)));
    if (answer.result > 0)
        answer.records = readRecords(out.data(), answer.result);
    return answer;
}

// The codes come back in slots of 8 bytes, so the third starts at byte 16. For a max of 3 the byte
// at 24 must still be the guard. The library's own result goes to result if given; when it is zero
// or less the list is empty.
QList<QByteArray> PostalTest::addressCodes(const QByteArray &jis, int max, int *result) const
{
    std::vector<char> out(std::size_t(std::max(max, 1)) * 8 + 8, Guard);
    const int found = Adr2ZipSearch(jis.constData(), max, out.data(), m_dic);
    if (result)
        *result = found;
    EXPECT_EQ(out[std::size_t(std::max(max, 1)) * 8], Guard) << "written past the buffer";
    QList<QByteArray> codes;
    for (int i = 0; i < found; ++i)
        codes.append(QByteArray(out.data() + 8 * i));
    return codes;
}

QList<PostalRow> sampleRows()
{
    QList<PostalRow> rows = {
        row("0010000", 1, "札幌市北区", ""),
        row("0010010", 1, "札幌市北区", "北十条西"),
        row("0010010", 1, "札幌市北区", "北十条東"),
        row("0010011", 1, "札幌市北区", "北十一条西"),
        row("0010045", 1, "札幌市北区", "麻生町"),
        row("0600001", 1, "札幌市中央区", "北一条西"),
        row("0600002", 1, "札幌市中央区", "北二条西"),
        row("1000001", 13, "千代田区", "千代田"),
        row("1000002", 13, "千代田区", "皇居外苑"),
        row("1000003", 13, "千代田区", "一ツ橋{（１丁目）}"),
        row("1000004", 13, "千代田区", "大手町[（次のビルを除く）]"),
        row("1000005", 13, "千代田区", "丸の内", PostalRow::FullAddress),
        row("1000006", 11, "川口市", "本町"),
        row("1000007", 13, "中央区", "銀座"),
        row("1000008", 13, "千代田区", "永田町", PostalRow::Unlisted),
        row("1000009", 13, "千代田区", "霞が関", PostalRow::Exclusion),
        row("1000010", 13, "千代田区", ""),
        row("1000010", 13, "千代田区", "{}"),
        row("1000010", 13, "千代田区", "内幸町"),
        row("1000099", 13, "千代田区", "最終"),
        row("1000100", 13, "千代田区", "次の中"),
        row("1020072", 13, "千代田区", "飯田橋"),
        row("1020073", 13, "千代田区", "九段北"),
        row("9000001", 47, "那覇市", "港町"),
        row("9999998", 47, "国頭郡", "西町"),
        row("9999999", 47, "国頭郡", "東町"),
    };
    // A code with 25 records, 6 of which repeat earlier ones among the first 20.
    const char *const towns[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十",
                                 "十一", "十二", "十三", "十四", "十五", "十六", "十七", "十八", "十九"};
    for (int i = 0; i < 14; ++i)
        rows.append(row("1300000", 13, "墨田区", towns[i]));
    // Records 15 to 20 repeat the first six. The first 20 therefore hold 14 different texts, and
    // all 25 hold 19.
    for (int i = 0; i < 6; ++i)
        rows.append(row("1300000", 13, "墨田区", towns[i]));
    for (int i = 14; i < 19; ++i)
        rows.append(row("1300000", 13, "墨田区", towns[i]));
    return rows;
}

// Replaces a code that the sample rows have, 1000001, and adds three they lack: two in the gap
// between 1000010 and 1000099, and one far from its neighbours.
QList<PostalRow> samplePatchRows()
{
    return {
        row("1000001", 13, "千代田区", "新千代田"),
        row("1000050", 13, "千代田区", "新設町"),
        row("1000051", 13, "千代田区", "新設南"),
        row("5000001", 21, "岐阜市", "新町"),
    };
}

// Two codes in a row and the highest one, so a step to the next or previous code has to pass over
// a gap and meets a new end.
QList<QByteArray> samplePatchRemoved()
{
    return {"1000002", "1000003", "9999999"};
}

// Codes that have only Unlisted or Exclusion rows do not count. As numbers they lose their leading
// zeros, "0010000" becoming 10000, and the set keeps them in ascending order without duplicates.
std::set<quint32> existingCodes(const QList<PostalRow> &rows)
{
    std::set<quint32> codes;
    for (const PostalRow &r : rows) {
        if (r.kind == PostalRow::Listed || r.kind == PostalRow::FullAddress)
            codes.insert(r.code.toUInt());
    }
    return codes;
}

std::set<quint32> patchedCodes()
{
    // Removal comes last, so a code that was both added and removed would be absent.
    std::set<quint32> codes = existingCodes(sampleRows());
    for (quint32 code : existingCodes(samplePatchRows()))
        codes.insert(code);
    for (const QByteArray &code : samplePatchRemoved())
        codes.erase(code.toUInt());
    return codes;
}

QList<QByteArray> listedRecords(const QList<PostalRow> &rows, const QByteArray &code)
{
    QList<QByteArray> records;
    for (const PostalRow &r : rows) {
        if (r.code != code || (r.kind != PostalRow::Listed && r.kind != PostalRow::FullAddress))
            continue;
        const QByteArray text = PostalDictionaryWriter::listedText(r);
        // A repeated text is kept once, at its first place, so 1300000 in the sample rows gives 19
        // records and not 25.
        if (!records.contains(text))
            records.append(text);
    }
    return records;
}

QByteArray writeDictionary(const QList<PostalRow> &rows, int version, int blockBytes)
{
    PostalFileOptions options;
    options.version = version;
    options.blockBytes = blockBytes;
    QString error;
    const QByteArray file = PostalDictionaryWriter::dictionary(rows, options, &error);
    // A failed generation is reported with the writer's message but does not stop the test; the
    // caller then gets the empty array.
    EXPECT_FALSE(file.isEmpty()) << qPrintable(error);
    return file;
}

// The patch is generated with sampleRows as its underlying rows, so it belongs with a dictionary
// written from them, whose version is passed as base.
QByteArray writePatch(int base, int version, int sequence, int blockBytes)
{
    PostalFileOptions options;
    options.base = base;
    options.version = version;
    options.sequence = sequence;
    options.blockBytes = blockBytes;
    QString error;
    const QByteArray file = PostalDictionaryWriter::patch(samplePatchRows(), samplePatchRemoved(), sampleRows(),
                                                          options, &error);
    EXPECT_FALSE(file.isEmpty()) << qPrintable(error);
    return file;
}

} // namespace OzTest
