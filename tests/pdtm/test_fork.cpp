// A fork of a process that uses the library, watched from outside it: how long fork() takes
// while a call waits for another process or works on, what the child may still do, which locks
// it holds (/proc/<pid>/fdinfo) and what its own flushes reach (the test program's fdatasync).
#include "pdtmfixture.h"
#include "syncwatch.h"

#include "library_p.h"
#include "testhooks_p.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Holds the library's thread in each flush of a box file's data, as a medium that takes its
// time does, until the test lets go; the thread posts when it gets there. The hold is this
// process's: a child forked meanwhile flushes its own writes unheld. Made and ended while no
// box file's flush is under way (its box closed).
class HeldFlushes
{
public:
    HeldFlushes()
    {
        pdtm::testHooks().beforeThreadSync = [this, holder = ::getpid()] {
            if (::getpid() != holder || !m_holding)
                return;
            m_reached.post();
            EXPECT_TRUE(m_letGo.wait(nullptr, 120000)) << "a flush held for good";
        };
    }
    ~HeldFlushes() { pdtm::testHooks().beforeThreadSync = nullptr; }
    HeldFlushes(const HeldFlushes &) = delete;
    HeldFlushes &operator=(const HeldFlushes &) = delete;

    // Waits until the thread holds a flush; false when none came.
    bool awaitHeld() { return m_reached.wait(); }
    // Lets the flush held go on; the next is held again, or with forGood none is.
    void letGo(bool forGood = false)
    {
        if (forGood)
            m_holding = false;
        m_letGo.post();
    }

private:
    std::atomic<bool> m_holding{true};
    ProcessSignal m_reached;
    ProcessSignal m_letGo;
};

} // namespace

class ForkTest : public PdtmTest
{
protected:
    std::string boxFile() const { return realPath("TEST.BOX"); }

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
        makeBoxInAChild(5);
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

// Children forked one after the other while a thread of the process writes cards, with no other
// process there: the fork waits for no other process's lock, only for the call under way to end,
// so every child is born between two calls of the thread and writes its card, whether the lock
// calls are quick or slow (each made to wait first, as under a tracer): a lock taken at once is
// no wait for another process.
TEST_F(ForkTest, EveryChildForkedWhileAThreadWritesWritesItsCard)
{
    constexpr int kForks = 20;
    constexpr int kRuns = 3;
    constexpr long kCards = 400;
    const struct Row
    {
        const char *what;
        unsigned lockDelayUs;
    } rows[] = {{"quick lock calls", 0}, {"slow lock calls", 1000}};
    for (const Row &row : rows) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(row.what) + ", run " + std::to_string(run));
            makeBoxInAChild(0);
            // Forked from a child with no thread but the writer's, which allocates nothing
            // between its calls: a child is never born inside the allocator.
            const auto scenario = [&] {
                pdtm::testHooks().lockDelayUs = row.lockDelayUs;
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                std::vector<std::string> titles;
                for (long i = 0; i < kCards + 100 * kForks; ++i)
                    titles.push_back("thread " + std::to_string(i));
                std::atomic<bool> forked{false};
                std::atomic<long> written{0};
                std::atomic<DtmResult> failed{DTM_OK};
                std::thread writer([&] {
                    for (size_t i = 0; i < titles.size() && (written < kCards || !forked); ++i) {
                        DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                        DtmResult r = _CardCreate(h, &ref.id);
                        if (r == DTM_OK)
                            r = _CardWrite(h, &ref, titles[i].data(), titles[i].size());
                        if (r != DTM_OK) {
                            failed = r;
                            return;
                        }
                        ++written;
                    }
                });
                while (written == 0)
                    std::this_thread::yield();
                for (int f = 0; f < kForks; ++f) {
                    const pid_t child = startCheckedChild(30, [f] {
                        const DtmHandle own = _BoxOpen("F0:TEST.BOX");
                        ASSERT_NE(own, 0u) << "child " << f << " is refused";
                        DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                        const std::string title = "child " + std::to_string(f);
                        ASSERT_EQ(_CardCreate(own, &ref.id), DTM_OK) << "child " << f;
                        EXPECT_EQ(_CardWrite(own, &ref, title.data(), title.size()), DTM_OK) << "child " << f;
                        EXPECT_EQ(_BoxClose(own), DTM_OK);
                    });
                    EXPECT_EQ(reap(child), 0) << "child " << f;
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
                forked = true;
                writer.join();
                EXPECT_EQ(failed.load(), DTM_OK) << "a write of the thread";
                EXPECT_GE(written.load(), kCards);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
                ProcessSignal counted;
                const pid_t reader = startCheckedChild(60, [&] {
                    const DtmHandle fresh = _BoxOpen("F0:TEST.BOX");
                    size_t children = 0;
                    size_t total = 0;
                    for (const ScannedCard &card : scanCards(fresh)) {
                        children += card.title.rfind("child ", 0) == 0;
                        ++total;
                    }
                    counted.post(long(children));
                    counted.post(long(total));
                    EXPECT_EQ(_BoxClose(fresh), DTM_OK);
                });
                long children = -1;
                long total = -1;
                EXPECT_TRUE(counted.wait(&children) && counted.wait(&total));
                EXPECT_EQ(reap(reader), 0);
                EXPECT_EQ(children, kForks) << "children's cards in the box";
                EXPECT_EQ(total, kForks + written.load()) << "cards in the box";
            };
            EXPECT_TRUE(inCheckedChild(120, scenario));
        }
    }
}

