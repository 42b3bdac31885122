/*
 * Gives the record store's tests their fixture and the helpers that look at boxes, files, locks
 * and processes from outside the library. SetUp makes the store's folder under the test's home and
 * sets the hooks; makeBox then opens boxes whose handles TearDown closes. The card and index
 * helpers go through the store's own calls, while the file helpers read the disk directly. Tests
 * with several processes synchronise through ProcessSignal, stop or reap children, and poll /proc
 * to see who holds or awaits a lock. Lock holders are matched to a file by device and inode, not
 * by path.
 */
#include "pdtmfixture.h"
#include "filelock_p.h"
#include "testhooks_p.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// The environment comes first, since home() is used for the folder. The hooks are assigned whole
// before lockWaitMs is set; the other way round the assignment would wipe the wait.
void PdtmTest::SetUp()
{
    OzTest::Environment::SetUp();
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Applications/dtm")));
    DtmSetLanguage("");
    pdtm::testHooks() = pdtm::TestHooks();
    pdtm::testHooks().lockWaitMs = kLongLockWaitMs;
}

// Closes the handles makeBox gathered while the home is still there, then clears the forced
// results, the language and the hooks, so that nothing a test set reaches the next one.
void PdtmTest::TearDown()
{
    for (DtmHandle h : m_handles)
        _BoxClose(h);
    DtmTestClearForcedResults();
    DtmSetLanguage("");
    pdtm::testHooks() = pdtm::TestHooks();
    OzTest::Environment::TearDown();
}

// Takes the name without its "F0:", so "TEST.BOX" for "F0:TEST.BOX". An empty name gives the
// folder itself with a slash at its end.
std::string PdtmTest::realPath(const char *name) const
{
    return QFile::encodeName(home()).toStdString() + "/Applications/dtm/" + name;
}

// The name must have four readable bytes, which are copied without a terminator; strncpy takes at
// most 37 bytes of the label. Clearing the record first leaves the fields not set here zero.
BoxItemRecord itemRecord(const char *name, unsigned char type, unsigned char kind, const char *label)
{
    BoxItemRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = type;
    r.kind = kind;
    std::memcpy(r.name, name, 4);
    std::strncpy(r.label, label, 37);
    return r;
}

