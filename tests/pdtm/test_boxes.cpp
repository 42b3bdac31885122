// Boxes: creation, items, checks, deletion, garbage, paths.
#include "pdtmfixture.h"
#include "private/pdtm/pdtmaccess_p.h"
#include "testhooks_p.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

// Follows links, and answers false for any stat error, not only for a missing file.
bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

using BoxTest = PdtmTest;

// Opening a missing box gives handle 0 and does not make one, so the create that follows succeeds.
// The box is then opened by its F0: name and by its real path: both handles are valid together,
// differ, and are closed separately.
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
    // Three kinds of bad handle: zero, one that was valid until it was closed, and a number that
    // was not handed out here. Each call must refuse them in its own way, by an error code, 0 or a
    // null pointer.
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
        // F0:X.IDX does not exist, and the missing index is what gets reported, not the bad
        // handle.
        EXPECT_EQ(_IndexUnGroup("F0:X.IDX", bad), DTM_ERR_ABSENT);
    }
}

// Appending merges records into the box's items by name. The case of the first letter does not
// make a new name, and a type conflict must leave the box without any of the call's records.
TEST_F(BoxTest, ItemAppendAddsNewNamesOnly)
{
    ASSERT_EQ(_BoxCreate("F0:A.BOX", 1), DTM_OK);
    const BoxItemRecord first[] = {itemRecord("TITL", DTM_TYPE_TEXT), itemRecord("tIM1", DTM_TYPE_TIME)};
    // Starts at -1 so that the check below fails if the call does not set it.
    int added = -1;
    ASSERT_EQ(_BoxItemAppend("F0:A.BOX", first, 2, &added), DTM_OK);
    EXPECT_EQ(added, 2);
    // Same names again, one with an upper-case first letter: nothing new.
    const BoxItemRecord again[] = {itemRecord("TITL", DTM_TYPE_TEXT), itemRecord("TIM1", DTM_TYPE_TIME),
                                   itemRecord("MEM1", DTM_TYPE_TEXT)};
    // Of the three records only MEM1 is new, hence a count of 1: TIM1 is taken as the tIM1 that is
    // already there.
    ASSERT_EQ(_BoxItemAppend("F0:A.BOX", again, 3, &added), DTM_OK);
    EXPECT_EQ(added, 1);
    // A known name with another type refuses the whole call.
    const BoxItemRecord clash[] = {itemRecord("NEWW", DTM_TYPE_TEXT), itemRecord("TITL", DTM_TYPE_UCHAR)};
    // NEWW stands before the clashing TITL, so a call that added records one by one would leave it
    // behind. The DTM_ERR_NOITEM below shows that it did not.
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
        // The length goes in as the buffer's size and comes back as the record's, so it is set
        // again for each name.
        length = sizeof rec;
        ASSERT_EQ(_BoxItemReadHeap(h, name, &rec, &length), DTM_OK) << name;
        EXPECT_EQ(rec.type, type) << name;
        EXPECT_EQ(length, 44u);
    }
    // rec still holds the loop's last record, whose name has kept the lower-case letter it was
    // appended with.
    EXPECT_EQ(std::string(rec.name, 4), "tIM1");
    // Ten bytes cannot take the 44-byte record, so the read is refused.
    length = 10;
    EXPECT_EQ(_BoxItemReadHeap(h, "TITL", &rec, &length), DTM_ERR_BUFFER);
}

// The application id has to equal the one the box was created with. A missing file is reported as
// absent whatever id is asked for, and a file that exists without being a box has an error of its
// own.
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

