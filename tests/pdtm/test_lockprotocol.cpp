// The lock protocol between processes, watched from outside the library: who holds a box's
// lock and when (/proc/locks), what a close leaves in the files (a fresh process, a scan of the
// cards), and the store's own files under planted links, failed flushes and dead writers.
#include "pdtmfixture.h"

#include "filelock_p.h"
#include "lockfile_p.h"
#include "syncwatch.h"
#include "testhooks_p.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const std::string kAscending = "TITL\xFE\x80" + std::string(1, '\0');
const std::string kDescending = "TITL\xFE\x81" + std::string(1, '\0');

// The search expression of the cards whose NUMB is number.
std::string numberIs(unsigned char number)
{
    return std::string("NUMB\xFE\x90\x0B", 7) + char(number) + std::string(1, '\0');
}

// A distinct title for each i below 10007, whose order is not the order of i.
std::string titleOf(int i)
{
    return "card " + std::to_string(10000 + 7919 * i % 10007);
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The id of a process that was and is gone.
pid_t deadPid()
{
    const pid_t dead = OzTest::startChild([] { return 0; });
    EXPECT_EQ(reap(dead), 0);
    return dead;
}

// Where a symbolic link points; empty for anything else.
std::string linkTarget(const std::string &path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

} // namespace

class LockProtocolTest : public PdtmTest
{
protected:
    std::string folder() const { return realPath(""); }
    std::string boxFile() const { return realPath("TEST.BOX"); }

    // Empties the record-store folder, for the next row's box.
    void clearStore()
    {
        for (const std::string &name : namesContaining(folder(), ""))
            ::unlink(realPath(name.c_str()).c_str());
    }

    // Makes TEST.BOX with count cards (titleOf(i), NUMB i % 3) and TEST.IDX sorted by title, then
    // runs more, in a process of its own: this one never holds the box, so each child forked
    // later meets it as a new process does.
    void makeBoxOf(int count, const std::function<void(DtmHandle)> &more = {})
    {
        clearStore();
        ASSERT_TRUE(inCheckedChild(120, [&] {
            const DtmHandle h = makeSampleBox();
            makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h, kAscending);
            for (int i = 0; i < count; ++i)
                addCard(h, titleOf(i), (unsigned char)(i % 3));
            if (more)
                more(h);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
    }

    // The ids of the cards of a scan whose NUMB is number (every card: -1), in title order.
    static std::vector<unsigned short> byTitle(std::vector<ScannedCard> cards, int number, bool descending)
    {
        cards.erase(std::remove_if(cards.begin(), cards.end(),
                                   [number](const ScannedCard &c) { return number >= 0 && c.number != number; }),
                    cards.end());
        std::sort(cards.begin(), cards.end(), [descending](const ScannedCard &a, const ScannedCard &b) {
            return descending ? a.title > b.title : a.title < b.title;
        });
        std::vector<unsigned short> ids;
        for (const ScannedCard &c : cards)
            ids.push_back(c.id);
        return ids;
    }

    // Another process's open, new card, write and close go through without waiting for the lock:
    // it is never seen waiting in a lock call, and it ends (a change that waits would wait until
    // the cap, which a loaded machine never reaches otherwise).
    void expectAChangeWaitingForNobody()
    {
        const pid_t changer = startCheckedChild(20, [] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
            ASSERT_EQ(_CardCreate(h, &ref.id), DTM_OK);
            EXPECT_EQ(_CardWrite(h, &ref, "at once", 7), DTM_OK);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        });
        bool waited = false;
        while (!waited && !processEnded(changer)) {
            waited = waitsForLock(boxFile(), changer);
            ::usleep(200);
        }
        EXPECT_FALSE(waited) << "another process's change waited for the lock";
        if (waited)
            ::kill(changer, SIGKILL);
        EXPECT_EQ(reap(changer), 0) << "another process's change did not go through";
    }
};

// A close rewrites the indexes it loaded; another process's change of a definition meanwhile
// is kept, by the files and by every process at its next call.
TEST_F(LockProtocolTest, ACloseKeepsAnotherProcessesChangeOfAnIndex)
{
    const char *view = "F0:VIEW.IDX";
    // A live index of every card sorted by title, with a search record it does not group by yet.
    const auto makeView = [this, view](DtmHandle h, const std::string &search) {
        makeIndex(view, "F0:TEST.BOX", h, kAscending);
        ASSERT_EQ(_IndexInfoWriteWithCheck(view, DTM_INFO_SEARCH, search.data(), search.size()), DTM_OK);
    };
    struct Row
    {
        const char *what;
        const char *index;
        std::function<void(DtmHandle)> prepare;     // as the box is made
        std::function<DtmResult(DtmHandle)> change; // the other process's
        std::vector<std::pair<int, std::string>> records; // as the change leaves them
        int number;                                       // of the cards held afterwards; -1: all
        bool descending;
    };
    const std::string one = numberIs(1);
    const Row rows[] = {
        {"sort: ascending to descending", "F0:TEST.IDX", {},
         [](DtmHandle) { return _IndexInfoWrite("F0:TEST.IDX", DTM_INFO_SORT, kDescending.data(), kDescending.size()); },
         {{DTM_INFO_SORT, kDescending}}, -1, true},
        {"filter: the search of a grouped index", view,
         [&](DtmHandle h) {
             makeView(h, numberIs(0));
             ASSERT_EQ(_IndexGroup("F0:TEST.IDX", view, h), DTM_OK);
         },
         [&](DtmHandle) { return _IndexInfoWrite(view, DTM_INFO_SEARCH, one.data(), one.size()); },
         {{DTM_INFO_SEARCH, one}, {DTM_INFO_SORT, kAscending}}, 1, false},
        {"grouping: an index of every card grouped", view, [&](DtmHandle h) { makeView(h, numberIs(2)); },
         [&](DtmHandle h) { return _IndexGroup("F0:TEST.IDX", view, h); },
         {{DTM_INFO_SEARCH, numberIs(2)}, {DTM_INFO_SORT, kAscending}}, 2, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeBoxOf(10, row.prepare);
        const auto expectTheChange = [this, &row](DtmHandle h, unsigned short first) {
            const std::vector<unsigned short> expected = byTitle(scanCards(h), row.number, row.descending);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(first, expected.front()) << "the first call after the change";
            for (const auto &record : row.records) {
                char bytes[256];
                unsigned long length = sizeof bytes;
                ASSERT_EQ(_IndexInfoRead(row.index, record.first, bytes, &length), DTM_OK);
                EXPECT_EQ(std::string(bytes, length), record.second) << "record " << record.first;
            }
            EXPECT_EQ(walk(row.index), expected);
        };
        ProcessSignal written, walkNow, walked, closeNow, checkNow;
        // A process that holds the index in step with the box through everything below.
        const pid_t inStep = startCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_TRUE(walkNow.wait());
            walk(row.index);
            walked.post();
            ASSERT_TRUE(checkNow.wait());
            unsigned short first = 0;
            EXPECT_EQ(_IndexNoToCardID(row.index, 1, &first), DTM_OK);
            expectTheChange(h, first);
        });
        const pid_t writer = startCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            walk(row.index);
            for (int i = 10; i < 30; ++i)
                addCard(h, titleOf(i), (unsigned char)(i % 3));
            written.post();
            ASSERT_TRUE(closeNow.wait());
            pdtm::testHooks().replaceDelayMs = 100;
            // Its last change just before the close, as a program that saves and quits.
            addCard(h, titleOf(30), 0);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        });
        ASSERT_TRUE(written.wait());
        walkNow.post();
        ASSERT_TRUE(walked.wait());
        // The writer is stopped while its close's new copy of the index waits to be renamed.
        const std::string temporary = std::string(row.index + 3) + ".new";
        FolderWatch watch(folder());
        closeNow.post();
        const bool caught = watch.awaitName(temporary, 10000) && stopChild(writer)
            && !namesContaining(folder(), temporary).empty();
        EXPECT_TRUE(caught) << "the close's rewrite of the index was not caught before its rename";
        const pid_t changer = startCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            EXPECT_EQ(row.change(h), DTM_OK);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        });
        // The change goes through, or waits for the lock the stopped close holds.
        awaitLockWait(boxFile(), changer, 5);
        ::kill(writer, SIGCONT);
        EXPECT_EQ(reap(writer), 0);
        EXPECT_EQ(reap(changer), 0);
        checkNow.post();
        EXPECT_EQ(reap(inStep), 0);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            unsigned short first = 0;
            EXPECT_EQ(_IndexNoToCardID(row.index, 1, &first), DTM_OK);
            expectTheChange(h, first);
        })) << "a new process";
    }
}

