// The change counter every process of the user shares for a box: what of it stays in the kernel
// once no process holds the box, and that taking back leftovers never parts two live processes.
#include "pdtmfixture.h"

#include "filelock_p.h"
#include "sharedcounter_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using pdtm::SharedCounter;

constexpr const char *kBox = "F0:sub/TEST.BOX";
constexpr const char *kOther = "F0:OTHER.BOX";

// Two pipes between the test and a child it forks, one each way. After the fork each side keeps
// only its own ends, so that a side that ended is heard as such instead of waited for.
class Talk
{
public:
    Talk()
    {
        if (::pipe(m_up) != 0 || ::pipe(m_down) != 0)
            std::perror("pipe");
    }
    ~Talk()
    {
        ::close(m_read);
        ::close(m_write);
    }
    void asParent() { keep(m_up, m_down); }
    void asChild() { keep(m_down, m_up); }
    void say() { (void)!::write(m_write, "", 1); }
    // False when the other side ended without a word.
    bool hear()
    {
        char c;
        return ::read(m_read, &c, 1) == 1;
    }

private:
    void keep(int (&from)[2], int (&to)[2])
    {
        ::close(from[1]);
        ::close(to[0]);
        m_read = from[0];
        m_write = to[1];
    }

    int m_up[2] = {-1, -1};   // child to parent
    int m_down[2] = {-1, -1}; // parent to child
    int m_read = -1;
    int m_write = -1;
};

// A box file as its counters know it: by its device and inode, whatever became of its name.
struct BoxFileId
{
    uint64_t dev = 0;
    uint64_t ino = 0;
};

BoxFileId idOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? BoxFileId{uint64_t(st.st_dev), uint64_t(st.st_ino)} : BoxFileId{};
}

// The counters the kernel holds for a box file.
std::vector<SharedCounter::Listed> countersOf(const BoxFileId &boxFile)
{
    return SharedCounter::of(boxFile.dev, boxFile.ino);
}

// Opens a box, changes it and closes it again: the first open of a fresh process sweeps.
int openChangeAndClose(const char *path)
{
    const DtmHandle h = _BoxOpen(path);
    unsigned short id = 0;
    if (!h || _CardCreate(h, &id) != DTM_OK)
        return 1;
    return _BoxClose(h) == DTM_OK ? 0 : 2;
}

int writeTitle(DtmHandle h, unsigned short card, const std::string &title)
{
    DtmCardRef ref{card, {'T', 'I', 'T', 'L'}};
    return int(_CardWrite(h, &ref, title.data(), title.size()));
}

} // namespace

class SharedCounterTest : public PdtmTest
{
protected:
    void SetUp() override
    {
        PdtmTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(realPath("sub"))));
        makeSampleBox(kBox);
        makeSampleBox(kOther);
        m_boxFile = QFileInfo(QString::fromStdString(realPath("sub"))).canonicalFilePath().toStdString()
            + "/TEST.BOX";
        m_boxId = idOf(m_boxFile);
        if (countersOf(m_boxId).size() != 1)
            GTEST_SKIP() << "no System V shared memory here";
        closeAll();
    }

    void closeAll()
    {
        for (DtmHandle h : m_handles)
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
    }

    std::string m_boxFile;
    BoxFileId m_boxId;
};

TEST_F(SharedCounterTest, LastCloseLeavesNothing)
{
    // Closing in SetUp took the counters back.
    EXPECT_TRUE(countersOf(m_boxId).empty());
    const DtmHandle h = _BoxOpen(kBox);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(inChild([] { return openChangeAndClose(kBox); }), 0);
    EXPECT_EQ(countersOf(m_boxId).size(), 1u);
    EXPECT_EQ(_BoxClose(h), DTM_OK);
    EXPECT_TRUE(countersOf(m_boxId).empty());
}

// A forked child holds its parent's attachment, though not its lock (the child closes its copy
// of the box file's descriptor that holds it): the parent's close leaves the counter to the child, and the child letting go last takes
// it back.
TEST_F(SharedCounterTest, ForkedChildClosingLastLeavesNothing)
{
    const DtmHandle h = _BoxOpen(kBox);
    ASSERT_NE(h, 0u);
    Talk talk;
    const pid_t child = startChild([&] {
        talk.asChild();
        return talk.hear() && _BoxClose(h) == DTM_OK ? 0 : 1;
    });
    talk.asParent();
    EXPECT_EQ(_BoxClose(h), DTM_OK);
    const std::vector<SharedCounter::Listed> held = countersOf(m_boxId);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].attached, 1u);
    EXPECT_EQ(OzTest::inChildWithin(20, [] { return openChangeAndClose(kBox); }), 0);
    talk.say();
    expectChildrenSucceeded({child});
    EXPECT_TRUE(countersOf(m_boxId).empty());
}

// A process that ended with the box open leaves its counter; the next process to open any box
// takes it back, whatever became of the box file meanwhile.
enum class HolderEnd { Exits, Killed };
enum class BoxFileFate { Kept, Removed, Replaced, FolderRemoved };

