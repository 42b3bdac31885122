// The lock's identity, watched from outside the library: a lock is on the file the lock file's
// path names, whatever became of the one a process opened first, and a box deleted is deleted
// under the lock, so that a writer that waited for it finds the box gone.
#include "pdtmfixture.h"

#include "testhooks_p.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Run by the unlink below just before it unlinks a file of that name (in a child of a test).
std::string g_heldName;
std::function<void()> g_atHeldUnlink;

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

class LockIdentityTest : public PdtmTest
{
protected:
    std::string lockFile() const { return realPath("TEST.BOX.lck"); }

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

// Whether pid holds or waits for a lock on the file path names, as /proc/locks lists it.
bool listedOn(const std::string &path, pid_t pid, bool waiting)
{
    const std::vector<FlockEntry> entries = flocksOn(path);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const FlockEntry &e) { return e.pid == pid && e.waiting == waiting; });
}

} // namespace

// A lock file replaced or removed while a process has the box open: that process and one that
// opens the box afterwards wait for the lock on the one file the path names, and their writes at
// once are serialised as ever; every card either reports written is in the box.
TEST_F(LockIdentityTest, AReplacedOrRemovedLockFileStillSerialisesTheWriters)
{
    struct Row
    {
        const char *what;
        std::function<void(const std::string &)> change; // of the lock file at the path
    };
    const Row rows[] = {
        {"replaced by a copy",
         [](const std::string &path) {
             const std::string copy = path + ".copy";
             writeBytes(copy, fileBytes(path));
             ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
         }},
        {"removed", [](const std::string &path) { ASSERT_EQ(::unlinkat(AT_FDCWD, path.c_str(), 0), 0); }},
        // The old file lives on under another name: no count of its links tells it went.
        {"moved aside",
         [](const std::string &path) { ASSERT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0); }},
    };
    constexpr int kCards = 300;
    for (const Row &row : rows) {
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
        row.change(lockFile());
        const pid_t second = writer(1);
        ASSERT_TRUE(opened.wait());
        ASSERT_EQ(::access(lockFile().c_str(), F_OK), 0) << "the second open made no lock file";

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
        const int holder = holdLockFile(lockFile());
        ASSERT_GE(holder, 0);
        go[0].post();
        go[1].post();
        const pid_t pids[2] = {first, second};
        bool waiting[2] = {false, false};
        bool wentOn = false;
        for (int ms = 0; ms < 20000 && !(waiting[0] && waiting[1]) && !wentOn; ++ms) {
            for (int w = 0; w < 2; ++w) {
                waiting[w] = waiting[w] || listedOn(lockFile(), pids[w], true);
                wentOn = collect(w, 0) || wentOn;
            }
            ::usleep(1000);
        }
        EXPECT_FALSE(wentOn) << "a writer went on while the lock on the path's file was held";
        EXPECT_TRUE(waiting[0]) << "the writer that opened the box before the change waits for no lock there";
        EXPECT_TRUE(waiting[1]) << "the writer that opened the box after the change waits for no lock there";
        ::flock(holder, LOCK_UN);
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
        EXPECT_TRUE(inCheckedChild(60, [&] {
            EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            std::map<unsigned short, std::string> found;
            for (const ScannedCard &card : scanCards(h))
                found[card.id] = card.title;
            for (const auto &[id, title] : reported)
                EXPECT_EQ(found.count(id) ? found[id] : "<none>", title) << "card " << id;
            EXPECT_EQ(found.size(), reported.size());
        })) << "a new process";
    }
}

// A process that opens the box after its lock file was replaced waits for the call of a process
// still on the old file that holds that lock exclusively (here a close held in its rewrite of an
// index): their changes never overlap, though no flock of one stands in the other's way.
TEST_F(LockIdentityTest, AnOpenAfterTheLockFileWasReplacedWaitsForACallOnTheOldOne)
{
    makeBoxIn([this](DtmHandle h) { makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h); });
    FolderWatch watch(realPath(""));
    const pid_t held = startCheckedChild(60, [this] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        walk("F0:TEST.IDX");
        // Enough cards that the close rewrites the index rather than leave them to the next open.
        for (int i = 0; i < 20; ++i)
            addCard(h, "before " + std::to_string(i));
        pdtm::testHooks().replaceDelayMs = 1500;
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    });
    const std::string heldSuffix = ".new" + std::to_string(held);
    ASSERT_TRUE(watch.awaitName(heldSuffix, 20000));
    const std::string copy = lockFile() + ".copy";
    writeBytes(copy, fileBytes(lockFile()));
    ASSERT_EQ(std::rename(copy.c_str(), lockFile().c_str()), 0);
    ProcessSignal opened;
    const pid_t later = startCheckedChild(60, [&] {
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        opened.post();
        addCard(h, "after");
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    });
    ASSERT_TRUE(opened.wait());
    EXPECT_TRUE(namesContaining(realPath(""), heldSuffix).empty()) << "the open went on while the close was held";
    EXPECT_EQ(reap(held), 0);
    EXPECT_EQ(reap(later), 0);
    EXPECT_TRUE(inCheckedChild(60, [this] {
        EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        EXPECT_EQ(scanCards(h).size(), 21u);
        EXPECT_EQ(walk("F0:TEST.IDX").size(), 21u);
    }));
}

// A box deleted goes, with its files, while the deleting process holds the exclusive lock: a
// writer that waited for the lock meanwhile then finds the box gone rather than write to a file
// no name leads to any more. The lock file stays.
TEST_F(LockIdentityTest, ADeleteUnlinksTheBoxUnderTheLockAndAWaitingWriterFindsItGone)
{
    makeBoxIn([this](DtmHandle h) {
        makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
        for (int i = 0; i < 5; ++i)
            addCard(h, "card " + std::to_string(i));
    });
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
    const std::vector<FlockEntry> held = flocksOn(lockFile());
    EXPECT_TRUE(std::any_of(held.begin(), held.end(),
                            [&](const FlockEntry &e) { return e.pid == deleter && e.exclusive && !e.waiting; }))
        << "the box is unlinked without the exclusive lock";

    // The writer's change, asked now, waits for the delete (or, without the lock, goes through).
    writeNow.post();
    long result = -1;
    bool resultCame = false;
    for (int ms = 0; ms < 20000 && !resultCame && !listedOn(lockFile(), writer, true); ++ms)
        resultCame = wrote.wait(&result, 1);
    unlinkNow.post();
    EXPECT_EQ(reap(deleter), 0);
    if (!resultCame) {
        EXPECT_TRUE(wrote.wait(&result));
    }
    EXPECT_EQ(result, DTM_ERR_ABSENT) << "the waiting writer's change of a deleted box";
    EXPECT_EQ(reap(writer), 0);
    for (const char *name : {"TEST.BOX", "TEST.BOX.dir", "TEST.IDX"})
        EXPECT_NE(::access(realPath(name).c_str(), F_OK), 0) << name << " is left";
    EXPECT_EQ(::access(lockFile().c_str(), F_OK), 0) << "the lock file went";
}