// A process stopped between its calls (a debugger, Ctrl+Z, a freezer) holds no lock, so the
// others go on without it.
TEST_F(LockProtocolTest, AProcessStoppedBetweenCallsHoldsUpNobody)
{
    struct Row
    {
        const char *what;
        bool reads;      // its last call reads another process's change; else it is a change
        unsigned idleMs; // from its last call to the stop
    };
    const Row rows[] = {
        {"stopped right after a change", false, 0},
        {"stopped 20 ms after its last change", false, 20},
        {"stopped right after a read of another process's change", true, 0},
    };
    makeBoxOf(5);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProcessSignal opened, go;
        const pid_t stopped = startCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            EXPECT_EQ(read(h, 1, "TITL"), titleOf(0));
            opened.post();
            ASSERT_TRUE(go.wait());
            if (row.reads)
                EXPECT_EQ(read(h, 2, "NUMB"), std::string(1, '\x09'));
            else
                write(h, 1, "NUMB", std::string(1, '\x07'));
            ::usleep(row.idleMs * 1000);
            ::raise(SIGSTOP);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        });
        ASSERT_TRUE(opened.wait());
        if (row.reads) {
            ASSERT_TRUE(inCheckedChild(30, [this] {
                const DtmHandle h = _BoxOpen("F0:TEST.BOX");
                write(h, 2, "NUMB", std::string(1, '\x09'));
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
        }
        go.post();
        ASSERT_TRUE(awaitStopped(stopped));
        for (const FlockEntry &entry : storeLocksOn(boxFile()))
            EXPECT_NE(entry.pid, stopped) << (entry.waiting ? "waits for" : "holds") << " the lock while stopped";
        expectAChangeWaitingForNobody();
        ::kill(stopped, SIGCONT);
        EXPECT_EQ(reap(stopped), 0);
    }
}

namespace {

// A child that outlives its parent, asleep in the parent's image or in /bin/sleep's.
pid_t startLivingChild(bool exec)
{
    return OzTest::startChild([exec] {
        ::alarm(30); // kept across the exec
        if (exec) {
            char name[] = "sleep";
            char seconds[] = "30";
            char *const arguments[] = {name, seconds, nullptr};
            ::execv("/bin/sleep", arguments);
            return 127;
        }
        ::sleep(30);
        return 0;
    });
}

} // namespace

// A process killed after a change leaves no lock behind in a child it forked, whenever it
// forked it and whatever the child runs.
TEST_F(LockProtocolTest, AKilledProcessLeavesNoLockInTheChildItForked)
{
    struct Row
    {
        const char *what;
        bool forkBeforeChange;
        bool exec;
    };
    const Row rows[] = {
        {"a child forked before the change, asleep", true, false},
        {"a child forked before the change, running another program", true, true},
        {"a child forked right after the change, asleep", false, false},
        {"a child forked right after the change, running another program", false, true},
    };
    makeBoxOf(5);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProcessSignal told;
        const pid_t parent = OzTest::startChild([&row, &told] {
            ::alarm(30);
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            const pid_t before = row.forkBeforeChange ? startLivingChild(row.exec) : 0;
            unsigned short id = 0;
            const bool changed = h && _CardCreate(h, &id) == DTM_OK;
            const pid_t child = row.forkBeforeChange ? before : startLivingChild(row.exec);
            told.post(child);
            told.post(changed);
            ::kill(::getpid(), SIGKILL);
            return 0;
        });
        long child = 0;
        long changed = 0;
        ASSERT_TRUE(told.wait(&child) && told.wait(&changed));
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(reap(parent), -1);
        EXPECT_FALSE(processEnded(pid_t(child))) << "the child lives on";
        EXPECT_TRUE(storeLocksOn(boxFile()).empty()) << "a lock outlives the process that took it";
        expectAChangeWaitingForNobody();
        ::kill(pid_t(child), SIGKILL);
    }
}

