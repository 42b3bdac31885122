// The lock's identity, watched from outside the library: a lock is on the box file the path
// names, whatever became of the one a process opened first or how many came after it; two
// writers never append at once; nothing a killed process leaves makes another wait; two boxes at
// one path in two mount namespaces are two; and a box deleted is deleted under the lock, so that
// a writer that waited for it finds the box gone.
#include "pdtmfixture.h"
#include "syncwatch.h"

#include "testhooks_p.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <linux/sched.h>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Run by the unlink below just before it unlinks a file of that name (in a child of a test).
std::string g_heldName;
std::function<void()> g_atHeldUnlink;

// Run by the pwrite below just before each append to the file of that device and inode (in a
// child of a test): a writer held inside a change, after it read the box and before it appends.
// A write into the header's slots is no append: a refresh makes one to a file replaced since.
struct HeldWrite
{
    dev_t device = 0;
    ino_t inode = 0;
    std::thread::id thread; // the calls' thread: a slot the library's thread writes is no change
    std::function<void()> atWrite;
};
HeldWrite g_heldWrite;
std::atomic<bool> g_writeHeld{false}; // g_heldWrite is set; the flusher's thread writes too

// The coarse clock the library trusts a look by, held in a child of a test from holdCoarseClock()
// on: no time passes for the library there but what the test makes pass.
std::atomic<bool> g_coarseHeld{false};
std::atomic<int64_t> g_coarseNs{0};

bool endsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// The test program's own unlink, which the library's calls reach: a test may hold a process at
// the moment it is about to unlink a file, and look at what it holds then.
extern "C" int unlink(const char *path) noexcept
{
    if (g_atHeldUnlink && endsWith(path, "/" + g_heldName)) {
        const std::function<void()> held = std::move(g_atHeldUnlink);
        g_atHeldUnlink = nullptr;
        held();
    }
    return ::unlinkat(AT_FDCWD, path, 0);
}

extern "C" int clock_gettime(clockid_t clock, struct timespec *ts) noexcept
{
    using Real = int (*)(clockid_t, struct timespec *);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "clock_gettime"));
    if (clock != CLOCK_MONOTONIC_COARSE || !g_coarseHeld.load(std::memory_order_acquire))
        return real(clock, ts);
    const int64_t ns = g_coarseNs.load();
    ts->tv_sec = time_t(ns / 1000000000);
    ts->tv_nsec = long(ns % 1000000000);
    return 0;
}

extern "C" ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    struct stat st;
    constexpr off_t kRecordsStart = 96; // past the header and its slots
    if (g_writeHeld.load(std::memory_order_acquire) && std::this_thread::get_id() == g_heldWrite.thread
        && offset >= kRecordsStart && ::fstat(fd, &st) == 0 && st.st_dev == g_heldWrite.device
        && st.st_ino == g_heldWrite.inode)
        g_heldWrite.atWrite();
    return ::syscall(SYS_pwrite64, fd, data, size, offset);
}

namespace {

// Holds the coarse clock where it is now; then moves it on by ms.
void holdCoarseClock()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    g_coarseNs.store(int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    g_coarseHeld.store(true, std::memory_order_release);
}

void moveCoarseClock(int64_t ms)
{
    g_coarseNs.fetch_add(ms * 1000000);
}

// Whether pid holds or waits for the store's lock on the file path names.
bool listedOn(const std::string &path, pid_t pid, bool waiting)
{
    const std::vector<FlockEntry> entries = storeLocksOn(path);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const FlockEntry &e) { return e.pid == pid && e.waiting == waiting; });
}

} // namespace

class LockIdentityTest : public PdtmTest
{
protected:
    std::string boxFile() const { return realPath("TEST.BOX"); }

