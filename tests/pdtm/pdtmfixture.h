#ifndef PDTMFIXTURE_H
#define PDTMFIXTURE_H

#include "childprocess.h"
#include "environment.h"

#include <pdtm/pdtm.h>

#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A temporary HOME with an empty record-store folder, and small helpers over the C calls.
class PdtmTest : public OzTest::Environment
{
protected:
    // The bound of a call's waits for other processes' locks in the tests, but where a test
    // shortens it: a loaded machine may hold a lock for seconds, and each test's own guard
    // catches a hang.
    static constexpr unsigned kLongLockWaitMs = 600000;

    void SetUp() override;
    void TearDown() override;

    // Real path of a file in the record-store folder.
    std::string realPath(const char *name) const;
    // Creates a box with the given item records (name, type) and opens a handle on it.
    DtmHandle makeBox(const char *path, const std::vector<std::pair<const char *, unsigned char>> &items);
    // A box with TITL (text), CTGR (categories), NUMB (8-bit) and PRIO (16-bit).
    DtmHandle makeSampleBox(const char *path = "F0:TEST.BOX");
    // Writes an item of a card; fails the test on error.
    void write(DtmHandle h, unsigned short card, const char *name, const std::string &bytes);
    // The item's bytes; "<code>" on error.
    std::string read(DtmHandle h, unsigned short card, const char *name);
    // Creates a card with the given text in TITL and returns its id.
    unsigned short addCard(DtmHandle h, const std::string &title, unsigned char number = 0);
    // Creates an index over the box's cards (live, ungrouped), sorted by sort when given.
    void makeIndex(const char *path, const char *box, DtmHandle h, const std::string &sort = std::string());
    // Makes view a static index of the cards of base (an index of box) in a category, through
    // the calls the access object makes.
    void makeCategoryView(const char *view, const char *base, const char *box, DtmHandle h, unsigned char category);
    // Card ids of an index in position order, for the attribute filter 0x40/0.
    std::vector<unsigned short> walk(const char *path);

    // Every ordinary card of a box with its TITL and NUMB, found by asking for each id in turn:
    // what the box holds, told without an index.
    struct ScannedCard
    {
        unsigned short id;
        std::string title;
        unsigned char number;
    };
    std::vector<ScannedCard> scanCards(DtmHandle h);

    // Makes TEST.BOX with count cards ("card <i>") and TEST.IDX over them in an emptied
    // record-store folder, in a process of its own: this one never holds the box, and a child
    // forked later meets it as a new process does.
    void makeBoxInAChild(int count);
    // The cards reported written (id: title) are each in TEST.BOX with their title, in a new
    // process, and the box checks; with count, the box holds that many cards.
    void expectInTheBox(const std::map<unsigned short, std::string> &reported,
                        std::optional<size_t> count = std::nullopt);

    std::vector<DtmHandle> m_handles;

public:
    // The same helpers for code that runs in a child process.
    std::string realPathOf(const char *name) const { return realPath(name); }
    std::string readOf(DtmHandle h, unsigned short card, const char *name) { return read(h, card, name); }
};

using OzTest::inChild;
using OzTest::startChild;

// Waits for every child and expects each to have exited with 0.
inline void expectChildrenSucceeded(const std::vector<pid_t> &children)
{
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    }
}

// How many results (failures) the running test has recorded, and whether one recorded after
// that many failed: what a child process added to what it was born with.
int recordedResults();
bool failedSince(int recorded);

// Runs body (a function of no arguments) in a child process, which an alarm ends after seconds.
// The child exits with 0 when body ran to its end with no failed expectation (the child prints
// its failures as the test's own).
template<typename Body>
pid_t startCheckedChild(unsigned seconds, Body body)
{
    return OzTest::startChild([seconds, &body] {
        ::alarm(seconds);
        const int recorded = recordedResults();
        body();
        return failedSince(recorded) ? 1 : 0;
    });
}

// Waits for a child; its exit code, -1 when a signal ended it.
int reap(pid_t pid);

