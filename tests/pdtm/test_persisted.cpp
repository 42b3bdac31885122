// Index orders and category indexes kept in their files: used after a restart, following other
// processes' changes, made again when they do not fit the box; and files of earlier versions.
#include "pdtmfixture.h"

#include "testhooks_p.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

namespace {

const std::string kByTitle = "TITL\xFE\x80" + std::string(1, '\0');

uint32_t u32At(const std::string &bytes, size_t at)
{
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// The definition's last field before its checksum, the state of the box a static index's
// members were taken in (a live index's empty); the order's head: the box's generation, end,
// the bytes before that end and the chain value there.
constexpr size_t kMembersStamp = 8 + 8 + 4 + 16;
constexpr size_t kOrderHead = 8 + 8 + 16 + 4;

// Where the parts of an index file begin: its order after the definition (its head, the table
// of its pages of ids, the ids), the copy of the sorted item after the order, the category sets
// after the copy.
struct IndexLayout
{
    size_t order = 0;
    size_t ids = 0;
    size_t copy = 0;
    size_t sets = 0;
};

IndexLayout layoutOf(const std::string &file)
{
    size_t at = 8 + 4 + 4 + 8;
    const unsigned records = uint8_t(file[at]) | uint8_t(file[at + 1]) << 8;
    at += 2;
    for (unsigned i = 0; i < records; ++i)
        at += 2 + 4 + u32At(file, at + 2);
    at += 4 + u32At(file, at); // inherited sort
    at += 4 + u32At(file, at); // base name
    at += 4 + 6 * size_t(u32At(file, at)) + kMembersStamp;
    IndexLayout layout;
    layout.order = at + 4;
    const size_t ids = u32At(file, layout.order + kOrderHead);
    layout.ids = layout.order + kOrderHead + 4 + 4 * ((ids + 2047) / 2048) + 4;
    layout.copy = layout.ids + 2 * ids;
    const uint32_t pages = u32At(file, layout.copy + 4);
    layout.sets = layout.copy + 12 + 8 * size_t(pages);
    for (uint32_t p = 0; p < pages; ++p)
        layout.sets += u32At(file, layout.copy + 8 + 8 * p);
    return layout;
}

} // namespace

class PersistedTest : public PdtmTest
{
protected:
    // A box of count cards "title <n>" (in an order of titles that is not the ids') and its
    // index by title, closed. With categories, card n is in category n % 3 + 1, every fifth
    // card also in 4, every seventh has the attribute 0x40, and the category index was asked for.
    void makeBoxOf(int count, bool categories = false)
    {
        const DtmHandle h = makeSampleBox();
        makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, kByTitle);
        for (int i = 0; i < count; ++i) {
            const unsigned short id = addCard(h, "title " + std::to_string((i * 7) % count + 100));
            if (categories) {
                write(h, id, "CTGR", id % 5 ? std::string(1, char(id % 3 + 1)) : std::string{char(id % 3 + 1), 4});
                if (id % 7 == 0)
                    write(h, id, "ATTR", "\x40");
            }
        }
        walk("F0:TEST.IDX");
        if (categories)
            categoryCount(h, 1);
        closeAll();
    }
    // The members of a category by a scan of the cards, in the order of the index.
    std::vector<unsigned short> membersByScan(DtmHandle h, unsigned char category)
    {
        std::vector<unsigned short> members;
        for (unsigned short id : walk("F0:TEST.IDX")) {
            const std::string categories = read(h, id, "CTGR");
            if (category == DTM_CATEGORY_UNFILED ? categories.empty() : categories.find(char(category)) != std::string::npos)
                members.push_back(id);
        }
        return members;
    }
    // The index's count of the cards in a category (attribute filter 0x40/0).
    unsigned short categoryCount(DtmHandle h, char category)
    {
        const std::string exp = categoryExpression((unsigned char)category);
        unsigned short pos = 0, n = 0;
        EXPECT_EQ(_IndexCount("F0:TEST.IDX", h, exp.data(), 0, 0x40, 0, 0, 0, &pos, &n), DTM_OK);
        return n;
    }
    // The same, with how many cards and category builds it took.
    unsigned short categoryCountCounted(DtmHandle h, char category, uint64_t &cardReads, uint64_t &builds)
    {
        pdtm::testHooks() = pdtm::TestHooks();
        const unsigned short n = categoryCount(h, category);
        cardReads = pdtm::testHooks().cardReads;
        builds = pdtm::testHooks().categoryBuilds;
        return n;
    }
    // The count as the cards themselves give it.
    unsigned short categoryCountRead(DtmHandle h, char category)
    {
        unsigned short n = 0;
        for (unsigned short id = 1; id < 200; ++id)
            n += read(h, id, "CTGR").find(category) != std::string::npos && !hidden(h, id);
        return n;
    }
    bool hidden(DtmHandle h, unsigned short id)
    {
        const std::string attr = read(h, id, "ATTR");
        return !attr.empty() && (attr[0] & 0x40);
    }
    void closeAll()
    {
        for (DtmHandle h : m_handles)
            _BoxClose(h);
        m_handles.clear();
    }
    // The index's cards by walking it, with how many cards and rebuilds it took.
    std::vector<unsigned short> walkCounted(uint64_t &cardReads, uint64_t &rebuilds)
    {
        pdtm::testHooks() = pdtm::TestHooks();
        std::vector<unsigned short> ids = walk("F0:TEST.IDX");
        cardReads = pdtm::testHooks().cardReads;
        rebuilds = pdtm::testHooks().indexRebuilds;
        return ids;
    }
    // Opens the box and walks its index: the order is the file's, with no card read or sorted.
    void expectOrderFromTheFile()
    {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        m_handles.push_back(h);
        uint64_t reads = 0, rebuilds = 0;
        const std::vector<unsigned short> walked = walkCounted(reads, rebuilds);
        EXPECT_EQ(reads, 0u);
        EXPECT_EQ(rebuilds, 0u);
        EXPECT_EQ(walked, byTitle(h));
    }
    // The ids of the box's cards ordered by title, as the index must hold them.
    std::vector<unsigned short> byTitle(DtmHandle h)
    {
        std::vector<std::pair<std::string, unsigned short>> cards;
        for (unsigned short id = 1; id < 200; ++id) {
            const std::string title = read(h, id, "TITL");
            if ((title.empty() || title[0] != '<') && !hidden(h, id))
                cards.emplace_back(title, id);
        }
        std::sort(cards.begin(), cards.end());
        std::vector<unsigned short> ids;
        for (const auto &card : cards)
            ids.push_back(card.second);
        return ids;
    }
};

