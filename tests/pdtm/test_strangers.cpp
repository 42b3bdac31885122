// What other programs do to a box's files, watched from outside the library: a lock another
// program holds on any of them (a backup script's flock, a sync tool's) stops no call, a
// whole-file byte lock (lockf, an office suite's) stops a call only within the bound, and a
// second name of the box file that is no symbolic link (a hard link, a folder reached through a
// link) is the same box with one lock, whichever names the calls of a process or of two use.
#include "pdtmfixture.h"

#include "filelock_p.h"
#include "testhooks_p.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A card created with title as its TITL; its id when both calls returned 0.
unsigned short createCard(DtmHandle h, const std::string &title)
{
    DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
    if (_CardCreate(h, &ref.id) != DTM_OK || _CardWrite(h, &ref, title.data(), title.size()) != DTM_OK)
        return 0;
    return ref.id;
}

// A whole-file byte lock, as another program takes it: fcntl over offset 0 to the end for ever
// (Python's fcntl.lockf, an office suite's document lock, flock on NFS), or lockf.
struct WholeFileLock
{
    const char *what;
    bool shared;
    int (*take)(int fd);
};

int fcntlWholeFile(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_SETLK, &lock);
}

const WholeFileLock kWholeFileLocks[] = {
    {"an fcntl read lock", true, [](int fd) { return fcntlWholeFile(fd, F_RDLCK); }},
    {"an fcntl write lock", false, [](int fd) { return fcntlWholeFile(fd, F_WRLCK); }},
    {"lockf", false, [](int fd) { return ::lockf(fd, F_LOCK, 0); }},
};

// Takes the lock on path in this process, through a descriptor of its own (read-only for a
// shared one): -1 when it cannot be had. The process must close no other descriptor of the file
// while it holds it, which would let go of it.
int holdWholeFile(const std::string &path, const WholeFileLock &lock)
{
    const int fd = ::open(path.c_str(), (lock.shared ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd >= 0 && lock.take(fd) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

// Another program holds a whole-file byte lock on a file of the box: the box file, its
// directory or its index. Every call of a reader (an open, a read, a walk of the index) and of a
// writer (an open, a new card, a close, a collection) returns within the bound. Where the lock
// covers the box file's lock byte, a change answers busy and changes nothing, and so does a read
// under an exclusive one; a reader under a shared one goes on. Elsewhere every call goes through.
TEST_F(StrangerTest, AnotherProgramsWholeFileLockHoldsACallNoLongerThanTheBound)
{
    const char *const files[] = {"TEST.BOX", "TEST.BOX.dir", "TEST.IDX"};
    pdtm::testHooks().lockWaitMs = 100;
    for (const char *file : files) {
        for (const WholeFileLock &lock : kWholeFileLocks) {
            SCOPED_TRACE(std::string(file) + ", " + lock.what);
            makeBoxInAChild(5);
            const bool onTheLock = std::string(file) == "TEST.BOX";
            const bool readable = !onTheLock || lock.shared;
            const int stranger = holdWholeFile(realPath(file), lock);
            ASSERT_GE(stranger, 0) << std::strerror(errno);
            // One after the other: the bound is short, and they must not wait for each other.
            const pid_t reader = startCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_EQ(h != 0, readable);
                if (!h)
                    return;
                EXPECT_EQ(read(h, 1, "TITL"), "card 0");
                EXPECT_EQ(walk("F0:TEST.IDX").size(), 5u);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            });
            EXPECT_TRUE(allEnded({reader}, 30)) << "a read waited for another program's lock past the bound";
            const pid_t writer = startCheckedChild(60, [&] {
                const DtmResult busy = onTheLock ? DTM_ERR_BUSY : DTM_OK;
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_EQ(h != 0, readable);
                if (h) {
                    unsigned short id = 0;
                    EXPECT_EQ(_CardCreate(h, &id), busy);
                    EXPECT_EQ(_BoxClose(h), DTM_OK);
                }
                EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), busy);
            });
            EXPECT_TRUE(allEnded({writer}, 30)) << "a change waited for another program's lock past the bound";
            ::close(stranger);
            EXPECT_EQ(reap(reader), 0);
            EXPECT_EQ(reap(writer), 0);
            expectInTheBox({}, onTheLock ? 5 : 6);
        }
    }
}

// A signal the program handles, sent to a thread that waits for a lock, ends the wait: the call
// answers busy at once, however long the bound (the tests' is minutes), and changes nothing.
TEST_F(StrangerTest, AProgramsOwnSignalCutsAWaitForALockShort)
{
    makeBoxInAChild(5);
    const int stranger = holdWholeFile(realPath("TEST.BOX"), kWholeFileLocks[0]);
    ASSERT_GE(stranger, 0) << std::strerror(errno);
    EXPECT_TRUE(inCheckedChild(30, [] {
        struct sigaction handled = {};
        handled.sa_handler = [](int) {};
        ASSERT_EQ(::sigaction(SIGUSR1, &handled, nullptr), 0); // no SA_RESTART: a wait ends
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u) << "a reader under another program's shared lock did not go on";
        std::atomic<bool> done{false};
        DtmResult created = DTM_OK;
        std::thread caller([&] {
            unsigned short id = 0;
            created = _CardCreate(h, &id);
            done = true;
        });
        while (!done && !pdtm::waitsForAnother())
            ::usleep(100);
        // Until it lands in the wait: one sent just before it begins is handled and gone.
        while (!done) {
            ::pthread_kill(caller.native_handle(), SIGUSR1);
            ::usleep(1000);
        }
        caller.join();
        EXPECT_EQ(created, DTM_ERR_BUSY);
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    })) << "a wait for a lock went on through the program's signals";
    ::close(stranger);
    expectInTheBox({}, 5);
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
