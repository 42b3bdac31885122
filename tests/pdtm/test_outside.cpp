// What other processes do to a box's files behind the library, and what a process keeps of
// the boxes it is done with.
#include "pdtmfixture.h"

#include "testhooks_p.h"

#include <QFile>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's open descriptors, as what they name.
std::vector<std::string> openFiles()
{
    std::vector<std::string> names;
    DIR *folder = ::opendir("/proc/self/fd");
    while (const dirent *entry = folder ? ::readdir(folder) : nullptr) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && entry->d_name[0] != '.')
            names.emplace_back(target, size_t(n));
    }
    if (folder)
        ::closedir(folder);
    return names;
}

// Lines of the process's memory map that name a file below folder.
std::vector<std::string> mappingsBelow(const std::string &folder)
{
    std::vector<std::string> lines;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(folder) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// The numbers of the process's open descriptors.
std::vector<int> openDescriptors()
{
    std::vector<int> fds;
    DIR *folder = ::opendir("/proc/self/fd");
    while (const dirent *entry = folder ? ::readdir(folder) : nullptr) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder))
            fds.push_back(std::atoi(entry->d_name));
    }
    if (folder)
        ::closedir(folder);
    return fds;
}

// Limits the process to descriptors below the number that leaves it free more than it has open
// now (none: every new descriptor fails with EMFILE).
void allowMore(int free)
{
    const std::vector<int> fds = openDescriptors();
    const std::set<int> open(fds.begin(), fds.end());
    // The limit is the number of the free-th + 1 unused descriptor: below it, free are unused.
    int limit = 0;
    for (int unused = 0;; ++limit) {
        if (open.count(limit) == 0 && unused++ == free)
            break;
    }
    struct rlimit lower;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lower), 0);
    lower.rlim_cur = rlim_t(limit); // the hard limit stays, so that the old one can come back
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
}

} // namespace

using OutsideTest = PdtmTest;

TEST_F(OutsideTest, ClosedAndDeletedBoxesHoldNoDescriptorOrMapping)
{
    const std::string folder = realPath("");
    const auto below = [&folder](const std::vector<std::string> &names) {
        std::vector<std::string> found;
        for (const std::string &name : names) {
            if (name.find(folder) != std::string::npos)
                found.push_back(name);
        }
        return found;
    };
    const size_t before = openFiles().size();
    for (int i = 0; i < 60; ++i) {
        const std::string path = "F0:B" + std::to_string(i) + ".BOX";
        const DtmHandle h = makeSampleBox(path.c_str());
        makeIndex(("F0:B" + std::to_string(i) + ".IDX").c_str(), path.c_str(), h, "TITL\xFE\x80" + std::string(1, '\0'));
        addCard(h, "card " + std::to_string(i));
        EXPECT_EQ(walk(("F0:B" + std::to_string(i) + ".IDX").c_str()).size(), 1u);
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
        if (i % 2 == 0) {
            ASSERT_EQ(_BoxDelete(path.c_str()), DTM_OK);
        } else {
            // Opened again, its index's copy of the titles answers the walk: the file it was
            // read from is let go with the box too.
            const DtmHandle again = _BoxOpen(path.c_str());
            EXPECT_EQ(walk(("F0:B" + std::to_string(i) + ".IDX").c_str()).size(), 1u);
            EXPECT_EQ(read(again, 1, "TITL"), "card " + std::to_string(i));
            ASSERT_EQ(_BoxClose(again), DTM_OK);
        }
    }
    EXPECT_EQ(below(openFiles()), std::vector<std::string>());
    EXPECT_LE(openFiles().size(), before);
    EXPECT_EQ(mappingsBelow(folder), std::vector<std::string>());
}