    // A child that opens the box and adds a card titled title while another call holds the box,
    // watched until it waits for the box file's lock or has added its card (posted on added).
    struct Newcomer
    {
        pid_t pid;
        bool waited = false;
        bool added = false;
    };
    Newcomer startNewcomer(const std::string &title, ProcessSignal &added)
    {
        Newcomer newcomer{startCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            addCard(h, title);
            added.post();
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        })};
        for (int ms = 0; ms < 20000 && !newcomer.waited && !newcomer.added; ++ms) {
            newcomer.waited = listedOn(boxFile(), newcomer.pid, true);
            newcomer.added = added.wait(nullptr, 1);
        }
        return newcomer;
    }

    // Empties the record-store folder, for the next row's box.
    void clearStore()
    {
        for (const std::string &name : namesContaining(realPath(""), ""))
            ::unlinkat(AT_FDCWD, realPath(name.c_str()).c_str(), 0);
    }

    // Makes TEST.BOX in a process of its own, so that every child forked later meets it as a new
    // process does.
    void makeBoxIn(const std::function<void(DtmHandle)> &more = {})
    {
        clearStore();
        ASSERT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = makeSampleBox();
            if (more)
                more(h);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
    }

    // Changes the box file generations times, a process opening the box after each and keeping
    // it open, idle, until done is posted (once for each). Their pids.
    std::vector<pid_t> idleOnGenerations(int generations, const std::function<void(const std::string &)> &change,
                                         ProcessSignal &done)
    {
        std::vector<pid_t> idle;
        ProcessSignal opened;
        for (int g = 0; g < generations; ++g) {
            change(boxFile());
            idle.push_back(startCheckedChild(120, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                opened.post();
                EXPECT_TRUE(done.wait(nullptr, 120000));
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            EXPECT_TRUE(opened.wait());
        }
        return idle;
    }

    // Lets the programs idleOnGenerations() started end, and reaps them.
    static void endIdle(ProcessSignal &done, const std::vector<pid_t> &idle)
    {
        for (size_t i = 0; i < idle.size(); ++i)
            done.post();
        for (const pid_t pid : idle)
            EXPECT_EQ(reap(pid), 0);
    }


    // The titles of TEST.BOX's cards, in this process.
    std::multiset<std::string> titles()
    {
        std::multiset<std::string> found;
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        EXPECT_NE(h, 0u);
        for (const ScannedCard &card : scanCards(h))
            found.insert(card.title);
        EXPECT_EQ(_BoxClose(h), DTM_OK);
        return found;
    }
};

namespace {

// A card this process creates with title as its TITL; its id when both calls returned 0.
unsigned short createCard(DtmHandle h, const std::string &title)
{
    DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
    if (_CardCreate(h, &ref.id) != DTM_OK || _CardWrite(h, &ref, title.data(), title.size()) != DTM_OK)
        return 0;
    return ref.id;
}

// What becomes of the box file at the path under an open box, between the calls of its
// processes: each change leaves another file at the path, with the cards the box had.
struct BoxFileChange
{
    const char *what;
    std::function<void(const std::string &)> change;
};

// The box replaced by a copy of itself, as a restore does.
void replaceByACopy(const std::string &path)
{
    const std::string copy = path + ".copy";
    writeBytes(copy, fileBytes(path));
    ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
}

const std::vector<BoxFileChange> &boxFileChanges()
{
    static const std::vector<BoxFileChange> changes = {
        {"replaced by a copy", replaceByACopy},
        {"collected by another process",
         [](const std::string &) { EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK); })); }},
        // The old file lives on under another name: no count of its links tells it went.
        {"moved aside, a copy put in its place",
         [](const std::string &path) {
             ASSERT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
             writeBytes(path, fileBytes(path + ".old"));
         }},
    };
    return changes;
}

// In this process (a child of the test), from now on: each write of this thread to the file path
// names runs atWrite first.
void holdWritesTo(const std::string &path, std::function<void()> atWrite)
{
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    g_heldWrite = {st.st_dev, st.st_ino, std::this_thread::get_id(), std::move(atWrite)};
    g_writeHeld.store(true, std::memory_order_release);
}

void stopHoldingWrites()
{
    g_writeHeld.store(false, std::memory_order_release);
}

// The posts of writers, i * 0x10000 + id for card i reported written as id, then -1, as cards
// with their titles ("<writer> <i>").
class Reports
{
public:
    explicit Reports(int writers) : m_posted(size_t(writers)), m_ended(size_t(writers), false) {}
    // Takes writer w's next post from signal within timeoutMs; false when none came or it ended.
    bool take(int w, ProcessSignal &signal, int timeoutMs)
    {
        long value = -1;
        if (m_ended[size_t(w)] || !signal.wait(&value, timeoutMs))
            return false;
        m_ended[size_t(w)] = value < 0;
        if (value >= 0)
            m_posted[size_t(w)].push_back(value);
        return true;
    }
    bool ended(int w) const { return m_ended[size_t(w)]; }
    // Every card reported, each id once (a second report of one fails the test).
    std::map<unsigned short, std::string> cards() const
    {
        std::map<unsigned short, std::string> reported;
        for (size_t w = 0; w < m_posted.size(); ++w) {
            for (const long value : m_posted[w]) {
                const auto id = (unsigned short)(value & 0xFFFF);
                const std::string title = std::to_string(w) + " " + std::to_string(value >> 16);
                EXPECT_TRUE(reported.emplace(id, title).second) << "card " << id << " reported written twice";
            }
        }
        return reported;
    }
    size_t count() const
    {
        size_t n = 0;
        for (const std::vector<long> &posted : m_posted)
            n += posted.size();
        return n;
    }

private:
    std::vector<std::vector<long>> m_posted;
    std::vector<bool> m_ended;
};

// Writes cards from..to-1 of writer w ("<w> <i>"), posting each reported written.
void writeCards(DtmHandle h, int w, long from, long to, ProcessSignal &written)
{
    for (long i = from; i < to; ++i) {
        if (const unsigned short id = createCard(h, std::to_string(w) + " " + std::to_string(i)))
            written.post(i * 0x10000 + id);
    }
}

// Writes text to a file of /proc (a user namespace's maps); false when refused.
bool writeProcFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// Why a test could not make its namespaces, by the exit code of the process that tried.
enum NamespaceRefusal { NoNamespace = 77, NoMount = 78, NoChosenPid = 79 };

const char *refusalOf(int code)
{
    switch (code) {
    case NoNamespace:
        return "the system gives this user no namespaces of its own (unshare refused)";
    case NoMount:
        return "no file system can be mounted in a mount namespace of this user";
    case NoChosenPid:
        return "no process can be given a chosen pid in a pid namespace of this user (clone3 set_tid)";
    default:
        return nullptr;
    }
}

