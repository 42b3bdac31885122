// What a flush to the medium that fails comes to: whichever flush meets it (the close's, the
// library's thread's, the folder's after a rename, an index file's by name), a call tells it once.
// The flushes fail for real: the test program's own fsync and fdatasync fail them (SyncWatch).
#include "pdtmfixture.h"
#include "syncwatch.h"

#include <chrono>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class DurabilityTest : public PdtmTest
{
protected:
    void SetUp() override
    {
        PdtmTest::SetUp();
        SyncWatch::reset();
    }
    void TearDown() override
    {
        PdtmTest::TearDown();
        SyncWatch::reset();
    }

    // Waits until done() holds, for at most a generous while; whether it came to hold.
    static bool waitFor(const std::function<bool()> &done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // A change of the box through a handle, and one by its path.
    static DtmResult changeThrough(DtmHandle h)
    {
        unsigned short id = 0;
        return _CardCreate(h, &id);
    }
    static DtmResult changeByPath(const char *path, const char *item)
    {
        const BoxItemRecord record = itemRecord(item, DTM_TYPE_TEXT);
        int added = 0;
        return _BoxItemAppend(path, &record, 1, &added);
    }

    // The folder of the store, where the boxes and index files are.
    std::string folder() const { return realPath(""); }

    // Whether a descriptor of this process is open on the file.
    static bool holdsFile(const SyncWatch::File &file)
    {
        DIR *const fds = ::opendir("/proc/self/fd");
        bool held = false;
        while (const dirent *entry = fds ? ::readdir(fds) : nullptr) {
            struct stat st;
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && ::stat(("/proc/self/fd/" + name).c_str(), &st) == 0)
                held = held || (st.st_dev == file.device && st.st_ino == file.inode);
        }
        if (fds)
            ::closedir(fds);
        return held;
    }
};

// A flush of the box's records that fails, be it the library thread's within half a second or
// the close's own, is returned once: by the next change, or by the close. A box let go at the
// end of a call by its path (no handle held it) keeps the failure of the flush it made then.
TEST_F(DurabilityTest, AFailedFlushOfTheRecordsIsReturnedOnce)
{
    enum class Flusher { Thread, Close, Release };
    enum class Told { Change, Close };
    struct Row
    {
        const char *what;
        Flusher flusher; // who meets the failure
        Told told;       // what returns it
    };
    const Row rows[] = {
        {"the thread's flush, told by the next change", Flusher::Thread, Told::Change},
        {"the thread's flush, told by the close", Flusher::Thread, Told::Close},
        {"the close before the thread's due time", Flusher::Close, Told::Close},
        {"the release after a change by path, told by the next change", Flusher::Release, Told::Change},
        {"the release after a change by path, told by the next close", Flusher::Release, Told::Close},
    };
    int row = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string name = "BOX" + std::to_string(row++) + ".BOX";
        const std::string path = "F0:" + name;
        if (r.flusher == Flusher::Release)
            ASSERT_EQ(_BoxCreate(path.c_str(), 0x54455354), DTM_OK);
        else
            makeSampleBox(path.c_str());
        const SyncWatch::File box = SyncWatch::fileAt(realPath(name.c_str()));
        ASSERT_NE(box.inode, 0u);
        SyncWatch::reset(); // the counts from here on
        SyncWatch::fail(box, SyncWatch::Call::Fdatasync);
        DtmHandle h = 0;
        if (r.flusher == Flusher::Release) {
            // No handle: the box is let go, and its records flushed, as the call ends.
            ASSERT_EQ(changeByPath(path.c_str(), "TITL"), DTM_OK);
            ASSERT_EQ(SyncWatch::failuresLeft(), 0) << "the release flushed";
            h = _BoxOpen(path.c_str());
            ASSERT_NE(h, 0u);
        } else {
            h = _BoxOpen(path.c_str());
            ASSERT_NE(h, 0u);
            for (int i = 0; i < 5; ++i)
                addCard(h, "card " + std::to_string(i));
            // Else the close comes at once, before the thread's flush is due (or, on a machine
            // slow enough, after it: the close tells it all the same).
            if (r.flusher == Flusher::Thread) {
                EXPECT_TRUE(waitFor([&] { return SyncWatch::calls(box, SyncWatch::Call::Fdatasync) > 0; }))
                    << "the thread flushed";
            }
        }
        if (r.told == Told::Change) {
            // A change made while the thread is still on its way from the failed sync may pass.
            DtmResult result = DTM_OK;
            EXPECT_TRUE(waitFor([&] { return (result = changeThrough(h)) != DTM_OK; }));
            EXPECT_EQ(result, DTM_ERR_IO);
            EXPECT_EQ(changeThrough(h), DTM_OK) << "told once";
            EXPECT_EQ(_BoxClose(h), DTM_OK) << "told once";
        } else {
            EXPECT_EQ(_BoxClose(h), DTM_ERR_IO);
            h = _BoxOpen(path.c_str());
            ASSERT_NE(h, 0u);
            EXPECT_EQ(changeThrough(h), DTM_OK) << "told once";
            EXPECT_EQ(_BoxClose(h), DTM_OK) << "told once";
        }
        EXPECT_EQ(SyncWatch::failuresLeft(), 0);
    }
}

