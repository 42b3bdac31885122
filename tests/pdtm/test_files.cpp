// The file helpers under the stored formats: how the store's own files are replaced, what a
// failed flush returns, and what is left of writers that are gone.
#include "childprocess.h"
#include "environment.h"

#include "filelock_p.h"
#include "files_p.h"
#include "syncwatch.h"
#include "testhooks_p.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class FilesTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        m_folder = QFile::encodeName(root()).toStdString() + "/store";
        ASSERT_TRUE(pdtm::makeFolders(m_folder));
    }
    void TearDown() override
    {
        SyncWatch::reset();
        pdtm::testHooks().replaceDelayMs = 0;
        OzTest::Environment::TearDown();
    }

    std::string pathOf(const std::string &name) const { return m_folder + "/" + name; }

    std::string m_folder;
};

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : "<none>";
}

void writeText(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// The kind of what stands at path, told without following a link: 'f' a regular file, 'l' a
// link, 'p' a FIFO, '-' nothing.
char kindAt(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return '-';
    return S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : S_ISFIFO(st.st_mode) ? 'p' : '?';
}

// Names in folder that begin with prefix.
std::vector<std::string> namesStartingWith(const std::string &folder, const std::string &prefix)
{
    std::vector<std::string> names;
    for (const QString &name : QDir(QFile::decodeName(folder.c_str())).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const std::string native = QFile::encodeName(name).toStdString();
        if (native.compare(0, prefix.size(), prefix) == 0)
            names.push_back(native);
    }
    return names;
}

// A process id no process has: a child's, once it has exited and been waited for.
pid_t goneProcess()
{
    const pid_t pid = OzTest::startChild([] { return 0; });
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Only the store's own files are taken for leftovers: named "<name>.new<pid>" with a number a
// process can have, whose maker's lock nobody holds (the pid in the name tells nothing: its maker
// may live in another pid namespace, or be gone and its pid given to another), and beginning as a
// box, a directory or an index file does, or empty where <name> is none or the store's. A link is
// never followed, nor removed.
TEST_F(FilesTest, LeftoversOfWritersThatAreGoneAreRemovedAndNothingElse)
{
    const std::string victim = QFile::encodeName(root()).toStdString() + "/victim";
    writeText(victim, "precious");
    const std::string gone = std::to_string(goneProcess());
    const std::string self = std::to_string(::getpid());
    const std::string living = std::to_string(::getppid());
    long pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0);
    const std::string box = "OZPDTMBX and the rest of a box";
    const std::string directory = "OZPDTMDR and the rest of a directory";
    const std::string index = "OZPDTMIX and the rest of an index";
    struct Case
    {
        std::string name;
        char kind; // 'f' a file of bytes, 'l' a link to the victim, 'p' a FIFO
        std::string bytes;
        bool removed;
        bool held = false; // its maker's lock held (by this process)
    };
    const Case cases[] = {
        {"BOX.BOX.new" + gone, 'f', box, true},
        {"BOX.BOX.dir.new" + gone, 'f', directory, true},
        {"A.IDX.new" + self, 'f', index, true},
        // Whatever the name: a creator killed before its link left one nothing lists.
        {"B.IDX.new" + gone, 'f', index, true},
        {"xBOX.BOX.new" + gone, 'f', box, true},
        // Empty: a writer killed before its first write, where there is no file of the name yet.
        {"E.IDX.new" + gone, 'f', "", true},
        // Not one of the store's files.
        {"C.IDX.new" + gone, 'f', "leftover", false},
        {"D.IDX.new" + gone, 'f', "OZPDTM", false},
        {"G.TXT", 'f', "a user's text", false},
        {"G.TXT.new" + gone, 'f', "", false}, // empty beside a user's file of the name
        {"A.IDX.new" + gone, 'l', "", false},
        {"F.IDX.new" + gone, 'p', "", false},
        // Makers that live hold their lock, whatever pid their name tells.
        {"A.IDX.new" + living, 'f', index, false, true},
        {"H.IDX.new" + gone, 'f', index, false, true},
        {"I.IDX.new" + self, 'f', "", false, true},
        {"BOX.BOX.new" + living, 'l', "", false},
        // A process that lives has the pid, but no maker holds the lock.
        {"BOX.BOX.new1", 'f', box, true},
        // Numbers no process is given: no writer made the names.
        {"BOX.BOX.new" + std::to_string(pidMax), 'f', box, false},
        {"BOX.BOX.new20240501", 'f', box, false},
        {"BOX.BOX.new99999999999", 'f', box, false},
        // Names no writer makes.
        {"BOX.BOX", 'f', box, false},
        {"BOX.BOX.new", 'f', box, false},
        {"BOX.BOX.new0", 'f', box, false},
        {"BOX.BOX.new0" + gone, 'f', box, false},
        {"BOX.BOX.new" + gone + "x", 'f', box, false},
        {"BOX.BOX.new-" + gone, 'f', box, false},
        {".new" + gone, 'f', box, false},
        {"BOX.BOX.lck", 'f', box, false},
    };
    std::vector<int> makers;
    for (const Case &c : cases) {
        if (c.kind == 'l') {
            ASSERT_EQ(::symlink(victim.c_str(), pathOf(c.name).c_str()), 0) << c.name;
        } else if (c.kind == 'p') {
            ASSERT_EQ(::mkfifo(pathOf(c.name).c_str(), 0600), 0) << c.name;
        } else {
            writeText(pathOf(c.name), c.bytes);
        }
        if (c.held) {
            makers.push_back(::open(pathOf(c.name).c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_TRUE(pdtm::lockByte(makers.back(), pdtm::LockByte::Maker, true, false)) << c.name;
        }
    }
    pdtm::removeLeftovers(m_folder, {"OZPDTMBX", "OZPDTMDR", "OZPDTMIX"});
    for (const int fd : makers)
        ::close(fd);
    for (const Case &c : cases) {
        EXPECT_EQ(kindAt(pathOf(c.name)), c.removed ? '-' : c.kind) << c.name;
        if (!c.removed && c.kind == 'f') {
            EXPECT_EQ(contents(pathOf(c.name)), c.bytes) << c.name;
        }
    }
    EXPECT_EQ(contents(victim), "precious");

    // A folder that is not there leaves nothing to do.
    pdtm::removeLeftovers(m_folder + "/missing", {"OZPDTMBX"});
}

// Whatever a link in the place of a store's file, or of its new copy, names stays as it was:
// the link gives way to the new file. Only a FIFO in the file's own place fails the call.
TEST_F(FilesTest, AStoreFileReplacedTakesThePlaceOfALinkAndNeverWritesThroughIt)
{
    const std::string victim = pathOf("victim");
    const std::string newName = ".new" + std::to_string(::getpid());
    struct Case
    {
        const char *planted; // the name, after the file's, of what is planted
        char kind;           // 'l' a link to the victim, 'd' a link to a folder, 'p' a FIFO
        pdtm::Flush flush;
        bool replaced;
    };
    const Case cases[] = {
        {"", 'l', pdtm::Flush::Now, true},
        {"", 'l', pdtm::Flush::Never, true},
        {"", 'd', pdtm::Flush::Now, true},
        {"<new>", 'l', pdtm::Flush::Now, true},
        {"<new>", 'l', pdtm::Flush::Never, true},
        {"", 'p', pdtm::Flush::Now, false},
        {"", 'p', pdtm::Flush::Never, false},
    };
    int made = 0;
    for (const Case &c : cases) {
        const std::string file = "FILE" + std::to_string(made++);
        const std::string path = pathOf(file);
        const std::string planted = path + (std::string(c.planted).empty() ? "" : newName);
        SCOPED_TRACE(planted + " " + c.kind);
        writeText(victim, "precious");
        if (c.kind == 'p')
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        else
            ASSERT_EQ(::symlink(c.kind == 'l' ? victim.c_str() : m_folder.c_str(), planted.c_str()), 0);

        const DtmResult result = pdtm::replaceFile(path, "new contents", c.flush);
        EXPECT_EQ(result == DTM_OK, c.replaced) << result;
        EXPECT_EQ(contents(victim), "precious");
        EXPECT_EQ(kindAt(path), c.replaced ? 'f' : c.kind);
        if (c.replaced) {
            EXPECT_EQ(contents(path), "new contents");
        }
        EXPECT_EQ(namesStartingWith(m_folder, file), std::vector<std::string>{file});
    }
}

// A flush to the medium that fails (the next one made, on whatever file) is returned by the call
// that flushed, with the file it replaced or made as before.
TEST_F(FilesTest, AFailedFlushIsReturned)
{
    const std::string kept = pathOf("KEPT");
    const std::string made = pathOf("MADE");
    writeText(kept, "old");
    const int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Case
    {
        const char *what;
        std::function<DtmResult()> call;
        const std::string &path;
        const char *after; // what path then holds
    };
    const Case cases[] = {
        {"syncData", [&] { return pdtm::syncData(fd); }, kept, "old"},
        {"syncFile", [&] { return pdtm::syncFile(fd); }, kept, "old"},
        {"replaceFile", [&] { return pdtm::replaceFile(kept, "new"); }, kept, "old"},
        {"createFile", [&] { return pdtm::createFile(made, "new"); }, made, "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SyncWatch::fail(SyncWatch::anyFile(), SyncWatch::Call::Either);
        EXPECT_EQ(c.call(), DTM_ERR_IO);
        EXPECT_EQ(SyncWatch::failuresLeft(), 0);
        EXPECT_EQ(contents(c.path), c.after);
        EXPECT_EQ(namesStartingWith(m_folder, pdtm::baseNameOf(c.path)).size(), c.path == made ? 0u : 1u);
    }
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), DTM_OK) << c.what;
    EXPECT_EQ(contents(kept), "new");
    EXPECT_EQ(contents(made), "new");
    ::close(fd);
    EXPECT_EQ(pdtm::syncFile(fd), DTM_ERR_IO);
    EXPECT_EQ(pdtm::syncData(fd), DTM_ERR_IO);
}

// A durable replace whose flush of the folder fails after the rename returns the failure (the
// name may not survive a power cut), the new file in place; one written to be made again
// (Flush::Soon, Flush::Never) flushes no folder before it returns. A full medium is told so.
TEST_F(FilesTest, AFailedFlushOfTheFolderAfterAReplaceIsReturned)
{
    struct Row
    {
        const char *what;
        pdtm::Flush flush;
        int error;
        DtmResult expected;
    };
    const Row rows[] = {
        {"a durable replace", pdtm::Flush::Now, EIO, DTM_ERR_IO},
        {"a durable replace on a full medium", pdtm::Flush::Now, ENOSPC, DTM_ERR_NOSPACE},
        {"a cache", pdtm::Flush::Never, EIO, DTM_OK},
        {"a replace flushed soon", pdtm::Flush::Soon, EIO, DTM_OK}, // last: its folder is flushed later
    };
    const SyncWatch::File folder = SyncWatch::fileAt(m_folder);
    const std::string path = pathOf("REPLACED");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeText(path, "old");
        SyncWatch::reset();
        SyncWatch::fail(folder, SyncWatch::Call::Fsync, row.error);
        EXPECT_EQ(pdtm::replaceFile(path, row.what, row.flush), row.expected);
        EXPECT_EQ(SyncWatch::calls(folder), row.flush == pdtm::Flush::Now ? 1 : 0);
        EXPECT_EQ(contents(path), row.what);
        EXPECT_EQ(namesStartingWith(m_folder, "REPLACED"), std::vector<std::string>{"REPLACED"});
    }
}

// A replace held by the tests has its new copy whole under the process's own name, and the
// file as before, until the hold ends.
TEST_F(FilesTest, AReplaceHeldBeforeItsRenameShowsItsWholeNewCopy)
{
    const std::string path = pathOf("HELD");
    const std::string copy = path + ".new" + std::to_string(::getpid());
    writeText(path, "old");
    constexpr unsigned kHoldMs = 300;
    pdtm::testHooks().replaceDelayMs = kHoldMs;
    const auto start = std::chrono::steady_clock::now();
    DtmResult result = DTM_ERR_IO;
    std::thread replacer([&] { result = pdtm::replaceFile(path, "new contents"); });
    while (contents(copy) != "new contents" && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(contents(copy), "new contents");
    EXPECT_EQ(contents(path), "old");
    replacer.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHoldMs));
    EXPECT_EQ(result, DTM_OK);
    EXPECT_EQ(contents(path), "new contents");
    EXPECT_EQ(kindAt(copy), '-');
}

} // namespace