// Moves this process (single-threaded: a child of the test) into a user namespace of its own,
// where it is still itself, and new namespaces of flags.
bool enterNamespaces(int flags)
{
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    return ::unshare(CLONE_NEWUSER | flags) == 0 && writeProcFile("/proc/self/setgroups", "deny")
        && writeProcFile("/proc/self/uid_map", uid + " " + uid + " 1")
        && writeProcFile("/proc/self/gid_map", gid + " " + gid + " 1");
}

// Forks a child that has pid in this process's pid namespace (run: its body); -1 when refused.
template<typename Body>
pid_t forkAs(pid_t pid, Body body)
{
    pid_t wanted[1] = {pid};
    struct clone_args args = {};
    args.exit_signal = SIGCHLD;
    args.set_tid = uint64_t(uintptr_t(wanted));
    args.set_tid_size = 1;
    const long child = ::syscall(SYS_clone3, &args, sizeof args);
    if (child == 0)
        ::_exit(body());
    return pid_t(child);
}

} // namespace

// A box file replaced while a process has the box open: that process and one that opens the box
// afterwards wait for the lock on the one file the path names, and their writes at once are
// serialised as ever; every card either reports written is in the box.
TEST_F(LockIdentityTest, AReplacedBoxFileStillSerialisesTheWriters)
{
    constexpr int kCards = 300;
    for (const BoxFileChange &row : boxFileChanges()) {
        SCOPED_TRACE(row.what);
        makeBoxIn();
        // Each writer posts i * 0x10000 + id for its card i reported written as id, then -1.
        ProcessSignal opened, go[2], written[2];
        const auto writer = [&](int w) {
            return startCheckedChild(120, [&, w] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                opened.post();
                ASSERT_TRUE(go[w].wait());
                for (long i = 0; i < kCards; ++i) {
                    if (const unsigned short id = createCard(h, std::to_string(w) + " " + std::to_string(i)))
                        written[w].post(i * 0x10000 + id);
                }
                written[w].post(-1);
                _BoxClose(h);
            });
        };
        const pid_t first = writer(0);
        ASSERT_TRUE(opened.wait());
        row.change(boxFile());
        const pid_t second = writer(1);
        ASSERT_TRUE(opened.wait());

        std::vector<long> posted[2];
        bool ended[2] = {false, false};
        // The next post of writer w within timeoutMs; false when none came, or it has ended.
        const auto collect = [&](int w, int timeoutMs) {
            long value = -1;
            if (ended[w] || !written[w].wait(&value, timeoutMs))
                return false;
            ended[w] = value < 0;
            if (!ended[w])
                posted[w].push_back(value);
            return true;
        };
        // Both writers' first changes wait for the lock held on the file the path names; one
        // that gets on meanwhile locked another file.
        const int holder = holdBoxLock(boxFile());
        ASSERT_GE(holder, 0);
        go[0].post();
        go[1].post();
        const pid_t pids[2] = {first, second};
        bool waiting[2] = {false, false};
        bool wentOn = false;
        for (int ms = 0; ms < 20000 && !(waiting[0] && waiting[1]) && !wentOn; ++ms) {
            for (int w = 0; w < 2; ++w) {
                waiting[w] = waiting[w] || listedOn(boxFile(), pids[w], true);
                wentOn = collect(w, 0) || wentOn;
            }
            ::usleep(1000);
        }
        EXPECT_FALSE(wentOn) << "a writer went on while the lock on the path's file was held";
        EXPECT_TRUE(waiting[0]) << "the writer that opened the box before the change waits for no lock there";
        EXPECT_TRUE(waiting[1]) << "the writer that opened the box after the change waits for no lock there";
        ::close(holder);

        std::map<unsigned short, std::string> reported;
        for (int w = 0; w < 2; ++w) {
            while (collect(w, 60000)) {
            }
            EXPECT_TRUE(ended[w]) << "writer " << w << " never ended";
            for (const long value : posted[w]) {
                const auto id = (unsigned short)(value & 0xFFFF);
                const std::string title = std::to_string(w) + " " + std::to_string(value >> 16);
                EXPECT_TRUE(reported.emplace(id, title).second) << "card " << id << " reported written twice";
            }
        }
        EXPECT_EQ(reap(first), 0);
        EXPECT_EQ(reap(second), 0);
        EXPECT_EQ(reported.size(), size_t(2 * kCards)) << "writes that failed";
        expectInTheBox(reported, reported.size());
    }
}

// A change waits for a change under way (here a close held in its rewrite of an index): the two
// meet at the box file's lock, which a lock file an earlier version left beside the box, replaced
// meanwhile, has no part in, and their writes never overlap.
TEST_F(LockIdentityTest, AChangeWaitsForACallUnderWayWhateverBecomesOfAnOldLockFile)
{
    makeBoxIn([this](DtmHandle h) { makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h); });
    ProcessSignal atRewrite, rewriteNow, added;
    const pid_t held = startCheckedChild(60, [&] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        walk("F0:TEST.IDX");
        // Enough cards that the close rewrites the index rather than leave them to the next open.
        for (int i = 0; i < 20; ++i)
            addCard(h, "before " + std::to_string(i));
        g_heldName = "TEST.IDX.new" + std::to_string(::getpid());
        g_atHeldUnlink = [&] {
            atRewrite.post();
            EXPECT_TRUE(rewriteNow.wait(nullptr, 60000));
        };
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    });
    ASSERT_TRUE(atRewrite.wait()) << "the close never rewrote the index";
    writeBytes(boxFile() + ".lck", std::string());
    replaceByACopy(boxFile() + ".lck");
    const Newcomer later = startNewcomer("after", added);
    EXPECT_TRUE(later.waited) << "the change never waited for the box file's lock";
    EXPECT_FALSE(later.added) << "the change went on while the close was held";
    rewriteNow.post();
    EXPECT_EQ(reap(held), 0);
    EXPECT_EQ(reap(later.pid), 0);
    EXPECT_TRUE(inCheckedChild(60, [this] {
        EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        EXPECT_EQ(scanCards(h).size(), 21u);
        EXPECT_EQ(walk("F0:TEST.IDX").size(), 21u);
    }));
}