// The same, waited for: true when the child succeeded.
template<typename Body>
bool inCheckedChild(unsigned seconds, Body body)
{
    return reap(startCheckedChild(seconds, body)) == 0;
}

// Whether a process has ended (one not reaped yet counts as ended).
bool processEnded(pid_t pid);
// Waits (at most seconds, a guard against a hang only) until every process has ended; true when
// they all have.
bool allEnded(const std::vector<pid_t> &pids, int seconds);
// Waits until a child is stopped (by a signal it sent itself, say); false when it ended instead.
bool awaitStopped(pid_t pid);
// Stops a child (SIGSTOP) and waits until it is stopped.
bool stopChild(pid_t pid);

// A one-way signal among the processes forked after it is made: one side posts numbers (a
// moment reached, a pid), the other waits for them.
class ProcessSignal
{
public:
    ProcessSignal();
    ~ProcessSignal();
    ProcessSignal(const ProcessSignal &) = delete;
    ProcessSignal &operator=(const ProcessSignal &) = delete;

    void post(long value = 0);
    // The next value posted; false when none came within timeoutMs.
    bool wait(long *value = nullptr, int timeoutMs = 20000);

private:
    int m_fds[2] = {-1, -1};
};

// A lock on a file: a flock(2) lock as the kernel lists it in /proc/locks, or the store's own (an
// open-file-description lock of LockByte::Box), with a process that holds or waits for it.
struct FlockEntry
{
    pid_t pid;
    bool exclusive;
    bool waiting; // a request blocked on a lock someone else holds
};
// The flock locks held and waited for on the file path names (matched by device and inode).
std::vector<FlockEntry> flocksOn(const std::string &path);
// The store's locks of a box on the file path names: one entry a process holding it through a
// descriptor (a forked child's copy counts), and one a process with a thread waiting for one (its
// lock of LockByte::Waiter on the file).
std::vector<FlockEntry> storeLocksOn(const std::string &path);
// Whether pid (any of its threads) waits for a store's lock on the file, or on any file.
bool waitsForLock(const std::string &path, pid_t pid);
bool waitsForAnyLock(pid_t pid);
// Takes a box file's lock exclusively as any process of the user could; -1 when it stays taken.
int holdBoxLock(const std::string &path);
// Waits (at most seconds) until pid waits for the box file's lock, or has ended; true for the first.
bool awaitLockWait(const std::string &boxFile, pid_t pid, int seconds);

// Which file a path names and its last change: equal identities mean the file was not written.
struct FileIdentity
{
    unsigned long device = 0;
    unsigned long inode = 0;
    long long size = -1;
    long long modified = 0; // nanoseconds
    bool operator==(const FileIdentity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified == o.modified;
    }
};
FileIdentity identityOf(const std::string &path);
// Waits until the coarse real clock that file times come from has passed the present: what is
// done to a file after that is stamped later than anything before.
void waitPastTheClock();

// Watches a folder, from its construction on, for the files made in it.
class FolderWatch
{
public:
    explicit FolderWatch(const std::string &folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;
    // Waits until a name holding part is made in the folder (created or renamed to); false when
    // none came within timeoutMs.
    bool awaitName(const std::string &part, int timeoutMs);

private:
    int m_fd = -1;
};
// Names of a folder (but "." and "..") that hold part.
std::vector<std::string> namesContaining(const std::string &folder, const std::string &part);

BoxItemRecord itemRecord(const char *name, unsigned char type, unsigned char kind = 0, const char *label = "");
std::string u16(unsigned short v);
std::string boxName(const char *path);
// The search expression of the cards of a category of CTGR (DTM_CATEGORY_UNFILED: those of none).
std::string categoryExpression(unsigned char category);
// The bytes of a card's item, result set to what _CardRead answered last (DTM_OK for an item
// read or empty); the bytes only when it had data and they were read.
std::string readItem(DtmHandle h, unsigned short card, const char *name, DtmResult &result);
// A file's bytes (empty when it cannot be read), and a file made of bytes.
std::string fileBytes(const std::string &path);
void writeBytes(const std::string &path, const std::string &bytes);

#endif