// The files the library alone names are replaced where a link stands, never written through:
// the user's file a planted link names keeps its bytes.
TEST_F(LockProtocolTest, APlantedLinkLeavesTheFileItNamesAlone)
{
    // The moments of the writer's work at which a link is planted.
    enum Moment { BeforeOpen, BeforeWrites, BeforeClose, Moments };
    struct Row
    {
        const char *what;
        std::function<std::string(pid_t)> name; // of the link, for the writer's pid
        Moment moment;
    };
    const auto fixed = [](const char *name) { return [name](pid_t) { return std::string(name); }; };
    const Row rows[] = {
        {"the box's directory, before the open", fixed("TEST.BOX.dir"), BeforeOpen},
        {"the box's directory, before the close", fixed("TEST.BOX.dir"), BeforeClose},
        {"the index file, after it was read", fixed("TEST.IDX"), BeforeWrites},
        {"the index file, before the close", fixed("TEST.IDX"), BeforeClose},
        {"an earlier version's lock file, before the process first opens the box", fixed("TEST.BOX.lck"), BeforeOpen},
        {"the index's temporary name", [](pid_t pid) { return "TEST.IDX.new" + std::to_string(pid); }, BeforeWrites},
        {"the directory's temporary name", [](pid_t pid) { return "TEST.BOX.dir.new" + std::to_string(pid); },
         BeforeWrites},
    };
    constexpr long kWritten = 12;
    const std::string users = QFile::encodeName(home()).toStdString() + "/letter.txt";
    const std::string bytes = "Dear reader, these are the user's own bytes.\n";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeBoxOf(5);
        writeBytes(users, bytes);
        ProcessSignal reached, go, result;
        const pid_t writer = startCheckedChild(60, [&] {
            reached.post(BeforeOpen);
            ASSERT_TRUE(go.wait());
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            walk("F0:TEST.IDX");
            reached.post(BeforeWrites);
            ASSERT_TRUE(go.wait());
            // Enough cards that the close rewrites the index rather than leave them to the next open.
            long stored = 0;
            while (h && stored < kWritten) {
                DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
                const std::string title = titleOf(5 + int(stored));
                if (_CardCreate(h, &ref.id) != DTM_OK || _CardWrite(h, &ref, title.data(), title.size()) != DTM_OK)
                    break;
                ++stored;
            }
            result.post(stored);
            reached.post(BeforeClose);
            ASSERT_TRUE(go.wait());
            _BoxClose(h);
        });
        for (int moment = BeforeOpen; moment < Moments; ++moment) {
            long at = -1;
            ASSERT_TRUE(reached.wait(&at));
            ASSERT_EQ(at, moment);
            if (moment == row.moment) {
                const std::string link = realPath(row.name(writer).c_str());
                ::unlink(link.c_str());
                ASSERT_EQ(::symlink(users.c_str(), link.c_str()), 0) << link;
            }
            go.post();
        }
        long stored = 0;
        EXPECT_TRUE(result.wait(&stored));
        EXPECT_EQ(reap(writer), 0);
        const std::string now = fileBytes(users);
        EXPECT_TRUE(now == bytes) << "the user's file now holds " << now.size() << " other bytes";
        // A link refused rather than replaced may bar the box while it stands; once it is gone
        // the box reads as it was, with the cards whose writes were taken, and so does the index
        // when a file of its own stands in its place.
        const std::string link = realPath(row.name(writer).c_str());
        struct stat st;
        if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(link.c_str());
        const bool indexStands = ::lstat(realPath("TEST.IDX").c_str(), &st) == 0 && S_ISREG(st.st_mode);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            const std::vector<ScannedCard> cards = scanCards(h);
            ASSERT_EQ(cards.size(), size_t(5 + stored));
            for (size_t i = 0; i < cards.size(); ++i)
                EXPECT_EQ(cards[i].title, titleOf(int(i)));
            if (indexStands) {
                EXPECT_EQ(walk("F0:TEST.IDX"), byTitle(cards, -1, false));
            }
        })) << "a new process";
    }
}