// A box and an index keep the language that was set when they were created, and the checks compare
// it with the present one. The same file passes under "ja" and is refused under "en".
TEST_F(BoxTest, LanguageOfFiles)
{
    ASSERT_EQ(DtmSetLanguage("ja"), DTM_OK);
    ASSERT_EQ(_BoxCreate("F0:A.BOX", 1), DTM_OK);
    ASSERT_EQ(_IndexCreate("F0:A.IDX", DTM_INDEX_LIVE), DTM_OK);
    EXPECT_EQ(_DTMFileCheckLevel("F0:A.BOX", 3), DTM_OK);
    ASSERT_EQ(DtmSetLanguage("en"), DTM_OK);
    EXPECT_EQ(_DTMFileCheckLevel("F0:A.BOX", 3), DTM_ERR_LANGUAGE);
    EXPECT_EQ(_DTMFileCheckLevel("F0:A.IDX", 3), DTM_ERR_LANGUAGE);
    // Id 1 is the one the box was created with, so only the language can be the cause of this
    // refusal.
    EXPECT_EQ(_DTMFileCheckAppliID("F0:A.BOX", 3, 1), DTM_ERR_LANGUAGE);
}

// Deleting a box takes its indexes with it, even while a handle on the box is open.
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
    // The handle itself is still known, so the answer is that the box is absent, not DTM_ERR_PARAM
    // as for a closed handle.
    EXPECT_EQ(_CardCreate(h, &id), DTM_ERR_ABSENT);
    EXPECT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_ERR_ABSENT);
}

// The access object reads the garbage through its handle: the same as by the box's name at
// every step, after a change made through another handle and after a collection too.
TEST_F(BoxTest, GarbageByHandleIsTheGarbageByName)
{
    const DtmHandle h = makeSampleBox();
    const DtmHandle other = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(other);
    unsigned short a = 0, b = 0;
    struct Step
    {
        const char *name;
        std::function<void()> act;
        unsigned long garbage;
    };
    // The steps build on each other, so their order matters. New cards replace nothing and leave
    // 0. Replacing "world" leaves its 5 bytes, and deleting the first card adds "hello" and its
    // one-byte number, 5 + 5 + 1 = 11. Collection brings it back to 0.
    const Step steps[] = {
        {"a new box", [] {}, 0},
        {"two cards added through the other handle",
         [&] {
             a = addCard(other, "hello", 1);
             b = addCard(other, "world", 2);
         },
         0},
        {"an item replaced through the other handle", [&] { write(other, b, "TITL", "world!"); }, 5},
        {"a card deleted", [&] { ASSERT_EQ(_CardDelete(h, a), DTM_OK); }, 11},
        {"the box collected by its name", [] { ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK); }, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Starts at 1, so a call that succeeded without setting the size would fail the steps that
        // expect 0.
        unsigned long byName = 1;
        ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &byName), DTM_OK);
        EXPECT_EQ(byName, step.garbage);
        // Both handles are asked, since the changes were made through one or the other and each
        // must see them all.
        for (const DtmHandle open : {h, other}) {
            unsigned long byHandle = 1;
            ASSERT_EQ(DtmBoxGarbageSize(open, &byHandle), DTM_OK);
            EXPECT_EQ(byHandle, step.garbage);
        }
    }
    unsigned long garbage = 0;
    EXPECT_EQ(DtmBoxGarbageSize(h, nullptr), DTM_ERR_PARAM);
    EXPECT_EQ(DtmBoxGarbageSize(h + 1000, &garbage), DTM_ERR_PARAM);
}

