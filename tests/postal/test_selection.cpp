/*
 * Checks which dictionary and patch are opened when the SD card, the CF card and internal storage
 * hold various files. The generated files carry their own name in the record for 1000001, so a
 * search shows which one answered. Further tests take the choice apart: check_fileStatus() judges
 * a candidate file, verchk_withPatch() works patches into the versions of nine slots, and
 * latestVersion() picks a slot from these. The rest covers handles, a search in a single file and
 * the fixed paths.
 */
#include "postalfixture.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

using namespace OzTest;

namespace {

// fileName() uses these values as array indexes, so their order must match its two name lists.
enum Place { SdCard, CfCard, Internal };

const char *placePath(Place place)
{
    return place == SdCard ? Path_cfsh_dic : place == CfCard ? Path_hfsh_dic : Path_hrom_dic;
}

// One file at one of the three places.
struct File
{
    enum Kind { Dictionary, Patch, BadMagic, WrongLength, Damaged };
    Place place;
    Kind kind;
    int version = 1;
    // For a patch, the version of the dictionary it is made for; the two pair when the numbers are
    // equal.
    int base = 0;
    int sequence = 0;
};

// Code and municipality are the same in every file, so the town name is what tells the records
// apart.
PostalRow namedRow(const char *name)
{
    return {"1000001", 13, QStringLiteral("千代田区"), QString::fromUtf8(name), PostalRow::Listed};
}

const char *fileName(const File &file)
{
    static const char *const dictionaries[] = {"ＳＤ辞書", "ＣＦ辞書", "内蔵辞書"};
    static const char *const patches[] = {"ＳＤ差分", "ＣＦ差分", "内蔵差分"};
    return file.kind == File::Patch ? patches[file.place] : dictionaries[file.place];
}

QByteArray fileBytes(const File &file)
{
    PostalFileOptions options;
    options.version = file.version;
    options.base = file.base;
    options.sequence = file.sequence;
    const QList<PostalRow> dictionaryRows = {namedRow(fileName(file)),
                                             {"1000002", 13, QStringLiteral("千代田区"), QStringLiteral("皇居外苑")}};
    if (file.kind == File::Patch)
        return PostalDictionaryWriter::patch({namedRow(fileName(file))}, {}, dictionaryRows, options);
    QByteArray bytes = PostalDictionaryWriter::dictionary(dictionaryRows, options);
    switch (file.kind) {
    case File::BadMagic:
        bytes[2] = 0x29;
        break;
    case File::WrongLength:
        bytes.append('\0');
        break;
    case File::Damaged:
        // The file keeps its length, and its size used as an offset is the first position beyond
        // the last byte.
        qToBigEndian<quint32>(quint32(bytes.size()), bytes.data() + 16); // level-1 index past the end
        break;
    default:
        break;
    }
    return bytes;
}

struct Case
{
    const char *name;
    QList<File> files;
    // 2 for a dictionary with a patch, 1 for a dictionary alone, -2 when there is no file and -4
    // when files exist but none can be used.
    int result;
    const char *dictionary; // whose records 1000001 gives, or null
    const char *patch;      // the patch's name when one is in use
};

class Selection : public PostalTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(Selection, ChoosesAmongTheFivePlaces)
{
    const Case &c = GetParam();
    for (const File &file : c.files)
        install(placePath(file.place), fileBytes(file));
    ASSERT_EQ(open(), c.result);
    ASSERT_NE(dic(), nullptr);
    if (!c.dictionary) {
        EXPECT_EQ(dic()->mainFile, nullptr);
        EXPECT_EQ(dic()->patchInUse, 0);
        for (unsigned char opened : dic()->opened)
            EXPECT_EQ(opened, 0);
        return;
    }
    // The patch has its own record for 1000001, which takes precedence over the dictionary's.
    const char *listed = c.patch ? c.patch : c.dictionary;
    const PostalAnswer answer = search("1000001");
    ASSERT_EQ(answer.result, 1);
    EXPECT_EQ(answer.records.at(0), PostalDictionaryWriter::listedText(namedRow(listed)));
    EXPECT_EQ(dic()->patchInUse, c.patch ? 1 : 0);
    int opened = 0;
    for (unsigned char flag : dic()->opened)
        opened += flag;
    EXPECT_EQ(opened, c.patch ? 2 : 1);
    // The other code comes from the dictionary even with a patch in use.
    EXPECT_EQ(search("1000002").result, 1);
}

// The inner braces give place, kind, version, base and sequence. In
// PatchedDictionaryBeatsNewerBare the patch of version 7 fits internal version 5, and the pair
// counts as version 7, which beats the bare 6 on CF. A matching patch is used even when its number
// is lower: version 2 for dictionary 5 still gives result 2.
const Case cases[] = {
    {"Nothing", {}, -2, nullptr, nullptr},
    {"InternalAlone", {{Internal, File::Dictionary, 5}}, 1, "内蔵辞書", nullptr},
    {"SdBeforeCfAtEqualVersions", {{SdCard, File::Dictionary, 4}, {CfCard, File::Dictionary, 4}}, 1, "ＳＤ辞書",
     nullptr},
    {"CfBeforeInternalAtEqualVersions", {{CfCard, File::Dictionary, 4}, {Internal, File::Dictionary, 4}}, 1,
     "ＣＦ辞書", nullptr},
    {"NewerVersionWins", {{SdCard, File::Dictionary, 4}, {CfCard, File::Dictionary, 6}}, 1, "ＣＦ辞書", nullptr},
    {"NewerInternalBeatsCard", {{SdCard, File::Dictionary, 3}, {Internal, File::Dictionary, 5}}, 1, "内蔵辞書",
     nullptr},
    {"PatchForInternal", {{Internal, File::Dictionary, 5}, {SdCard, File::Patch, 6, 5}}, 2, "内蔵辞書", "ＳＤ差分"},
    {"PatchOlderThanItsDictionaryStillPairs", {{Internal, File::Dictionary, 5}, {CfCard, File::Patch, 2, 5}}, 2,
     "内蔵辞書", "ＣＦ差分"},
    {"PatchForAnotherVersion", {{Internal, File::Dictionary, 5}, {SdCard, File::Patch, 6, 4}}, 1, "内蔵辞書",
     nullptr},
    {"PatchOfVersionZeroIsNotUsed", {{Internal, File::Dictionary, 5}, {SdCard, File::Patch, 0, 5}}, 1, "内蔵辞書",
     nullptr},
    {"PatchedDictionaryBeatsNewerBare",
     {{CfCard, File::Dictionary, 6}, {Internal, File::Dictionary, 5}, {SdCard, File::Patch, 7, 5}}, 2, "内蔵辞書",
     "ＳＤ差分"},
    {"TwoPatchesSdByDefault",
     {{Internal, File::Dictionary, 5}, {SdCard, File::Patch, 6, 5, 2}, {CfCard, File::Patch, 6, 5, 2}}, 2,
     "内蔵辞書", "ＳＤ差分"},
    {"TwoPatchesCfWithHigherSequence",
     {{Internal, File::Dictionary, 5}, {SdCard, File::Patch, 6, 5, 1}, {CfCard, File::Patch, 6, 5, 2}}, 2,
     "内蔵辞書", "ＣＦ差分"},
    {"VersionZeroNeverChosen", {{Internal, File::Dictionary, 0}}, -4, nullptr, nullptr},
    {"CardWithPatchOnly", {{SdCard, File::Patch, 6, 5}}, -4, nullptr, nullptr},
    {"BadMagicOnCard", {{SdCard, File::BadMagic, 4}}, -4, nullptr, nullptr},
    {"WrongLengthInternal", {{Internal, File::WrongLength, 4}}, -4, nullptr, nullptr},
    {"DamagedInternal", {{Internal, File::Damaged, 4}}, -4, nullptr, nullptr},
    {"DamagedCardPassedOver", {{SdCard, File::Damaged, 9}, {Internal, File::Dictionary, 2}}, 1, "内蔵辞書",
     nullptr},
    {"BadMagicCardPassedOver", {{CfCard, File::BadMagic, 9}, {Internal, File::Dictionary, 2}}, 1, "内蔵辞書",
     nullptr},
};

// The case names become part of the test names, so googletest needs them to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Postal, Selection, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST_F(PostalTest, CandidateStatus)
{
    install(Path_cfsh_dic, fileBytes({SdCard, File::Patch, 6, 5}));
    install(Path_hfsh_dic, fileBytes({CfCard, File::WrongLength, 3}));
    install(Path_hrom_dic, fileBytes({Internal, File::Dictionary, 5}));
    ASSERT_EQ(open(), 2);
    // SD holds a patch: not a dictionary there, a valid patch; CF's length is wrong twice over.
    const unsigned char expected[5] = {0xFE, 1, 0xFD, 0xFE, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dic()->status[i], expected[i]) << i;
    EXPECT_EQ(dic()->headers[1][4], 5);
    EXPECT_EQ(dic()->headers[1][5], 6);
    EXPECT_EQ(dic()->headers[4][3], 2);
    EXPECT_EQ(dic()->opened[1] + dic()->opened[4], 2);
}

TEST_F(PostalTest, UnreadableCandidateIsPassedOver)
{
    install(Path_cfsh_dic, fileBytes({SdCard, File::Dictionary, 9}));
    install(Path_hrom_dic, fileBytes({Internal, File::Dictionary, 2}));
    // A folder where the SD file should be cannot be read as a file.
    const QString sdFile = sysRoot() + QLatin1String(Path_cfsh_dic);
    ASSERT_TRUE(QFile::remove(sdFile));
    ASSERT_TRUE(QDir().mkpath(sdFile));
    ASSERT_EQ(open(), 1);
    // Version 9 would win over 2 if it took part, so opening the internal file shows that 0xFF
    // removes a candidate from the choice.
    EXPECT_EQ(dic()->status[0], 0xFF);
    EXPECT_EQ(dic()->opened[4], 1);
}

TEST_F(PostalTest, FinishingFailedAndOpenHandles)
{
    // -2 has to come first, while nothing is installed; the second round adds a file that exists
    // but is unusable. ZipInit() hands out a handle in both failures, and the caller still passes
    // it to ZipFin().
    for (int expected : {-2, -4}) {
        if (expected == -4)
            install(Path_hrom_dic, fileBytes({Internal, File::BadMagic, 1}));
        ydic_info *handle = nullptr;
        EXPECT_EQ(ZipInit(&handle), expected);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(ZipFin(handle), 1);
    }
    install(Path_hrom_dic, fileBytes({Internal, File::Dictionary, 5}));
    install(Path_cfsh_pch, fileBytes({SdCard, File::Patch, 6, 5}));
    ydic_info *handle = nullptr;
    ASSERT_EQ(ZipInit(&handle), 2);
    EXPECT_EQ(ZipFin(handle), 1);
    EXPECT_EQ(ZipInit(nullptr), -3);
    EXPECT_EQ(ZipFin(nullptr), 1);
    EXPECT_EQ(Zip7Hook(), 0);
}

// The slot choice: the highest version wins; among equal versions the higher priority, which ranks
// SD, CF and internal dictionaries alone before the patched slots.
TEST(PostalSlots, LatestVersion)
{
    // Slots 0, 3 and 6 stand for the SD, CF and internal dictionaries alone. With version 6 in
    // both slots 7 and 8, priority 2 against 1 gives slot 7. Version 0 marks a slot that cannot be
    // chosen; when all nine are 0 the answer is -1.
    const unsigned char priority[9] = {9, 6, 5, 8, 4, 3, 7, 2, 1};
    struct Case
    {
        unsigned char version[9];
        int slot;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {{4, 0, 0, 4, 0, 0, 4, 0, 0}, 0},
        {{0, 0, 0, 4, 0, 0, 4, 0, 0}, 3},
        {{0, 0, 0, 0, 0, 0, 0, 6, 6}, 7},
        {{4, 0, 0, 0, 0, 0, 5, 0, 0}, 6},
        {{0, 0, 0, 0, 6, 6, 5, 0, 0}, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(latestVersion(c.version, priority), c.slot) << c.slot;
}

// Patches pair with the dictionary versions they were made for; a dictionary with a matching patch
// is only opened with it, and of two equal patches the CF one wins with the higher sequence number.
TEST(PostalSlots, PatchPairing)
{
    struct Case
    {
        unsigned char sd[3]; // status, base, version; sequence numbers below
        unsigned char cf[3];
        unsigned char sdSequence;
        unsigned char cfSequence;
        unsigned char version[9];
        int slot;
    };
    const Case cases[] = {
        {{1, 5, 6}, {0, 0, 0}, 0, 0, {0, 0, 0, 0, 0, 0, 0, 6, 0}, 7},
        {{1, 3, 6}, {0, 0, 0}, 0, 0, {0, 0, 0, 0, 0, 0, 5, 0, 0}, 6},
        {{1, 5, 6}, {1, 5, 6}, 1, 2, {0, 0, 0, 0, 0, 0, 0, 6, 6}, 8},
        {{1, 5, 6}, {1, 5, 6}, 2, 1, {0, 0, 0, 0, 0, 0, 0, 6, 6}, 7},
        {{0xFE, 5, 6}, {1, 5, 7}, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 7}, 8},
    };
    for (const Case &c : cases) {
        ydic_info handle = {};
        handle.status[1] = c.sd[0];
        handle.status[3] = c.cf[0];
        handle.status[4] = 1;
        // In a patch header byte 4 is the base version, byte 5 the patch's own version and byte 15
        // the sequence number.
        handle.headers[1][4] = c.sd[1];
        handle.headers[1][5] = c.sd[2];
        handle.headers[1][15] = c.sdSequence;
        handle.headers[3][4] = c.cf[1];
        handle.headers[3][5] = c.cf[2];
        handle.headers[3][15] = c.cfSequence;
        // Slot 6 starts with internal version 5. A patch of version 6 for base 5 clears it and
        // puts 6 in slot 7, whereas a patch for base 3 leaves the 5 in place.
        unsigned char version[9] = {0, 0, 0, 0, 0, 0, 5, 0, 0};
        // Set up anew for each case because the call changes it. In the third and fourth cases the
        // versions come out the same, yet slot 8 and then slot 7 are expected, so the sequence
        // numbers can take effect through the priorities alone.
        unsigned char priority[9] = {9, 6, 5, 8, 4, 3, 7, 2, 1};
        EXPECT_EQ(verchk_withPatch(&handle, version, priority), 1);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(version[i], c.version[i]) << "slot " << i << " of case " << c.slot;
        EXPECT_EQ(latestVersion(version, priority), c.slot);
    }
}

TEST_F(PostalTest, StatusCheckOfOneCandidate)
{
    install(Path_hrom_dic, writeDictionary(sampleRows(), 3));
    const QByteArray path = QFile::encodeName(sysRoot() + QLatin1String(Path_hrom_dic));
    ydic_info handle = {};
    EXPECT_EQ(check_fileStatus(4, &handle, path.constData()), 0);
    EXPECT_EQ(handle.status[4], 1);
    EXPECT_EQ(handle.headers[4][5], 3);
    // The same file is no patch, and a number out of range changes nothing.
    EXPECT_EQ(check_fileStatus(3, &handle, path.constData()), 0);
    // The number passed selects the kind of check as well as the entry: 4 expects a dictionary and
    // 3 a patch, so one file gets 1 and then 0xFE.
    EXPECT_EQ(handle.status[3], 0xFE);
    const ydic_info before = handle;
    EXPECT_EQ(check_fileStatus(5, &handle, path.constData()), 0);
    EXPECT_EQ(memcmp(&before, &handle, sizeof handle), 0);
    EXPECT_EQ(check_fileStatus(0, &handle, (path + ".absent").constData()), 0);
    EXPECT_EQ(handle.status[0], 0);

    // One file searched alone: an unlisted record is met but not listed.
    FILE *file = fopen(path.constData(), "rb");
    ASSERT_NE(file, nullptr);
    char out[20 * 81];
    char found = 0;
    // The return value counts listed records, while found tells whether the code was met at all:
    // 1000008 and 1000011 both return 0, but just the first sets found.
    EXPECT_EQ(Zip2AdrSearchBody("1000008", 20, out, file, &found), 0);
    EXPECT_EQ(found, 1);
    found = 0;
    EXPECT_EQ(Zip2AdrSearchBody("100-0001", 20, out, file, &found), 1);
    EXPECT_EQ(found, 1);
    found = 0;
    EXPECT_EQ(Zip2AdrSearchBody("1000011", 20, out, file, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Zip2AdrSearchBody("1000-001", 20, out, file, &found), -3);
    fclose(file);

    char digits[8];
    int2ascii(42, digits);
    EXPECT_STREQ(digits, "0000042");
}

// On a card the dictionary and the patch share one path, so a card holds one or the other, not
// both.
TEST_F(PostalTest, CandidatePaths)
{
    EXPECT_STREQ(Path_cfsh_dic, "/mnt/sd/QtPalmtop/etc/yubin02.dat");
    EXPECT_STREQ(Path_cfsh_pch, "/mnt/sd/QtPalmtop/etc/yubin02.dat");
    EXPECT_STREQ(Path_hfsh_dic, "/mnt/cf/QtPalmtop/etc/yubin02.dat");
    EXPECT_STREQ(Path_hfsh_pch, "/mnt/cf/QtPalmtop/etc/yubin02.dat");
    EXPECT_STREQ(Path_hrom_dic, "/home/QtPalmtop/etc/yubin02.dat");
}

} // namespace