// A flush to the medium that fails at the close is the close's failure, and leaves the box as
// readable as it was.
TEST_F(LockProtocolTest, AFailedFlushAtCloseIsReported)
{
    struct Row
    {
        const char *what;
        bool everyFile; // else the box file's data
        int failures;
    };
    const Row rows[] = {
        {"the flush of the box's records fails", false, 1},
        {"every flush of the close fails", true, 1000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeBoxOf(5);
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            walk("F0:TEST.IDX");
            for (int i = 5; i < 15; ++i)
                addCard(h, titleOf(i), (unsigned char)(i % 3));
            const SyncWatch::File file = row.everyFile ? SyncWatch::anyFile() : SyncWatch::fileAt(realPath("TEST.BOX"));
            SyncWatch::fail(file, row.everyFile ? SyncWatch::Call::Either : SyncWatch::Call::Fdatasync, EIO,
                            row.failures);
            EXPECT_NE(_BoxClose(h), DTM_OK);
            EXPECT_LT(SyncWatch::failuresLeft(), row.failures);
        }));
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            const std::vector<ScannedCard> cards = scanCards(h);
            ASSERT_EQ(cards.size(), 15u);
            for (int i = 0; i < 15; ++i)
                EXPECT_EQ(cards[size_t(i)].title, titleOf(i));
            EXPECT_EQ(walk("F0:TEST.IDX"), byTitle(cards, -1, false));
            EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
        })) << "a new process";
    }
}

