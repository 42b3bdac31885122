// The item table copy, sort keys, box defaults and item extensions.
#include "pdtmfixture.h"

#include <cstdio>
#include <cstring>

using ItemTest = PdtmTest;

// A box starts with four items of its own, so the four appended here make eight. The test compares
// the copied table with the records that went in, builds sort keys from it, and then uses it after
// the box is closed.
TEST_F(ItemTest, BoxInfoDescribesEveryItem)
{
    ASSERT_EQ(_BoxCreate("F0:A.BOX", 1), DTM_OK);
    const BoxItemRecord records[] = {itemRecord("FULL", DTM_TYPE_TEXT, 18, "full name"),
                                     itemRecord("NAPR", DTM_TYPE_TEXT, 18, "fullname pronunciation"),
                                     itemRecord("CPNY", DTM_TYPE_TEXT, 18, "company"),
                                     itemRecord("tIM1", DTM_TYPE_TIME, 6, "start")};
    int added = 0;
    ASSERT_EQ(_BoxItemAppend("F0:A.BOX", records, 4, &added), DTM_OK);
    const DtmHandle h = _BoxOpen("F0:A.BOX");
    m_handles.push_back(h);
    ExtBoxInfo *info = _PioNewExtBoxInfo("F0:A.BOX", h);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->itemCount, 8);
    // Item numbers count from 1 and 0 means not found, so the number must be checked before it is
    // used as the index full - 1.
    const int full = _PioExtGetItemNo(info, "FULL");
    ASSERT_GT(full, 0);
    const ExtItemInfo &item = info->items[full - 1];
    EXPECT_EQ(std::string(item.name, 4), "FULL");
    EXPECT_EQ(item.type, DTM_TYPE_TEXT);
    EXPECT_EQ(item.kind, 18);
    EXPECT_STREQ(item.label, "full name");
    // An item has an extension record even when none was set for it; its companion word is then 0.
    ASSERT_NE(item.extension, nullptr);
    EXPECT_EQ(item.companionWord, 0u);
    EXPECT_EQ(_PioExtGetItemNo(info, "TIM1"), _PioExtGetItemNo(info, "tIM1"));
    EXPECT_EQ(_PioExtGetItemNo(info, "NONE"), 0);
    EXPECT_EQ(_PioExtGetItemNo(nullptr, "FULL"), 0);
    // The record store's own time items are UTC.
    const int cttm = _PioExtGetItemNo(info, "CTTM");
    ASSERT_GT(cttm, 0);
    EXPECT_TRUE(info->items[cttm - 1].extension->flags & DTM_EXT_UTC);
    EXPECT_EQ(info->defaultSearchItem[0], 0);
    // With no defaults set, the sort item's name matches no item, so the lookup gives 0.
    EXPECT_EQ(_PioExtGetItemNo(info, info->defaultSortItem), 0);
    unsigned char key[6];
    ASSERT_EQ(PioSetSortCond(key, info, full, 1), 6);
    // The key is the four name bytes and two more, with no terminator, hence the explicit length
    // of 6. Direction 0 changes the last byte to DTM_KEY_DESCENDING.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(key), 6), "FULL\xFE\x80");
    ASSERT_EQ(PioSetSortCond(key, info, full, 0), 6);
    EXPECT_EQ(key[5], DTM_KEY_DESCENDING);
    // Number 99 lies beyond the eight items, so no key is made and the length returned is 0.
    EXPECT_EQ(PioSetSortCond(key, info, 99, 1), 0);
    // The copy outlives closing, collection and reopening.
    _BoxClose(h);
    // The handle was closed by hand above, so it must not stay in the list.
    m_handles.clear();
    ASSERT_EQ(_BoxGarbageCollect("F0:A.BOX"), DTM_OK);
    EXPECT_STREQ(info->items[full - 1].label, "full name");
    _PioDisposeExtBoxInfo(info);
    _PioDisposeExtBoxInfo(nullptr);
    // Handle 0 makes the copy from the path alone, with no box opened by the caller.
    ExtBoxInfo *byPath = _PioNewExtBoxInfo("F0:A.BOX", 0);
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(byPath->itemCount, 8);
    _PioDisposeExtBoxInfo(byPath);
}

TEST_F(ItemTest, DefaultsCompanionsAndReadingPairs)
{
    makeBox("F0:A.BOX", {{"FULL", DTM_TYPE_TEXT}, {"NAPR", DTM_TYPE_TEXT}, {"CPNY", DTM_TYPE_TEXT}, {"MEM1", DTM_TYPE_TEXT}});
    EXPECT_EQ(DtmSetBoxDefaults("F0:A.BOX", "NONE", 1, nullptr), DTM_ERR_NOITEM);
    ASSERT_EQ(DtmSetBoxDefaults("F0:A.BOX", "CPNY", 0, "MEM1"), DTM_OK);
    ASSERT_EQ(DtmSetItemExtension("F0:A.BOX", "FULL", 0, "CPNY", "NAPR"), DTM_OK);
    // A companion that is not in the box is refused, and the CPNY companion set just before stays
    // in place, as the copy below shows.
    EXPECT_EQ(DtmSetItemExtension("F0:A.BOX", "FULL", 0, "XXXX", nullptr), DTM_ERR_NOITEM);
    ExtBoxInfo *info = _PioNewExtBoxInfo("F0:A.BOX", 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->defaultSortItem, 4), "CPNY");
    EXPECT_EQ(info->defaultSortDirection, 0);
    EXPECT_EQ(std::string(info->defaultSearchItem, 4), "MEM1");
    const int full = _PioExtGetItemNo(info, "FULL");
    const ExtItemInfo &item = info->items[full - 1];
    EXPECT_EQ(item.companionWord, unsigned(DTM_ITEM_COMPANION));
    EXPECT_EQ(std::string(item.extension->companion, 4), "CPNY");
    EXPECT_EQ(_PioExtGetYomiPairItemNo(info, full), _PioExtGetItemNo(info, "NAPR"));
    // CPNY was given no reading item, so its pair number is 0.
    EXPECT_EQ(_PioExtGetYomiPairItemNo(info, _PioExtGetItemNo(info, "CPNY")), 0);
    _PioDisposeExtBoxInfo(info);
}

