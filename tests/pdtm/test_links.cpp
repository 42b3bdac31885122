// Boxes and indexes reached through symbolic links: one file, one lock, one identity.
#include "pdtmfixture.h"

#include <QDir>
#include <QFile>

#include <ostream>
#include <set>
#include <sys/stat.h>

namespace {

// How a second name reaches the box.
struct LinkLayout
{
    const char *label;
    // The box lives on a card folder outside the record-store folder; else beside the link.
    bool onCard;
    // The second name, a symbolic link to the box.
    const char *link;
};

const LinkLayout kLayouts[] = {
    {"CardBox", true, "F0:ADDRESS.BOX"},
    {"SecondName", false, "F0:OTHER.BOX"},
};

void PrintTo(const LinkLayout &layout, std::ostream *out)
{
    *out << layout.label;
}

bool isLink(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

class LinkTest : public PdtmTest, public ::testing::WithParamInterface<LinkLayout>
{
protected:
    void SetUp() override
    {
        PdtmTest::SetUp();
        const LinkLayout &layout = GetParam();
        if (layout.onCard) {
            const std::string card = QFile::encodeName(root()).toStdString() + "/card";
            ASSERT_TRUE(QDir().mkpath(QFile::decodeName(card.c_str())));
            m_real = card + "/ADDRESS.BOX";
            m_realName = m_real;
            m_target = m_real;
        } else {
            m_real = realPath("ADDRESS.BOX");
            m_realName = "F0:ADDRESS.BOX";
            m_target = "ADDRESS.BOX"; // a relative link
        }
        m_linkPath = realPath(layout.link + 3);
        m_box = makeSampleBox(realName());
        ASSERT_EQ(::symlink(m_target.c_str(), m_linkPath.c_str()), 0);
    }

    const char *realName() const { return m_realName.c_str(); }
    const char *linkName() const { return GetParam().link; }
    // A file beside the real box.
    std::string besideBox(const char *name) const { return m_real.substr(0, m_real.rfind('/') + 1) + name; }

    DtmHandle open(const char *path)
    {
        const DtmHandle h = _BoxOpen(path);
        EXPECT_NE(h, 0u) << path;
        m_handles.push_back(h);
        return h;
    }

    std::string m_real;
    std::string m_realName;
    std::string m_target;
    std::string m_linkPath;
    DtmHandle m_box = 0;
};

TEST_P(LinkTest, BothNamesAreOneBox)
{
    const DtmHandle viaLink = open(linkName());
    const unsigned short id = addCard(viaLink, "through the link");
    EXPECT_EQ(read(m_box, id, "TITL"), "through the link");
    write(m_box, id, "TITL", "through the box");
    EXPECT_EQ(read(viaLink, id, "TITL"), "through the box");
    // One lock, the real box file's own: no lock file beside either name.
    EXPECT_FALSE(exists(m_real + ".lck"));
    EXPECT_FALSE(exists(m_linkPath + ".lck"));
    unsigned long garbage = 0;
    ASSERT_EQ(_GetBoxGarbageSize(linkName(), &garbage), DTM_OK);
    unsigned long viaReal = 1;
    ASSERT_EQ(_GetBoxGarbageSize(realName(), &viaReal), DTM_OK);
    EXPECT_EQ(garbage, viaReal);
    EXPECT_GT(garbage, 0u);
    // The caller's own name comes back, never the link's target.
    char real[256];
    ASSERT_EQ(FileGetRealPath(real, linkName()), 0);
    EXPECT_EQ(real, m_linkPath);
}

TEST_P(LinkTest, IndexBesideTheLinkFollowsTheBox)
{
    const DtmHandle viaLink = open(linkName());
    makeIndex("F0:LINKED.IDX", linkName(), viaLink);
    const unsigned short id = addCard(m_box, "added through the box");
    EXPECT_EQ(walk("F0:LINKED.IDX"), (std::vector<unsigned short>{id}));
    // Listed under the name the caller gave, where it can be opened.
    char name[256];
    int sticky = -1;
    ASSERT_EQ(_GetIndexName(linkName(), 1, name, sizeof name, &sticky), DTM_OK);
    EXPECT_STREQ(name, "F0:LINKED.IDX");
    EXPECT_EQ(sticky, 1);
    ASSERT_EQ(_CardDelete(m_box, id), DTM_OK);
    EXPECT_TRUE(walk("F0:LINKED.IDX").empty());
}

TEST_P(LinkTest, WritersThroughBothNamesLoseNoCard)
{
    constexpr int perChild = 40;
    const std::string names[2] = {linkName(), realName()};
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        children.push_back(startChild([&names, c] {
            const DtmHandle h = _BoxOpen(names[c].c_str());
            for (int i = 0; i < perChild; ++i) {
                unsigned short id = 0;
                const std::string title = std::to_string(c) + "/" + std::to_string(i);
                DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                if (!h || _CardCreate(h, &id) != DTM_OK)
                    return 1;
                ref.id = id;
                if (_CardWrite(h, &ref, title.data(), title.size()) != DTM_OK)
                    return 2;
            }
            return 0;
        }));
    }
    expectChildrenSucceeded(children);
    unsigned short next = 0;
    ASSERT_EQ(_ExpectNewCardID(m_box, &next), DTM_OK);
    ASSERT_EQ(next, 2 * perChild + 1);
    std::set<std::string> titles;
    for (unsigned short id = 1; id <= 2 * perChild; ++id)
        titles.insert(read(m_box, id, "TITL"));
    EXPECT_EQ(titles.size(), size_t(2 * perChild));
    EXPECT_EQ(titles.count("0/39") + titles.count("1/39"), 2u);
}

TEST_P(LinkTest, CollectionThroughTheLinkKeepsTheLink)
{
    const unsigned short id = addCard(m_box, "first");
    write(m_box, id, "TITL", "second");
    ASSERT_EQ(_BoxGarbageCollect(linkName()), DTM_OK);
    EXPECT_TRUE(isLink(m_linkPath));
    unsigned long garbage = 1;
    ASSERT_EQ(_GetBoxGarbageSize(realName(), &garbage), DTM_OK);
    EXPECT_EQ(garbage, 0u);
    // The real file holds the current data, for this process and for a new one.
    EXPECT_EQ(read(m_box, id, "TITL"), "second");
    const std::string real = realName();
    EXPECT_EQ(inChild([&] {
                  const DtmHandle h = _BoxOpen(real.c_str());
                  unsigned short next = 0;
                  return h && _ExpectNewCardID(h, &next) == DTM_OK && next == id + 1 ? 0 : 1;
              }),
              0);
    // A collection in another process through the link: our handle reloads.
    write(m_box, id, "TITL", "third");
    const std::string link = linkName();
    ASSERT_EQ(inChild([&] { return int(_BoxGarbageCollect(link.c_str())); }), 0);
    EXPECT_TRUE(isLink(m_linkPath));
    EXPECT_EQ(read(m_box, id, "TITL"), "third");
    EXPECT_EQ(addCard(open(linkName()), "after"), id + 1);
}

// Deleting through a link removes the real box, its indexes and the link: the name deleted
// names nothing, and a box can be created under it again.
TEST_P(LinkTest, DeleteThroughTheLinkRemovesBoxIndexesAndLink)
{
    const std::string besideIndex = besideBox("NEAR.IDX");
    makeIndex(besideIndex.c_str(), realName(), m_box);
    const DtmHandle viaLink = open(linkName());
    makeIndex("F0:LINKED.IDX", linkName(), viaLink);
    ASSERT_EQ(_BoxDelete(linkName()), DTM_OK);
    EXPECT_FALSE(exists(m_real));
    EXPECT_FALSE(exists(m_linkPath));
    EXPECT_FALSE(exists(besideIndex));
    EXPECT_FALSE(exists(realPath("LINKED.IDX")));
    EXPECT_EQ(_BoxDelete(linkName()), DTM_ERR_ABSENT);
    ASSERT_EQ(_BoxCreate(linkName(), 0x54455354), DTM_OK);
    EXPECT_FALSE(isLink(m_linkPath));
    EXPECT_FALSE(exists(m_real));
}

TEST_P(LinkTest, IndexDeleteThroughALinkRemovesFileAndLink)
{
    const std::string index = besideBox("REAL.IDX");
    makeIndex(index.c_str(), realName(), m_box);
    const std::string link = realPath("ALIAS.IDX");
    ASSERT_EQ(::symlink(index.c_str(), link.c_str()), 0);
    EXPECT_EQ(walk("F0:ALIAS.IDX"), walk(index.c_str()));
    ASSERT_EQ(_IndexDelete("F0:ALIAS.IDX"), DTM_OK);
    EXPECT_FALSE(exists(index));
    EXPECT_FALSE(exists(link));
    char name[256];
    EXPECT_EQ(_GetIndexName(realName(), 1, name, sizeof name, nullptr), DTM_ERR_ABSENT);
}

using LinkAfterOpenTest = PdtmTest;

// A symbolic link to another box put at a box's name after the box was opened (the box file moved
// aside, or removed): the handle's change goes to the box it opened or is refused, never into the
// link's target, which no look follows.
TEST_F(LinkAfterOpenTest, AChangeThroughAHandleNeverLandsInALinksTarget)
{
    const struct Row
    {
        const char *what;
        bool movedAside; // else removed
    } rows[] = {{"the box file moved aside", true}, {"the box file removed", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const DtmHandle other = makeSampleBox("F0:OTHER.BOX");
        addCard(other, "other");
        ASSERT_EQ(_BoxClose(other), DTM_OK);
        m_handles.clear();
        const DtmHandle h = makeSampleBox("F0:TEST.BOX");
        const unsigned short first = addCard(h, "test");
        const std::string box = realPath("TEST.BOX");
        const std::string aside = realPath("TEST.OLD");
        if (row.movedAside) {
            ASSERT_EQ(::rename(box.c_str(), aside.c_str()), 0);
        } else {
            ASSERT_EQ(::unlink(box.c_str()), 0);
        }
        ASSERT_EQ(::symlink("OTHER.BOX", box.c_str()), 0);
        const std::string before = fileBytes(realPath("OTHER.BOX"));
        unsigned short id = 0;
        const DtmResult created = _CardCreate(h, &id);
        EXPECT_TRUE(created == DTM_OK || created == DTM_ERR_LOCKED) << created;
        DtmCardRef ref{first, {'T', 'I', 'T', 'L'}};
        const DtmResult written = _CardWrite(h, &ref, "changed", 7);
        EXPECT_TRUE(written == DTM_OK || written == DTM_ERR_LOCKED) << written;
        EXPECT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
        EXPECT_TRUE(fileBytes(realPath("OTHER.BOX")) == before) << "a change landed in the link's target";
        ::unlink(box.c_str());
        ::unlink(aside.c_str());
        ::unlink(realPath("OTHER.BOX").c_str());
        for (const std::string &name : namesContaining(realPath(""), ".BOX"))
            ::unlink(realPath(name.c_str()).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LinkTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LinkLayout> &info) { return info.param.label; });