TEST_F(PersistedTest, AnOpenTakesTheOrderFromTheFileWithoutReadingCards)
{
    makeBoxOf(40);
    expectOrderFromTheFile();
}

TEST_F(PersistedTest, AnOpenCountsByCategoryFromTheFileWithoutReadingCards)
{
    makeBoxOf(40, true);
    const DtmHandle h = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(h);
    for (const char category : {1, 2, 4}) {
        SCOPED_TRACE(int(category));
        uint64_t reads = 0, builds = 0;
        const unsigned short n = categoryCountCounted(h, category, reads, builds);
        EXPECT_EQ(reads, 0u);
        EXPECT_EQ(builds, 0u);
        EXPECT_EQ(n, categoryCountRead(h, category));
    }
}

TEST_F(PersistedTest, TheOrderAndCategoriesFollowAnotherProcessBetweenOpensAndWhileOpen)
{
    makeBoxOf(40, true);
    // Another process adds, edits (moving a card), deletes and re-categorises, without the index.
    const auto changeElsewhere = [](const char *title, unsigned short gone) {
        return inChild([title, gone] {
            const DtmHandle other = _BoxOpen("F0:TEST.BOX");
            unsigned short id = 0;
            if (!other || _CardCreate(other, &id) != DTM_OK)
                return 1;
            DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
            if (_CardWrite(other, &ref, title, std::strlen(title)) != DTM_OK)
                return 2;
            ref.id = 3;
            if (_CardWrite(other, &ref, "a first title", 13) != DTM_OK)
                return 3;
            DtmCardRef category{4, {'C', 'T', 'G', 'R'}};
            DtmCardRef attr{9, {'A', 'T', 'T', 'R'}};
            if (_CardCategoryAppend(other, &category, 5) != DTM_OK || _CardDelete(other, gone) != DTM_OK
                || _CardWrite(other, &attr, "\x40", 1) != DTM_OK)
                return 4;
            return _BoxClose(other) == DTM_OK ? 0 : 5;
        });
    };
    ASSERT_EQ(changeElsewhere("title 1000", 5), 0);
    const DtmHandle h = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(h);
    uint64_t reads = 0, rebuilds = 0;
    // Counted before anything else reads the box, so no other walk has placed the cards first.
    const auto walked = walkCounted(reads, rebuilds);
    EXPECT_EQ(walked, byTitle(h));
    EXPECT_EQ(rebuilds, 0u);
    EXPECT_LT(reads, 40u) << "the changed cards placed again, not all read";
    const auto expectCounts = [&] {
        for (const char category : {1, 2, 3, 5}) {
            SCOPED_TRACE(int(category));
            uint64_t builds = 0;
            EXPECT_EQ(categoryCountCounted(h, category, reads, builds), categoryCountRead(h, category));
            EXPECT_EQ(builds, 0u);
            EXPECT_LT(reads, 20u);
        }
    };
    expectCounts();
    // While open: the same again.
    ASSERT_EQ(changeElsewhere("title 0", 6), 0);
    EXPECT_EQ(walkCounted(reads, rebuilds), byTitle(h));
    EXPECT_EQ(rebuilds, 0u);
    expectCounts();
}

TEST_F(PersistedTest, ACategoryIndexThatDoesNotFitTheBoxIsMadeAgain)
{
    const std::string index = realPath("TEST.IDX");
    struct Row
    {
        const char *what;
        std::function<void(const std::string &good)> tamper;
        char builtAt = 1; // the category whose count finds the sets unfit, and builds them
    };
    const Row rows[] = {
        // The sets lie last in the file, each checked when first read: the last ten bytes are
        // category 4's set, the ten before category 3's.
        {"a damaged set", [&](const std::string &good) { writeBytes(index, std::string(good).replace(good.size() - 17, 1, "\x55")); },
         3},
        {"sets cut short", [&](const std::string &good) { writeBytes(index, good.substr(0, good.size() - 3)); }},
        {"an index file that keeps no sets",
         [&](const std::string &) {
             ASSERT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_OK);
             ::unlink(index.c_str());
             makeBoxOf(40);
             ASSERT_EQ(inChild([] { // the same categories, written without the category index asked for
                           const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                           for (unsigned short id = 1; id <= 40; ++id) {
                               DtmCardRef ref{id, {'C', 'T', 'G', 'R'}};
                               if (_CardCategoryAppend(other, &ref, id % 3 + 1) != DTM_OK)
                                   return 1;
                           }
                           return _BoxClose(other) == DTM_OK ? 0 : 2;
                       }),
                       0);
             // The writer's close kept the sets with the order: they are cut off again.
             const std::string written = fileBytes(index);
             writeBytes(index, written.substr(0, layoutOf(written).sets));
         }},
        {"the sets of another box of the same name",
         [&](const std::string &good) {
             ASSERT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_OK);
             makeBoxOf(30, true);
             writeBytes(index, good);
         }},
        {"sets far behind the box",
         [&](const std::string &good) {
             ASSERT_EQ(inChild([] { // more records since than a cache catches up with
                           const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                           const std::string title(4000, 'x');
                           for (int i = 0; i < 80; ++i) {
                               DtmCardRef ref{1, {'T', 'I', 'T', 'L'}};
                               if (_CardWrite(other, &ref, title.data(), title.size() - size_t(i)) != DTM_OK)
                                   return 1;
                           }
                           DtmCardRef ref{2, {'C', 'T', 'G', 'R'}};
                           return _CardCategoryAppend(other, &ref, 1) == DTM_OK && _BoxClose(other) == DTM_OK ? 0 : 2;
                       }),
                       0);
             writeBytes(index, good); // as it was before the writer brought it up to date
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        _BoxDelete("F0:TEST.BOX");
        ::unlink(index.c_str());
        makeBoxOf(40, true);
        row.tamper(fileBytes(index));
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        m_handles.push_back(h);
        for (const char category : {1, 2, 3}) {
            SCOPED_TRACE(int(category));
            uint64_t reads = 0, builds = 0;
            EXPECT_EQ(categoryCountCounted(h, category, reads, builds), categoryCountRead(h, category));
            EXPECT_EQ(builds, category == row.builtAt ? 1u : 0u);
        }
        closeAll();
        // The close wrote the sets again: the next open takes them.
        const DtmHandle again = _BoxOpen("F0:TEST.BOX");
        m_handles.push_back(again);
        for (const char category : {1, 2, 3}) {
            uint64_t reads = 0, builds = 0;
            EXPECT_EQ(categoryCountCounted(again, category, reads, builds), categoryCountRead(again, category));
            EXPECT_EQ(builds, 0u);
        }
        closeAll();
    }
}

