// A fork of a process that uses the library, watched from outside it: how long fork() takes
// while a call waits for another process or works on, what the child may still do, which
// descriptors it holds (/proc/self/fd) and what its own flushes reach (the test program's
// fdatasync).
#include "pdtmfixture.h"
#include "syncwatch.h"

#include "testhooks_p.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// How many descriptors of this process name the file at path.
int descriptorsOf(const std::string &path)
{
    struct stat file;
    if (::stat(path.c_str(), &file) != 0)
        return 0;
    DIR *const fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(fds)) {
        struct stat st;
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != ::dirfd(fds) && ::fstat(fd, &st) == 0 && st.st_dev == file.st_dev
            && st.st_ino == file.st_ino)
            ++count;
    }
    ::closedir(fds);
    return count;
}

} // namespace

class ForkTest : public PdtmTest
{
protected:
    std::string boxFile() const { return realPath("TEST.BOX"); }

    // Makes TEST.BOX with count cards and TEST.IDX over them in an empty record-store folder, in
    // a process of its own: this one never holds the box.
    void makeBoxOf(int count)
    {
        for (const std::string &name : namesContaining(realPath(""), ""))
            ::unlink(realPath(name.c_str()).c_str());
        ASSERT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = makeSampleBox();
            makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
            for (int i = 0; i < count; ++i)
                addCard(h, "card " + std::to_string(i));
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
    }

    // The cards of TEST.BOX, as a fresh process finds them.
    size_t cardsInABox()
    {
        ProcessSignal counted;
        const pid_t child = startCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            counted.post(long(scanCards(h).size()));
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        });
        long cards = -1;
        EXPECT_TRUE(counted.wait(&cards));
        EXPECT_EQ(reap(child), 0);
        return size_t(cards);
    }
};

// A fork never waits for a call of another thread to end, neither while the call waits for
// another process's lock (held for ever by a process stopped in a debugger, say) nor while it
// works on: fork() returns, a child that runs another program runs it, and a child that calls
// the library is answered at once, holding no copy of the lock file. The call goes on in the
// parent and ends as it would have.
TEST_F(ForkTest, AForkWaitsForNoCallOfAnotherThread)
{
    struct Case
    {
        const char *what;
        bool lockHeldByTheTest; // the call waits for this process's lock; else it is held in a replace
        size_t cardsAfter;
    };
    const Case cases[] = {
        {"a call waiting for another process's lock", true, 6},
        {"a call held before the rename of a file it replaces", false, 20},
    };
    // What the children forked meanwhile do; each exits with 0 when it did it.
    struct Child
    {
        const char *what;
        std::function<int()> body;
    };
    const Child children[] = {
        {"a child that runs another program",
         [] {
             ::execl("/bin/true", "true", static_cast<char *>(nullptr));
             return 127;
         }},
        {"a child that calls the library",
         [this] {
             for (const FlockEntry &entry : storeLocksOn(boxFile()))
                 EXPECT_NE(entry.pid, ::getpid()) << "the child holds a copy of the parent's lock";
             const DtmResult created = _BoxCreate("F0:OTHER.BOX", 1);
             EXPECT_TRUE(created == DTM_OK || created == DTM_ERR_LOCKED) << created;
             const DtmHandle h = _BoxOpen("F0:OTHER.BOX");
             EXPECT_EQ(h != 0, created == DTM_OK);
             return 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeBoxOf(5);
        ProcessSignal started, held, forked;
        const pid_t parent = startCheckedChild(90, [&] {
            started.post();
            if (c.lockHeldByTheTest) {
                ASSERT_TRUE(held.wait());
            }
            const std::string newSuffix = ".new" + std::to_string(::getpid());
            FolderWatch watch(realPath(""));
            DtmResult callResult = DTM_ERR_PARAM;
            std::thread call([&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                if (c.lockHeldByTheTest) {
                    unsigned short id = 0;
                    callResult = h ? _CardCreate(h, &id) : DTM_ERR_ABSENT;
                    EXPECT_EQ(_BoxClose(h), DTM_OK);
                    return;
                }
                walk("F0:TEST.IDX");
                // Enough cards that the close rewrites the index rather than leave them to the next open.
                for (int i = 5; i < 20; ++i)
                    addCard(h, "card " + std::to_string(i));
                pdtm::testHooks().replaceDelayMs = 8000;
                callResult = _BoxClose(h);
            });
            const bool waiting = c.lockHeldByTheTest ? awaitLockWait(boxFile(), ::getpid(), 20)
                                                     : watch.awaitName(newSuffix, 20000);
            EXPECT_TRUE(waiting) << "the call never got to its wait";
            for (const Child &child : children) {
                const Clock::time_point start = Clock::now();
                const pid_t pid = startCheckedChild(10, child.body);
                EXPECT_LT(secondsSince(start), 5.0) << child.what << ": fork() waited for the call";
                EXPECT_EQ(reap(pid), 0) << child.what;
            }
            forked.post();
            call.join();
            EXPECT_EQ(callResult, DTM_OK) << "the call cut by the forks";
            // The parent's library is its own still.
            const DtmHandle again = _BoxOpen("F0:TEST.BOX");
            EXPECT_NE(again, 0u);
            EXPECT_EQ(_BoxClose(again), DTM_OK);
        });
        ASSERT_TRUE(started.wait());
        int holder = -1;
        if (c.lockHeldByTheTest) {
            holder = holdBoxLock(boxFile());
            EXPECT_GE(holder, 0);
            held.post();
        }
        EXPECT_TRUE(forked.wait(nullptr, 30000)) << "the forks did not end";
        if (holder >= 0) {
            ::close(holder);
        }
        EXPECT_EQ(reap(parent), 0);
        EXPECT_EQ(cardsInABox(), c.cardsAfter);
    }
}

// A child forked right after the parent wrote, while the parent's flush of that write is due,
// has its own change flushed within the library's delay, its handle still open: the flush the
// parent's thread does is no child's.
TEST_F(ForkTest, AChildsChangeReachesTheMediumWithItsHandleOpen)
{
    const DtmHandle h = makeSampleBox();
    addCard(h, "the parent's");
    const pid_t child = startCheckedChild(30, [&] {
        SyncWatch::reset();
        addCard(h, "the child's");
        const SyncWatch::File box = SyncWatch::fileAt(realPath("TEST.BOX"));
        const Clock::time_point start = Clock::now();
        while (SyncWatch::calls(box, SyncWatch::Call::Fdatasync) == 0 && secondsSince(start) < 3.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(SyncWatch::calls(box, SyncWatch::Call::Fdatasync), 0) << "the child's change was never flushed";
    });
    EXPECT_EQ(reap(child), 0);
}