// Low byte first, whatever the machine's order: 0x1234 becomes the bytes 34 12.
std::string u16(unsigned short v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

// The closing zero is part of the string's size, so callers that pass name.size() write it as
// well.
std::string boxName(const char *path)
{
    return std::string(DtmGetBaseNamePtr(path)) + std::string(1, '\0');
}

// Nine bytes: the seven fixed ones, the category and a closing zero. The length 7 is given so that
// it does not depend on a terminator, and callers must pass size(), since a category of 0 puts a
// zero before the end.
std::string categoryExpression(unsigned char category)
{
    return std::string("CTGR\xFE\x92\x0C", 7) + char(category) + std::string(1, '\0');
}

// Reads until no bytes come instead of asking for the size, which /proc files tell as 0. A file
// that cannot be opened reads as empty too, which processEnded relies on.
std::string fileBytes(const std::string &path)
{
    // Read by hand: a file of /proc that refuses the read (another process's system call) reads
    // as empty, where a stream would throw.
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char block[65536];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0)
        bytes.append(block, size_t(n));
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// Truncates and writes in place, so the file keeps its inode and descriptors already open on it
// see the new bytes. The stream is gone at the end of the statement, so the bytes are flushed
// before the return.
void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

DtmHandle PdtmTest::makeBox(const char *path, const std::vector<std::pair<const char *, unsigned char>> &items)
{
    EXPECT_EQ(_BoxCreate(path, 0x54455354), DTM_OK);
    std::vector<BoxItemRecord> records;
    for (const auto &item : items)
        records.push_back(itemRecord(item.first, item.second));
    // Starts at -1 so that a call that leaves it untouched fails the comparison below, even for an
    // empty list of items.
    int added = -1;
    EXPECT_EQ(_BoxItemAppend(path, records.data(), int(records.size()), &added), DTM_OK);
    EXPECT_EQ(added, int(records.size()));
    const DtmHandle h = _BoxOpen(path);
    EXPECT_NE(h, 0u);
    m_handles.push_back(h);
    return h;
}

DtmHandle PdtmTest::makeSampleBox(const char *path)
{
    return makeBox(path, {{"TITL", DTM_TYPE_TEXT}, {"CTGR", DTM_TYPE_CATEGORY}, {"NUMB", DTM_TYPE_UCHAR},
                          {"PRIO", DTM_TYPE_USHORT}});
}

// The assertion returns from this helper only; a test that must stop after a failed write has to
// look for the failure itself.
void PdtmTest::write(DtmHandle h, unsigned short card, const char *name, const std::string &bytes)
{
    DtmCardRef ref{card, {}};
    std::memcpy(ref.name, name, 4);
    ASSERT_EQ(_CardWrite(h, &ref, bytes.data(), bytes.size()), DTM_OK) << name;
}

// Asks for the length first, then reads into a buffer of that size. Any first answer but
// DTM_HAS_DATA ends the read with an empty string, so result has to be looked at to tell an empty
// item from an error.
std::string readItem(DtmHandle h, unsigned short card, const char *name, DtmResult &result)
{
    DtmCardRef ref{card, {}};
    std::memcpy(ref.name, name, 4);
    // The box may change between the call that tells the length and the one that reads (another
    // program rewrote it): the item grown meanwhile is asked for again.
    for (int attempt = 0;; ++attempt) {
        unsigned long length = 0;
        result = _CardRead(h, &ref, nullptr, &length);
        if (result != DTM_HAS_DATA)
            return std::string();
        std::string bytes(length, '\0');
        result = _CardRead(h, &ref, bytes.data(), &length);
        // Attempts 0, 1 and 2 may start again; the fourth returns DTM_ERR_BUFFER to the caller, so
        // an item that keeps growing cannot hold the test for ever.
        if (result == DTM_ERR_BUFFER && attempt < 3)
            continue;
        // The second call's length counts, as the item may have shrunk since the first.
        bytes.resize(result == DTM_OK ? length : 0);
        return bytes;
    }
}

// A failure comes back as text, for example "<5>" for a result of 5, so that a comparison with the
// expected bytes fails and shows the code.
std::string PdtmTest::read(DtmHandle h, unsigned short card, const char *name)
{
    DtmResult r = DTM_OK;
    std::string bytes = readItem(h, card, name, r);
    return r == DTM_OK ? bytes : "<" + std::to_string(r) + ">";
}

// Needs a box with the items TITL and NUMB, such as makeSampleBox makes.
unsigned short PdtmTest::addCard(DtmHandle h, const std::string &title, unsigned char number)
{
    unsigned short id = 0;
    EXPECT_EQ(_CardCreate(h, &id), DTM_OK);
    write(h, id, "TITL", title);
    write(h, id, "NUMB", std::string(1, char(number)));
    return id;
}

// An empty sort skips both the sort's info and the sorting. The first failed step returns and
// leaves the index as far as it was made.
void PdtmTest::makeIndex(const char *path, const char *box, DtmHandle h, const std::string &sort)
{
    ASSERT_EQ(_IndexCreate(path, DTM_INDEX_LIVE), DTM_OK);
    const std::string name = boxName(box);
    ASSERT_EQ(_IndexInfoWrite(path, DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
    ASSERT_EQ(_IndexUnGroup(path, h), DTM_OK);
    if (!sort.empty()) {
        ASSERT_EQ(_IndexInfoWriteWithCheck(path, DTM_INFO_SORT, sort.data(), sort.size()), DTM_OK);
        ASSERT_EQ(_IndexSort(path, h), DTM_OK);
    }
}

void PdtmTest::makeCategoryView(const char *view, const char *base, const char *box, DtmHandle h,
                                unsigned char category)
{
    const std::string name = boxName(box);
    const std::string search = categoryExpression(category);
    ASSERT_EQ(_IndexCreate(view, DTM_INDEX_STATIC), DTM_OK);
    ASSERT_EQ(_IndexInfoWriteWithCheck(view, DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
    ASSERT_EQ(_IndexInfoWriteWithCheck(view, DTM_INFO_SEARCH, search.data(), search.size()), DTM_OK);
    ASSERT_EQ(_IndexGroup(base, view, h), DTM_OK);
}

// Each call moves pos on from where the last one left it. Any result but DTM_OK ends the walk, an
// error as well as the end, so compare the whole list. A position that does not resolve adds 0 and
// fails the test.
std::vector<unsigned short> PdtmTest::walk(const char *path)
{
    std::vector<unsigned short> ids;
    unsigned short pos = DTM_POS_BEFORE_FIRST;
    while (_NextIndexNo(path, 0x40, 0, 0, &pos) == DTM_OK) {
        unsigned short id = 0;
        EXPECT_EQ(_IndexNoToCardID(path, pos, &id), DTM_OK);
        ids.push_back(id);
    }
    return ids;
}

std::vector<PdtmTest::ScannedCard> PdtmTest::scanCards(DtmHandle h)
{
    std::vector<ScannedCard> cards;
    // Counts in unsigned, wider than a card's id: an unsigned short would wrap to 0 and never end
    // if the maximum were 65535.
    for (unsigned id = 1; id <= DTM_CARD_MAX; ++id) {
        DtmCardRef ref{(unsigned short)id, {'T', 'I', 'T', 'L'}};
        unsigned long length = 0;
        const DtmResult r = _CardRead(h, &ref, nullptr, &length);
        if (r == DTM_ERR_ABSENT)
            continue;
        // Only an absent card is passed over. Another error fails the test, yet the card is still
        // listed, with the code as its title.
        EXPECT_TRUE(r == DTM_OK || r == DTM_HAS_DATA) << id << " " << r;
        const std::string number = read(h, (unsigned short)id, "NUMB");
        // A NUMB that is not one byte gives 0; so does a failed read, whose "<code>" is at least
        // three characters long.
        cards.push_back({(unsigned short)id, read(h, (unsigned short)id, "TITL"),
                         number.size() == 1 ? (unsigned char)number[0] : (unsigned char)0});
    }
    return cards;
}

void PdtmTest::makeBoxInAChild(int count)
{
    // An empty part matches every name, so this removes all the files in the store's folder before
    // the new box is made.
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

// The reported cards must be in the box with their titles, but others may be there too unless
// count is given: two reported and three found pass without a count and fail with a count of 2.
void PdtmTest::expectInTheBox(const std::map<unsigned short, std::string> &reported, std::optional<size_t> count)
{
    EXPECT_TRUE(inCheckedChild(60, [&] {
        EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        std::map<unsigned short, std::string> found;
        for (const ScannedCard &card : scanCards(h))
            found[card.id] = card.title;
        if (count) {
            EXPECT_EQ(found.size(), *count);
        }
        for (const auto &[id, title] : reported)
            EXPECT_EQ(found.count(id) ? found[id] : "<none>", title) << "card " << id;
        EXPECT_EQ(_BoxClose(h), DTM_OK);
    })) << "a new process";
}

// Taken before some steps and handed to failedSince after them. With 3 results recorded,
// failedSince looks at those from index 3 on, which are the new ones.
int recordedResults()
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? test->result()->total_part_count() : 0;
}

bool failedSince(int recorded)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return false;
    const ::testing::TestResult *result = test->result();
    for (int i = recorded; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).failed())
            return true;
    }
    return false;
}

// Returns the exit status, or -1 where a signal ended the child or the wait failed. A signal that
// interrupts the wait only starts it again.
int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A zombie counts as ended, so this may be true before the child is reaped, and it does not reap
// it. No stat file reads as empty and also counts as ended.
bool processEnded(pid_t pid)
{
    // The state is the field after the command's name, which ends at the last ')'.
    const std::string stat = fileBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    // In "1234 (a) b) S 1" the last ')' is followed by a space and then the state, hence close +
    // 2; searching for the first ')' would take part of the name for the state.
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// Counts sleeps of a millisecond, not the clock: 2 seconds means 2000 looks and takes somewhat
// longer. With 0 seconds it returns false without looking.
bool allEnded(const std::vector<pid_t> &pids, int seconds)
{
    for (int ms = 0; ms < seconds * 1000; ++ms) {
        if (std::all_of(pids.begin(), pids.end(), processEnded))
            return true;
        ::usleep(1000);
    }
    return false;
}

// kill only sends the signal; the wait makes sure the child has stopped before the caller goes on.
// The pid must be a child of this process.
bool stopChild(pid_t pid)
{
    return ::kill(pid, SIGSTOP) == 0 && awaitStopped(pid);
}

// WUNTRACED makes waitpid report a stop as well as an end. If the child had ended instead, this
// wait has reaped it, and a later reap returns -1.
bool awaitStopped(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, WUNTRACED) < 0) {
        if (errno != EINTR)
            return false;
    }
    if (WIFSTOPPED(status))
        return true;
    ADD_FAILURE() << "child " << pid << " ended before it could be stopped";
    return false;
}

// Has to be made before the fork, so that both processes hold the same pipe.
ProcessSignal::ProcessSignal()
{
    EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0);
}