// A collection holds the new box file from before the rename: a newcomer that meets the new box
// file waits for the rest of the collection (held here at its flush of the folder, after the
// rename), and no card is lost.
TEST_F(LockIdentityTest, ACollectionLocksItsNewBoxFileBeforeItTakesTheName)
{
    makeBoxIn([this](DtmHandle h) {
        for (int i = 0; i < 5; ++i)
            addCard(h, "before " + std::to_string(i));
    });
    ProcessSignal atCopy, renamed, goOn, added;
    const pid_t collector = startCheckedChild(60, [&] {
        g_heldName = "TEST.BOX.new" + std::to_string(::getpid());
        g_atHeldUnlink = [&] {
            atCopy.post();
            // The folder is flushed after the rename, the lock still held.
            SyncWatch::holdNext(SyncWatch::fileAt(realPathOf("")), SyncWatch::Call::Fsync, [&] {
                renamed.post();
                EXPECT_TRUE(goOn.wait(nullptr, 60000));
            });
        };
        EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
    });
    ASSERT_TRUE(atCopy.wait()) << "the collection never began";
    ASSERT_TRUE(renamed.wait()) << "the collection never flushed its folder";
    const Newcomer newcomer = startNewcomer("newcomer", added);
    EXPECT_TRUE(newcomer.waited) << "the newcomer never waited for the new box file's lock";
    EXPECT_FALSE(newcomer.added) << "the newcomer changed the box while the collection went on";
    goOn.post();
    EXPECT_EQ(reap(collector), 0);
    EXPECT_EQ(reap(newcomer.pid), 0);
    EXPECT_TRUE(inCheckedChild(60, [this] {
        EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
        EXPECT_EQ(titles(), (std::multiset<std::string>{"before 0", "before 1", "before 2", "before 3", "before 4",
                                                         "newcomer"}));
    }));
}

// The box file changed more times than a path could have counters, a program idle on the box on
// every generation (each with the counter of its file): a writer held inside a change, and a
// writer that opened the box after it, never append at once, nor does a collection asked
// meanwhile; every card either reports written is there.
TEST_F(LockIdentityTest, ManyGenerationsOfTheBoxFileEachWithAnIdleProgramLoseNoCard)
{
    constexpr int kGenerations = 6;
    constexpr long kCards = 100;
    for (const BoxFileChange &row : boxFileChanges()) {
        SCOPED_TRACE(row.what);
        makeBoxIn();
        ProcessSignal done;
        const std::vector<pid_t> idle = idleOnGenerations(kGenerations, row.change, done);
        ProcessSignal opened, go[2], inChange, goOn, written[2];
        const auto writer = [&](int w) {
            return startCheckedChild(120, [&, w] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                opened.post();
                ASSERT_TRUE(go[w].wait());
                if (w == 0) {
                    holdWritesTo(realPathOf("TEST.BOX"), [&] {
                        stopHoldingWrites();
                        inChange.post();
                        EXPECT_TRUE(goOn.wait(nullptr, 60000));
                    });
                }
                writeCards(h, w, 0, kCards, written[w]);
                written[w].post(-1);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            });
        };
        const pid_t first = writer(0);
        ASSERT_TRUE(opened.wait());
        const pid_t second = writer(1);
        ASSERT_TRUE(opened.wait());
        go[0].post();
        ASSERT_TRUE(inChange.wait()) << "the first writer never appended";
        const pid_t collector = startCheckedChild(60, [] { EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK); });
        EXPECT_TRUE(awaitLockWait(boxFile(), collector, 20)) << "the collection never waited for the lock";
        go[1].post();
        Reports reports(2);
        bool waited = false;
        bool wroteMeanwhile = false;
        for (int ms = 0; ms < 20000 && !waited && !wroteMeanwhile; ++ms) {
            waited = waitsForLock(boxFile(), second);
            wroteMeanwhile = reports.take(1, written[1], 1);
        }
        EXPECT_TRUE(waited) << "the second writer never waited for the box file's lock";
        EXPECT_FALSE(wroteMeanwhile) << "the second writer appended while the first was inside a change";
        goOn.post();
        for (int w = 0; w < 2; ++w) {
            while (reports.take(w, written[w], 60000)) {
            }
            EXPECT_TRUE(reports.ended(w)) << "writer " << w << " never ended";
        }
        EXPECT_EQ(reap(first), 0);
        EXPECT_EQ(reap(second), 0);
        EXPECT_EQ(reap(collector), 0);
        EXPECT_EQ(reports.count(), size_t(2 * kCards)) << "writes that failed";
        expectInTheBox(reports.cards());
        endIdle(done, idle);
    }
}