TEST_F(ItemTest, ExtensionFlagsAndItemLimits)
{
    makeBox("F0:A.BOX", {{"TIM1", DTM_TYPE_TIME}});
    ASSERT_EQ(DtmSetItemExtension("F0:A.BOX", "tIM1", DTM_EXT_UTC, nullptr, nullptr), DTM_OK);
    ExtBoxInfo *info = _PioNewExtBoxInfo("F0:A.BOX", 0);
    ASSERT_NE(info, nullptr);
    const int no = _PioExtGetItemNo(info, "TIM1");
    ASSERT_GT(no, 0);
    EXPECT_EQ(info->items[no - 1].extension->flags, DTM_EXT_UTC);
    _PioDisposeExtBoxInfo(info);
    // At most 255 items: the implicit four, the one above and 250 more.
    std::vector<BoxItemRecord> many;
    // The names run from X000 to X250, four characters each, which with the terminator fill the
    // five bytes.
    for (int i = 0; i < 251; ++i) {
        char name[5];
        std::snprintf(name, sizeof name, "X%03d", i);
        many.push_back(itemRecord(name, DTM_TYPE_TEXT));
    }
    int added = 0;
    // Five items exist, so 251 more would make 256 and the call is refused as a whole. The 250
    // that follow fit exactly, which they could not if the refused call had left items behind.
    EXPECT_EQ(_BoxItemAppend("F0:A.BOX", many.data(), 251, &added), DTM_ERR_FULL);
    ASSERT_EQ(_BoxItemAppend("F0:A.BOX", many.data(), 250, &added), DTM_OK);
    EXPECT_EQ(added, 250);
    info = _PioNewExtBoxInfo("F0:A.BOX", 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->itemCount, 255);
    _PioDisposeExtBoxInfo(info);
}

// Items found by name are remembered: a table changed by a call of this process, or a box put
// in the place of the open one with other items in another order, is looked up afresh.
TEST_F(ItemTest, ItemsFoundBeforeFollowAChangedTable)
{
    // TITL takes text and NUMB a single byte, so "x" fits NUMB and the five bytes of "three" do
    // not. The box put in place later swaps the two types, which turns these results round.
    const DtmHandle h = makeBox("F0:A.BOX", {{"TITL", DTM_TYPE_TEXT}, {"NUMB", DTM_TYPE_UCHAR}});
    unsigned short id = 0;
    ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
    const auto writes = [h, id](const char *name, const std::string &bytes) {
        DtmCardRef ref{id, {name[0], name[1], name[2], name[3]}};
        return _CardWrite(h, &ref, bytes.data(), bytes.size());
    };
    // Gives the item's type as seen through the open handle, or -1 when the item cannot be read.
    const auto type = [h](const char *name) {
        BoxItemRecord record{};
        unsigned long length = sizeof record;
        return _BoxItemReadHeap(h, name, &record, &length) == DTM_OK ? int(record.type) : -1;
    };
    EXPECT_EQ(writes("NUMB", "x"), DTM_OK);
    EXPECT_EQ(writes("NUMB", "three"), DTM_ERR_TYPE);
    // The failed lookups of MEMO matter as much as the found ones: a remembered miss would hide
    // the item once it is appended.
    EXPECT_EQ(writes("MEMO", "text"), DTM_ERR_NOITEM);
    EXPECT_EQ(type("MEMO"), -1);

    const BoxItemRecord memo = itemRecord("MEMO", DTM_TYPE_TEXT);
    int added = 0;
    // The append goes by path while h stays open, and h must still see the new item.
    ASSERT_EQ(_BoxItemAppend("F0:A.BOX", &memo, 1, &added), DTM_OK);
    EXPECT_EQ(type("MEMO"), DTM_TYPE_TEXT);
    EXPECT_EQ(writes("MEMO", "text"), DTM_OK);

    // The same names with the other types, in the other order, in the open box's place.
    const DtmHandle other = makeBox("F0:B.BOX", {{"NUMB", DTM_TYPE_TEXT}, {"TITL", DTM_TYPE_UCHAR}});
    unsigned short otherId = 0;
    ASSERT_EQ(_CardCreate(other, &otherId), DTM_OK);
    // The lambdas captured the first box's card id, so the second box needs a card with the same
    // id for the later writes to reach one.
    ASSERT_EQ(otherId, id);
    ASSERT_EQ(_BoxClose(other), DTM_OK);
    m_handles.pop_back();
    // The bytes go to a separate file that is then renamed over A.BOX. Writing into A.BOX itself
    // would change the file under h instead of putting another in its place.
    const std::string placed = realPath("A.BOX") + ".placed";
    writeBytes(placed, fileBytes(realPath("B.BOX")));
    ASSERT_EQ(::rename(placed.c_str(), realPath("A.BOX").c_str()), 0);
    EXPECT_EQ(writes("NUMB", "three"), DTM_OK) << "a write reads the box put in its place";
    EXPECT_EQ(writes("TITL", "three"), DTM_ERR_TYPE);
    EXPECT_EQ(type("NUMB"), DTM_TYPE_TEXT);
    // MEMO was appended only to the first box, so an item found earlier must now be missing.
    EXPECT_EQ(type("MEMO"), -1);
}