// A writer's close leaves every index of the box in its file as the box stands, those it never
// asked too: the next process reads no card for them and writes no index file.
TEST_F(LockProtocolTest, AWritersCloseLeavesEveryIndexCurrent)
{
    struct Row
    {
        const char *what;
        int added;
        const char *asked; // the index the writer counted; null: none
    };
    const Row rows[] = {
        {"an import that asked no index", 50, nullptr},
        {"a writer that counted one of two indexes", 18, "F0:TEST.IDX"},
    };
    const std::string all(1, '\0');
    const auto count = [&all](const char *index, DtmHandle h) {
        unsigned short pos = 0, n = 0;
        EXPECT_EQ(_IndexCount(index, h, all.data(), 0, 0x40, 0, 0, 0, &pos, &n), DTM_OK) << index;
        return n;
    };
    constexpr int kCards = 3000;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeBoxOf(kCards, [this](DtmHandle h) { makeIndex("F0:DESC.IDX", "F0:TEST.BOX", h, kDescending); });
        ASSERT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            if (row.asked)
                count(row.asked, h);
            for (int i = kCards; i < kCards + row.added; ++i)
                addCard(h, titleOf(i), (unsigned char)(i % 3));
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
        const FileIdentity ascending = identityOf(realPath("TEST.IDX"));
        const FileIdentity descending = identityOf(realPath("DESC.IDX"));
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            EXPECT_EQ(count("F0:TEST.IDX", h), kCards + row.added);
            EXPECT_EQ(count("F0:DESC.IDX", h), kCards + row.added);
            const std::vector<unsigned short> up = walk("F0:TEST.IDX");
            const std::vector<unsigned short> down = walk("F0:DESC.IDX");
            const pdtm::TestHooks &hooks = pdtm::testHooks();
            EXPECT_EQ(hooks.cardReads, 0u);
            EXPECT_EQ(hooks.cardsLookedAt, 0u);
            EXPECT_EQ(hooks.indexRebuilds, 0u);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
            EXPECT_EQ(hooks.flushedWrites, 0u);
            // What the orders hold, against the cards themselves.
            const DtmHandle again = _BoxOpen("F0:TEST.BOX");
            const std::vector<ScannedCard> cards = scanCards(again);
            EXPECT_EQ(cards.size(), size_t(kCards + row.added));
            EXPECT_EQ(up, byTitle(cards, -1, false));
            EXPECT_EQ(down, byTitle(cards, -1, true));
            EXPECT_EQ(_BoxClose(again), DTM_OK);
        })) << "a new process";
        EXPECT_TRUE(identityOf(realPath("TEST.IDX")) == ascending) << "TEST.IDX written again";
        EXPECT_TRUE(identityOf(realPath("DESC.IDX")) == descending) << "DESC.IDX written again";
    }
}

// Two writers close one box at the same moment: both closes succeed, and the index holds
// what the box holds, with nothing left of either writer's work.
TEST_F(LockProtocolTest, TwoClosesAtOnceBothSucceed)
{
    makeBoxOf(5);
    ProcessSignal ready, go;
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        writers.push_back(startCheckedChild(60, [&, w] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            walk("F0:TEST.IDX");
            for (int i = 0; i < 10; ++i)
                addCard(h, titleOf(5 + 10 * w + i), (unsigned char)w);
            // Each rewrite waits a little before its rename, so that the closes overlap.
            pdtm::testHooks().replaceDelayMs = 20;
            ready.post();
            ASSERT_TRUE(go.wait());
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
    }
    ASSERT_TRUE(ready.wait() && ready.wait());
    go.post();
    go.post();
    for (pid_t writer : writers)
        EXPECT_EQ(reap(writer), 0);
    EXPECT_TRUE(namesContaining(folder(), ".new").empty());
    EXPECT_TRUE(inCheckedChild(60, [&] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        const std::vector<unsigned short> listed = walk("F0:TEST.IDX");
        EXPECT_EQ(pdtm::testHooks().cardReads, 0u) << "the index file was left behind the box";
        const std::vector<ScannedCard> cards = scanCards(h);
        EXPECT_EQ(cards.size(), 25u);
        EXPECT_EQ(listed, byTitle(cards, -1, false));
    })) << "a new process";
}

// A process killed while it waits for the lock leaves nothing behind: once the holder lets go,
// the next change goes through at once, and the killed one's change never happened.
TEST_F(LockProtocolTest, AWaiterKilledWhileItWaitsHoldsUpNobody)
{
    makeBoxOf(5);
    ProcessSignal opened, go;
    const pid_t waiter = startCheckedChild(60, [&] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        opened.post();
        ASSERT_TRUE(go.wait());
        addCard(h, "never");
    });
    ASSERT_TRUE(opened.wait());
    const int holder = holdBoxLock(boxFile());
    ASSERT_GE(holder, 0) << "the lock file stays locked with nobody in a call";
    go.post();
    EXPECT_TRUE(awaitLockWait(boxFile(), waiter, 10)) << "the change did not wait for the lock";
    ::kill(waiter, SIGKILL);
    EXPECT_EQ(reap(waiter), -1);
    ::flock(holder, LOCK_UN);
    ::close(holder);
    expectAChangeWaitingForNobody();
    EXPECT_TRUE(inCheckedChild(60, [&] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        const std::vector<ScannedCard> cards = scanCards(h);
        ASSERT_EQ(cards.size(), 6u);
        EXPECT_EQ(cards.back().title, "at once");
    }));
}