TEST_F(OutsideTest, ARecordTheStateRefusesIsNoPartOfTheBox)
{
    const DtmHandle h = makeSampleBox();
    const unsigned short kept = addCard(h, "kept");
    const auto size = [this] { return fileBytes(realPath("TEST.BOX")).size(); };
    const size_t before = size();
    pdtm::testHooks().failApplies = 1;
    unsigned short refused = 0;
    EXPECT_NE(_CardCreate(h, &refused), DTM_OK);
    EXPECT_EQ(size(), before);
    const unsigned short after = addCard(h, "after");
    _BoxClose(h);
    m_handles.clear();
    EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
    const DtmHandle again = _BoxOpen("F0:TEST.BOX");
    m_handles.push_back(again);
    EXPECT_EQ(read(again, kept, "TITL"), "kept");
    EXPECT_EQ(read(again, after, "TITL"), "after");
    unsigned short next = 0;
    ASSERT_EQ(_ExpectNewCardID(again, &next), DTM_OK);
    EXPECT_EQ(next, after + 1);
    const std::vector<unsigned short> present = [&] {
        std::vector<unsigned short> ids;
        for (unsigned short id = 1; id <= after; ++id) {
            if (read(again, id, "TITL") != "<" + std::to_string(DTM_ERR_ABSENT) + ">")
                ids.push_back(id);
        }
        return ids;
    }();
    EXPECT_EQ(present, (std::vector<unsigned short>{kept, after}));
}

TEST_F(OutsideTest, ADirectoryWhoseEndCouldNotBeReadIsNotWritten)
{
    const DtmHandle h = makeSampleBox();
    const unsigned short first = addCard(h, "first");
    const unsigned short last = addCard(h, "the last card");
    write(h, last, "TITL", "its new title, cut off");
    // Another process cuts the box's last bytes off before the close: the directory of the
    // state this handle knows cannot be checked against the file, and must not be written.
    const std::string box = realPath("TEST.BOX");
    const std::string bytes = fileBytes(box);
    ASSERT_EQ(::truncate(box.c_str(), off_t(bytes.size() - 16)), 0);
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    m_handles.clear();
    // The file grows back with zeros, as after a crash while it was written.
    ASSERT_EQ(::truncate(box.c_str(), off_t(bytes.size())), 0);
    EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK);
    const DtmHandle again = _BoxOpen("F0:TEST.BOX");
    ASSERT_NE(again, 0u);
    m_handles.push_back(again);
    EXPECT_EQ(read(again, first, "TITL"), "first");
    EXPECT_EQ(read(again, last, "TITL"), "the last card");
}

TEST_F(OutsideTest, ABoxReplacedUnderItsNameIsReadBeforeAWrite)
{
    _BoxClose(makeSampleBox());
    m_handles.clear();
    const std::string box = realPath("TEST.BOX");
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        const DtmHandle h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        addCard(h, "before the backup");
        const std::string backup = fileBytes(box);
        ASSERT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
        // A restore: the box removed and its copy put in its place, then at once a write.
        ASSERT_EQ(::unlink(box.c_str()), 0);
        std::ofstream(box, std::ios::binary) << backup;
        unsigned short id = 0;
        ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
        DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
        const std::string title = "after the restore " + std::to_string(attempt);
        ASSERT_EQ(_CardWrite(h, &ref, title.data(), title.size()), DTM_OK);
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        const DtmHandle again = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(again, 0u);
        EXPECT_EQ(read(again, id, "TITL"), title);
        _BoxClose(again);
    }
}

