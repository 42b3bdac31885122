// Boxes: creation, items, checks, deletion, garbage, paths.
#include "pdtmfixture.h"

#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

using BoxTest = PdtmTest;

TEST_F(BoxTest, CreateOpenAndClose)
{
    EXPECT_EQ(_BoxOpen("F0:NONE.BOX"), 0u);
    ASSERT_EQ(_BoxCreate("F0:A.BOX", 7), DTM_OK);
    EXPECT_EQ(_BoxCreate("F0:A.BOX", 7), DTM_ERR_EXISTS);
    EXPECT_TRUE(exists(realPath("A.BOX")));
    const DtmHandle h = _BoxOpenRwMode("F0:A.BOX", 1);
    const DtmHandle real = _BoxOpen(realPath("A.BOX").c_str());
    ASSERT_NE(h, 0u);
    ASSERT_NE(real, 0u);
    EXPECT_NE(h, real);
    EXPECT_EQ(_BoxCloseEx(h, 1), DTM_OK);
    EXPECT_EQ(_BoxClose(real), DTM_OK);
}

TEST_F(BoxTest, InvalidHandlesGiveErrors)
{
    const DtmHandle h = makeSampleBox();
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    m_handles.clear();
    for (DtmHandle bad : {DtmHandle(0), h, DtmHandle(987654)}) {
        unsigned short id = 0;
        DtmCardRef ref{1, {'T', 'I', 'T', 'L'}};
        unsigned long length = 0;
        EXPECT_EQ(_CardCreate(bad, &id), DTM_ERR_PARAM);
        EXPECT_EQ(_CardRead(bad, &ref, nullptr, &length), DTM_ERR_PARAM);
        EXPECT_EQ(_CardWrite(bad, &ref, "x", 1), DTM_ERR_PARAM);
        EXPECT_EQ(_CardDelete(bad, 1), DTM_ERR_PARAM);
        EXPECT_EQ(_BoxClose(bad), DTM_ERR_PARAM);
        EXPECT_EQ(DtmGetSyncId(bad), 0u);
        EXPECT_EQ(_PioNewExtBoxInfo(nullptr, bad), nullptr);
        EXPECT_EQ(_IndexUnGroup("F0:X.IDX", bad), DTM_ERR_ABSENT);
    }
}

TEST_F(BoxTest, ItemAppendAddsNewNamesOnly)
{
    ASSERT_EQ(_BoxCreate("F0:A.BOX", 1), DTM_OK);
    const BoxItemRecord first[] = {itemRecord("TITL", DTM_TYPE_TEXT), itemRecord("tIM1", DTM_TYPE_TIME)};
    int added = -1;
    ASSERT_EQ(_BoxItemAppend("F0:A.BOX", first, 2, &added), DTM_OK);
    EXPECT_EQ(added, 2);
    // Same names again, one with an upper-case first letter: nothing new.
    const BoxItemRecord again[] = {itemRecord("TITL", DTM_TYPE_TEXT), itemRecord("TIM1", DTM_TYPE_TIME),
                                   itemRecord("MEM1", DTM_TYPE_TEXT)};
    ASSERT_EQ(_BoxItemAppend("F0:A.BOX", again, 3, &added), DTM_OK);
    EXPECT_EQ(added, 1);
    // A known name with another type refuses the whole call.
    const BoxItemRecord clash[] = {itemRecord("NEWW", DTM_TYPE_TEXT), itemRecord("TITL", DTM_TYPE_UCHAR)};
    EXPECT_EQ(_BoxItemAppend("F0:A.BOX", clash, 2, &added), DTM_ERR_TYPE);
    const DtmHandle h = _BoxOpen("F0:A.BOX");
    m_handles.push_back(h);
    BoxItemRecord rec;
    unsigned long length = sizeof rec;
    EXPECT_EQ(_BoxItemReadHeap(h, "NEWW", &rec, &length), DTM_ERR_NOITEM);
    // The implicit items are there in every box.
    for (const auto &[name, type] : std::vector<std::pair<const char *, int>>{
             {"ATTR", DTM_TYPE_FLAG}, {"CTTM", DTM_TYPE_TIME}, {"MDTM", DTM_TYPE_TIME}, {"SYID", DTM_TYPE_ULONG},
             {"TIM1", DTM_TYPE_TIME}, {"tIM1", DTM_TYPE_TIME}}) {
        length = sizeof rec;
        ASSERT_EQ(_BoxItemReadHeap(h, name, &rec, &length), DTM_OK) << name;
        EXPECT_EQ(rec.type, type) << name;
        EXPECT_EQ(length, 44u);
    }
    EXPECT_EQ(std::string(rec.name, 4), "tIM1");
    length = 10;
    EXPECT_EQ(_BoxItemReadHeap(h, "TITL", &rec, &length), DTM_ERR_BUFFER);
}

