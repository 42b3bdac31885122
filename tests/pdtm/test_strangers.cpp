// What other programs do to a box's files, watched from outside the library: a lock another
// program holds on any of them (a backup script's flock, a sync tool's) stops no call, and a
// second name of the box file that is no symbolic link (a hard link, a folder reached through a
// link) is the same box with one lock, whichever names the calls of a process or of two use.
#include "pdtmfixture.h"

#include <QDir>
#include <QFile>

#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits (at most seconds, a guard against a hang only) until every process has ended; true when
// they all have.
bool allEnded(const std::vector<pid_t> &pids, int seconds)
{
    for (int ms = 0; ms < seconds * 1000; ++ms) {
        bool ended = true;
        for (const pid_t pid : pids)
            ended = ended && processEnded(pid);
        if (ended)
            return true;
        ::usleep(1000);
    }
    return false;
}

// A card created with title as its TITL; its id when both calls returned 0.
unsigned short createCard(DtmHandle h, const std::string &title)
{
    DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
    if (_CardCreate(h, &ref.id) != DTM_OK || _CardWrite(h, &ref, title.data(), title.size()) != DTM_OK)
        return 0;
    return ref.id;
}

} // namespace

using StrangerTest = PdtmTest;

// Another program holds a whole-file flock, shared or exclusive, on a file of the box: the box
// file itself, its directory, its index, or a lock file an earlier version left beside it. A
// reader (an open, a read, a walk of the index) and a writer (an open, a new card, a close that
// writes the directory and the index, a collection) both end while it still holds it.
TEST_F(StrangerTest, AnotherProgramsFlockOfAFileOfTheBoxStopsNoCall)
{
    const char *const files[] = {"TEST.BOX", "TEST.BOX.dir", "TEST.IDX", "TEST.BOX.lck"};
    const struct Mode
    {
        const char *what;
        int operation;
    } modes[] = {{"shared", LOCK_SH}, {"exclusive", LOCK_EX}};
    for (const char *file : files) {
        for (const Mode &mode : modes) {
            SCOPED_TRACE(std::string(file) + ", " + mode.what);
            makeBoxInAChild(5);
            const std::string path = realPath(file);
            if (::access(path.c_str(), F_OK) != 0)
                writeBytes(path, std::string());
            const int stranger = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(stranger, 0) << path;
            ASSERT_EQ(::flock(stranger, mode.operation), 0);
            const pid_t reader = startCheckedChild(60, [this] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                EXPECT_EQ(read(h, 1, "TITL"), "card 0");
                // The writer's card is there or not yet, whichever call came first.
                const size_t walked = walk("F0:TEST.IDX").size();
                EXPECT_TRUE(walked == 5 || walked == 6) << walked;
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            });
            const pid_t writer = startCheckedChild(60, [] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                EXPECT_NE(createCard(h, "by the writer"), 0u);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
                EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
            });
            EXPECT_TRUE(allEnded({reader, writer}, 20)) << "a call waited for another program's flock";
            ::close(stranger);
            EXPECT_EQ(reap(reader), 0);
            EXPECT_EQ(reap(writer), 0);
            expectInTheBox({}, 6);
        }
    }
}

// How a second name reaches the box file, with no symbolic link to the file itself.
struct SecondName
{
    const char *what;
    std::string name;       // the second name, as the calls give it
    std::string sameFolder; // a name of the box file beside it, for an index to name; empty: none
};

class SecondNameTest : public StrangerTest
{
protected:
    // The second names of TEST.BOX, made.
    std::vector<SecondName> secondNames()
    {
        removeSecondNames();
        const std::string outside = QFile::encodeName(root()).toStdString();
        EXPECT_EQ(::link(realPath("TEST.BOX").c_str(), realPath("SAME.BOX").c_str()), 0);
        EXPECT_TRUE(QDir().mkpath(QFile::decodeName((outside + "/elsewhere").c_str())));
        EXPECT_EQ(::link(realPath("TEST.BOX").c_str(), (outside + "/elsewhere/TEST.BOX").c_str()), 0);
        EXPECT_EQ(::symlink(realPath("").c_str(), (outside + "/linked").c_str()), 0);
        return {
            {"a hard link beside the box", "F0:SAME.BOX", "SAME.BOX"},
            {"a hard link in another folder", outside + "/elsewhere/TEST.BOX", ""},
            {"the box's folder reached through a symbolic link", outside + "/linked/TEST.BOX", ""},
        };
    }
    void removeSecondNames()
    {
        const std::string outside = QFile::encodeName(root()).toStdString();
        ::unlink(realPath("SAME.BOX").c_str());
        ::unlink((outside + "/elsewhere/TEST.BOX").c_str());
        ::unlink((outside + "/linked").c_str());
    }
};