// A fork beside a flush of the library's thread that takes as long as the medium does (held until
// the test lets go): fork() returns meanwhile, and a read another thread begins while the fork is
// under way waits for no flush either. The child, born between calls, writes and flushes its card.
TEST_F(ForkTest, AForkWaitsForNoFlushOfTheLibrarysThread)
{
    makeBoxInAChild(1);
    EXPECT_TRUE(inCheckedChild(150, [&] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        HeldFlushes held;
        const unsigned short card = addCard(h, "the parent's");
        EXPECT_TRUE(held.awaitHeld()) << "the card was never flushed";
        ProcessSignal forked, readDone;
        std::atomic<bool> forkReturned{false};
        pid_t child = -1;
        std::thread forker([&] {
            child = startCheckedChild(30, [] {
                const DtmHandle own = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(own, 0u) << "the child is refused";
                unsigned short id = 0;
                EXPECT_EQ(_CardCreate(own, &id), DTM_OK);
                EXPECT_EQ(_BoxClose(own), DTM_OK);
            });
            forkReturned = true;
            forked.post();
        });
        std::thread reader([&] {
            while (pdtm::g_forksWaiting.load() == 0 && !forkReturned)
                std::this_thread::yield();
            EXPECT_EQ(read(h, card, "TITL"), "the parent's");
            readDone.post();
        });
        // Neither ever returns while the flush is held where the fork waits for it.
        const bool forkReturnedInTime = forked.wait(nullptr, 60000);
        EXPECT_TRUE(forkReturnedInTime) << "fork() waited for the flush";
        EXPECT_TRUE(readDone.wait(nullptr, forkReturnedInTime ? 60000 : 0)) << "the read waited for the flush";
        held.letGo(true);
        forker.join();
        reader.join();
        EXPECT_EQ(reap(child), 0) << "the child";
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    }));
    EXPECT_EQ(cardsInABox(), 3u);
}

// Children forked one after the other while a thread writes cards, a few beside each flush of
// the library's thread, held as a slow medium holds it: every fork returns, and every child is
// safe, whether it calls the library, reads through the handle it was born with or runs another
// program.
TEST_F(ForkTest, EveryChildForkedBesideHeldFlushesIsSafe)
{
    constexpr int kForks = 20;
    constexpr int kForksAFlush = 5;
    constexpr size_t kCards = 2000; // the thread's, then written again in turn
    struct Child
    {
        const char *what;
        std::function<void(int)> body; // in the child, given its number
        bool writes;
    };
    makeBoxInAChild(0);
    ProcessSignal counted;
    EXPECT_TRUE(inCheckedChild(90, [&] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        HeldFlushes held;
        // Made before: the writer allocates nothing between its calls, so that no child is born
        // inside the allocator.
        std::vector<std::string> titles;
        for (size_t i = 0; i < kCards; ++i)
            titles.push_back("thread " + std::to_string(i));
        std::vector<unsigned short> ids(kCards);
        const Child children[] = {
            {"a child that calls the library",
             [](int f) {
                 const DtmHandle own = _BoxOpen("F0:TEST.BOX");
                 ASSERT_NE(own, 0u) << "the child is refused";
                 DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                 const std::string title = "child " + std::to_string(f);
                 ASSERT_EQ(_CardCreate(own, &ref.id), DTM_OK);
                 EXPECT_EQ(_CardWrite(own, &ref, title.data(), title.size()), DTM_OK);
                 EXPECT_EQ(_BoxClose(own), DTM_OK);
             },
             true},
            {"a child that reads through its parent's handle",
             [&](int) { EXPECT_EQ(read(h, ids.front(), "TITL"), titles.front()); },
             false},
            {"a child that runs another program",
             [](int) {
                 ::execl("/bin/true", "true", static_cast<char *>(nullptr));
                 ADD_FAILURE() << "no exec";
             },
             false},
        };
        std::atomic<bool> stop{false};
        std::atomic<long> created{0};
        std::atomic<DtmResult> failed{DTM_OK};
        std::thread writer([&] {
            for (size_t i = 0; !stop; ++i) {
                const size_t at = i % kCards;
                DtmResult r = i < kCards ? _CardCreate(h, &ids[at]) : DTM_OK;
                created += i < kCards && r == DTM_OK;
                DtmCardRef ref{ids[at], {'T', 'I', 'T', 'L'}};
                if (r == DTM_OK)
                    r = _CardWrite(h, &ref, titles[at].data(), titles[at].size());
                if (r != DTM_OK) {
                    failed = r;
                    return;
                }
            }
        });
        long writing = 0;
        for (int f = 0; f < kForks; ++f) {
            if (f % kForksAFlush == 0) {
                EXPECT_TRUE(held.awaitHeld()) << "no flush came";
            }
            const Child &c = children[f % std::size(children)];
            writing += c.writes;
            const pid_t pid = startCheckedChild(30, [&] { c.body(f); });
            EXPECT_EQ(reap(pid), 0) << c.what << ", child " << f;
            if (f % kForksAFlush == kForksAFlush - 1)
                held.letGo(f == kForks - 1);
        }
        stop = true;
        writer.join();
        EXPECT_EQ(failed.load(), DTM_OK) << "a write of the thread";
        EXPECT_EQ(_BoxClose(h), DTM_OK);
        counted.post(created + writing);
    }));
    long cards = -1;
    EXPECT_TRUE(counted.wait(&cards, 0));
    EXPECT_EQ(cardsInABox(), size_t(cards));
}