TEST_F(PersistedTest, AnOrderThatDoesNotFitTheBoxIsMadeAgain)
{
    const std::string index = realPath("TEST.IDX");
    struct Row
    {
        const char *what;
        std::function<void(const std::string &good)> tamper;
    };
    const Row rows[] = {
        {"a damaged order",
         [&](const std::string &good) { writeBytes(index, std::string(good).replace(layoutOf(good).order + kOrderHead + 5, 1, "\x55")); }},
        // Found when the walk first reads the page.
        {"a damaged page of the order",
         [&](const std::string &good) { writeBytes(index, std::string(good).replace(layoutOf(good).ids + 5, 1, "\x55")); }},
        {"an order cut short", [&](const std::string &good) { writeBytes(index, good.substr(0, layoutOf(good).copy - 7)); }},
        {"an index file of the first version, which holds no order",
         [&](const std::string &good) {
             // The same definition in the first version's layout: version 1, one checksum.
             std::string old = good.substr(0, layoutOf(good).order - 4 - kMembersStamp);
             old[8] = 1;
             const uint32_t crc = uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(old.data()), uInt(old.size())));
             writeBytes(index, old + u16(uint16_t(crc)) + u16(uint16_t(crc >> 16)));
         }},
        {"the order of another box of the same name",
         [&](const std::string &good) {
             // The box made again (a new generation) with other cards; the old index put back.
             ASSERT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_OK);
             makeBoxOf(30);
             writeBytes(index, good);
         }},
        {"an order far behind the box",
         [&](const std::string &good) {
             writeBytes(index, good);
             ASSERT_EQ(inChild([] {
                           const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                           for (unsigned short id = 1; id <= 20; ++id) {
                               DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
                               const std::string title = "moved " + std::to_string(40 - id);
                               if (_CardWrite(other, &ref, title.data(), title.size()) != DTM_OK)
                                   return 1;
                           }
                           return _BoxClose(other) == DTM_OK ? 0 : 2;
                       }),
                       0);
             writeBytes(index, good); // as it was before the writer brought it up to date
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        _BoxDelete("F0:TEST.BOX");
        ::unlink(index.c_str());
        makeBoxOf(40);
        const std::string good = fileBytes(index);
        row.tamper(good);
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        m_handles.push_back(h);
        uint64_t reads = 0, rebuilds = 0;
        const std::vector<unsigned short> walked = walkCounted(reads, rebuilds);
        const std::vector<unsigned short> expected = byTitle(h);
        EXPECT_EQ(walked, expected);
        EXPECT_EQ(rebuilds, 1u);
        closeAll();
        // The close wrote the order again: the next open takes it.
        m_handles.push_back(_BoxOpen("F0:TEST.BOX"));
        EXPECT_EQ(walkCounted(reads, rebuilds), expected);
        EXPECT_EQ(rebuilds, 0u);
        closeAll();
    }
}

TEST_F(PersistedTest, BoxesAndIndexesOfEarlierVersionsGiveTheSameAnswers)
{
    struct Row
    {
        const char *folder; // of the test data
        const char *box;
        const char *index;
        const char *categoryIndex;
        std::vector<unsigned short> order;
        std::vector<unsigned short> category2;
        std::string title3;
        bool has7;
    };
    const Row rows[] = {
        {"", "V1.BOX", "V1.IDX", "V1CAT.IDX", {2, 8, 5, 3, 9, 4, 6, 10, 1, 7}, {2, 8, 5}, "fig", true},
        {"", "V2.BOX", "V2.IDX", "V2CAT.IDX", {2, 3, 8, 5, 9, 4, 6, 10, 1}, {2, 8, 5}, "banana", false},
        // The same box after an open that walked and counted: index files keeping the order as
        // one checked block, the copy of the titles and the category sets.
        {"/index-v3", "V2.BOX", "V2.IDX", "V2CAT.IDX", {2, 3, 8, 5, 9, 4, 6, 10, 1}, {2, 8, 5}, "banana", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.folder) + row.box);
        for (const char *name : {row.box, row.index, row.categoryIndex})
            writeBytes(realPath(name), fileBytes(std::string(PDTM_TEST_DATA) + row.folder + "/" + name));
        const std::string directory = std::string(PDTM_TEST_DATA) + row.folder + "/" + row.box + ".dir";
        if (::access(directory.c_str(), F_OK) == 0)
            writeBytes(realPath(row.box) + ".dir", fileBytes(directory));
        const std::string box = std::string("F0:") + row.box;
        const std::string index = std::string("F0:") + row.index;
        const std::string category = std::string("F0:") + row.categoryIndex;
        for (int open = 0; open < 2; ++open) { // as written before, then as this version wrote it
            EXPECT_EQ(_DTMFileCheckLevel(box.c_str(), 255), DTM_OK);
            const DtmHandle h = _BoxOpen(box.c_str());
            ASSERT_NE(h, 0u);
            EXPECT_EQ(walk(index.c_str()), row.order);
            EXPECT_EQ(walk(category.c_str()), row.category2);
            EXPECT_EQ(read(h, 3, "TITL"), row.title3);
            EXPECT_EQ(read(h, 7, "TITL") == "plum", row.has7);
            const std::string count = categoryExpression(2);
            unsigned short pos = 0, n = 0;
            EXPECT_EQ(_IndexCount(index.c_str(), h, count.data(), 0, 0x40, 0, 0, 0, &pos, &n), DTM_OK);
            EXPECT_EQ(n, 3u);
            ASSERT_EQ(_BoxClose(h), DTM_OK);
        }
        // The close wrote a card directory of this version, which keeps the card count.
        if (::access(directory.c_str(), F_OK) == 0) {
            EXPECT_EQ(fileBytes(realPath(row.box) + ".dir").substr(8, 4), std::string("\7\0\0\0", 4));
        }
    }
}

