/*
 * Checks stepping from a postal code to the nearest existing code above or below it, once with a
 * dictionary alone and once with a patch over it. The expected answers come from an ordered set of
 * the existing codes, so step() is compared with plain set lookups. Fixed cases then cover area
 * borders, direction values and malformed input.
 */
#include "postalfixture.h"

#include <QByteArray>

using namespace OzTest;

namespace {

constexpr int Previous = 1;
constexpr int Next = 0;

QByteArray codeText(quint32 code)
{
    return QByteArray::number(code).rightJustified(7, '0');
}

class NearestCode : public PostalTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        PostalTest::SetUp();
        install(Path_hrom_dic, writeDictionary(sampleRows(), 3));
        if (patched())
            install(Path_hfsh_pch, writePatch(3, 4));
        // open() returns 2 when a patch is in use with the dictionary and 1 for the dictionary
        // alone, so a patch that does not pair stops the test here.
        ASSERT_EQ(open(), patched() ? 2 : 1);
    }
    bool patched() const { return GetParam(); }
    std::set<quint32> existing() const { return patched() ? patchedCodes() : existingCodes(sampleRows()); }
    QList<QByteArray> recordsOf(const QByteArray &code) const
    {
        // A code that the patch removes or lists is answered from the patch rows alone; they
        // replace the dictionary's records for that code and are not merged with them.
        bool inPatch = samplePatchRemoved().contains(code);
        for (const PostalRow &r : samplePatchRows())
            inPatch = inPatch || r.code == code;
        return listedRecords(patched() && inPatch ? samplePatchRows() : sampleRows(), code);
    }
};

// Every code next to an existing one, and the edges of every area, against the set of existing codes.
TEST_P(NearestCode, StepsToTheNeighbouringExistingCode)
{
    const std::set<quint32> codes = existing();
    std::set<quint32> probes = {0, 9999999};
    for (quint32 area = 0; area < 100; ++area) {
        probes.insert(area * 100000);
        probes.insert(area * 100000 + 99999);
    }
    for (quint32 code : codes) {
        for (int delta = -2; delta <= 2; ++delta) {
            // The lower limit is tested in 64 bits because an unsigned code would wrap: code 1
            // with delta -2 gives -1 here, but 4294967295 in 32 bits.
            if (qint64(code) + delta >= 0 && code + delta <= 9999999)
                probes.insert(code + delta);
        }
    }
    for (quint32 probe : probes) {
        const QByteArray zip = codeText(probe);
        // upper_bound finds the first code greater than the probe, and the element before
        // lower_bound is the last one smaller, so an existing code is never its own neighbour.
        // With the patch, 1000004 steps back to 1000001.
        const auto above = codes.upper_bound(probe);
        const auto below = codes.lower_bound(probe);
        const QByteArray next = above == codes.end() ? QByteArray() : codeText(*above);
        const QByteArray previous = below == codes.begin() ? QByteArray() : codeText(*std::prev(below));
        for (const auto &[direction, expected] : {std::pair(Next, next), std::pair(Previous, previous)}) {
            const PostalAnswer answer = step(zip.constData(), direction);
            EXPECT_EQ(answer.near, expected) << zip.constData() << " direction " << direction;
            const QList<QByteArray> records = expected.isEmpty() ? QList<QByteArray>() : recordsOf(expected);
            EXPECT_EQ(answer.result, records.size()) << zip.constData() << " direction " << direction;
            EXPECT_EQ(answer.records, records) << zip.constData() << " direction " << direction;
        }
    }
}

TEST_P(NearestCode, Edges)
{
    struct Case
    {
        const char *zip;
        int direction;
        const char *near;
        // Differs from near where the patch adds or removes codes; an empty string means there is
        // no neighbour.
        const char *patchedNear;
    };
    const Case cases[] = {
        {"9999999", Next, "", ""},
        {"9999998", Next, "9999999", ""},
        {"0010000", Previous, "", ""},
        {"0000000", Next, "0010000", "0010000"},
        // An area without codes.
        {"5000000", Next, "9000001", "5000001"},
        {"5012345", Previous, "1300000", "5000001"},
        // The last code of an area, and codes that exist no more after the patch.
        {"0010045", Next, "0600001", "0600001"},
        {"1000001", Next, "1000002", "1000004"},
        {"1000004", Previous, "1000003", "1000001"},
        {"1000010", Next, "1000099", "1000050"},
        // Unlisted and exclusion-only codes are not steps.
        {"1000007", Next, "1000010", "1000010"},
        // Only the low byte of the direction counts.
        {"1000004", 0x101, "1000003", "1000001"},
        {"1000004", 0x100, "1000005", "1000005"},
        {"100-0004", 2, "1000005", "1000005"},
    };
    for (const Case &c : cases) {
        const PostalAnswer answer = step(c.zip, c.direction);
        EXPECT_EQ(answer.near, QByteArray(patched() ? c.patchedNear : c.near)) << c.zip << " " << c.direction;
        if (answer.near.isEmpty()) {
            EXPECT_EQ(answer.result, 0) << c.zip;
        }
    }
}

TEST_P(NearestCode, MalformedCodes)
{
    // A hyphen is accepted after the third digit, as in 100-0004 above, but not after the fourth.
    // The result -3 sets malformed input apart from 0, a valid code without a neighbour.
    for (const char *zip : {"", "123456", "12345678", "1234-567", "12a4567"}) {
        const PostalAnswer answer = step(zip, Next);
        EXPECT_EQ(answer.result, -3) << zip;
        EXPECT_TRUE(answer.near.isEmpty()) << zip;
    }
}

INSTANTIATE_TEST_SUITE_P(Postal, NearestCode, ::testing::Bool());

} // namespace