TEST_F(OutsideTest, ABoxRewrittenInPlaceAfterAWriteIsReadAfresh)
{
    // A tool writes a box of the same size over the file a moment after the library's last
    // write; one keeps the modification time the file had (a copy that keeps times).
    for (const bool keepsTime : {false, true}) {
        SCOPED_TRACE(keepsTime);
        const std::string name = keepsTime ? "KEPT" : "NEW";
        const DtmHandle h = makeSampleBox(("F0:" + name + ".BOX").c_str());
        const DtmHandle other = makeSampleBox(("F0:" + name + "2.BOX").c_str());
        const unsigned short id = addCard(h, "written here");
        ASSERT_EQ(addCard(other, "from outside"), id);
        const std::string box = realPath((name + ".BOX").c_str());
        const std::string rewrite = fileBytes(realPath((name + "2.BOX").c_str()));
        ASSERT_EQ(rewrite.size(), fileBytes(box).size());
        struct stat before;
        ASSERT_EQ(::stat(box.c_str(), &before), 0);
        waitPastTheClock();
        const int fd = ::open(box.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, rewrite.data(), rewrite.size(), 0), ssize_t(rewrite.size()));
        ::close(fd);
        if (keepsTime) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, box.c_str(), times, 0), 0);
        }
        ASSERT_EQ(DtmUpdateSyncId(h), DTM_OK); // a write: it looks at the file first
        EXPECT_EQ(read(h, id, "TITL"), "from outside");
    }
}

// An open box holds a descriptor of its file to read, one to lock it by and one of its directory,
// no more. With no descriptor left for the change to take (the process at its limit) a change
// fails with DTM_ERR_IO, the lock then being no cause, and leaves the box as it was; once
// descriptors are there again the same change goes through.
TEST_F(OutsideTest, AChangeWithoutADescriptorFailsWithIoAndChangesNothing)
{
    const DtmHandle made = makeSampleBox();
    addCard(made, "first");
    ASSERT_EQ(_BoxClose(made), DTM_OK);
    m_handles.clear();
    const std::string folder = realPath("");
    const auto descriptorsOfTheBox = [&folder] {
        size_t n = 0;
        for (const std::string &name : openFiles())
            n += name.rfind(folder, 0) == 0;
        return n;
    };
    const std::string box = realPath("TEST.BOX");
    const auto noLeftover = [this] { return namesContaining(realPath(""), ".new").empty(); };
    // A change by path of a box the process has not opened yet, and a change of an open one.
    const struct Row
    {
        const char *what;
        bool open;
    } rows[] = {{"by path, the box not open", false}, {"through a handle open", true}};
    for (const Row &row : rows) {
        for (int free = 0; free <= 3; ++free) {
            SCOPED_TRACE(std::string(row.what) + ", descriptors free: " + std::to_string(free));
            EXPECT_TRUE(inCheckedChild(60, [&] {
                DtmHandle h = 0;
                if (row.open) {
                    h = _BoxOpen("F0:TEST.BOX");
                    ASSERT_NE(h, 0u);
                    EXPECT_EQ(read(h, 1, "TITL"), "first");
                    EXPECT_LE(descriptorsOfTheBox(), 3u) << "descriptors an open box holds";
                }
                // The card written through the handle is made before the limit is lowered.
                unsigned short id = 0;
                if (row.open) {
                    ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
                }
                const DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
                const BoxItemRecord added = itemRecord("NEWI", DTM_TYPE_TEXT);
                int count = 0;
                const auto change = [&] {
                    return row.open ? _CardWrite(h, &ref, "second", 6) : _BoxItemAppend("F0:TEST.BOX", &added, 1, &count);
                };
                const std::string before = fileBytes(box);
                struct rlimit saved;
                ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
                allowMore(free);
                const DtmResult r = change();
                ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
                EXPECT_TRUE(r == DTM_OK || r == DTM_ERR_IO) << "the change answered " << r;
                if (!row.open && free == 0) {
                    EXPECT_EQ(r, DTM_ERR_IO) << "a box opened with no descriptor free";
                }
                if (r == DTM_ERR_IO) {
                    EXPECT_EQ(fileBytes(box), before) << "a failed change changed the box file";
                    EXPECT_TRUE(noLeftover());
                    // Once descriptors are there again, the same change goes through.
                    EXPECT_EQ(change(), DTM_OK);
                }
                if (row.open) {
                    EXPECT_EQ(read(h, id, "TITL"), "second");
                }
                if (h) {
                    EXPECT_EQ(_BoxClose(h), DTM_OK);
                }
            }));
            EXPECT_TRUE(noLeftover());
        }
    }
}