// Follows the garbage size through replacing, deleting, reopening and collecting, then checks that
// handles, card ids and the index outlast the collection.
TEST_F(BoxTest, GarbageIsExactAndCollectionKeepsCards)
{
    const DtmHandle first = makeSampleBox();
    m_handles.push_back(_BoxOpen("F0:TEST.BOX"));
    unsigned long garbage = 1;
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 0u);
    const unsigned short a = addCard(first, "hello", 1); // card: 5 + 1 bytes
    const unsigned short b = addCard(first, "world", 2);
    // addCard wrote TITL into an empty card, then NUMB beside it: nothing was replaced.
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 0u);
    // Replacing one item leaves that item's old bytes, the rest of the card stays.
    write(first, b, "TITL", "world!");
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 5u);
    ASSERT_EQ(_CardDelete(first, a), DTM_OK);
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    // The 5 bytes of the replaced title plus the 6 of the deleted card.
    EXPECT_EQ(garbage, 11u);
    // Read afresh from the file (every handle closed), the box is the same.
    for (DtmHandle open : m_handles)
        _BoxClose(open);
    // Two fresh handles: the collection below must leave both usable, not only the one used just
    // before it.
    m_handles = {_BoxOpen("F0:TEST.BOX"), _BoxOpen("F0:TEST.BOX")};
    const DtmHandle h = m_handles[0], other = m_handles[1];
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 11u);
    // The helper gives an error as its code in angle brackets, so this expects the deleted card to
    // be absent, not empty.
    EXPECT_EQ(read(h, a, "TITL"), "<" + std::to_string(DTM_ERR_ABSENT) + ">");
    EXPECT_EQ(read(h, b, "TITL"), "world!");
    // Made before the collection, so that the walk below tests an index that went through it.
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 0u);
    // Both handles go on working on the collected box; ids are not handed out again.
    EXPECT_EQ(read(other, b, "TITL"), "world!");
    EXPECT_EQ(read(h, a, "TITL"), "<" + std::to_string(DTM_ERR_ABSENT) + ">");
    // Ids 1 and 2 were used. Card 1 is gone and its bytes are collected, yet the next id is 3 and
    // not 1.
    EXPECT_EQ(addCard(other, "third"), 3);
    // The live index also has the card added after the collection, placed behind the older one.
    EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{b, 3}));
    char name[256];
    int sticky = 0;
    // The collected box still names its index.
    EXPECT_EQ(_GetIndexName("F0:TEST.BOX", 1, name, sizeof name, &sticky), DTM_OK);
}

// A new box starts with a sync id other than 0, the value DtmGetSyncId gives for a bad handle, and
// each update advances it by one.
TEST_F(BoxTest, SyncIdAndStorage)
{
    const DtmHandle h = makeSampleBox();
    const unsigned long first = DtmGetSyncId(h);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(DtmUpdateSyncId(h), DTM_OK);
    EXPECT_EQ(DtmGetSyncId(h), first + 1);
    EXPECT_EQ(DtmIsEnoughStorageForOperation(h, 1), 1);
}