// Temporary files of a writer that died are gone once the next process has opened and changed
// the box; those of a close killed before its rename too.
TEST_F(LockProtocolTest, LeftoversOfADeadWriterGoAtTheNextChange)
{
    makeBoxOf(5);
    const std::string suffix = ".new" + std::to_string(deadPid());
    std::vector<std::string> leftovers;
    for (const char *name : {"TEST.BOX", "TEST.BOX.dir", "TEST.IDX"}) {
        // A copy of the file, as its writer was killed before the rename.
        leftovers.push_back(name + suffix);
        writeBytes(realPath(leftovers.back().c_str()), fileBytes(realPath(name)));
    }
    // A close killed while its new copy of the index waits to be renamed.
    FolderWatch watch(folder());
    const pid_t killed = startCheckedChild(60, [this] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        walk("F0:TEST.IDX");
        // Enough cards that the close rewrites the index rather than leave them to the next open.
        for (int i = 5; i < 20; ++i)
            addCard(h, titleOf(i));
        pdtm::testHooks().replaceDelayMs = 20000;
        _BoxClose(h);
    });
    const std::string killedSuffix = ".new" + std::to_string(killed);
    EXPECT_TRUE(watch.awaitName(killedSuffix, 10000));
    // The name comes before the bytes: the kill waits for the copy to be written, as the
    // replace holds it then.
    const auto written = [&] {
        const std::vector<std::string> names = namesContaining(folder(), killedSuffix);
        return !names.empty() && !fileBytes(realPath(names.front().c_str())).empty();
    };
    for (int ms = 0; ms < 10000 && !written(); ms += 2)
        ::usleep(2000);
    EXPECT_TRUE(written());
    ::kill(killed, SIGKILL);
    EXPECT_EQ(reap(killed), -1);
    for (const std::string &name : namesContaining(folder(), killedSuffix))
        leftovers.push_back(name);
    EXPECT_TRUE(inCheckedChild(60, [this] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        addCard(h, "after");
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    }));
    for (const std::string &name : leftovers)
        EXPECT_FALSE(exists(realPath(name.c_str()))) << name;
}

// A creation killed between making its new file and writing it leaves nothing after the next
// open of a box in the folder: neither the empty file nor the file it was to make.
TEST_F(LockProtocolTest, ACreationKilledBeforeItsFirstWriteLeavesNothing)
{
    const struct Row
    {
        const char *what;
        const char *name; // of the file made
        std::function<DtmResult()> create;
    } rows[] = {
        {"an index created", "MADE.IDX", [] { return _IndexCreate("F0:MADE.IDX", DTM_INDEX_LIVE); }},
        {"an index copied", "COPY.IDX", [] { return _IndexCopy("F0:TEST.IDX", "F0:COPY.IDX", 2, nullptr, 0); }},
        {"a box created", "MADE.BOX", [] { return _BoxCreate("F0:MADE.BOX", 0x4142); }},
    };
    makeBoxOf(5);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const pid_t killed = startCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            pdtm::testHooks().killAtCreation = true;
            row.create();
        });
        EXPECT_EQ(reap(killed), -1) << "the creation was not killed";
        EXPECT_TRUE(inCheckedChild(60, [] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            EXPECT_NE(h, 0u);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
        EXPECT_EQ(namesContaining(folder(), std::string(row.name) + ".new"), std::vector<std::string>())
            << "left after the next open";
        EXPECT_FALSE(exists(realPath(row.name))) << "made, though killed before its first write";
    }
}