// An index's box name changed to a second name of its box: the call locks the one box once (a
// second lock of the file in the process would wait for its own first for ever), and the index
// then lists the box's cards and follows its changes.
TEST_F(SecondNameTest, AnIndexRenamedToASecondNameOfItsBoxGoesOn)
{
    makeBoxInAChild(5);
    for (const SecondName &second : secondNames()) {
        if (second.sameFolder.empty())
            continue;
        SCOPED_TRACE(second.what);
        EXPECT_TRUE(inCheckedChild(20, [&] {
            const std::string name = second.sameFolder;
            EXPECT_EQ(_IndexInfoWrite("F0:TEST.IDX", DTM_INFO_BOXNAME, name.c_str(), name.size() + 1), DTM_OK);
            const DtmHandle h = _BoxOpen(second.name.c_str());
            ASSERT_NE(h, 0u);
            EXPECT_NE(createCard(h, "through the second name"), 0u);
            EXPECT_EQ(walk("F0:TEST.IDX").size(), 6u);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        })) << "the change of the box name hung or failed";
    }
}

// One process writes through both names in turn, and two processes each through one: no call
// waits on its own process, and every card reported written is there under its own id.
TEST_F(SecondNameTest, WritersThroughBothNamesLoseNoCard)
{
    constexpr long kCards = 200;
    const struct Writers
    {
        const char *what;
        bool twoProcesses;
    } rows[] = {{"one process", false}, {"two processes", true}};
    const auto titleOf = [](long value) { return std::to_string(value & 1) + " " + std::to_string(value >> 1); };
    for (const Writers &row : rows) {
        for (size_t n = 0;; ++n) {
            makeBoxInAChild(0);
            const std::vector<SecondName> seconds = secondNames();
            if (n == seconds.size())
                break;
            const SecondName &second = seconds[n];
            SCOPED_TRACE(std::string(row.what) + ", " + second.what);
            const std::string names[2] = {"F0:TEST.BOX", second.name};
            // Each writer posts (i * 2 + w) * 0x10000 + id for its card i reported written as id
            // through name w, then -1.
            ProcessSignal written;
            const auto write = [&](const std::vector<int> &ws) {
                return startCheckedChild(60, [&, ws] {
                    std::vector<DtmHandle> handles;
                    for (const int w : ws) {
                        handles.push_back(_BoxOpen(names[w].c_str()));
                        ASSERT_NE(handles.back(), 0u) << names[w];
                    }
                    for (long i = 0; i < kCards; ++i) {
                        const size_t w = size_t(i) % ws.size();
                        const long value = i * 2 + ws[w];
                        if (const unsigned short id = createCard(handles[w], titleOf(value)))
                            written.post(value * 0x10000 + id);
                    }
                    for (const DtmHandle h : handles)
                        EXPECT_EQ(_BoxClose(h), DTM_OK);
                    written.post(-1);
                });
            };
            std::vector<pid_t> writers;
            if (row.twoProcesses) {
                writers.push_back(write({0}));
                writers.push_back(write({1}));
            } else {
                writers.push_back(write({0, 1}));
            }
            std::map<unsigned short, std::string> reported;
            long value = 0;
            for (size_t ended = 0; ended < writers.size() && written.wait(&value, 60000);) {
                if (value < 0) {
                    ++ended;
                    continue;
                }
                EXPECT_TRUE(reported.emplace((unsigned short)(value & 0xFFFF), titleOf(value >> 16)).second)
                    << "card " << (value & 0xFFFF) << " reported written twice";
            }
            for (const pid_t pid : writers)
                EXPECT_EQ(reap(pid), 0) << "a writer hung or failed";
            const size_t expected = (row.twoProcesses ? 2 : 1) * size_t(kCards);
            EXPECT_EQ(reported.size(), expected) << "writes that failed";
            expectInTheBox(reported, expected);
            removeSecondNames();
        }
    }
}
