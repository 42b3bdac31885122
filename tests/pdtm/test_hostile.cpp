// Hostile files and names: FIFOs, planted links, oversized cards, names that are not UTF-8,
// relative names across a change of folder.
#include "pdtmfixture.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// missing.
bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A link to a regular file gives false here, which is how the planted-link test tells a file made
// in place from a link left or renamed there.
bool isRegular(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that cannot be opened reads as an empty string, so a comparison with known contents also
// fails when the file is gone.
std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes back to the folder it was made in.
class FolderKeeper
{
public:
    FolderKeeper() { m_ok = ::getcwd(m_folder, sizeof m_folder) != nullptr; }
    // Runs on an early return from a failed ASSERT too. The failure is added without returning,
    // since the fatal macros cannot be used in a destructor.
    ~FolderKeeper()
    {
        if (m_ok && ::chdir(m_folder) != 0)
            ADD_FAILURE() << "cannot return to " << m_folder;
    }

private:
    char m_folder[PATH_MAX];
    bool m_ok = false;
};

} // namespace

using HostileTest = PdtmTest;

TEST_F(HostileTest, FifosAreRefusedWithoutBlocking)
{
    // A real box and a real index, so that the calls below that take a second argument can fail
    // only on the FIFO.
    const DtmHandle h = makeSampleBox();
    makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
    ASSERT_EQ(::mkfifo(realPath("PIPE.BOX").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(realPath("PIPE.IDX").c_str(), 0644), 0);
    const char *box = "F0:PIPE.BOX";
    const char *index = "F0:PIPE.IDX";
    struct Row
    {
        const char *call;
        std::function<long()> run;
    };
    // Each row reduces a call to one number in which DTM_OK means the FIFO was accepted. _BoxOpen
    // gives a handle and no result, so its 0 is mapped to an error code. Which error a call gives
    // is not checked.
    const Row rows[] = {
        {"_BoxOpen", [&] { return long(_BoxOpen(box) == 0 ? DTM_ERR_NOTBOX : DTM_OK); }},
        {"_DTMFileCheckAppliID", [&] { return long(_DTMFileCheckAppliID(box, 3, 1)); }},
        {"_DTMFileCheckLevel box", [&] { return long(_DTMFileCheckLevel(box, 255)); }},
        {"_GetBoxGarbageSize", [&] { unsigned long g = 0; return long(_GetBoxGarbageSize(box, &g)); }},
        {"_BoxGarbageCollect", [&] { return long(_BoxGarbageCollect(box)); }},
        {"_GetIndexName", [&] { char n[256]; int s = 0; return long(_GetIndexName(box, 1, n, 256, &s)); }},
        {"_DTMFileCheckLevel index", [&] { return long(_DTMFileCheckLevel(index, 3)); }},
        {"_IndexInfoRead", [&] { char b[50]; unsigned long n = 50; return long(_IndexInfoRead(index, 2, b, &n)); }},
        {"_IndexInfoWrite", [&] { return long(_IndexInfoWrite(index, DTM_INFO_SORT, "", 0)); }},
        {"_NextIndexNo", [&] { unsigned short p = 0; return long(_NextIndexNo(index, 0x40, 0, 0, &p)); }},
        {"_IndexNoToCardID", [&] { unsigned short id = 0; return long(_IndexNoToCardID(index, 1, &id)); }},
        {"_IndexCount", [&] {
             unsigned short p = 0, n = 0;
             return long(_IndexCount(index, h, "", 0, 0x40, 0, 0, 0, &p, &n));
         }},
        {"_IndexGroup", [&] { return long(_IndexGroup("F0:TEST.IDX", index, h)); }},
        {"_IndexCopy", [&] { return long(_IndexCopy(index, "F0:COPY.IDX", 2, nullptr, 0)); }},
    };
    // In a child with an alarm: a call that waits for a writer of the FIFO fails the test, never hangs it.
    const int failures = inChild([&] {
        ::alarm(20);
        int failed = 0;
        // The loop goes on after an acceptance so that stderr names each call at fault. The count
        // goes back as the child's result, because test failures recorded in a child do not reach
        // the parent.
        for (const Row &row : rows) {
            if (row.run() == DTM_OK) {
                std::fprintf(stderr, "%s accepted a FIFO\n", row.call);
                ++failed;
            }
        }
        return failed;
    });
    EXPECT_EQ(failures, 0);
    // The refused copy must not leave its destination behind either.
    EXPECT_FALSE(exists(realPath("COPY.IDX")));
}

TEST_F(HostileTest, PlantedLinksAreNeverWrittenThroughOrLinkedIntoPlace)
{
    const std::string victim = realPath("VICTIM");
    std::ofstream(victim) << "precious";
    // The planted names end in this process's id, such as NEW.BOX.new1234, so the two creations
    // have to run in this process and not in a child.
    const std::string pid = std::to_string(::getpid());
    for (const char *name : {"NEW.BOX", "NEW.IDX"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::symlink(victim.c_str(), (realPath(name) + ".new" + pid).c_str()), 0);
    }
    ASSERT_EQ(_BoxCreate("F0:NEW.BOX", 1), DTM_OK);
    ASSERT_EQ(_IndexCreate("F0:NEW.IDX", DTM_INDEX_LIVE), DTM_OK);
    // Unchanged contents show that nothing was written through the links; the regular files below
    // show that the links themselves were not moved to the final names.
    EXPECT_EQ(contents(victim), "precious");
    EXPECT_TRUE(isRegular(realPath("NEW.BOX")));
    EXPECT_TRUE(isRegular(realPath("NEW.IDX")));
    EXPECT_EQ(_DTMFileCheckLevel("F0:NEW.BOX", 255), DTM_OK);
    EXPECT_EQ(_DTMFileCheckLevel("F0:NEW.IDX", 3), DTM_OK);

    // A link at the name of an earlier version's lock file is never followed: nothing is made
    // where it points, and the box's changes go on without it.
    ASSERT_EQ(_BoxCreate("F0:LOCKED.BOX", 1), DTM_OK);
    // The target does not exist when the link is planted, so opening the link for creation would
    // make it, and its absence at the end is the proof.
    const std::string target = realPath("made-by-lock");
    ASSERT_EQ(::symlink(target.c_str(), (realPath("LOCKED.BOX") + ".lck").c_str()), 0);
    const DtmHandle h = _BoxOpen("F0:LOCKED.BOX");
    ASSERT_NE(h, 0u);
    unsigned short id = 0;
    EXPECT_EQ(_CardCreate(h, &id), DTM_OK);
    EXPECT_EQ(_BoxClose(h), DTM_OK);
    EXPECT_EQ(_BoxGarbageCollect("F0:LOCKED.BOX"), DTM_OK);
    EXPECT_FALSE(exists(target));
}

TEST_F(HostileTest, CardsOverTheRecordLimitAreRefusedAndTheBoxStaysReadable)
{
    const DtmHandle h = makeBox("F0:BIG.BOX", {{"BIN1", DTM_TYPE_BINARY}, {"BIN2", DTM_TYPE_BINARY},
                                               {"BIN3", DTM_TYPE_BINARY}, {"BIN4", DTM_TYPE_BINARY}});
    // This card is stored before the large one and read at the end, to show that the refusal did
    // not harm what was there.
    unsigned short small = 0;
    ASSERT_EQ(_CardCreate(h, &small), DTM_OK);
    write(h, small, "BIN1", "small");
    // Four items of the largest size make a card over the largest record; three fit.
    const std::string large(16u << 20, 'x');
    // The large card is built under the number DTM_CARD_WORK and gets a number of its own only
    // through _CardCopy below.
    unsigned short work = DTM_CARD_WORK;
    ASSERT_EQ(_CardCreate(h, &work), DTM_OK);
    for (const char *name : {"BIN1", "BIN2", "BIN3"})
        write(h, DTM_CARD_WORK, name, large);
    DtmCardRef fourth{DTM_CARD_WORK, {'B', 'I', 'N', '4'}};
    EXPECT_EQ(_CardWrite(h, &fourth, large.data(), large.size()), DTM_ERR_TOOLARGE);
    unsigned short big = 0;
    // Copied after the refusal: the three items accepted before it must still be there, and BIN4
    // must read as empty.
    ASSERT_EQ(_CardCopy(h, DTM_CARD_WORK, &big), DTM_OK);
    _BoxClose(h);
    // The handle in the list has just been closed; the one from reopening takes its place, so the
    // reads below go through a fresh opening of the file.
    m_handles.clear();
    const DtmHandle again = _BoxOpen("F0:BIG.BOX");
    ASSERT_NE(again, 0u);
    m_handles.push_back(again);
    EXPECT_EQ(read(again, small, "BIN1"), "small");
    EXPECT_EQ(read(again, big, "BIN3").size(), large.size());
    EXPECT_EQ(read(again, big, "BIN4"), "");
}

TEST_F(HostileTest, NamesThatAreNotUtf8StayTheirOwnFiles)
{
    // Both names decode to the same replacement character; each must stay its own file.
    const char *first = "F0:\xFF.BOX";
    const char *second = "F0:\xFE.BOX";
    const DtmHandle a = makeSampleBox(first);
    const DtmHandle b = makeSampleBox(second);
    const unsigned short inFirst = addCard(a, "first");
    const unsigned short inSecond = addCard(b, "second");
    write(a, inFirst, "TITL", "first again"); // garbage for the collection to reclaim
    ASSERT_EQ(_BoxGarbageCollect(first), DTM_OK);
    // Starts at 1 so that the expected 0 has to come from the call.
    unsigned long garbage = 1;
    ASSERT_EQ(_GetBoxGarbageSize(first, &garbage), DTM_OK);
    EXPECT_EQ(garbage, 0u);
    // Handle a was opened before the collection, which went by name, and must still read the card
    // afterwards.
    EXPECT_EQ(read(a, inFirst, "TITL"), "first again");
    EXPECT_EQ(read(b, inSecond, "TITL"), "second");

    const char *index = "F0:\xFF.IDX";
    // Seven bytes: four of name, two after it and the closing zero. The zero is added apart
    // because the literal is cut at six; the length read back below must be 7.
    makeIndex(index, first, a, std::string("TITL\xFE\x80", 6) + std::string(1, '\0'));
    char sort[50];
    unsigned long length = sizeof sort;
    ASSERT_EQ(_IndexInfoRead(index, DTM_INFO_SORT, sort, &length), DTM_OK);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(walk(index), std::vector<unsigned short>{inFirst});
    // EF BF BD is the replacement character U+FFFD in UTF-8, the name both boxes would share if
    // their names were decoded.
    for (const char *other : {"\xEF\xBF\xBD.BOX", "\xEF\xBF\xBD.IDX"})
        EXPECT_FALSE(exists(realPath(other))) << "a file under the decoded name was written";
}

TEST_F(HostileTest, RelativeNamesFollowTheCurrentFolder)
{
    const FolderKeeper keeper;
    ASSERT_EQ(::mkdir(realPath("one").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(realPath("two").c_str(), 0755), 0);
    ASSERT_EQ(::chdir(realPath("one").c_str()), 0);
    ASSERT_EQ(_BoxCreate("REL.BOX", 1), DTM_OK);
    ASSERT_EQ(::chdir(realPath("two").c_str()), 0);
    // The name was good a moment ago in the folder "one", so finding it here would mean that an
    // earlier resolution of it was kept.
    EXPECT_EQ(_DTMFileCheckLevel("REL.BOX", 3), DTM_ERR_ABSENT);
    ASSERT_EQ(_BoxCreate("REL.BOX", 2), DTM_OK);
    // The box in "one" was created with 1 and this one with 2, so a match on 2 shows which of them
    // was read.
    EXPECT_EQ(_DTMFileCheckAppliID("REL.BOX", 3, 2), DTM_OK);
    EXPECT_TRUE(isRegular(realPath("one/REL.BOX")));
    EXPECT_TRUE(isRegular(realPath("two/REL.BOX")));
}