TEST_F(BoxTest, FileChecks)
{
    ASSERT_EQ(_BoxCreate("F0:A.BOX", 0x464C4552), DTM_OK);
    EXPECT_EQ(_DTMFileCheckAppliID("F0:A.BOX", 3, 0x464C4552), DTM_OK);
    EXPECT_EQ(_DTMFileCheckAppliID("F0:A.BOX", 3, 1), DTM_ERR_APPID);
    EXPECT_EQ(_DTMFileCheckAppliID("F0:B.BOX", 3, 1), DTM_ERR_ABSENT);
    EXPECT_EQ(_DTMFileCheckLevel("F0:A.BOX", 255), DTM_OK);
    EXPECT_EQ(_DTMFileCheckLevel("F0:B.BOX", 3), DTM_ERR_ABSENT);
    std::ofstream(realPath("JUNK.BOX")) << "this is not a box at all";
    EXPECT_EQ(_DTMFileCheckLevel("F0:JUNK.BOX", 3), DTM_ERR_NOTBOX);
}

TEST_F(BoxTest, LanguageOfFiles)
{
    ASSERT_EQ(DtmSetLanguage("ja"), DTM_OK);
    ASSERT_EQ(_BoxCreate("F0:A.BOX", 1), DTM_OK);
    ASSERT_EQ(_IndexCreate("F0:A.IDX", DTM_INDEX_LIVE), DTM_OK);
    EXPECT_EQ(_DTMFileCheckLevel("F0:A.BOX", 3), DTM_OK);
    ASSERT_EQ(DtmSetLanguage("en"), DTM_OK);
    EXPECT_EQ(_DTMFileCheckLevel("F0:A.BOX", 3), DTM_ERR_LANGUAGE);
    EXPECT_EQ(_DTMFileCheckLevel("F0:A.IDX", 3), DTM_ERR_LANGUAGE);
    EXPECT_EQ(_DTMFileCheckAppliID("F0:A.BOX", 3, 1), DTM_ERR_LANGUAGE);
}

TEST_F(BoxTest, DeleteRemovesBoxAndIndexes)
{
    const DtmHandle h = makeSampleBox();
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    makeIndex("F0:TEST2.IDX", "F0:TEST.BOX", h);
    ASSERT_TRUE(exists(realPath("TEST2.IDX")));
    EXPECT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_OK);
    EXPECT_FALSE(exists(realPath("TEST.BOX")));
    EXPECT_FALSE(exists(realPath("TEST.IDX")));
    EXPECT_FALSE(exists(realPath("TEST2.IDX")));
    unsigned short id = 0;
    EXPECT_EQ(_CardCreate(h, &id), DTM_ERR_ABSENT);
    EXPECT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_ERR_ABSENT);
}

TEST_F(BoxTest, GarbageIsExactAndCollectionKeepsCards)
{
    const DtmHandle first = makeSampleBox();
    m_handles.push_back(_BoxOpen("F0:TEST.BOX"));
    unsigned long garbage = 1;
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 0u);
    const unsigned short a = addCard(first, "hello", 1); // card: 5 + 1 bytes
    const unsigned short b = addCard(first, "world", 2);
    // addCard wrote TITL over an empty card (0 bytes replaced), then NUMB over 5 bytes.
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 10u);
    ASSERT_EQ(_CardDelete(first, a), DTM_OK);
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 16u);
    // Read afresh from the file (every handle closed), the box is the same.
    for (DtmHandle open : m_handles)
        _BoxClose(open);
    m_handles = {_BoxOpen("F0:TEST.BOX"), _BoxOpen("F0:TEST.BOX")};
    const DtmHandle h = m_handles[0], other = m_handles[1];
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 16u);
    EXPECT_EQ(read(h, a, "TITL"), "<" + std::to_string(DTM_ERR_ABSENT) + ">");
    EXPECT_EQ(read(h, b, "TITL"), "world");
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 0u);
    // Both handles go on working on the collected box; ids are not handed out again.
    EXPECT_EQ(read(other, b, "TITL"), "world");
    EXPECT_EQ(read(h, a, "TITL"), "<" + std::to_string(DTM_ERR_ABSENT) + ">");
    EXPECT_EQ(addCard(other, "third"), 3);
    EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{b, 3}));
    char name[256];
    int sticky = 0;
    EXPECT_EQ(_GetIndexName("F0:TEST.BOX", 1, name, sizeof name, &sticky), DTM_OK);
}