TEST_F(PersistedTest, AnOrderMadeAgainAfterCardsWrittenWithoutTheIndexIsKeptForTheNextOpen)
{
    // The index made first, on an empty box; then the cards written by a process that never
    // opens it. The first open that walks the index makes the order; its close keeps it for every later
    // open.
    struct Row
    {
        const char *what;
        bool firstOpenElsewhere;
    };
    const Row rows[] = {{"the first walk in another process", true}, {"the first walk in this process", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        _BoxDelete("F0:TEST.BOX");
        ::unlink(realPath("TEST.IDX").c_str());
        makeBoxOf(0);
        ASSERT_EQ(inChild([] {
                      const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                      for (int i = 0; i < 40; ++i) {
                          unsigned short id = 0;
                          const std::string title = "title " + std::to_string((i * 7) % 40 + 100);
                          DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                          if (_CardCreate(other, &id) != DTM_OK)
                              return 1;
                          ref.id = id;
                          if (_CardWrite(other, &ref, title.data(), title.size()) != DTM_OK)
                              return 2;
                      }
                      return _BoxClose(other) == DTM_OK ? 0 : 3;
                  }),
                  0);
        const auto firstOpen = [this] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            pdtm::testHooks() = pdtm::TestHooks();
            const bool walked = walk("F0:TEST.IDX").size() == 40;
            const uint64_t rebuilds = pdtm::testHooks().indexRebuilds;
            return _BoxClose(h) == DTM_OK && walked ? int(rebuilds) : 100;
        };
        if (row.firstOpenElsewhere)
            EXPECT_LE(inChild(firstOpen), 1);
        else
            EXPECT_LE(firstOpen(), 1);
        for (int open = 0; open < 3; ++open) { // and every open after it, in this process
            SCOPED_TRACE(open);
            expectOrderFromTheFile();
            closeAll();
        }
    }
}