ProcessSignal::~ProcessSignal()
{
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

// A value this small goes into a pipe whole, and it stays there until read, so a post made before
// the wait is not lost.
void ProcessSignal::post(long value)
{
    EXPECT_EQ(::write(m_fds[1], &value, sizeof value), ssize_t(sizeof value));
}

// Each post is taken by one wait. The object keeps its own writing end open, so a poster that died
// does not show as an end of file but as a timeout.
bool ProcessSignal::wait(long *value, int timeoutMs)
{
    pollfd ready{m_fds[0], POLLIN, 0};
    int n;
    while ((n = ::poll(&ready, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    long got = 0;
    if (n != 1 || ::read(m_fds[0], &got, sizeof got) != ssize_t(sizeof got))
        return false;
    if (value)
        *value = got;
    return true;
}

namespace {

// A flock lock as /proc/locks lists it, with the file it is on.
struct ListedFlock
{
    FlockEntry entry;
    unsigned devMajor;
    unsigned devMinor;
    unsigned long long inode;
};

std::vector<ListedFlock> listedFlocks()
{
    std::vector<ListedFlock> listed;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF", a waiter's with "->" after the number.
    std::istringstream table(fileBytes("/proc/locks"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, file;
        long pid = 0;
        fields >> number >> kind;
        // A waiter's line has the arrow where the kind would be, so the kind is read once more to
        // bring the later fields back into step.
        const bool waiting = kind == "->";
        if (waiting)
            fields >> kind;
        fields >> advisory >> mode >> pid >> file;
        ListedFlock flock{{pid_t(pid), mode == "WRITE", waiting}, 0, 0, 0};
        // The device is hexadecimal and the inode decimal: "fe:00:5678" gives major 254, minor 0
        // and inode 5678.
        if (kind == "FLOCK"
            && std::sscanf(file.c_str(), "%x:%x:%llu", &flock.devMajor, &flock.devMinor, &flock.inode) == 3)
            listed.push_back(flock);
    }
    return listed;
}

} // namespace

std::vector<FlockEntry> flocksOn(const std::string &path)
{
    std::vector<FlockEntry> entries;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return entries;
    for (const ListedFlock &flock : listedFlocks()) {
        if (flock.devMajor == major(st.st_dev) && flock.devMinor == minor(st.st_dev) && flock.inode == st.st_ino)
            entries.push_back(flock.entry);
    }
    return entries;
}

namespace {

// The processes of the user, by their ids.
std::vector<pid_t> ownProcesses()
{
    std::vector<pid_t> pids;
    DIR *proc = ::opendir("/proc");
    while (const dirent *entry = proc ? ::readdir(proc) : nullptr) {
        // Names that are not numbers, such as "self", give 0 and are skipped.
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        struct stat st;
        // The process may have ended since the folder was listed; its stat then fails and it is
        // left out.
        if (pid > 0 && ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid())
            pids.push_back(pid);
    }
    if (proc)
        ::closedir(proc);
    return pids;
}

// Whether the descriptor fd of pid names the file st describes.
bool descriptorNames(pid_t pid, long fd, const struct stat &file)
{
    struct stat st;
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // stat follows the link to the open file itself, so a descriptor of a file since replaced or
    // unlinked does not match the new file at the same path.
    return ::stat(link.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// The store's locks of byte that pid holds through its descriptors of the file st describes (of
// any file where st is null): whether each is exclusive.
std::vector<bool> storeLocksOf(pid_t pid, const struct stat *file, pdtm::LockByte byte)
{
    // Looks into each descriptor's fdinfo because these locks belong to an open file description
    // and are listed with the owner -1, which names no process. A process that inherited the
    // descriptor is therefore found to hold the lock too.
    std::vector<bool> locks;
    const std::string fdinfo = "/proc/" + std::to_string(pid) + "/fdinfo";
    DIR *dir = ::opendir(fdinfo.c_str());
    while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.' || (file && !descriptorNames(pid, std::atol(entry->d_name), *file)))
            continue;
        // "lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:5678 4611686018427387904 4611686018427387904"
        std::istringstream lines(fileBytes(fdinfo + "/" + entry->d_name));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string tag, number, kind, advisory, mode, owner, device;
            long long start = -1;
            fields >> tag >> number >> kind >> advisory >> mode >> owner >> device >> start;
            // Lines of another kind, such as the position, fail on the tag. The lock's first byte
            // in the file tells which LockByte it is.
            if (tag == "lock:" && kind == "OFDLCK" && start == int64_t(byte))
                locks.push_back(mode == "WRITE");
        }
    }
    if (dir)
        ::closedir(dir);
    return locks;
}

// Whether a thread of pid waits for a store's lock on the file (any file where st is null): a
// waiter shows itself by its lock of LockByte::Waiter.
bool waitsOn(pid_t pid, const struct stat *file)
{
    return !storeLocksOf(pid, file, pdtm::LockByte::Waiter).empty();
}

// The store's locks of LockByte::Box that pid holds through its descriptors of the file.
void heldBy(pid_t pid, const struct stat &file, std::vector<FlockEntry> &entries)
{
    // One entry for a process, however many of its descriptors show the lock; the first one found
    // gives the mode.
    const std::vector<bool> locks = storeLocksOf(pid, &file, pdtm::LockByte::Box);
    if (!locks.empty())
        entries.push_back({pid, locks.front(), false});
}

} // namespace

std::vector<FlockEntry> storeLocksOn(const std::string &path)
{
    std::vector<FlockEntry> entries;
    struct stat file;
    if (::stat(path.c_str(), &file) != 0)
        return entries;
    for (const pid_t pid : ownProcesses()) {
        heldBy(pid, file, entries);
        // A waiter is entered as exclusive whatever it asks for, as its Waiter lock does not tell.
        // A process that both holds and waits has two entries.
        if (waitsOn(pid, &file))
            entries.push_back({pid, true, true});
    }
    return entries;
}

bool waitsForLock(const std::string &path, pid_t pid)
{
    struct stat file;
    return ::stat(path.c_str(), &file) == 0 && waitsOn(pid, &file);
}

bool waitsForAnyLock(pid_t pid)
{
    return waitsOn(pid, nullptr);
}

// Opens a descriptor of its own, so that the lock also conflicts with those this process holds
// through others. Tries for about five seconds, then returns -1; otherwise the caller owns the
// descriptor, and closing it gives up the lock.
int holdBoxLock(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    for (int tries = 0; fd >= 0 && tries < 5000; ++tries) {
        if (pdtm::lockByte(fd, pdtm::LockByte::Box, true, false))
            return fd;
        ::usleep(1000);
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Gives up early when the process has ended, since it can no longer come to wait.
bool awaitLockWait(const std::string &boxFile, pid_t pid, int seconds)
{
    for (int ms = 0; ms < seconds * 1000 && !processEnded(pid); ++ms) {
        if (waitsForLock(boxFile, pid))
            return true;
        ::usleep(1000);
    }
    return false;
}

// The coarse clock, from which Linux commonly takes file times, stands still between ticks. With
// now at 10.0035 s and the coarse clock at 10.000 s, it waits until the latter passes 10.0035, so
// a file changed afterwards gets a later time than one changed before.
void waitPastTheClock()
{
    struct timespec now, coarse;
    ::clock_gettime(CLOCK_REALTIME, &now);
    do {
        ::usleep(1000);
        ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    } while (coarse.tv_sec < now.tv_sec || (coarse.tv_sec == now.tv_sec && coarse.tv_nsec <= now.tv_nsec));
}

// A file that is not there gives the identity as constructed. The time is in nanoseconds: 2 s and
// 5 ns make 2000000005.
FileIdentity identityOf(const std::string &path)
{
    FileIdentity id;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = (long long)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

// Make it before the step that creates the file: names that appeared earlier are not reported,
// later ones queue up until awaitName reads them.
FolderWatch::FolderWatch(const std::string &folder)
    : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    EXPECT_GE(m_fd, 0);
    EXPECT_GE(::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0) << folder;
}

FolderWatch::~FolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderWatch::awaitName(const std::string &part, int timeoutMs)
{
    // One deadline for all rounds, so that events with other names do not prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    alignas(inotify_event) char events[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) == 0)
            return false;
        // The descriptor does not block; a read that fails gives -1, the loop below is skipped and
        // the poll runs again.
        const ssize_t n = ::read(m_fd, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->len > 0 && std::string(event->name).find(part) != std::string::npos)
                return true;
            // Events vary in size: len counts the name with its padding, and leaving it out would
            // take the name's bytes for the next event.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

// The names come in the folder's own order, unsorted. A folder that cannot be opened fails the
// test and gives an empty list.
std::vector<std::string> namesContaining(const std::string &folder, const std::string &part)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    EXPECT_NE(dir, nullptr) << folder;
    while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name.find(part) != std::string::npos)
            names.push_back(name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}