// The next process's first open of a box removes what writers of the store that are gone left
// in its folder, whatever the name (a creator killed before its link left one no registry
// holds), and nothing else: a user's file that only looks like a leftover, one a live process
// writes, a link (never followed) are kept as they are.
TEST_F(LockProtocolTest, TheFirstOpenRemovesTheStoresLeftoversAndNothingElse)
{
    makeBoxOf(5);
    const std::string box = fileBytes(realPath("TEST.BOX"));
    const std::string directory = fileBytes(realPath("TEST.BOX.dir"));
    const std::string index = fileBytes(realPath("TEST.IDX"));
    ASSERT_FALSE(box.empty() || directory.empty() || index.empty());
    const std::string elsewhere = QFile::encodeName(root()).toStdString() + "/copy of a box";
    writeBytes(elsewhere, box);
    const std::string living = std::to_string(::getpid()); // the opener's parent
    const std::string goneA = std::to_string(deadPid());
    const std::string goneB = std::to_string(deadPid());
    const std::string goneC = std::to_string(deadPid());
    const std::string goneD = std::to_string(deadPid());
    enum Kind { File, Link };
    struct Case
    {
        std::string name;
        std::string bytes;
        bool removed;
        Kind kind = File; // a link: to the copy elsewhere
        bool held = false; // its maker's lock held (by this process)
    };
    const Case cases[] = {
        // A user's files.
        {"TEST.BOX.new20240501", box, false}, // a date, above any process id
        {"TEST.BOX.new" + goneA, "a user's notes", false},
        {"TEST.BOX.new" + goneB, "", false, Link},
        {"notes.txt", "a user's notes", false},
        {"notes.txt.new" + goneB, "", false}, // empty beside a user's file of the name
        // A writer that lives, in whichever pid namespace: it holds its maker's lock.
        {"TEST.IDX.new" + living, index, false, File, true},
        {"TEST.BOX.dir.new" + living, "", false, File, true},
        {"TEST.BOX.new" + goneD, box, false, File, true},
        // Writers that are gone, whatever process has their pid now: a replace of each of the
        // box's files, a creation of an index and of a box before their link; killed before
        // their first write, beside a store's file or where there is none yet.
        {"TEST.BOX.new1", box, true},
        {"TEST.BOX.new" + goneC, box, true},
        {"TEST.BOX.dir.new" + goneC, directory, true},
        {"TEST.IDX.new" + goneC, index, true},
        {"COPY.IDX.new" + goneC, index, true},
        {"NEW.BOX.new" + goneC, box, true},
        {"TEST.BOX.dir.new" + goneA, "", true},
        {"MADE.IDX.new" + goneA, "", true},
    };
    std::vector<int> makers;
    for (const Case &c : cases) {
        const std::string path = realPath(c.name.c_str());
        if (c.kind == Link) {
            ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0) << c.name;
        } else {
            writeBytes(path, c.bytes);
        }
        if (c.held) {
            makers.push_back(::open(path.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_TRUE(pdtm::lockByte(makers.back(), pdtm::LockByte::Maker, true, false)) << c.name;
        }
    }
    ASSERT_TRUE(inCheckedChild(60, [] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        EXPECT_NE(h, 0u);
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    }));
    for (const Case &c : cases) {
        const std::string path = realPath(c.name.c_str());
        EXPECT_EQ(exists(path), !c.removed) << c.name;
        if (c.removed) {
            continue;
        } else if (c.kind == Link) {
            EXPECT_EQ(linkTarget(path), elsewhere) << c.name;
        } else {
            EXPECT_EQ(fileBytes(path), c.bytes) << c.name;
        }
    }
    EXPECT_EQ(fileBytes(elsewhere), box);
    for (const int fd : makers)
        ::close(fd);
}

// The lock's states as one process steps through them, each checked against what the kernel
// says the process holds: nested calls keep the outer lock, the outermost release lets go of it,
// and the one lock is the box file's, shared for a read and exclusive for a change.
TEST_F(LockProtocolTest, TheLockStepsThroughItsStatesAsCallsNest)
{
    using State = pdtm::LockFile::State;
    enum Held { Nothing, Read, Write };
    struct Step
    {
        bool acquire; // else release
        State wanted;
        State then;
        Held held;
    };
    struct Row
    {
        const char *what;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"a read", {{true, State::Shared, State::Shared, Read}, {false, State::None, State::None, Nothing}}},
        {"a change", {{true, State::Exclusive, State::Exclusive, Write}, {false, State::None, State::None, Nothing}}},
        {"a read within a change",
         {{true, State::Exclusive, State::Exclusive, Write},
          {true, State::Shared, State::Exclusive, Write},
          {false, State::None, State::Exclusive, Write},
          {false, State::None, State::None, Nothing}}},
    };
    const std::string box = realPath("STATES.BOX");
    writeBytes(box, "a box file");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pdtm::LockFile lock(box);
        for (size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step &step = row.steps[i];
            if (step.acquire)
                ASSERT_EQ(lock.acquire(step.wanted), DTM_OK);
            else
                lock.release();
            EXPECT_EQ(lock.state(), step.then);
            const std::vector<FlockEntry> entries = storeLocksOn(box);
            EXPECT_EQ(entries.size(), step.held == Nothing ? 0u : 1u);
            for (const FlockEntry &entry : entries) {
                EXPECT_EQ(entry.pid, ::getpid());
                EXPECT_FALSE(entry.waiting);
                EXPECT_EQ(entry.exclusive, step.held == Write);
            }
            EXPECT_TRUE(flocksOn(box).empty()) << "a flock of the box file";
            EXPECT_FALSE(::access((box + ".lck").c_str(), F_OK) == 0) << "a lock file beside the box";
        }
    }
}

namespace {

// The box name an index's definition gives; "<code>" on error.
std::string boxNameOf(const char *index)
{
    char name[256] = {};
    unsigned long length = sizeof name;
    const DtmResult r = _IndexInfoRead(index, DTM_INFO_BOXNAME, name, &length);
    return r == DTM_OK ? std::string(name, ::strnlen(name, length)) : "<" + std::to_string(r) + ">";
}

// The index files a box's registry lists, as _GetIndexName names them.
std::vector<std::string> registryOf(const char *box)
{
    std::vector<std::string> names;
    char name[256];
    int sticky = 0;
    for (int n = 1; _GetIndexName(box, n, name, sizeof name, &sticky) == DTM_OK; ++n)
        names.emplace_back(name);
    return names;
}

} // namespace