// A collection replaces the box file; a flush of the folder that fails after the rename is the
// collection's failure: after a power cut the name may still give the old file, without the
// changes made to the new one. The new file is in place and whole meanwhile.
TEST_F(DurabilityTest, AFailedFlushOfTheFolderAfterACollectionIsReturned)
{
    const DtmHandle h = makeSampleBox();
    std::vector<unsigned short> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(addCard(h, "card " + std::to_string(i)));
    for (int i = 0; i < 10; i += 2)
        write(h, ids[size_t(i)], "TITL", "changed " + std::to_string(i));
    const SyncWatch::File folderFile = SyncWatch::fileAt(folder());
    SyncWatch::fail(folderFile, SyncWatch::Call::Fsync);
    const SyncWatch::File before = SyncWatch::fileAt(realPath("TEST.BOX"));
    EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_ERR_IO);
    EXPECT_EQ(SyncWatch::failuresLeft(), 0);
    EXPECT_FALSE(SyncWatch::fileAt(realPath("TEST.BOX")) == before) << "the new file is in place";
    // Right after the call the process is on the new file, as a fresh one is: it holds the old
    // one no more, and answers from the new one.
    EXPECT_FALSE(holdsFile(before)) << "the replaced file is let go of";
    unsigned long garbage = 1;
    EXPECT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
    EXPECT_EQ(garbage, 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(read(h, ids[size_t(i)], "TITL"), (i % 2 ? "card " : "changed ") + std::to_string(i));
    EXPECT_TRUE(inCheckedChild(60, [&] {
        const DtmHandle again = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(again, 0u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(read(again, ids[size_t(i)], "TITL"), (i % 2 ? "card " : "changed ") + std::to_string(i));
        unsigned long garbage = 1;
        EXPECT_EQ(_GetBoxGarbageSize("F0:TEST.BOX", &garbage), DTM_OK);
        EXPECT_EQ(garbage, 0u);
        EXPECT_EQ(_BoxClose(again), DTM_OK);
    })) << "a new process";
    // The box goes on from the new file.
    EXPECT_EQ(changeThrough(h), DTM_OK);
    EXPECT_EQ(_BoxGarbageCollect("F0:TEST.BOX"), DTM_OK);
}

// Index files written to be flushed soon (a view being made, an index just created) are flushed
// by name, with their folder, within half a second or at the close of a box; the close writes
// the orders of its box's indexes too. A flush of the folder that fails, whichever meets it (the
// thread, the close), is the close's failure, once.
TEST_F(DurabilityTest, AFailedFlushOfAnIndexFileIsReturnedByTheClose)
{
    struct Row
    {
        const char *what;
        std::function<void(DtmHandle)> write; // the index files written before the close
        int cards;                            // in the view
    };
    const Row rows[] = {
        {"a category view being made", [this](DtmHandle h) {
             makeCategoryView("F0:VIEW.IDX", "F0:TEST.IDX", "F0:TEST.BOX", h, 1);
         }, 3},
        {"an index created, no box naming it yet", [](DtmHandle) {
             ASSERT_EQ(_IndexCreate("F0:VIEW.IDX", DTM_INDEX_STATIC), DTM_OK);
         }, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ::unlink(realPath("TEST.BOX").c_str());
        ::unlink(realPath("TEST.BOX.dir").c_str());
        ::unlink(realPath("TEST.IDX").c_str());
        ::unlink(realPath("VIEW.IDX").c_str());
        const DtmHandle h = makeSampleBox();
        for (int i = 0; i < 6; ++i) {
            const unsigned short id = addCard(h, "card " + std::to_string(i));
            write(h, id, "CTGR", std::string(1, char(1 + i % 2)));
        }
        makeIndex("F0:TEST.IDX", "F0:TEST.BOX", h);
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        const DtmHandle opened = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(opened, 0u);
        // Whoever flushes the folder next, the thread or the close, fails.
        SyncWatch::reset();
        SyncWatch::fail(SyncWatch::fileAt(folder()), SyncWatch::Call::Fsync);
        row.write(opened);
        EXPECT_EQ(_BoxClose(opened), DTM_ERR_IO);
        EXPECT_EQ(SyncWatch::failuresLeft(), 0);
        if (row.cards >= 0) {
            EXPECT_TRUE(inCheckedChild(60, [&] {
                const DtmHandle again = _BoxOpen("F0:TEST.BOX");
                ASSERT_NE(again, 0u);
                EXPECT_EQ(walk("F0:VIEW.IDX").size(), size_t(row.cards));
                EXPECT_EQ(_BoxClose(again), DTM_OK);
            })) << "a new process";
        }
        const DtmHandle again = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(again, 0u);
        EXPECT_EQ(changeThrough(again), DTM_OK) << "told once";
        EXPECT_EQ(_BoxClose(again), DTM_OK) << "told once";
    }
}

} // namespace

// A close that writes the box's directory first flushes what another process appended, whose
// thread may not have flushed it yet, as a directory must never describe records the medium may
// lack: a failure of that flush is the close's to return, and no directory is written on it.
TEST_F(DurabilityTest, AFailedFlushOfAnotherProcesssRecordsIsReturnedByTheClose)
{
    ASSERT_TRUE(inCheckedChild(60, [this] {
        EXPECT_EQ(_BoxClose(makeSampleBox()), DTM_OK);
        m_handles.clear();
    }));
    // No directory yet: this process's close is the one to write it.
    ASSERT_EQ(::unlink(realPath("TEST.BOX.dir").c_str()), 0);
    const DtmHandle h = _BoxOpen("F0:TEST.BOX");
    ASSERT_NE(h, 0u);
    // The other process ends before its thread's flush and without a close.
    ASSERT_EQ(reap(startChild([this] {
                  const DtmHandle other = _BoxOpen("F0:TEST.BOX");
                  const unsigned short id = other != 0 ? addCard(other, "written by another process") : 0;
                  ::_exit(id == 1 ? 0 : 1);
                  return 1;
              })),
              0);
    EXPECT_EQ(read(h, 1, "TITL"), "written by another process");
    SyncWatch::fail(SyncWatch::fileAt(realPath("TEST.BOX")), SyncWatch::Call::Fdatasync);
    EXPECT_EQ(_BoxClose(h), DTM_ERR_IO);
    EXPECT_EQ(SyncWatch::failuresLeft(), 0);
    EXPECT_NE(::access(realPath("TEST.BOX.dir").c_str(), F_OK), 0);
}