TEST_F(BoxTest, SyncIdAndStorage)
{
    const DtmHandle h = makeSampleBox();
    const unsigned long first = DtmGetSyncId(h);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
    EXPECT_EQ(DtmGetSyncId(h), first + 1);
    EXPECT_EQ(DtmIsEnoughStorageForOperation(h, 1), 1);
}

TEST_F(BoxTest, Paths)
{
    char out[256];
    ASSERT_EQ(FileGetRealPath(out, "F0:OZFLER.BOX"), 0);
    EXPECT_EQ(std::string(out), realPath("OZFLER.BOX"));
    ASSERT_EQ(GetBuiltinStorageDtmPath(out), 0);
    EXPECT_EQ(std::string(out) + "/X", realPath("X"));
    char external[64];
    ASSERT_EQ(GetExternalStorageDtmPath(external), 0);
    EXPECT_EQ(external[0], '/');
    EXPECT_LT(std::strlen(external), 64u);

    const char *path = "F0:OZADRS.BOX";
    EXPECT_STREQ(DtmGetBaseNamePtr(path), "OZADRS.BOX");
    EXPECT_STREQ(DtmGetBaseNamePtr("/a/b/c.idx"), "c.idx");
    EXPECT_EQ(DtmGetBaseNamePtr("/a/b/"), nullptr);
    EXPECT_EQ(DtmGetBaseNamePtr(nullptr), nullptr);

    // Over-long paths are refused, never cut.
    const std::string longName = "F0:" + std::string(300, 'x');
    EXPECT_EQ(_BoxCreate(longName.c_str(), 1), DTM_ERR_PARAM);
    EXPECT_NE(FileGetRealPath(out, longName.c_str()), 0);
    EXPECT_EQ(DtmGetBaseNamePtr(longName.c_str()), nullptr);
}

TEST_F(BoxTest, NewFileNames)
{
    char name[256] = "qpinOZA0.";
    ASSERT_NE(GetNewFileName("F0:", name, "tdx", 7, 1), 0);
    EXPECT_STREQ(name, "qpinOZA0.tdx");
    std::ofstream(realPath("qpinOZA0.tdx")) << "x";
    std::ofstream(realPath("qpinOZA1.tdx")) << "x";
    std::strcpy(name, "qpinOZA0.");
    ASSERT_NE(GetNewFileName("F0:", name, "tdx", 7, 1), 0);
    EXPECT_STREQ(name, "qpinOZA2.tdx");
    const std::string dir = realPath("");
    std::strcpy(name, "qpinOZA0.");
    ASSERT_NE(GetNewFileName(dir.c_str(), name, "tdx", 7, 1), 0);
    EXPECT_STREQ(name, "qpinOZA2.tdx");
}

TEST_F(BoxTest, ForcedResults)
{
    const DtmHandle h = makeSampleBox();
    DtmTestForceResult("_CardCopy", DTM_ERR_BUSY, 1);
    unsigned short dst = 0;
    const unsigned short a = addCard(h, "a");
    EXPECT_EQ(_CardCopy(h, a, &dst), DTM_ERR_BUSY);
    EXPECT_EQ(_CardCopy(h, a, &dst), DTM_OK);
    DtmTestForceResult("_BoxOpen", DTM_ERR_BUSY, -1);
    EXPECT_EQ(_BoxOpen("F0:TEST.BOX"), 0u);
    EXPECT_EQ(_BoxOpen("F0:TEST.BOX"), 0u);
    DtmTestForceResult("DtmGetSyncId", DTM_ERR_IO, -1);
    EXPECT_EQ(DtmGetSyncId(h), 0u);
    DtmTestClearForcedResults();
    EXPECT_NE(DtmGetSyncId(h), 0u);
    const DtmHandle again = _BoxOpen("F0:TEST.BOX");
    EXPECT_NE(again, 0u);
    _BoxClose(again);
}