class SharedCounterLeftoverTest : public SharedCounterTest,
                                  public ::testing::WithParamInterface<std::tuple<HolderEnd, BoxFileFate>>
{
protected:
    // Opens the box in a child and ends the child with the box open. Returns a descriptor of the
    // box file whose lock is held here (shared) before the child ends: while it is open, no sweep
    // of another process (other tests run alongside) takes the leftover away.
    int endHolder(HolderEnd end)
    {
        Talk talk;
        const pid_t child = startChild([&] {
            talk.asChild();
            const DtmHandle h = _BoxOpen(kBox);
            unsigned short id = 0;
            if (!h || _CardCreate(h, &id) != DTM_OK)
                return 1;
            talk.say();
            talk.hear(); // until killed, when that is its end
            return 0;
        });
        talk.asParent();
        EXPECT_TRUE(talk.hear());
        const int guard = ::open(m_boxFile.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(pdtm::lockByte(guard, pdtm::LockByte::Box, false, true));
        if (end == HolderEnd::Killed)
            ::kill(child, SIGKILL);
        else
            talk.say();
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(end == HolderEnd::Killed, WIFSIGNALED(status));
        return guard;
    }

    void apply(BoxFileFate fate)
    {
        const QString boxFile = QString::fromStdString(m_boxFile);
        switch (fate) {
        case BoxFileFate::Kept:
            break;
        case BoxFileFate::Removed:
            ASSERT_TRUE(QFile::remove(boxFile));
            break;
        case BoxFileFate::Replaced:
            // Made before the old one goes, so that it cannot have the old one's inode.
            writeBytes(m_boxFile + ".copy", fileBytes(m_boxFile));
            ASSERT_EQ(::rename((m_boxFile + ".copy").c_str(), m_boxFile.c_str()), 0);
            break;
        case BoxFileFate::FolderRemoved:
            ASSERT_TRUE(QDir(QFileInfo(boxFile).path()).removeRecursively());
            break;
        }
    }
};

// Sweeps of other test programs read every unattached counter of the user, each attaching it for
// a moment: a look at one may meet such a reader, and a sweep that meets one leaves the counter to
// the next. Both are retried a while rather than taken for a fault.
TEST_P(SharedCounterLeftoverTest, NextProcessTakesItBack)
{
    const auto [end, fate] = GetParam();
    const int guard = endHolder(end);
    std::vector<SharedCounter::Listed> left;
    for (int tries = 0; tries < 500; ++tries, ::usleep(2000)) {
        left = countersOf(m_boxId);
        if (left.size() != 1 || left[0].attached == 0)
            break;
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].attached, 0u) << "the ended holder still has its counter attached";
    apply(fate);
    ::close(guard);
    bool takenBack = false;
    for (int sweeps = 0; sweeps < 20 && !takenBack; ++sweeps) {
        ASSERT_EQ(inChild([] { return openChangeAndClose(kOther); }), 0);
        takenBack = countersOf(m_boxId).empty();
    }
    EXPECT_TRUE(takenBack);
}

std::string leftoverCaseName(const ::testing::TestParamInfo<std::tuple<HolderEnd, BoxFileFate>> &info)
{
    static const char *const ends[] = {"Exits", "Killed"};
    static const char *const fates[] = {"BoxFileKept", "BoxFileRemoved", "BoxFileReplaced", "FolderRemoved"};
    return std::string(ends[int(std::get<0>(info.param))]) + fates[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Ends, SharedCounterLeftoverTest,
                         ::testing::Combine(::testing::Values(HolderEnd::Exits, HolderEnd::Killed),
                                            ::testing::Values(BoxFileFate::Kept, BoxFileFate::Removed,
                                                              BoxFileFate::Replaced, BoxFileFate::FolderRemoved)),
                         leftoverCaseName);

// A sweep runs while two processes hold the box between their calls: their counter stays, both
// stay on it, and each sees the other's change at its next call.
TEST_F(SharedCounterTest, SweepLeavesCountersInUse)
{
    Talk talk;
    // Forked before this process holds the box, so that the child's attachments are its own.
    const BoxFileId boxFile = m_boxId;
    const pid_t child = startChild([&] {
        talk.asChild();
        if (!talk.hear())
            return 1;
        const DtmHandle other = _BoxOpen(kOther); // the child's first open: the sweep
        const DtmHandle h = _BoxOpen(kBox);
        if (!other || !h)
            return 2;
        const std::vector<SharedCounter::Listed> counters = countersOf(boxFile);
        if (counters.size() != 1 || counters[0].attached != 2)
            return 3;
        if (writeTitle(h, 1, "child") != DTM_OK)
            return 4;
        talk.say();
        if (!talk.hear())
            return 5;
        return readOf(h, 1, "TITL") == "parent" ? 0 : 6;
    });
    talk.asParent();
    const DtmHandle h = _BoxOpen(kBox);
    ASSERT_NE(h, 0u);
    addCard(h, "first");
    talk.say();
    EXPECT_TRUE(talk.hear());
    EXPECT_EQ(read(h, 1, "TITL"), "child");
    write(h, 1, "TITL", "parent");
    talk.say();
    expectChildrenSucceeded({child});
    EXPECT_EQ(_BoxClose(h), DTM_OK);
    EXPECT_TRUE(countersOf(m_boxId).empty());
}
