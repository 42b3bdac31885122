// Index orders and category indexes kept in their files: used after a restart, following other
// processes' changes, made again when they do not fit the box; and files of earlier versions.
#include "pdtmfixture.h"

#include "testhooks_p.h"

#include <zlib.h>

#include <algorithm>
#include <functional>

namespace {

const std::string kByTitle = "TITL\xFE\x80" + std::string(1, '\0');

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
    // The index's count of the cards in a category (attribute filter 0x40/0).
    unsigned short categoryCount(DtmHandle h, char category)
    {
        const std::string exp = std::string("CTGR\xFE\x92\x0C", 7) + category + std::string(1, '\0');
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
    };
    const Row rows[] = {
        {"damaged sets", [&](const std::string &good) { writeBytes(index, std::string(good).replace(good.size() - 7, 1, "\x55")); }},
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
         }},
        {"the sets of another box of the same name",
         [&](const std::string &good) {
             ASSERT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_OK);
             makeBoxOf(30, true);
             writeBytes(index, good);
         }},
        {"sets far behind the box",
         [&](const std::string &) {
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
            EXPECT_EQ(builds, category == 1 ? 1u : 0u);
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
        {"a damaged order", [&](const std::string &good) { writeBytes(index, std::string(good).replace(good.size() - 9, 1, "\x55")); }},
        {"an order cut short", [&](const std::string &good) { writeBytes(index, good.substr(0, good.size() - 7)); }},
        {"an index file of the first version, which holds no order",
         [&](const std::string &good) {
             // The same definition in the first version's layout: version 1, one checksum.
             std::string old = good.substr(0, good.size() - (40 + 2 * 40) - 4);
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
    }
}

TEST_F(PersistedTest, BoxesAndIndexesOfEarlierVersionsGiveTheSameAnswers)
{
    struct Row
    {
        const char *box;
        const char *index;
        const char *categoryIndex;
        std::vector<unsigned short> order;
        std::vector<unsigned short> category2;
        std::string title3;
        bool has7;
    };
    const Row rows[] = {
        {"V1.BOX", "V1.IDX", "V1CAT.IDX", {2, 8, 5, 3, 9, 4, 6, 10, 1, 7}, {2, 8, 5}, "fig", true},
        {"V2.BOX", "V2.IDX", "V2CAT.IDX", {2, 3, 8, 5, 9, 4, 6, 10, 1}, {2, 8, 5}, "banana", false},
    };
    for (const char *name : {"V1.BOX", "V1.IDX", "V1CAT.IDX", "V2.BOX", "V2.BOX.dir", "V2.IDX", "V2CAT.IDX"})
        writeBytes(realPath(name), fileBytes(std::string(PDTM_TEST_DATA) + "/" + name));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.box);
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
            const std::string count = std::string("CTGR\xFE\x92\x0C\x02", 8) + std::string(1, '\0');
            unsigned short pos = 0, n = 0;
            EXPECT_EQ(_IndexCount(index.c_str(), h, count.data(), 0, 0x40, 0, 0, 0, &pos, &n), DTM_OK);
            EXPECT_EQ(n, 3u);
            ASSERT_EQ(_BoxClose(h), DTM_OK);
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