// A storm: a collection is asked at every append of three processes that open the box, write and
// close again, each append waiting until the collection and the other writers either wait for a
// lock or have written a card (at once with it, so the append overwrites it). Programs idle on
// earlier generations of the box file hold as many counters as a path could have keys. Every card
// reported written is there, no id given twice.
TEST_F(LockIdentityTest, AStormOfCollectionsLosesNoCard)
{
    constexpr int kWriters = 3;
    constexpr int kRounds = 8;
    constexpr long kPerRound = 3;
    makeBoxIn();
    ProcessSignal done;
    const std::vector<pid_t> idle = idleOnGenerations(4, boxFileChanges()[0].change, done);
    ProcessSignal asked; // a writer's number, at its append; -1 - w when writer w is through
    ProcessSignal replaced[kWriters], written[kWriters];
    pid_t writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        writers[w] = startCheckedChild(120, [&, w] {
            for (int round = 0; round < kRounds; ++round) {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                holdWritesTo(realPathOf("TEST.BOX"), [&] {
                    asked.post(w);
                    EXPECT_TRUE(replaced[w].wait(nullptr, 60000));
                });
                writeCards(h, w, round * kPerRound, (round + 1) * kPerRound, written[w]);
                stopHoldingWrites(); // the close's own appends go unheld
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }
            written[w].post(-1);
            asked.post(-1 - w);
        });
    }
    Reports reports(kWriters);
    std::vector<pid_t> collectors;
    for (int through = 0; through < kWriters;) {
        long w = 0;
        ASSERT_TRUE(asked.wait(&w, 60000)) << "the writers stopped asking";
        if (w < 0) {
            ++through;
            continue;
        }
        collectors.push_back(startCheckedChild(60, [] { EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK); }));
        EXPECT_TRUE(awaitLockWait(boxFile(), collectors.back(), 20)) << "the collection never waited for the lock";
        for (int other = 0; other < kWriters; ++other) {
            if (other == w)
                continue;
            const size_t before = reports.count();
            bool settled = false;
            for (int ms = 0; ms < 20000 && !settled; ++ms) {
                reports.take(other, written[other], 1);
                settled = reports.ended(other) || reports.count() > before || waitsForAnyLock(writers[other]);
            }
            EXPECT_TRUE(settled) << "writer " << other << " neither waited for a lock nor wrote: in a change at once?";
        }
        replaced[w].post();
    }
    for (int w = 0; w < kWriters; ++w) {
        while (reports.take(w, written[w], 60000)) {
        }
        EXPECT_EQ(reap(writers[w]), 0);
    }
    for (const pid_t collector : collectors)
        EXPECT_EQ(reap(collector), 0);
    EXPECT_EQ(reports.count(), size_t(kWriters * kRounds * kPerRound)) << "writes that failed";
    expectInTheBox(reports.cards());
    endIdle(done, idle);
}

// A box deleted goes, with its files, while the deleting process holds the exclusive lock: a
// writer that waited for the lock meanwhile then finds the box gone rather than write to a file
// no name leads to any more. A lock file an earlier version left beside the box goes with it.
TEST_F(LockIdentityTest, ADeleteUnlinksTheBoxUnderTheLockAndAWaitingWriterFindsItGone)
{
    makeBoxIn([this](DtmHandle h) {
        makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
        for (int i = 0; i < 5; ++i)
            addCard(h, "card " + std::to_string(i));
    });
    writeBytes(boxFile() + ".lck", std::string());
    ProcessSignal opened, writeNow, wrote, atUnlink, unlinkNow;
    const pid_t writer = startCheckedChild(60, [&] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        opened.post();
        ASSERT_TRUE(writeNow.wait());
        DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
        DtmResult r = _CardCreate(h, &ref.id);
        if (r == DTM_OK)
            r = _CardWrite(h, &ref, "late", 4);
        wrote.post(r);
    });
    ASSERT_TRUE(opened.wait());
    const pid_t deleter = startCheckedChild(60, [&] {
        g_heldName = "TEST.BOX";
        g_atHeldUnlink = [&] {
            atUnlink.post();
            EXPECT_TRUE(unlinkNow.wait());
        };
        EXPECT_EQ(_BoxDelete("F0:TEST.BOX"), DTM_OK);
    });
    ASSERT_TRUE(atUnlink.wait()) << "the delete never unlinked the box";
    const std::vector<FlockEntry> held = storeLocksOn(boxFile());
    EXPECT_TRUE(std::any_of(held.begin(), held.end(),
                            [&](const FlockEntry &e) { return e.pid == deleter && e.exclusive && !e.waiting; }))
        << "the box is unlinked without the exclusive lock";

    // The writer's change, asked now, waits for the delete (or, without the lock, goes through).
    writeNow.post();
    long result = -1;
    bool resultCame = false;
    for (int ms = 0; ms < 20000 && !resultCame && !listedOn(boxFile(), writer, true); ++ms)
        resultCame = wrote.wait(&result, 1);
    unlinkNow.post();
    EXPECT_EQ(reap(deleter), 0);
    if (!resultCame) {
        EXPECT_TRUE(wrote.wait(&result));
    }
    EXPECT_EQ(result, DTM_ERR_ABSENT) << "the waiting writer's change of a deleted box";
    EXPECT_EQ(reap(writer), 0);
    for (const char *name : {"TEST.BOX", "TEST.BOX.dir", "TEST.IDX", "TEST.BOX.lck"})
        EXPECT_NE(::access(realPath(name).c_str(), F_OK), 0) << name << " is left";
}