class CopiedTitlesTest : public PersistedTest
{
protected:
    // The cards of makeBoxOf(40, true) as the test knows them: titles by id, and the hidden.
    void SetUp() override
    {
        PersistedTest::SetUp();
        makeBoxOf(40, true);
        for (unsigned short id = 1; id <= 40; ++id) {
            m_titles[id] = "title " + std::to_string(((id - 1) * 7) % 40 + 100);
            if (id % 7 == 0)
                m_hidden.insert(id);
        }
    }
    // The titles in the index's order, as the test's cards give them.
    std::vector<std::string> expected() const
    {
        std::vector<std::string> titles;
        for (const auto &card : m_titles) {
            if (!m_hidden.count(card.first))
                titles.push_back(card.second);
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    // The index walked and each card's title read, as a list of names is shown, with how many
    // card reads it took.
    std::vector<std::string> walkTitles(DtmHandle h, uint64_t &cardReads)
    {
        pdtm::testHooks() = pdtm::TestHooks();
        std::vector<std::string> titles;
        for (unsigned short id : walk("F0:TEST.IDX"))
            titles.push_back(read(h, id, "TITL"));
        cardReads = pdtm::testHooks().cardReads;
        return titles;
    }
    DtmHandle open()
    {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        m_handles.push_back(h);
        return h;
    }

    std::map<unsigned short, std::string> m_titles;
    std::set<unsigned short> m_hidden;
};

TEST_F(CopiedTitlesTest, AWalkThatReadsTheSortedItemAfterAnOpenReadsNoCard)
{
    const DtmHandle h = open();
    uint64_t reads = 0;
    EXPECT_EQ(walkTitles(h, reads), expected());
    EXPECT_EQ(reads, 0u);
    // Another item is not copied: it comes from the card.
    write(h, 12, "NUMB", "\x05");
    closeAll();
    const DtmHandle again = open();
    EXPECT_EQ(read(again, 12, "NUMB"), "\x05");
}

TEST_F(CopiedTitlesTest, TheCopyFollowsChangesOfThisAndOtherProcesses)
{
    const auto changeElsewhere = [](unsigned short id, const char *title, unsigned short gone) {
        return inChild([=] {
            const DtmHandle other = _BoxOpen("F0:TEST.BOX");
            DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
            if (!other || _CardWrite(other, &ref, title, std::strlen(title)) != DTM_OK || _CardDelete(other, gone) != DTM_OK)
                return 1;
            DtmCardRef attr{uint16_t(gone + 1), {'A', 'T', 'T', 'R'}};
            return _CardWrite(other, &attr, "\x40", 1) == DTM_OK && _BoxClose(other) == DTM_OK ? 0 : 2;
        });
    };
    const auto changedHere = [this](unsigned short id, const std::string &title, unsigned short gone) {
        m_titles[id] = title;
        m_titles.erase(gone);
        m_hidden.insert(uint16_t(gone + 1));
    };
    uint64_t reads = 0;
    // Between two opens.
    ASSERT_EQ(changeElsewhere(3, "a first title", 5), 0);
    changedHere(3, "a first title", 5);
    DtmHandle h = open();
    EXPECT_EQ(walkTitles(h, reads), expected());
    EXPECT_LT(reads, 20u) << "the changed cards placed again, not all read";
    // While open, by another process and by this one.
    ASSERT_EQ(changeElsewhere(8, "zz last", 10), 0);
    changedHere(8, "zz last", 10);
    EXPECT_EQ(walkTitles(h, reads), expected());
    write(h, 13, "TITL", "b second");
    write(h, 16, "ATTR", "\x40");
    ASSERT_EQ(_CardDelete(h, 17), DTM_OK);
    m_titles[13] = "b second";
    m_hidden.insert(16);
    m_titles.erase(17);
    EXPECT_EQ(walkTitles(h, reads), expected());
    // And at the next open, after a close that left the few changes for it to catch up with.
    closeAll();
    h = open();
    EXPECT_EQ(walkTitles(h, reads), expected());
}

TEST_F(CopiedTitlesTest, ACopyThatDoesNotCheckIsNotUsedAndIsWrittenAgain)
{
    const std::string index = realPath("TEST.IDX");
    const std::string good = fileBytes(index);
    const IndexLayout layout = layoutOf(good);
    ASSERT_LT(layout.copy, layout.sets);
    struct Row
    {
        const char *what;
        std::string bytes;
    };
    // A title's letter changed in the page, with its checksum left as it was.
    std::string page = good;
    page[layout.copy + 12 + 8 + 5] ^= 0x01;
    std::string table = good;
    table[layout.copy + 8] ^= 0x01;
    const Row rows[] = {
        {"a damaged page", page},
        {"a damaged table", table},
        {"a copy cut short", good.substr(0, layout.copy + 30)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeBytes(index, row.bytes);
        DtmHandle h = open();
        uint64_t reads = 0;
        EXPECT_EQ(walkTitles(h, reads), expected());
        closeAll();
        h = open();
        EXPECT_EQ(walkTitles(h, reads), expected());
        EXPECT_EQ(reads, 0u) << "the close wrote the copy again";
        closeAll();
    }
}

TEST_F(CopiedTitlesTest, AFilterAloneIsCountedAndNumberedAlongTheOrderAsItsStepsGo)
{
    const char *idx = "F0:TEST.IDX";
    const DtmHandle h = open();
    const std::string all(1, '\0');
    const auto expectAsSteps = [&](unsigned char mask, unsigned char value) {
        SCOPED_TRACE(int(mask));
        std::vector<unsigned short> visited; // positions, as the steps give them
        for (unsigned short pos = DTM_POS_BEFORE_FIRST; _NextIndexNo(idx, mask, value, 0, &pos) == DTM_OK;)
            visited.push_back(pos);
        ASSERT_FALSE(visited.empty());
        unsigned short last = 0, n = 0;
        EXPECT_EQ(_IndexCount(idx, h, all.data(), 0, mask, value, 0, 0, &last, &n), DTM_OK);
        EXPECT_EQ(n, visited.size());
        EXPECT_EQ(last, visited.back());
        EXPECT_EQ(_IndexCount(idx, h, all.data(), 0, mask, value, 0, visited[2], &last, &n), DTM_OK);
        EXPECT_EQ(n, visited.size() - 3);
        for (size_t i = 0; i < visited.size(); ++i) {
            unsigned long number = 0;
            ASSERT_EQ(_IndexNoToNumber(idx, mask, value, 0, 0, visited[i], &number), DTM_OK);
            EXPECT_EQ(number, i + 1);
            unsigned short pos = DTM_POS_BEFORE_FIRST;
            ASSERT_EQ(_NumberToIndexNo(idx, 0, mask, value, 0, &pos, i + 1), DTM_OK);
            EXPECT_EQ(pos, visited[i]);
            pos = DTM_POS_AFTER_LAST;
            ASSERT_EQ(_NumberToIndexNo(idx, 1, mask, value, 0, &pos, visited.size() - i), DTM_OK);
            EXPECT_EQ(pos, visited[i]);
            pos = visited[i]; // from a card, its neighbours one and two away
            if (i + 2 < visited.size()) {
                ASSERT_EQ(_NumberToIndexNo(idx, 0, mask, value, 0, &pos, 2), DTM_OK);
                EXPECT_EQ(pos, visited[i + 2]);
            }
            pos = visited[i];
            if (i >= 1) {
                ASSERT_EQ(_NumberToIndexNo(idx, 1, mask, value, 0, &pos, 1), DTM_OK);
                EXPECT_EQ(pos, visited[i - 1]);
            }
        }
        unsigned short pos = DTM_POS_BEFORE_FIRST;
        EXPECT_EQ(_NumberToIndexNo(idx, 0, mask, value, 0, &pos, visited.size() + 1), DTM_ERR_ABSENT);
        pos = visited.front();
        EXPECT_EQ(_NumberToIndexNo(idx, 1, mask, value, 0, &pos, 1), DTM_ERR_ABSENT);
    };
    expectAsSteps(0x40, 0);
    expectAsSteps(0x40, 0x40);
    expectAsSteps(0, 0);
    // After changes of attributes here and in another process.
    write(h, 12, "ATTR", "\x40");
    write(h, 14, "ATTR", std::string(1, '\0'));
    expectAsSteps(0x40, 0);
    ASSERT_EQ(inChild([] {
                  const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                  DtmCardRef ref{2, {'A', 'T', 'T', 'R'}};
                  return _CardWrite(other, &ref, "\x40", 1) == DTM_OK && _BoxClose(other) == DTM_OK ? 0 : 1;
              }),
              0);
    expectAsSteps(0x40, 0);
    expectAsSteps(0x40, 0x40);
}

TEST_F(CopiedTitlesTest, AnIndexKeptInItsFileOutlivesACollection)
{
    DtmHandle h = open();
    write(h, 3, "TITL", "a first title");
    ASSERT_EQ(_CardDelete(h, 5), DTM_OK);
    m_titles[3] = "a first title";
    m_titles.erase(5);
    walk("F0:TEST.IDX");
    ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
    unsigned long garbage = 1;
    ASSERT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    ASSERT_EQ(garbage, 0u);
    closeAll();
    // The next open, in this process and in another, reads no card for the order, the titles
    // or a category count.
    const auto expectFromTheFile = [this](DtmHandle box) {
        uint64_t reads = 0, rebuilds = 0, builds = 0;
        walkCounted(reads, rebuilds);
        EXPECT_EQ(rebuilds, 0u);
        EXPECT_EQ(walkTitles(box, reads), expected());
        EXPECT_EQ(reads, 0u);
        categoryCountCounted(box, 1, reads, builds);
        EXPECT_EQ(reads, 0u);
        EXPECT_EQ(builds, 0u);
        return !::testing::Test::HasFailure();
    };
    h = open();
    expectFromTheFile(h);
    closeAll();
    EXPECT_EQ(inChild([&] {
                  const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                  const bool ok = expectFromTheFile(other);
                  return _BoxClose(other) == DTM_OK && ok ? 0 : 1;
              }),
              0);
}

TEST_F(PersistedTest, AnOpenReadsOnlyThePagesOfTheFileItsQuestionNeeds)
{
    // Three pages of card ids and twenty of the title copy; three cards with attributes, whose
    // titles sort among the first page of the copy.
    constexpr unsigned short kCards = 5000;
    const char *idx = "F0:TEST.IDX";
    const std::set<unsigned short> attributed = {10, 11, 12};
    const DtmHandle h = makeSampleBox();
    makeIndex(idx, "F0:TEST.BOX", h, kByTitle);
    for (unsigned short i = 0; i < kCards; ++i)
        addCard(h, "title " + std::to_string((i * 7) % kCards + 10000));
    for (unsigned short id : attributed)
        write(h, id, "ATTR", "\x40");
    walk(idx);
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    const auto reopen = [this] {
        closeAll();
        m_handles.push_back(_BoxOpen("F0:TEST.BOX"));
        pdtm::testHooks() = pdtm::TestHooks();
        return m_handles.back();
    };
    const std::string all(1, '\0');
    unsigned short last = 0, n = 0;

    // The attribute filter alone: the copy's table counts the pages without attributes, only
    // the page with the three is read, with the ids of its cards.
    DtmHandle again = reopen();
    ASSERT_EQ(_IndexCount(idx, again, all.data(), 0, 0x40, 0, 0, 0, &last, &n), DTM_OK);
    EXPECT_EQ(n, kCards - attributed.size());
    EXPECT_EQ(last, kCards);
    EXPECT_EQ(pdtm::testHooks().orderPagesRead, 1u);
    EXPECT_EQ(pdtm::testHooks().copyPagesRead, 1u);
    EXPECT_EQ(pdtm::testHooks().cardReads, 0u);

    // The first screen of titles: the first page of ids and of the copy, no card.
    again = reopen();
    std::vector<std::string> titles;
    unsigned short pos = DTM_POS_BEFORE_FIRST;
    for (int i = 0; i < 20 && _NextIndexNo(idx, 0x40, 0, 0, &pos) == DTM_OK; ++i) {
        unsigned short id = 0;
        ASSERT_EQ(_IndexNoToCardID(idx, pos, &id), DTM_OK);
        titles.push_back(read(again, id, "TITL"));
    }
    std::vector<std::string> first;
    for (int i = 0; i < 20; ++i)
        first.push_back("title " + std::to_string(10000 + i));
    EXPECT_EQ(titles, first);
    EXPECT_EQ(pdtm::testHooks().orderPagesRead, 1u);
    EXPECT_EQ(pdtm::testHooks().copyPagesRead, 1u);
    EXPECT_EQ(pdtm::testHooks().cardReads, 0u);

    // Counts and numbers across the blocks counted from the table and the one counted card by
    // card agree with stepping, for the cards without the attribute and for those with it.
    for (const unsigned char value : {0x00, 0x40}) {
        SCOPED_TRACE(int(value));
        again = reopen();
        std::vector<unsigned short> visited;
        for (unsigned short at = DTM_POS_BEFORE_FIRST; _NextIndexNo(idx, 0x40, value, 0, &at) == DTM_OK;)
            visited.push_back(at);
        ASSERT_EQ(visited.size(), value ? attributed.size() : kCards - attributed.size());
        ASSERT_EQ(_IndexCount(idx, again, all.data(), 0, 0x40, value, 0, 0, &last, &n), DTM_OK);
        EXPECT_EQ(n, visited.size());
        EXPECT_EQ(last, visited.back());
        for (const size_t number : {size_t(1), size_t(2), size_t(3), size_t(63), size_t(64), size_t(256), size_t(257),
                                    size_t(2049), visited.size()}) {
            if (number > visited.size())
                continue;
            SCOPED_TRACE(number);
            unsigned short found = 0;
            ASSERT_EQ(_NumberToIndexNo(idx, 0, 0x40, value, 0, &found, number), DTM_OK);
            EXPECT_EQ(found, visited[number - 1]);
            found = DTM_POS_AFTER_LAST;
            ASSERT_EQ(_NumberToIndexNo(idx, 1, 0x40, value, 0, &found, number), DTM_OK);
            EXPECT_EQ(found, visited[visited.size() - number]);
            unsigned long numbered = 0;
            ASSERT_EQ(_IndexNoToNumber(idx, 0x40, value, 0, 0, visited[number - 1], &numbered), DTM_OK);
            EXPECT_EQ(numbered, number);
        }
        unsigned short beyond = 0;
        EXPECT_EQ(_NumberToIndexNo(idx, 0, 0x40, value, 0, &beyond, visited.size() + 1), DTM_ERR_ABSENT);
    }
    closeAll();
}

namespace {

std::string u32(uint32_t v)
{
    return u16(uint16_t(v)) + u16(uint16_t(v >> 16));
}

uint32_t crcOf(const std::string &bytes, uint32_t crc = 0)
{
    return uint32_t(::crc32(crc, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

// An index file of good's definition and box stamp holding ids as its order, every checksum
// right but, with damagedPage, that page's; no copy and no category sets.
std::string forgedIndex(const std::string &good, const std::vector<unsigned short> &ids, int damagedPage = -1)
{
    const IndexLayout layout = layoutOf(good);
    const std::string head = good.substr(layout.order, kOrderHead) + u32(uint32_t(ids.size()));
    std::string table, body;
    for (size_t first = 0; first < ids.size(); first += 2048) {
        std::string page;
        for (size_t i = first; i < std::min(ids.size(), first + 2048); ++i)
            page += u16(ids[i]);
        table += u32(crcOf(page) ^ (int(first / 2048) == damagedPage ? 1u : 0u));
        body += page;
    }
    const std::string noCopy = std::string(8, '\0');
    return good.substr(0, layout.order) + head + table + u32(crcOf(head + table)) + body + noCopy + u32(crcOf(noCopy));
}

} // namespace

TEST_F(PersistedTest, AStoredOrderIsTakenOnlyWhereItAgreesWithTheBox)
{
    constexpr int kCards = 150; // byTitle() reads the ids below 200
    const std::string index = realPath("TEST.IDX");
    const auto idsOf = [](const std::string &file) {
        const IndexLayout layout = layoutOf(file);
        std::vector<unsigned short> ids;
        for (size_t at = layout.ids; at < layout.copy; at += 2)
            ids.push_back(uint16_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8));
        return ids;
    };
    struct Row
    {
        const char *what;
        std::function<std::string(const std::string &good, std::vector<unsigned short> ids)> forge;
    };
    const Row rows[] = {
        {"half the cards", [](const std::string &good, std::vector<unsigned short> ids) {
             ids.resize(ids.size() / 2);
             return forgedIndex(good, ids);
         }},
        // A count that runs into the damaged page made the order anew under its own counting.
        {"half the cards, its page damaged", [](const std::string &good, std::vector<unsigned short> ids) {
             ids.resize(ids.size() / 2);
             return forgedIndex(good, ids, 0);
         }},
        {"a card twice, another missing", [](const std::string &good, std::vector<unsigned short> ids) {
             ids[10] = ids[20];
             return forgedIndex(good, ids);
         }},
        {"an id no card has", [](const std::string &good, std::vector<unsigned short> ids) {
             ids[10] = 2000;
             return forgedIndex(good, ids);
         }},
        {"more cards than the box holds", [](const std::string &good, std::vector<unsigned short> ids) {
             ids.push_back(2000);
             return forgedIndex(good, ids);
         }},
        {"megabytes past the end of a good file",
         [](const std::string &good, std::vector<unsigned short>) { return good + std::string(9u << 20, 'x'); }},
    };
    makeBoxOf(kCards);
    const std::string good = fileBytes(index);
    ASSERT_EQ(idsOf(good).size(), size_t(kCards));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeBytes(index, row.forge(good, idsOf(good)));
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        m_handles.push_back(h);
        unsigned long number = 0;
        ASSERT_EQ(_IndexNoToNumber("F0:TEST.IDX", 0x40, 0, 0, 0, kCards / 2, &number), DTM_OK);
        EXPECT_EQ(number, unsigned(kCards / 2));
        const std::string all(1, '\0');
        unsigned short last = 0, n = 0;
        ASSERT_EQ(_IndexCount("F0:TEST.IDX", h, all.data(), 0, 0, 0, 0, 0, &last, &n), DTM_OK);
        EXPECT_EQ(n, kCards);
        uint64_t reads = 0, rebuilds = 0;
        EXPECT_EQ(walkCounted(reads, rebuilds), byTitle(h));
        EXPECT_EQ(rebuilds, 0u) << "made once, at the first call";
        closeAll();
        // The close wrote the order again: the next open takes it.
        expectOrderFromTheFile();
        closeAll();
    }
}

TEST_F(PersistedTest, ALookAtAnIndexOfABoxNoHandleHoldsKeepsNoDescriptor)
{
    makeBoxOf(100);
    const auto descriptors = [] {
        size_t n = 0;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
            n += entry.path().filename() != "." ? 1 : 0;
        return n;
    };
    const size_t before = descriptors();
    unsigned long length = 0;
    ASSERT_EQ(_IndexInfoRead("F0:TEST.IDX", DTM_INFO_SORT, nullptr, &length), DTM_OK);
    EXPECT_EQ(length, kByTitle.size());
    char name[256] = {};
    int sticky = 0;
    ASSERT_EQ(_GetIndexName("F0:TEST.BOX", 1, name, sizeof name, &sticky), DTM_OK);
    unsigned short id = 0;
    ASSERT_EQ(_IndexNoToCardID("F0:TEST.IDX", 1, &id), DTM_OK);
    EXPECT_EQ(descriptors(), before);
}

TEST_F(PersistedTest, AWriterLeavesItsIndexForTheNextOpenWhichReadsNoCardAndWritesNothing)
{
    const std::string index = realPath("TEST.IDX");
    const DtmHandle h = makeSampleBox();
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, kByTitle);
    for (int i = 0; i < 150; ++i) {
        const unsigned short id = addCard(h, "title " + std::to_string((i * 7) % 150 + 100));
        if (i % 5)
            write(h, id, "CTGR", std::string(1, char(i % 5)));
    }
    ASSERT_EQ(_BoxClose(h), DTM_OK); // the writer never asked for its index
    const std::string written = fileBytes(index);
    ASSERT_GT(written.size(), 1000u);

    const DtmHandle again = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(again);
    uint64_t reads = 0, rebuilds = 0, builds = 0;
    const std::vector<unsigned short> walked = walkCounted(reads, rebuilds);
    EXPECT_EQ(reads, 0u);
    EXPECT_EQ(rebuilds, 0u);
    EXPECT_EQ(categoryCountCounted(again, 3, reads, builds), 30);
    EXPECT_EQ(builds, 0u);
    EXPECT_EQ(reads, 0u);
    EXPECT_EQ(walked, byTitle(again));
    closeAll();
    EXPECT_EQ(fileBytes(index), written) << "the reader wrote the index";
}

TEST_F(PersistedTest, ACategoryViewIsMadeFromTheStoredSetsAndOrderWithoutReadingACard)
{
    makeBoxOf(150, true);
    std::vector<unsigned short> third;
    {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        for (unsigned short id = 11; id <= 150; id += 11)
            write(h, id, "CTGR", std::string()); // unfiled
        categoryCount(h, 1);
        third = membersByScan(h, 3);
        ASSERT_EQ(_BoxClose(h), DTM_OK);
    }
    const char *view = "F0:VIEW.IDX";
    const std::string box = "TEST.BOX" + std::string(1, '\0');
    for (const unsigned char category : {2, 4, DTM_CATEGORY_UNFILED}) {
        SCOPED_TRACE(int(category));
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        m_handles.push_back(h);
        pdtm::testHooks() = pdtm::TestHooks();
        const std::string exp = categoryExpression(category);
        ASSERT_EQ(_IndexCreate(view, DTM_INDEX_STATIC), DTM_OK);
        ASSERT_EQ(_IndexInfoWriteWithCheck(view, DTM_INFO_BOXNAME, box.data(), box.size()), DTM_OK);
        ASSERT_EQ(_IndexInfoWriteWithCheck(view, DTM_INFO_SEARCH, exp.data(), exp.size()), DTM_OK);
        // The view being made is flushed later, but another process sees it at once.
        EXPECT_EQ(pdtm::testHooks().flushedWrites, 0u);
        EXPECT_EQ(inChild([&] {
                      char bytes[64];
                      unsigned long length = sizeof bytes;
                      return _IndexInfoRead(view, DTM_INFO_SEARCH, bytes, &length) == DTM_OK
                              && std::string(bytes, length) == exp
                          ? 0
                          : 1;
                  }),
                  0);
        ASSERT_EQ(_IndexGroup("F0:TEST.IDX", view, h), DTM_OK);
        EXPECT_EQ(pdtm::testHooks().flushedWrites, 0u);
        const std::vector<unsigned short> rows = walk(view);
        EXPECT_EQ(pdtm::testHooks().cardReads, 0u);
        EXPECT_EQ(pdtm::testHooks().indexRebuilds, 0u);
        const std::vector<unsigned short> expected = membersByScan(h, category);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(rows, expected);
        ASSERT_EQ(_IndexDelete(view), DTM_OK);
        closeAll();
    }
    // A part of the directory that does not check is made again from the records: the view
    // holds every member still, each with its serial (the walk drops a member whose serial is
    // not the card's).
    // A collected box, whose directory its close writes anew, stands for every card: the open
    // reads none of its parts, the view all of them.
    ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
    ASSERT_EQ(_BoxClose(_BoxOpen("F0:TEST.BOX")), DTM_OK);
    const std::string directory = realPath("TEST.BOX") + ".dir";
    std::string damaged = fileBytes(directory);
    damaged[damaged.size() - 2] ^= 0x55;
    writeBytes(directory, damaged);
    const DtmHandle h = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(h);
    makeCategoryView(view, "F0:TEST.IDX", "F0:TEST.BOX", h, 3);
    EXPECT_EQ(walk(view), third);
}

TEST_F(PersistedTest, ACategoryViewFollowsAnotherProcessAndShowsTheCardsAsTheyAre)
{
    makeBoxOf(60, true);
    // Another process adds a card, retitles one (moving it in the order), puts two into the
    // second category and takes one out, leaves one without a category and deletes one, without
    // asking for the index.
    ASSERT_EQ(inChild([] {
                  const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                  unsigned short added = 0;
                  if (!other || _CardCreate(other, &added) != DTM_OK)
                      return 1;
                  const auto put = [other](unsigned short id, const char (&name)[5], const std::string &bytes) {
                      DtmCardRef ref{id, {name[0], name[1], name[2], name[3]}};
                      return _CardWrite(other, &ref, bytes.data(), bytes.size()) == DTM_OK;
                  };
                  const bool written = put(added, "TITL", "title 160") && put(added, "CTGR", "\x02")
                      && put(3, "TITL", "a first title") && put(3, "CTGR", "\x02") && put(4, "CTGR", "\x03\x02")
                      && put(10, "CTGR", "\x04") && put(8, "CTGR", std::string()) && _CardDelete(other, 11) == DTM_OK;
                  return written && _BoxClose(other) == DTM_OK ? 0 : 2;
              }),
              0);
    const DtmHandle h = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(h);
    const char *view = "F0:VIEW.IDX";
    for (const unsigned char category : {2, DTM_CATEGORY_UNFILED}) {
        SCOPED_TRACE(int(category));
        pdtm::testHooks() = pdtm::TestHooks();
        makeCategoryView(view, "F0:TEST.IDX", "F0:TEST.BOX", h, category);
        const std::vector<unsigned short> rows = walk(view);
        // Only what the other process changed is read; the rest comes from the index's file.
        EXPECT_LE(pdtm::testHooks().cardReads, 5u);
        EXPECT_EQ(pdtm::testHooks().indexRebuilds, 0u);
        std::vector<std::string> titles;
        for (unsigned short id : rows)
            titles.push_back(read(h, id, "TITL"));
        const std::vector<unsigned short> expected = membersByScan(h, category);
        EXPECT_EQ(rows, expected);
        EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
        const bool second = category == 2;
        EXPECT_EQ(std::count(rows.begin(), rows.end(), 3), second ? 1 : 0);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), 4), second ? 1 : 0);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), 8), second ? 0 : 1);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), 10), 0);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), 11), 0);
        if (second) {
            EXPECT_EQ(titles.front(), "a first title");
            EXPECT_EQ(titles.back(), "title 160");
        }
        ASSERT_EQ(_IndexDelete(view), DTM_OK);
    }
}

