/*
 * Checks how the dictionary reader answers when its file is cut short or holds wrong offsets and
 * counts. The fixture keeps one good image in memory; a test damages a copy or the installed file,
 * then compares what open and the searches return with what the sample rows lead to. The order
 * decides what is tested: bytes changed before open meet the selection checks first, while a file
 * shortened after open can only be caught by the reads of a search.
 */
#include "postalfixture.h"

#include <QFile>
#include <QtEndian>

#include <functional>

using namespace OzTest;

namespace {

// Reads four bytes, high byte first, with no check of the file's size, so offset + 4 must not pass
// its end.
quint32 field(const QByteArray &file, int offset)
{
    return qFromBigEndian<quint32>(file.constData() + offset);
}

void setField(QByteArray &file, int offset, quint32 value)
{
    // data() detaches a shared QByteArray, so writing into a copy leaves m_file as it was.
    qToBigEndian<quint32>(value, file.data() + offset);
}

class DamagedDictionary : public PostalTest
{
protected:
    void SetUp() override
    {
        PostalTest::SetUp();
        m_file = writeDictionary(sampleRows(), 2);
        // A fatal failure in SetUp keeps the test body from running, so field() isn't called on an
        // empty image.
        ASSERT_FALSE(m_file.isEmpty());
    }
    QString installedPath() const { return sysRoot() + QLatin1String(Path_hrom_dic); }