// A writer killed inside a change leaves nothing that makes another process wait, whoever has
// its pid now: in a pid namespace of the test's own, the pid goes to a process that stays blocked,
// the box file is replaced under a program that keeps the box open, and a newcomer's open
// returns while that process still lives.
TEST_F(LockIdentityTest, AKilledWritersPidInAnotherProcessHoldsUpNobody)
{
    makeBoxIn();
    const pid_t outer = OzTest::startChild([this] {
        ::alarm(120);
        if (!enterNamespaces(CLONE_NEWPID))
            return int(NoNamespace);
        // The namespace's first process is its init: the scenario runs there, so that it lasts.
        const pid_t init = OzTest::startChild([this] {
            const int recorded = recordedResults();
            ProcessSignal opened, idleDone, atChange, holderGoes;
            const pid_t idle = startCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                opened.post();
                EXPECT_TRUE(idleDone.wait(nullptr, 60000));
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            });
            EXPECT_TRUE(opened.wait());
            const pid_t killed = startCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                g_heldName = "TEST.BOX.new" + std::to_string(::getpid());
                g_atHeldUnlink = [&] {
                    atChange.post();
                    ::pause();
                };
                _BoxGarbageCollect("F0:TEST.BOX");
            });
            EXPECT_TRUE(atChange.wait()) << "the collection never began";
            ::kill(killed, SIGKILL);
            EXPECT_EQ(reap(killed), -1);
            replaceByACopy(boxFile());
            const pid_t holder = forkAs(killed, [&] { return holderGoes.wait(nullptr, 60000) ? 0 : 1; });
            if (holder < 0)
                return int(NoChosenPid);
            const pid_t newcomer = startCheckedChild(60, [&] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                opened.post();
                addCard(h, "newcomer");
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            });
            EXPECT_TRUE(opened.wait()) << "the open waits for the process that has the killed writer's pid";
            EXPECT_FALSE(processEnded(holder));
            holderGoes.post();
            EXPECT_EQ(reap(holder), 0);
            EXPECT_EQ(reap(newcomer), 0);
            idleDone.post();
            EXPECT_EQ(reap(idle), 0);
            EXPECT_TRUE(inCheckedChild(60, [this] {
                EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
                EXPECT_EQ(titles(), std::multiset<std::string>{"newcomer"});
            }));
            return failedSince(recorded) ? 1 : 0;
        });
        return reap(init);
    });
    const int code = reap(outer);
    if (const char *refusal = refusalOf(code))
        GTEST_SKIP() << refusal;
    EXPECT_EQ(code, 0);
}