TEST_F(PersistedTest, ALiveIndexIsFlushedAtOnceFromWhenItTakesTheCards)
{
    const DtmHandle h = makeSampleBox();
    addCard(h, "one");
    pdtm::testHooks() = pdtm::TestHooks();
    const char *index = "F0:LIVE.IDX";
    const std::string name = boxName("F0:TEST.BOX");
    ASSERT_EQ(_IndexCreate(index, DTM_INDEX_LIVE), DTM_OK);
    ASSERT_EQ(_IndexInfoWrite(index, DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
    EXPECT_EQ(pdtm::testHooks().flushedWrites, 0u);
    ASSERT_EQ(_IndexUnGroup(index, h), DTM_OK);
    EXPECT_EQ(pdtm::testHooks().flushedWrites, 1u);
    const std::string sort = "TITL\xFE\x80" + std::string(1, '\0');
    ASSERT_EQ(_IndexInfoWriteWithCheck(index, DTM_INFO_SORT, sort.data(), sort.size()), DTM_OK);
    EXPECT_EQ(pdtm::testHooks().flushedWrites, 2u);
    EXPECT_EQ(walk(index).size(), 1u);
}

TEST_F(PersistedTest, TheFirstCategoryCountAfterWritingReadsNoCard)
{
    // As a program writes them: its list finds each new card's place.
    const auto writeCards = [this](DtmHandle h, int count) {
        for (int i = 0; i < count; ++i) {
            const unsigned short id = addCard(h, "more " + std::to_string(i));
            write(h, id, "CTGR", std::string(1, char(i % 3 + 1)));
            unsigned short pos = 0;
            ASSERT_EQ(_CardIDToIndexNo("F0:TEST.IDX", id, &pos), DTM_OK);
        }
    };
    // Into a new box, and into one whose index file keeps the sets.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        _BoxDelete("F0:TEST.BOX");
        ::unlink(realPath("TEST.IDX").c_str());
        DtmHandle h = 0;
        if (stored) {
            makeBoxOf(150, true);
            h = _BoxOpen("F0:TEST.BOX");
            walk("F0:TEST.IDX"); // a program's first screen
        } else {
            h = makeSampleBox();
            makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, kByTitle);
        }
        m_handles.push_back(h);
        writeCards(h, 600);
        uint64_t reads = 0, builds = 0;
        const unsigned short counted = categoryCountCounted(h, 2, reads, builds);
        EXPECT_EQ(reads, 0u);
        EXPECT_EQ(builds, 0u);
        unsigned short expected = 0;
        for (unsigned short id = 1; id < 800; ++id)
            expected += read(h, id, "CTGR").find('\2') != std::string::npos && !hidden(h, id);
        EXPECT_EQ(counted, expected);
        closeAll();
    }
}