// A new card of the access object: the work card copied and the synchronisation id advanced in
// one change, both or neither.
TEST_F(BoxTest, ANewCardAndTheNextSyncIdAreOneChange)
{
    // Each failing case must leave the sync id, the file's size and the next card id as they were;
    // one success at the end then advances both the id and the cards.
    const DtmHandle h = makeSampleBox();
    const auto fillWork = [h] {
        unsigned short work = DTM_CARD_WORK;
        // Removes the work card an earlier case left. The result is ignored because the first time
        // there is none to delete.
        _CardDelete(h, DTM_CARD_WORK);
        ASSERT_EQ(_CardCreate(h, &work), DTM_OK);
        const DtmCardRef ref{DTM_CARD_WORK, {'T', 'I', 'T', 'L'}};
        ASSERT_EQ(_CardWrite(h, &ref, "new", 3), DTM_OK);
    };
    const std::string box = realPath("TEST.BOX");
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        unsigned short target;
        // Expected to be 1 only where the id's own step is forced to fail; in the other cases the
        // call fails with 0 here.
        int syncIdFailed;
    };
    // The first two cases force the result of a named step, the next two refuse a record as it is
    // applied. With passApplies at 1 the id's record goes through and the card's is refused, so an
    // id already advanced has to be taken back.
    const Case failures[] = {
        {"the id's step forced to fail", [] { DtmTestForceResult("DtmUpdateSyncId", DTM_ERR_IO, 1); }, 0, 1},
        {"the copy forced to fail", [] { DtmTestForceResult("_CardCopy", DTM_ERR_IO, 1); }, 0, 0},
        {"the id's record refused", [] { pdtm::testHooks().failApplies = 1; }, 0, 0},
        {"the card's record refused after the id's",
         [] {
             pdtm::testHooks().passApplies = 1;
             pdtm::testHooks().failApplies = 1;
         },
         0, 0},
        {"the work card as the target", [] {}, DTM_CARD_WORK, 0},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        fillWork();
        // Read after the work card is filled, since filling it writes to the box too; what is
        // compared is the copy call alone.
        const unsigned long sync = DtmGetSyncId(h);
        const size_t size = fileBytes(box).size();
        c.arrange();
        unsigned short id = c.target;
        int syncIdFailed = -1;
        EXPECT_NE(DtmCardCopyWithNewSyncId(h, DTM_CARD_WORK, &id, &syncIdFailed), DTM_OK);
        // Cleared before the checks, so that a forced result left over cannot reach them or the
        // next case.
        DtmTestClearForcedResults();
        EXPECT_EQ(syncIdFailed, c.syncIdFailed);
        EXPECT_EQ(DtmGetSyncId(h), sync);
        // An unchanged size shows that no part of a refused change stayed in the file.
        EXPECT_EQ(fileBytes(box).size(), size);
        unsigned short next = 0;
        // Still 1 in each round: the work card uses up no ordinary id, and no failed copy may
        // either.
        ASSERT_EQ(_ExpectNewCardID(h, &next), DTM_OK);
        EXPECT_EQ(next, 1) << "no card was stored";
    }

    fillWork();
    const unsigned long sync = DtmGetSyncId(h);
    unsigned short id = 0;
    int syncIdFailed = -1;
    ASSERT_EQ(DtmCardCopyWithNewSyncId(h, DTM_CARD_WORK, &id, &syncIdFailed), DTM_OK);
    EXPECT_EQ(syncIdFailed, 0);
    EXPECT_EQ(id, 1);
    // Another process reads both from the file.
    EXPECT_EQ(OzTest::inChildWithin(30, [sync] {
                  // The child opens a handle of its own, so that it does not rely on the one
                  // inherited from the parent.
                  const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                  unsigned long length = 3;
                  char title[3];
                  const DtmCardRef ref{1, {'T', 'I', 'T', 'L'}};
                  const bool ok = other && DtmGetSyncId(other) == sync + 1 && _CardRead(other, &ref, title, &length) == DTM_OK
                      && std::string(title, length) == "new";
                  return ok ? 0 : 1;
              }),
              0);
    EXPECT_EQ(DtmGetSyncId(h), sync + 1);
    EXPECT_EQ(read(h, id, "TITL"), "new");
}