    QByteArray m_file;
};

// A dictionary cut at a section boundary (and just past one) after it was chosen: every search that
// needs the lost bytes reports a read failure; the others still answer.
TEST_F(DamagedDictionary, TruncatedAtEverySectionBoundary)
{
    // Where each search's sections end: the code search reads up to the end of the record blocks, the
    // nearest-code search also the run table, the address search also the address index.
    const quint32 recordsEnd = field(m_file, 64);
    const quint32 runsEnd = field(m_file, 40);
    // A set, so offsets that coincide are tried once; the last value loses only the file's final
    // byte.
    std::set<quint32> cuts = {0, 100, 128, 200, 256, quint32(m_file.size() - 1)};
    for (int offset : {16, 24, 32, 40, 48, 56, 64}) {
        cuts.insert(field(m_file, offset));
        cuts.insert(field(m_file, offset) + 3);
    }
    for (quint32 size : cuts) {
        // The previous round left the installed file short, so the whole image goes back before
        // open, and the cut comes after it.
        install(Path_hrom_dic, m_file);
        ASSERT_EQ(open(), 1);
        ASSERT_TRUE(QFile::resize(installedPath(), size));
        for (const char *zip : {"0010010", "1000004", "1300000", "9999999"}) {
            const int records = listedRecords(sampleRows(), zip).size();
            EXPECT_EQ(search(zip).result, size >= recordsEnd ? records : -2) << zip << " cut at " << size;
            const int stepped = step(zip, 1).result;
            EXPECT_TRUE(size >= runsEnd ? stepped >= 0 : stepped == -2) << zip << " cut at " << size;
        }
        // Within the address index, what is left may still hold the entry searched for.
        int result = 0;
        addressCodes(PostalDictionaryWriter::jis(QStringLiteral("千代田区千代田")), 20, &result);
        EXPECT_TRUE(size <= field(m_file, 48) ? result == -2 : result == -2 || result == 1) << "cut at " << size;
    }
}

// A cut file whose length field was mended to match is passed over when it lacks its sections.
TEST_F(DamagedDictionary, TruncatedFilesAreNotChosen)
{
    for (quint32 size : {quint32(0), quint32(64), quint32(127), quint32(255), field(m_file, 16) + 302,
                         field(m_file, 56) + 201, quint32(m_file.size() - 1)}) {
        QByteArray cut = m_file.left(size);
        install(Path_hrom_dic, cut);
        EXPECT_EQ(open(), -4) << size;
        // The length field fills bytes 96 to 99: cuts of 0 and 64 bytes don't have it, a cut of
        // 127 does.
        if (size >= 100) {
            setField(cut, 96, size);
            install(Path_hrom_dic, cut);
            const int result = open();
            EXPECT_TRUE(result == -4 || result == 1) << size;
            if (result == 1) {
                // What is still there is read right; what is not is an error, never a wrong answer.
                for (const char *zip : {"0010010", "9999999"}) {
                    const int found = search(zip).result;
                    EXPECT_TRUE(found < 0 || found == listedRecords(sampleRows(), zip).size()) << size;
                    const PostalAnswer stepped = step(zip, 1);
                    EXPECT_TRUE(stepped.result < 0 || stepped.result == stepped.records.size()) << size;
                }
            }
        }
    }
}

TEST_F(DamagedDictionary, HeaderOffsetsOutsideTheFile)
{
    const quint32 size = quint32(m_file.size());
    for (int offset : {16, 24, 32, 40, 44, 48, 56, 60, 64}) {
        // size is the first offset outside the file and size - 1 its last byte; 0xFFFFFFFF is -1
        // as a signed number and wraps round when anything is added, and 0x7FFFFFFF is the largest
        // signed value.
        for (quint32 value : {size, size - 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x00FFFFFFu}) {
            QByteArray damaged = m_file;
            setField(damaged, offset, value);
            install(Path_hrom_dic, damaged);
            const int result = open();
            if (result == 1) {
                // Passed the selection checks: the searches that reach the field refuse it, the others
                // answer as before.
                const int found = search("1000004").result;
                EXPECT_TRUE(found < 0 || found == 1) << offset << " = " << value;
                const int stepped = step("1000004", 0).result;
                EXPECT_TRUE(stepped < 0 || stepped == 1) << offset << " = " << value;
                int result = 0;
                const QList<QByteArray> codes =
                    addressCodes(PostalDictionaryWriter::jis(QStringLiteral("千代田区大手町")), 20, &result);
                EXPECT_TRUE(result < 0 || codes == QList<QByteArray>{"1000004"}) << offset << " = " << value;
            } else {
                EXPECT_EQ(result, -4) << offset << " = " << value;
            }
        }
    }
}

TEST_F(DamagedDictionary, ReadBoundsAndRanges)
{
    const quint32 level1 = field(m_file, 16);
    const quint32 level2 = field(m_file, 24);
    const quint32 areaIndex = field(m_file, 56);
    const quint32 runs = field(m_file, 64);
    // Level-1 entries take three bytes, so entry 10, for codes that begin with 10, starts 30 bytes
    // in: a prefecture byte, then a two-byte start within level 2. Its end is the start held by
    // the next entry, at area10 + 4.
    const quint32 area10 = level1 + 10 * 3;
    const quint32 area10Entries = level2 + qFromBigEndian<quint16>(m_file.constData() + area10 + 1);
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        int search;
        // 2 is a marker, not a count: the step must then give the same result as search("1000004")
        // on that file.
        int step;
    };
    // Damage to the area index or the run table alone leaves search at 1, since the code search
    // uses neither.
    const Case cases[] = {
        {"level-2 bound too small", [](QByteArray &f) { setField(f, 80, 6); }, -2, 2},
        {"level-2 bound zero", [](QByteArray &f) { setField(f, 80, 0); }, -2, 2},
        {"area ends before it starts",
         [=](QByteArray &f) { qToBigEndian<quint16>(0, f.data() + area10 + 4); }, -3, 2},
        {"area not whole entries",
         [=](QByteArray &f) {
             qToBigEndian<quint16>(qFromBigEndian<quint16>(f.constData() + area10 + 4) + 1, f.data() + area10 + 4);
         },
         -3, 2},
        {"area past the read bound",
         [=](QByteArray &f) {
             const quint16 start = qFromBigEndian<quint16>(f.constData() + area10 + 1);
             // The highest end that still leaves whole six-byte entries: a start of 12 gives 12 +
             // 65520 = 65532. The length is then in order and only the read bound refuses it.
             qToBigEndian<quint16>(quint16(start + (0xFFFF - start) / 6 * 6), f.data() + area10 + 4);
         },
         -2, 2},
        {"prefecture beyond the table", [=](QByteArray &f) { f[area10] = char(60); }, -3, -3},
        {"block far past the next one", [=](QByteArray &f) { f[area10Entries + 2] = char(0x7F); }, -3, -3},
        {"blocks beyond one search",
         [=](QByteArray &f) {
             for (int i = 0; i < 3; ++i)
                 f[area10Entries + 6 + 2 + i] = char(0x10);
         },
         -2, -2},
        {"ask1ji outside JIS", [](QByteArray &f) { f[130] = 0; }, -3, -3},
        {"area index out of order", [=](QByteArray &f) { qToBigEndian<quint16>(0xFFFF, f.data() + areaIndex + 20); },
         1, -3},
        {"area index of another length", [](QByteArray &f) { setField(f, 60, 200); }, 1, -3},
        {"run of no codes",
         [=](QByteArray &f) {
             // Index entries take two bytes, so area 10's is 20 bytes in and gives the number of
             // its first run. Runs take four bytes, the last being the count, set to 0 here.
             const quint16 first = qFromBigEndian<quint16>(f.constData() + areaIndex + 20);
             f[runs + first * 4 + 3] = 0;
         },
         1, -3},
        {"run beyond the last code",
         [=](QByteArray &f) {
             const quint16 first = qFromBigEndian<quint16>(f.constData() + areaIndex + 20);
             // With 0x98 in front, the run starts at 0x98FFFF = 10027007, above 9999999.
             qToBigEndian<quint16>(0xFFFF, f.data() + runs + first * 4 + 1);
             f[runs + first * 4] = char(0x98);
         },
         1, -3},
    };
    for (const Case &c : cases) {
        QByteArray damaged = m_file;
        c.damage(damaged);
        install(Path_hrom_dic, damaged);
        const int result = open();
        ASSERT_TRUE(result == 1 || result == -4) << c.name;
        if (result != 1)
            continue;
        EXPECT_EQ(search("1000004").result, c.search) << c.name;
        const PostalAnswer stepped = step("1000003", 0);
        EXPECT_EQ(stepped.result, c.step == 2 ? search("1000004").result : c.step) << c.name;
    }
}

} // namespace