// Two programs each change an index's box name to the other box while a third collects one of
// the boxes, held at its new file. While the collection holds the box both changes answer busy
// within the bound; started before and after the collection goes on, both return (no two wait
// for each other, whichever file each found at the box's path). Each change is made whole (the
// index names the other box, which lists it) or answered busy with nothing changed.
TEST_F(LockProtocolTest, TwoBoxNameChangesBesideACollectionEndWholeOrBusy)
{
    clearStore();
    ASSERT_TRUE(inCheckedChild(60, [this] {
        for (const char *const name : {"X", "Y"}) {
            const std::string box = std::string("F0:") + name + ".BOX";
            const DtmHandle h = makeSampleBox(box.c_str());
            makeIndex((std::string("F0:") + name + ".IDX").c_str(), box.c_str(), h);
            addCard(h, std::string("a card of ") + name);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }
    }));
    const struct Change
    {
        const char *index;
        const char *box; // its box before
        const char *to;
    } changes[] = {{"F0:X.IDX", "X.BOX", "Y.BOX"}, {"F0:Y.IDX", "Y.BOX", "X.BOX"}};
    const auto change = [](const Change &c) {
        return OzTest::startChild(
            [c] { return int(_IndexInfoWrite(c.index, DTM_INFO_BOXNAME, c.to, std::strlen(c.to) + 1)); });
    };
    // Each change made (DTM_OK) or not (busy) is so in a fresh process's look at both boxes.
    const auto expectMadeOrNot = [&](const std::vector<int> &results) {
        EXPECT_TRUE(inCheckedChild(60, [&] {
            for (size_t i = 0; i < results.size(); ++i) {
                SCOPED_TRACE(changes[i].index);
                EXPECT_TRUE(results[i] == DTM_OK || results[i] == DTM_ERR_BUSY) << results[i];
                const std::string named = results[i] == DTM_OK ? changes[i].to : changes[i].box;
                EXPECT_EQ(boxNameOf(changes[i].index), named);
                const std::vector<std::string> listed = registryOf(("F0:" + named).c_str());
                const bool lists = std::find(listed.begin(), listed.end(), changes[i].index) != listed.end();
                EXPECT_TRUE(lists || results[i] != DTM_OK) << named << " does not list the index renamed to it";
            }
        }));
    };
    // Collects X.BOX, held at its first new file (the box locked) until go is posted.
    const auto collectHeld = [](ProcessSignal &atCopy, ProcessSignal &go) {
        return startCheckedChild(120, [&] {
            bool held = false;
            pdtm::testHooks().atNewCopy = [&] {
                if (!std::exchange(held, true)) {
                    atCopy.post();
                    go.wait(nullptr, 100000);
                }
            };
            EXPECT_EQ(_BoxGarbageCollect("F0:X.BOX"), DTM_OK);
        });
    };
    // Waits for the processes; the ones still there after the guard are killed (-1).
    const auto results = [](const std::vector<pid_t> &pids) {
        const bool ended = allEnded(pids, 60);
        EXPECT_TRUE(ended) << "a change of a box name hung";
        std::vector<int> codes;
        for (const pid_t pid : pids) {
            if (!ended)
                ::kill(pid, SIGKILL);
            codes.push_back(reap(pid));
        }
        return codes;
    };
    {
        SCOPED_TRACE("while the collection holds the box");
        ProcessSignal atCopy, go;
        const pid_t collector = collectHeld(atCopy, go);
        ASSERT_TRUE(atCopy.wait());
        pdtm::testHooks().lockWaitMs = 100;
        const pid_t changers[] = {change(changes[0]), change(changes[1])};
        const bool ended = allEnded({changers[0], changers[1]}, 60);
        EXPECT_TRUE(ended) << "a change waited for the collection past the bound";
        go.post();
        const std::vector<int> codes = results({changers[0], changers[1]});
        EXPECT_EQ(reap(collector), 0);
        if (ended) {
            EXPECT_EQ(codes, std::vector<int>({DTM_ERR_BUSY, DTM_ERR_BUSY}));
        }
        expectMadeOrNot(codes);
    }
    {
        SCOPED_TRACE("begun before and after the collection goes on");
        ProcessSignal atCopy, go;
        const pid_t collector = collectHeld(atCopy, go);
        ASSERT_TRUE(atCopy.wait());
        pdtm::testHooks().lockWaitMs = kLongLockWaitMs;
        const pid_t first = change(changes[0]);
        EXPECT_TRUE(awaitLockWait(realPath("X.BOX"), first, 20)) << "the change never waited for the collection";
        go.post();
        const pid_t second = change(changes[1]);
        const std::vector<int> codes = results({first, second, collector});
        EXPECT_EQ(codes.back(), 0);
        expectMadeOrNot({codes[0], codes[1]});
    }
}