// Two boxes at one path, in two mount namespaces (the record-store folder a file system of its
// own in one): one side held inside a change on its box, the other writes its own box through,
// and each box holds its own cards alone.
TEST_F(LockIdentityTest, TwoBoxesAtOnePathInTwoMountNamespacesWaitForNeitherOther)
{
    constexpr long kCards = 20;
    const struct Row
    {
        const char *what;
        bool heldInside; // the side in the namespace of the test's own is held
    } rows[] = {{"held inside", true}, {"held outside", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeBoxIn([this](DtmHandle h) { addCard(h, "outside"); });
        ProcessSignal ready, held, go, wrote, release;
        // One side's change: held inside a collection, or kCards cards written once told to.
        const auto side = [&](bool heldSide) {
            return startCheckedChild(60, [&, heldSide] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(h, 0u);
                if (heldSide) {
                    g_heldName = "TEST.BOX.new" + std::to_string(::getpid());
                    g_atHeldUnlink = [&] {
                        held.post();
                        EXPECT_TRUE(release.wait(nullptr, 60000));
                    };
                    EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
                    addCard(h, "held");
                } else {
                    ASSERT_TRUE(go.wait());
                    for (long i = 0; i < kCards; ++i)
                        addCard(h, "free " + std::to_string(i));
                    wrote.post();
                }
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            });
        };
        const auto expected = [&](const char *own, bool heldSide) {
            std::multiset<std::string> titles{own};
            for (long i = 0; i < kCards && !heldSide; ++i)
                titles.insert("free " + std::to_string(i));
            if (heldSide)
                titles.insert("held");
            return titles;
        };
        const std::string folder = realPath("");
        const pid_t inside = OzTest::startChild([&] {
            ::alarm(120);
            const int recorded = recordedResults();
            if (!enterNamespaces(CLONE_NEWNS))
                return int(NoNamespace);
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0700") != 0)
                return int(NoMount);
            EXPECT_TRUE(inCheckedChild(60, [this] {
                const DtmHandle h = makeSampleBox();
                addCard(h, "inside");
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            ready.post();
            EXPECT_EQ(reap(side(row.heldInside)), 0);
            EXPECT_TRUE(inCheckedChild(60, [&] { EXPECT_EQ(titles(), expected("inside", row.heldInside)); }));
            return failedSince(recorded) ? 1 : 0;
        });
        if (!ready.wait(nullptr, 60000)) {
            const int code = reap(inside);
            if (const char *refusal = refusalOf(code))
                GTEST_SKIP() << refusal;
            FAIL() << "the namespace's side never got ready: " << code;
        }
        const pid_t outside = side(!row.heldInside);
        ASSERT_TRUE(held.wait()) << "the held side never began its collection";
        go.post();
        EXPECT_TRUE(wrote.wait()) << "the free side waited for the held side's change of another box";
        release.post();
        EXPECT_EQ(reap(outside), 0);
        EXPECT_EQ(reap(inside), 0);
        EXPECT_TRUE(inCheckedChild(60, [&] { EXPECT_EQ(titles(), expected("outside", !row.heldInside)); }));
    }
}

// Two pid namespaces over one home. A collection is held once its new copy is written, before
// the rename; a program in a pid namespace of its own, which sees no process of the other, opens
// another box in the folder, and its first open sweeps the folder's leftovers. The new copy, whose
// maker lives, stays and the collection goes through; the copy a killed collector left goes.
TEST_F(LockIdentityTest, AFileInTheMakingLivesThroughASweepInAnotherPidNamespace)
{
    makeBoxIn([this](DtmHandle h) {
        addCard(h, "kept");
        for (const char *other : {"F0:OTHER.BOX", "F0:THIRD.BOX"}) {
            const DtmHandle made = makeSampleBox(other);
            addCard(made, "other");
            EXPECT_EQ(_BoxClose(made), DTM_OK);
        }
    });
    // A collection of box held once its new copy is written, posting at; then released by goOn
    // (or killed), expecting its result.
    ProcessSignal at, goOn;
    const auto collect = [&](const char *box, DtmResult expected) {
        return startCheckedChild(60, [&, box, expected] {
            pdtm::testHooks().atNewCopy = [&] {
                at.post();
                EXPECT_TRUE(goOn.wait(nullptr, 60000));
            };
            EXPECT_EQ(_BoxGarbageCollect(box), expected);
        });
    };
    const pid_t killed = collect("F0:THIRD.BOX", DTM_OK);
    ASSERT_TRUE(at.wait()) << "the killed collection never made its copy";
    ::kill(killed, SIGKILL);
    EXPECT_EQ(reap(killed), -1);
    const std::string left = "THIRD.BOX.new" + std::to_string(killed);
    ASSERT_EQ(namesContaining(realPath(""), left).size(), 1u);
    const pid_t living = collect("F0:TEST.BOX", DTM_OK);
    ASSERT_TRUE(at.wait()) << "the collection never made its copy";
    const std::string making = "TEST.BOX.new" + std::to_string(living);
    ASSERT_EQ(namesContaining(realPath(""), making).size(), 1u);

    const pid_t sweeper = OzTest::startChild([] {
        ::alarm(60);
        if (!enterNamespaces(CLONE_NEWPID))
            return int(NoNamespace);
        return reap(startCheckedChild(60, [] {
            const DtmHandle h = _BoxOpen("F0:OTHER.BOX");
            ASSERT_NE(h, 0u);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
    });
    const int code = reap(sweeper);
    const char *refusal = refusalOf(code);
    EXPECT_TRUE(refusal || code == 0) << code;
    EXPECT_EQ(namesContaining(realPath(""), making).size(), 1u) << "the living collection's copy went";
    goOn.post();
    EXPECT_EQ(reap(living), 0) << "the collection failed";
    if (refusal)
        GTEST_SKIP() << refusal;
    EXPECT_TRUE(namesContaining(realPath(""), left).empty()) << "the killed collection's copy stays";
    EXPECT_TRUE(inCheckedChild(60, [this] {
        EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
        EXPECT_EQ(titles(), std::multiset<std::string>{"kept"});
    }));
}

// A second name of the box file (a hard link, SAME.BOX, the box reached by it first) goes, is
// taken by another box, or is deleted, while a handle of the first name stays open and the second
// name's is closed: every call of the first name's handle goes to its own file, and no index of the
// first name is deleted.
TEST_F(LockIdentityTest, WhatBecomesOfASecondNameMovesNoHandleOfTheFirst)
{
    const struct Row
    {
        const char *what;
        std::function<void()> change;
        bool otherAtSecondName; // OTHER.BOX is then SAME.BOX
    } rows[] = {
        {"the second name removed", [this] { ASSERT_EQ(::unlink(realPath("SAME.BOX").c_str()), 0); }, false},
        {"another box moved onto the second name",
         [this] { ASSERT_EQ(::rename(realPath("OTHER.BOX").c_str(), realPath("SAME.BOX").c_str()), 0); }, true},
        {"the second name deleted", [] { ASSERT_EQ(_BoxDelete("F0:SAME.BOX"), DTM_OK); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeBoxIn([this](DtmHandle h) {
            addCard(h, "first");
            makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
            const DtmHandle other = makeSampleBox("F0:OTHER.BOX");
            addCard(other, "other");
            EXPECT_EQ(_BoxClose(other), DTM_OK);
        });
        ASSERT_EQ(::link(boxFile().c_str(), realPath("SAME.BOX").c_str()), 0);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle second = _BoxOpen("F0:SAME.BOX");
            ASSERT_NE(second, 0u);
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            EXPECT_EQ(_BoxClose(second), DTM_OK);
            row.change();
            EXPECT_EQ(read(h, 1, "TITL"), "first");
            const unsigned short id = createCard(h, "through the first name");
            EXPECT_EQ(id, 2u);
            EXPECT_EQ(read(h, id, "TITL"), "through the first name");
            EXPECT_EQ(walk("F0:TEST.IDX"), (std::vector<unsigned short>{1, 2}));
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
        // As a new process finds them.
        EXPECT_TRUE(inCheckedChild(60, [&] {
            EXPECT_EQ(titles(), (std::multiset<std::string>{"first", "through the first name"}));
            EXPECT_EQ(walk("F0:TEST.IDX").size(), 2u);
            if (row.otherAtSecondName) {
                const DtmHandle other = _BoxOpen("F0:SAME.BOX");
                ASSERT_NE(other, 0u);
                const std::vector<ScannedCard> cards = scanCards(other);
                ASSERT_EQ(cards.size(), 1u);
                EXPECT_EQ(cards.front().title, "other");
                EXPECT_EQ(_BoxClose(other), DTM_OK);
            }
        }));
    }
}

// TEST.BOX, open, becomes a second name of OTHER.BOX, open too: right after the box's look at its
// name (the clock held, so that no time passes), and a second later. A call that locks the box of
// OTHER.BOX's index and the one TEST.BOX names locks one box, and ends (a second box state of the
// file would wait for the first's lock in the same process); the TEST.BOX handle's card goes to
// the box its name names now, where OTHER.BOX's handle reads it.
TEST_F(LockIdentityTest, ANameSwappedForASecondNameOfAnOpenBoxHangsNoCall)
{
    const struct Row
    {
        const char *what;
        int64_t laterMs;
    } rows[] = {{"at once", 0}, {"a second later", 1000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeBoxIn([this](DtmHandle h) {
            addCard(h, "test");
            const DtmHandle other = makeSampleBox("F0:OTHER.BOX");
            addCard(other, "other");
            makeIndex("F0:OTHER.IDX", "F0:OTHER.BOX", other);
            EXPECT_EQ(_BoxClose(other), DTM_OK);
        });
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle other = _BoxOpen("F0:OTHER.BOX");
            ASSERT_NE(other, 0u);
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            holdCoarseClock();
            EXPECT_NE(createCard(h, "before the swap"), 0u); // the box's look at its name
            const std::string swap = realPath("SWAP.BOX");
            ASSERT_EQ(::link(realPath("OTHER.BOX").c_str(), swap.c_str()), 0);
            ASSERT_EQ(::rename(swap.c_str(), boxFile().c_str()), 0);
            moveCoarseClock(row.laterMs);
            const char name[] = "TEST.BOX";
            EXPECT_EQ(_IndexInfoWrite("F0:OTHER.IDX", DTM_INFO_BOXNAME, name, sizeof name), DTM_OK);
            const unsigned short id = createCard(h, "after the swap");
            ASSERT_NE(id, 0u);
            EXPECT_EQ(read(other, id, "TITL"), "after the swap");
            EXPECT_EQ(walk("F0:OTHER.IDX").size(), 2u);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
            EXPECT_EQ(_BoxClose(other), DTM_OK);
        })) << "a call hung or failed";
    }
}

// A file's number is given again once the file is gone. A box read and let go of, its file moved
// aside; a new box made at the name, with an index; the old file removed; a collection of the new
// box, whose new file the file system gives the removed one's number: the box's calls find the
// new box's state, with its index, never the one the process kept of the removed file. (Each
// attempt has names of its own; where the file system gives no number again, nothing here can be
// shown.)
TEST_F(LockIdentityTest, AStateOfARemovedFileIsNeverTakenForANewFileGivenItsNumber)
{
    const auto inodeOf = [](const std::string &path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const std::string aside = realPath("ASIDE.BOX");
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string name = "T" + std::to_string(attempt);
        const std::string box = "F0:" + name + ".BOX", index = "F0:" + name + ".IDX";
        const std::string file = realPath((name + ".BOX").c_str());
        const DtmHandle old = makeSampleBox(box.c_str());
        addCard(old, "removed");
        ASSERT_EQ(_BoxClose(old), DTM_OK);
        m_handles.clear();
        const ino_t removed = inodeOf(file);
        ASSERT_EQ(::rename(file.c_str(), aside.c_str()), 0);
        ::unlink((file + ".dir").c_str());
        const DtmHandle h = makeSampleBox(box.c_str());
        addCard(h, "new");
        makeIndex(index.c_str(), box.c_str(), h);
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
        ASSERT_EQ(::unlink(aside.c_str()), 0);
        ASSERT_EQ(_BoxGarbageCollect(box.c_str()), DTM_OK);
        if (inodeOf(file) != removed)
            continue;
        char found[256] = {};
        int sticky = 0;
        EXPECT_EQ(_GetIndexName(box.c_str(), 1, found, sizeof found, &sticky), DTM_OK);
        EXPECT_EQ(std::string(found), index);
        const DtmHandle again = _BoxOpen(box.c_str());
        ASSERT_NE(again, 0u);
        EXPECT_EQ(read(again, 1, "TITL"), "new");
        EXPECT_EQ(_BoxClose(again), DTM_OK);
        return;
    }
    GTEST_SKIP() << "the file system gave no removed file's number again";
}