TEST_F(BoxTest, Paths)
{
    char out[256];
    ASSERT_EQ(FileGetRealPath(out, "F0:OZFLER.BOX"), 0);
    EXPECT_EQ(std::string(out), realPath("OZFLER.BOX"));
    ASSERT_EQ(GetBuiltinStorageDtmPath(out), 0);
    // The folder comes back without a slash at its end, so a caller has to add one before a name.
    EXPECT_EQ(std::string(out) + "/X", realPath("X"));
    char external[64];
    ASSERT_EQ(GetExternalStorageDtmPath(external), 0);
    EXPECT_EQ(external[0], '/');
    // The path and its terminating zero must fit a 64-byte buffer.
    EXPECT_LT(std::strlen(external), 64u);

    const char *path = "F0:OZADRS.BOX";
    // The base name starts after the "F0:" prefix or after the last slash. A path ending in a
    // slash has none and gives a null pointer, as a null path does.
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

TEST_F(BoxTest, OverLongPathsAreRefusedNeverCut)
{
    // Cut to 255 characters, each path names a real box or index: a call that cut it would act on them.
    const std::string folder(100, 'd');
    ASSERT_EQ(::mkdir(realPath(folder.c_str()).c_str(), 0755), 0);
    const std::string box = "F0:" + folder + "/" + std::string(151, 'B');
    const std::string index = "F0:" + folder + "/" + std::string(151, 'I');
    // 3 for "F0:", 100 for the folder, 1 for the slash and 151 for the name make 255, the longest
    // length used here that is accepted.
    ASSERT_EQ(box.size(), 255u);
    const DtmHandle h = makeSampleBox(box.c_str());
    const unsigned short card = addCard(h, "kept");
    makeIndex(index.c_str(), box.c_str(), h);
    // One character more, 256 in all. Cutting it to 255 would give exactly the name of the real
    // box, and likewise for the index.
    const std::string longBox = box + "Z";
    const std::string longIndex = index + "Z";
    const char *b = longBox.c_str();
    const char *i = longIndex.c_str();
    const BoxItemRecord item = itemRecord("NEWI", DTM_TYPE_TEXT);
    // Each call's answer is turned into a long so that one table holds them all. refused is what
    // that call gives for a bad path: an error code for most, 0 where a handle, a pointer or a
    // success flag is expected, and 1 for FileGetRealPath, whose row tests for a result other than
    // 0.
    struct Row
    {
        const char *call;
        std::function<long()> run;
        long refused;
    };
    const Row rows[] = {
        {"_BoxOpen", [&] { return long(_BoxOpen(b)); }, 0},
        {"_BoxOpenRwMode", [&] { return long(_BoxOpenRwMode(b, 0)); }, 0},
        {"_BoxCreate", [&] { return long(_BoxCreate(b, 1)); }, DTM_ERR_PARAM},
        {"_BoxItemAppend", [&] { int added = 0; return long(_BoxItemAppend(b, &item, 1, &added)); }, DTM_ERR_PARAM},
        {"_DTMFileCheckAppliID", [&] { return long(_DTMFileCheckAppliID(b, 3, 1)); }, DTM_ERR_PARAM},
        {"_DTMFileCheckLevel", [&] { return long(_DTMFileCheckLevel(b, 255)); }, DTM_ERR_PARAM},
        {"_GetBoxGarbageSize", [&] { unsigned long g = 0; return long(_GetBoxGarbageSize(b, &g)); }, DTM_ERR_PARAM},
        {"_BoxGarbageCollect", [&] { return long(_BoxGarbageCollect(b)); }, DTM_ERR_PARAM},
        {"_GetIndexName", [&] { char n[256]; int s = 0; return long(_GetIndexName(b, 1, n, 256, &s)); }, DTM_ERR_PARAM},
        {"_PioNewExtBoxInfo", [&] { return long(_PioNewExtBoxInfo(b, 0) != nullptr); }, 0},
        {"DtmSetBoxDefaults", [&] { return long(DtmSetBoxDefaults(b, "TITL", 1, "TITL")); }, DTM_ERR_PARAM},
        {"FileGetRealPath", [&] { char out[256]; return long(FileGetRealPath(out, b) != 0); }, 1},
        {"GetNewFileName", [&] { char n[256] = "qpinBBB0."; return long(GetNewFileName(b, n, "tdx", 7, 1)); }, 0},
        {"_IndexCreate", [&] { return long(_IndexCreate(i, DTM_INDEX_LIVE)); }, DTM_ERR_PARAM},
        {"_IndexInfoRead", [&] { char buf[50]; unsigned long n = 50; return long(_IndexInfoRead(i, 1, buf, &n)); }, DTM_ERR_PARAM},
        {"_IndexInfoWrite", [&] { return long(_IndexInfoWrite(i, DTM_INFO_SORT, "", 0)); }, DTM_ERR_PARAM},
        {"_IndexUnGroup", [&] { return long(_IndexUnGroup(i, h)); }, DTM_ERR_PARAM},
        {"_NextIndexNo", [&] { unsigned short pos = 0; return long(_NextIndexNo(i, 0x40, 0, 0, &pos)); }, DTM_ERR_PARAM},
        {"_IndexCopy", [&] { return long(_IndexCopy(index.c_str(), i, 2, nullptr, 0)); }, DTM_ERR_PARAM},
        {"_IndexDelete", [&] { return long(_IndexDelete(i)); }, DTM_ERR_PARAM},
        {"_BoxDelete", [&] { return long(_BoxDelete(b)); }, DTM_ERR_PARAM},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.run(), row.refused) << row.call;
    // The box and its index are as they were.
    EXPECT_EQ(read(h, card, "TITL"), "kept");
    EXPECT_EQ(walk(index.c_str()), std::vector<unsigned short>{card});
    char name[256];
    int sticky = 0;
    // The box must still list its index under the full name and have no second one, which a create
    // or copy on a cut path could have added.
    ASSERT_EQ(_GetIndexName(box.c_str(), 1, name, sizeof name, &sticky), DTM_OK);
    EXPECT_EQ(std::string(name), index);
    EXPECT_NE(_GetIndexName(box.c_str(), 2, name, sizeof name, &sticky), DTM_OK);
}

// The name buffer is both input and output: it brings the first name to try, ending in a dot, and
// returns the first free name with the extension. Unlike most calls here, a result other than 0
// means success.
TEST_F(BoxTest, NewFileNames)
{
    char name[256] = "qpinOZA0.";
    ASSERT_NE(GetNewFileName("F0:", name, "tdx", 7, 1), 0);
    EXPECT_STREQ(name, "qpinOZA0.tdx");
    std::ofstream(realPath("qpinOZA0.tdx")) << "x";
    std::ofstream(realPath("qpinOZA1.tdx")) << "x";
    // The last call wrote its answer into the buffer, so the starting name is put back. Numbers 0
    // and 1 are now taken, which makes 2 the first free one. Character 7, counted from 0, is the
    // digit that changes.
    std::strcpy(name, "qpinOZA0.");
    ASSERT_NE(GetNewFileName("F0:", name, "tdx", 7, 1), 0);
    EXPECT_STREQ(name, "qpinOZA2.tdx");
    // The folder may also be given by its real path, with the same outcome as "F0:".
    const std::string dir = realPath("");
    std::strcpy(name, "qpinOZA0.");
    ASSERT_NE(GetNewFileName(dir.c_str(), name, "tdx", 7, 1), 0);
    EXPECT_STREQ(name, "qpinOZA2.tdx");
}

// A forced result belongs to the call it names and lasts for the given number of calls, or until
// it is cleared when the number is -1.
TEST_F(BoxTest, ForcedResults)
{
    const DtmHandle h = makeSampleBox();
    // Set before addCard, which does not use it up because it makes no _CardCopy call; the first
    // copy takes it and the second one works.
    DtmTestForceResult("_CardCopy", DTM_ERR_BUSY, 1);
    unsigned short dst = 0;
    const unsigned short a = addCard(h, "a");
    EXPECT_EQ(_CardCopy(h, a, &dst), DTM_ERR_BUSY);
    EXPECT_EQ(_CardCopy(h, a, &dst), DTM_OK);
    DtmTestForceResult("_BoxOpen", DTM_ERR_BUSY, -1);
    // A call that returns a handle has no room for the error code, so the forced failure shows as
    // 0, and with -1 it does so again on the next call.
    EXPECT_EQ(_BoxOpen("F0:TEST.BOX"), 0u);
    EXPECT_EQ(_BoxOpen("F0:TEST.BOX"), 0u);
    DtmTestForceResult("DtmGetSyncId", DTM_ERR_IO, -1);
    EXPECT_EQ(DtmGetSyncId(h), 0u);
    DtmTestClearForcedResults();
    EXPECT_NE(DtmGetSyncId(h), 0u);
    const DtmHandle again = _BoxOpen("F0:TEST.BOX");
    EXPECT_NE(again, 0u);
    // This handle was not put in m_handles, so the test closes it itself.
    _BoxClose(again);
}
