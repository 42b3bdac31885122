// The durable end a box file carries in its header: what a copy, a restore, a rewrite in place or
// a failed flush leaves, and one damaged card below that end.
#include "pdtmfixture.h"
#include "syncwatch.h"

#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kCards = 10;

uint32_t loadU32(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return v;
}

// The offset of the last record (a whole card or a change of its items) of card id that holds
// text.
size_t lastRecordOf(const std::string &box, unsigned short id, const std::string &text)
{
    // From format 4 the records begin after the header's two slots.
    size_t found = 0;
    for (size_t at = loadU32(box, 8) >= 4 ? 96 : 48; at + 16 <= box.size(); at += 16 + loadU32(box, at)) {
        const char kind = box[at + 4];
        const size_t end = at + 16 + loadU32(box, at);
        const size_t holds = box.find(text, at + 16);
        if ((kind == 2 || kind == 6) && (loadU32(box, at + 16) & 0xFFFF) == id && holds < end)
            found = at;
    }
    return found;
}

// Writes bytes over the file in place, as a copy onto an existing name does: same inode.
void copyOver(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

// What a power cut leaves where a flush of a box file from flushed to lost failed and so did its
// rewrite: the medium lacks those bytes (zeros in their place) while the box is still that file
// (its device and inode), and lacks the directory, never flushed itself.
void cutFailedRange(const std::string &box, const struct stat &failed, size_t flushed, size_t lost)
{
    struct stat now;
    if (::stat(box.c_str(), &now) == 0 && now.st_dev == failed.st_dev && now.st_ino == failed.st_ino) {
        std::string bytes = fileBytes(box);
        bytes.replace(flushed, lost - flushed, std::string(lost - flushed, '\0'));
        copyOver(box, bytes);
    }
    ::unlink((box + ".dir").c_str());
}

std::string title(unsigned i)
{
    return "card " + std::to_string(i);
}

std::string damagedRead()
{
    return "<" + std::to_string(DTM_ERR_DAMAGED) + ">";
}

} // namespace

class DurableEndTest : public PdtmTest
{
protected:
    // TEST.BOX with cards 1 to kCards titled "card <id>", closed whole.
    void makeClosedBox()
    {
        const DtmHandle h = makeSampleBox();
        for (unsigned i = 1; i <= kCards; ++i)
            ASSERT_EQ(addCard(h, title(i)), i);
        ASSERT_EQ(_BoxClose(h), DTM_OK);
        m_handles.clear();
    }

    // A closed box made anew, without its directory, as a failed flush finds it: its path, its
    // size and its file.
    struct FreshBox
    {
        std::string path;
        size_t flushed = 0;
        struct stat file = {};
    };
    // The next flush of box and the rewrite after it fail. The first flush (the thread's, on a
    // slow machine) waits until the promise is kept, once every card is written: the whole range
    // is the failed one, and no changing call in it meets the failure.
    std::promise<void> failTheFlushAndItsRewrite(const std::string &box)
    {
        SyncWatch::reset();
        SyncWatch::fail(SyncWatch::fileAt(box), SyncWatch::Call::Fdatasync, EIO, 2);
        std::promise<void> written;
        const std::shared_future<void> allWritten = written.get_future().share();
        SyncWatch::holdNext(SyncWatch::fileAt(box), SyncWatch::Call::Fdatasync, [allWritten] { allWritten.wait(); });
        return written;
    }

    void makeFreshClosedBox(FreshBox &out)
    {
        for (const char *name : {"TEST.BOX", "TEST.BOX.dir"})
            ::unlink(realPath(name).c_str());
        makeClosedBox();
        out.path = realPath("TEST.BOX");
        out.flushed = fileBytes(out.path).size();
        ASSERT_EQ(::stat(out.path.c_str(), &out.file), 0);
    }

    // In a fresh process: every card of ids reads its title (card 1 first), the damaged one
    // (0: none) says so (or reads damagedAs).
    void expectCards(const char *box, unsigned last, unsigned short damaged, bool damagedReadable = false,
                     const std::string &first = title(1), const std::string &damagedAs = damagedRead())
    {
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen(box);
            ASSERT_NE(h, 0u);
            for (unsigned i = 1; i <= last; ++i) {
                const std::string read = this->readOf(h, (unsigned short)i, "TITL");
                const std::string wanted = i == 1 ? first : title(i);
                const bool damagedHere = i == damaged && !(damagedReadable && read == wanted);
                EXPECT_EQ(read, damagedHere ? damagedAs : wanted) << i;
            }
            _BoxClose(h);
        }));
    }

public:
    void addCardOf(DtmHandle h, const std::string &title) { addCard(h, title); }
};

// One damaged record of card 2, wherever the box is met: the card says so where bytes that
// checked name it (a directory that stands, the header under the chain), else shows its version
// before (its header's other bytes failed: nothing names the card); every other card reads, and
// a writer destroys nothing.
TEST_F(DurableEndTest, OneDamagedCardStaysOneDamagedCard)
{
    struct Damage
    {
        const char *what;
        size_t at;  // from the record's start; past the header: into its title
        bool named; // bytes that checked name the card
    };
    const Damage damages[] = {
        {"a byte of the title", 0, true},
        {"the length in the record's header", 16 + 0, false},
        {"the payload checksum in the record's header", 16 + 8, false},
        {"the chain value in the record's header", 16 + 12, true},
    };
    struct Place
    {
        const char *what;
        const char *box;
        std::function<void(DurableEndTest &, const std::string &damaged)> put;
        bool directory; // the directory of the whole box stands: the card's bytes are found
    };
    const auto removed = [](std::vector<const char *> suffixes) {
        return [suffixes](DurableEndTest &t, const std::string &damaged) {
            writeBytes(t.realPathOf("TEST.BOX"), damaged);
            for (const char *suffix : suffixes)
                ::unlink((t.realPathOf("TEST.BOX") + suffix).c_str());
        };
    };
    const Place places[] = {
        {"met in place", "F0:TEST.BOX", removed({}), true},
        {"its lock file removed", "F0:TEST.BOX", removed({".lck"}), true},
        {"its directory removed", "F0:TEST.BOX", removed({".dir"}), false},
        {"its lock file and directory removed", "F0:TEST.BOX", removed({".lck", ".dir"}), false},
        {"copied alone", "F0:COPY.BOX", [](DurableEndTest &t, const std::string &damaged) {
             writeBytes(t.realPathOf("COPY.BOX"), damaged);
         }, false},
        {"restored over itself", "F0:TEST.BOX", [](DurableEndTest &t, const std::string &damaged) {
             copyOver(t.realPathOf("TEST.BOX"), damaged);
             ::unlink((t.realPathOf("TEST.BOX") + ".dir").c_str());
         }, false},
    };
    for (const Damage &damage : damages) {
        for (const Place &place : places) {
            SCOPED_TRACE(std::string(damage.what) + ", " + place.what);
            for (const char *name : {"TEST.BOX", "TEST.BOX.dir", "TEST.BOX.lck", "COPY.BOX", "COPY.BOX.dir"})
                ::unlink(realPath(name).c_str());
            makeClosedBox();
            std::string bytes = fileBytes(realPath("TEST.BOX"));
            const size_t record = lastRecordOf(bytes, 2, title(2));
            ASSERT_GT(record, 0u);
            const size_t at = damage.at == 0 ? bytes.find(title(2), record) : record + damage.at - 16;
            ASSERT_LT(at, record + 16 + loadU32(bytes, record));
            bytes[at] = char(bytes[at] ^ 0x01);
            place.put(*this, bytes);
            const bool headerDamage = damage.at != 0;
            EXPECT_TRUE(inCheckedChild(60, [&] {
                EXPECT_EQ(_DTMFileCheckLevel(place.box, 255), DTM_ERR_DAMAGED);
                const DtmHandle h = _BoxOpen(place.box);
                ASSERT_NE(h, 0u);
                unsigned short id = 0;
                ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
                EXPECT_EQ(id, kCards + 1);
                DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
                const std::string added = title(id);
                EXPECT_EQ(_CardWrite(h, &ref, added.data(), added.size()), DTM_OK);
                EXPECT_EQ(_BoxClose(h), DTM_OK);
            }));
            const std::string box = place.box + 3;
            EXPECT_GT(fileBytes(realPath(box.c_str())).size(), bytes.size()) << "nothing cut";
            expectCards(place.box, kCards + 1, 2, headerDamage && place.directory, title(1),
                        damage.named || place.directory ? damagedRead() : std::string());
        }
    }
}

// A box restored from an older copy of itself, appended to and cut before the flush of those
// appends: it opens with the restored cards, whatever the newer life flushed.
TEST_F(DurableEndTest, ABoxRestoredFromAnOlderCopyOpensAfterACut)
{
    makeClosedBox();
    const std::string box = realPath("TEST.BOX");
    const std::string backup = fileBytes(box);
    DtmHandle h = _BoxOpen("F0:TEST.BOX");
    ASSERT_NE(h, 0u);
    for (unsigned i = kCards + 1; i <= 200; ++i)
        addCard(h, title(i));
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    const std::string newerLock = fileBytes(box + ".lck");
    // The box file alone restored; then more cards, which the cut finds unflushed.
    writeBytes(box, backup);
    ASSERT_TRUE(inCheckedChild(60, [&] {
        const DtmHandle again = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(again, 0u);
        for (unsigned i = kCards + 1; i <= 300; ++i)
            addCard(again, "after the restore");
        ASSERT_EQ(_BoxClose(again), DTM_OK);
    }));
    std::string cut = fileBytes(box);
    ASSERT_GT(cut.size(), backup.size() + 4096);
    // The medium holds the restored file as written, its header as the restore left it, and a
    // page of zeros where the appends began.
    cut.replace(0, backup.size(), backup);
    cut.replace(backup.size(), 4096, std::string(4096, '\0'));
    writeBytes(box, cut);
    writeBytes(box + ".lck", newerLock);
    ::unlink((box + ".dir").c_str());
    EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK); }));
    expectCards("F0:TEST.BOX", kCards, 0);
    EXPECT_TRUE(inCheckedChild(60, [this] {
        const DtmHandle again = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(again, 0u);
        EXPECT_EQ(readOf(again, kCards + 1, "TITL"), "<" + std::to_string(DTM_ERR_ABSENT) + ">");
        _BoxClose(again);
    }));
}

// A flush of the records that failed, and failed again when they were written again: no slot of
// any process says the file is on the medium past where the failed one began (the kernel tells
// a lost write-back once, to one process), so a cut that lost that range leaves the box openable
// with every card flushed before.
TEST_F(DurableEndTest, AFailedFlushIsNeverMarkedDurableByALaterOne)
{
    struct Later
    {
        const char *what;
        bool another;      // another process: one running before the failure, which the kernel
                           // never tells of it
        bool writes;       // it adds a card, else it reads
        bool failingHolds; // the failing process still holds the box while it runs
    };
    const Later laters[] = {
        {"the failing process's own change and close", false, true, true},
        {"another process's change and close", true, true, true},
        {"another process that only reads", true, false, true},
        {"the failing program started again", true, true, false},
    };
    // The failed range long enough that a close after it writes the directory anew.
    constexpr unsigned kFailed = 2000;
    for (const Later &later : laters) {
        SCOPED_TRACE(later.what);
        FreshBox fresh;
        ASSERT_NO_FATAL_FAILURE(makeFreshClosedBox(fresh));
        const std::string &box = fresh.path;
        const size_t flushed = fresh.flushed;
        const struct stat &failedFile = fresh.file;
        const auto change = [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            if (later.writes)
                addCardOf(h, "after the failure");
            else
                EXPECT_EQ(readOf(h, 1, "TITL"), title(1));
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        };
        ProcessSignal go;
        const pid_t other = later.another ? startCheckedChild(60, [&] {
            ASSERT_TRUE(go.wait());
            change();
        }) : 0;
        const DtmHandle failing = _BoxOpen("F0:TEST.BOX"), holder = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(failing, 0u);
        std::promise<void> written = failTheFlushAndItsRewrite(box);
        for (unsigned i = 0; i < kFailed; ++i)
            addCard(failing, "its flush fails");
        written.set_value();
        const size_t lost = fileBytes(box).size();
        // Whichever flush meets the failure (the thread's or the close's), the close tells it.
        EXPECT_EQ(_BoxClose(failing), DTM_ERR_IO);
        EXPECT_EQ(SyncWatch::failuresLeft(), 0) << "the records written again, and their flush failed too";
        SyncWatch::reset(); // every flush after succeeds
        if (!later.failingHolds)
            _BoxClose(holder);
        if (later.another) {
            go.post();
            EXPECT_EQ(reap(other), 0);
        } else {
            change();
        }
        if (later.failingHolds)
            _BoxClose(holder);
        m_handles.clear();
        // A change wrote the box anew, flushed whole: the cut takes nothing of that file.
        cutFailedRange(box, failedFile, flushed, lost);
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK); }));
        expectCards("F0:TEST.BOX", kCards, 0);
    }
}

// A flush of cards 11 to 15 that failed, and failed again when they were written again, then
// changes by two processes, a flipped title byte of card 100 and a power cut: the next change of
// either process writes the box anew first, and returns DTM_ERR_IO, changing nothing, where that
// fails too. So no card whose calls returned 0 is lost: card 100 alone reads damaged, the check
// says so, and the next writer cuts nothing.
TEST_F(DurableEndTest, AFlushWhoseRewriteFailsEndsInAFreshFile)
{
    struct Row
    {
        const char *what;
        bool failingFirst; // the failing process changes the box next, else another one does
        bool freshFails;   // the flush of the box written anew fails at that change
    };
    const Row rows[] = {
        {"the failing process changes next", true, false},
        {"another process changes next", false, false},
        {"the failing process changes next, and its fresh file's flush fails", true, true},
        {"another process changes next, and its fresh file's flush fails", false, true},
    };
    constexpr unsigned kFailed = 5, kLater = 200, kDamaged = 100;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FreshBox fresh;
        ASSERT_NO_FATAL_FAILURE(makeFreshClosedBox(fresh));
        const std::string &box = fresh.path;
        const size_t flushed = fresh.flushed;
        const struct stat &failedFile = fresh.file;
        // A change that cannot write the box anew returns DTM_ERR_IO and leaves the file as it was.
        const auto changeFails = [&](DtmHandle h) {
            const std::string before = fileBytes(box);
            SyncWatch::fail(SyncWatch::anyFile(), SyncWatch::Call::Either);
            unsigned short id = 0;
            EXPECT_EQ(_CardCreate(h, &id), DTM_ERR_IO);
            EXPECT_EQ(SyncWatch::failuresLeft(), 0);
            SyncWatch::reset(); // the medium works again
            EXPECT_EQ(fileBytes(box), before);
            struct stat now;
            EXPECT_EQ(::stat(box.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, failedFile.st_ino);
        };
        const auto addTitled = [this](DtmHandle h) {
            unsigned short id = 0;
            ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
            write(h, id, "TITL", title(id));
        };
        // Running before the failure, which the kernel never tells it.
        ProcessSignal go;
        const pid_t other = startCheckedChild(120, [&] {
            ASSERT_TRUE(go.wait());
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            if (!row.failingFirst && row.freshFails)
                changeFails(h);
            for (unsigned i = 0; i < kLater; ++i)
                addTitled(h);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        });
        const DtmHandle failing = _BoxOpen("F0:TEST.BOX"), holder = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(failing, 0u);
        std::promise<void> written = failTheFlushAndItsRewrite(box);
        for (unsigned i = 1; i <= kFailed; ++i)
            ASSERT_EQ(addCard(failing, title(kCards + i)), kCards + i);
        written.set_value();
        // Whichever flush met the failure (the thread's or this close's), it is told here, once.
        EXPECT_EQ(_BoxClose(holder), DTM_ERR_IO);
        EXPECT_EQ(SyncWatch::failuresLeft(), 0) << "the records written again, and their flush failed too";
        const size_t lost = fileBytes(box).size();
        unsigned cards = kCards + kFailed;
        if (row.failingFirst) {
            if (row.freshFails)
                changeFails(failing);
            addTitled(failing);
            ++cards;
        }
        go.post();
        EXPECT_EQ(reap(other), 0);
        cards += kLater;
        addTitled(failing);
        ++cards;
        EXPECT_EQ(_BoxClose(failing), DTM_OK);
        m_handles.clear();
        std::string bytes = fileBytes(box);
        const size_t record = lastRecordOf(bytes, kDamaged, title(kDamaged));
        ASSERT_GT(record, 0u);
        const size_t at = bytes.find(title(kDamaged), record);
        bytes[at] = char(bytes[at] ^ 0x01);
        copyOver(box, bytes);
        cutFailedRange(box, failedFile, flushed, lost);
        EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_ERR_DAMAGED); }));
        expectCards("F0:TEST.BOX", cards, kDamaged);
        const size_t before = fileBytes(box).size();
        EXPECT_TRUE(inCheckedChild(60, [&] {
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            addTitled(h);
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }));
        EXPECT_GT(fileBytes(box).size(), before) << "nothing cut";
        expectCards("F0:TEST.BOX", cards + 1, kDamaged);
    }
}

// A flush that fails once: the records are written again and flushed, so the end is durable
// after all, and the process goes on as before it: a flush at each close, the directory kept.
TEST_F(DurableEndTest, AFlushThatFailsOnceIsWrittenAgainAndCostsNothingAfter)
{
    makeClosedBox();
    const std::string box = realPath("TEST.BOX");
    DtmHandle h = _BoxOpen("F0:TEST.BOX");
    ASSERT_NE(h, 0u);
    SyncWatch::reset();
    SyncWatch::fail(SyncWatch::fileAt(box), SyncWatch::Call::Fdatasync);
    // As above: the failure is the close's to tell, however slow the card.
    std::promise<void> written;
    const std::shared_future<void> cardWritten = written.get_future().share();
    SyncWatch::holdNext(SyncWatch::fileAt(box), SyncWatch::Call::Fdatasync, [cardWritten] { cardWritten.wait(); });
    addCard(h, "its flush fails once");
    written.set_value();
    EXPECT_EQ(_BoxClose(h), DTM_ERR_IO);
    EXPECT_EQ(SyncWatch::failuresLeft(), 0);
    const size_t failed = fileBytes(box).size();
    // Rounds that grow the box past what an open replays before the directory is written anew.
    constexpr int kRounds = 20;
    const int before = SyncWatch::calls(SyncWatch::fileAt(box), SyncWatch::Call::Fdatasync);
    for (int round = 0; round < kRounds; ++round) {
        h = _BoxOpen("F0:TEST.BOX");
        ASSERT_NE(h, 0u);
        addCard(h, std::string(4096, 'a'));
        ASSERT_EQ(_BoxClose(h), DTM_OK);
    }
    m_handles.clear();
    EXPECT_LE(SyncWatch::calls(SyncWatch::fileAt(box), SyncWatch::Call::Fdatasync) - before, kRounds);
    const std::string directory = fileBytes(box + ".dir");
    ASSERT_GE(directory.size(), 32u);
    EXPECT_GT(loadU32(directory, 24), failed) << "a directory written since the failure";
    expectCards("F0:TEST.BOX", kCards, 0);
}

// A backup copied over a box that a program keeps open: that program's next change reads the
// file afresh and keeps every card of the backup.
TEST_F(DurableEndTest, ABackupCopiedOverAnOpenBoxIsKeptByItsNextChange)
{
    const DtmHandle backup = makeSampleBox("F0:BACKUP.BOX");
    for (unsigned i = 1; i <= 300; ++i)
        addCard(backup, title(i));
    ASSERT_EQ(_BoxClose(backup), DTM_OK);
    m_handles.clear();
    const DtmHandle h = makeSampleBox();
    for (unsigned i = 1; i <= kCards; ++i)
        addCard(h, "the open box's");
    const std::string bytes = fileBytes(realPath("BACKUP.BOX"));
    ASSERT_GT(bytes.size(), fileBytes(realPath("TEST.BOX")).size());
    copyOver(realPath("TEST.BOX"), bytes);
    unsigned short id = 0;
    ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
    EXPECT_EQ(id, 301);
    ASSERT_EQ(_BoxClose(h), DTM_OK);
    m_handles.clear();
    EXPECT_GE(fileBytes(realPath("TEST.BOX")).size(), bytes.size());
    EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK); }));
    expectCards("F0:TEST.BOX", 300, 0);
}

// Another box (as many cards, one fewer or one more, card 1 retitled) copied in place over a box
// that a program holds open, in each state the program can hold it: its next change reads the
// copy, and is there for a fresh process. The look compares what depends on every byte before
// the known end, not the bytes there, which the copy may share.
TEST_F(DurableEndTest, ACopyOverAnOpenBoxIsReadWhateverItsLength)
{
    struct State
    {
        const char *what;
        bool directory; // the open goes through the directory
        bool appends;   // the program appends a card before the copy
    };
    const State states[] = {
        {"right after an open through the directory", true, false},
        {"after an open that replayed the file", false, false},
        {"after its own appends", true, true},
    };
    const std::string retitled = "CARD 1";
    for (const State &state : states) {
        for (const int more : {0, -1, 1}) {
            SCOPED_TRACE(std::string(state.what) + ", the copy's cards " + std::to_string(more) + " against the box's");
            for (const char *name : {"TEST.BOX", "TEST.BOX.dir", "COPY.BOX", "COPY.BOX.dir"})
                ::unlink(realPath(name).c_str());
            makeClosedBox();
            if (!state.directory)
                ::unlink(realPath("TEST.BOX.dir").c_str());
            const DtmHandle h = _BoxOpen("F0:TEST.BOX");
            ASSERT_NE(h, 0u);
            const unsigned held = state.appends ? kCards + 1 : kCards;
            if (state.appends) {
                ASSERT_EQ(addCard(h, title(held)), held);
            }
            const unsigned copied = unsigned(int(held) + more);
            const DtmHandle copy = makeSampleBox("F0:COPY.BOX");
            for (unsigned i = 1; i <= copied; ++i)
                ASSERT_EQ(addCard(copy, i == 1 ? retitled : title(i)), i);
            ASSERT_EQ(_BoxClose(copy), DTM_OK);
            m_handles.clear();
            const std::string bytes = fileBytes(realPath("COPY.BOX")), original = fileBytes(realPath("TEST.BOX"));
            if (more == 0) {
                ASSERT_EQ(bytes.size(), original.size());
            }
            // The copy holds the box's last bytes where the box ends.
            if (more >= 0) {
                ASSERT_EQ(bytes.compare(original.size() - 16, 16, original, original.size() - 16, 16), 0);
            }
            waitPastTheClock();
            copyOver(realPath("TEST.BOX"), bytes);
            unsigned short id = 0;
            ASSERT_EQ(_CardCreate(h, &id), DTM_OK); // a change: it looks at the file first
            EXPECT_EQ(id, copied + 1);
            EXPECT_EQ(read(h, 1, "TITL"), retitled);
            write(h, id, "TITL", title(id));
            ASSERT_EQ(_BoxClose(h), DTM_OK);
            EXPECT_TRUE(inCheckedChild(60, [] { EXPECT_EQ(_DTMFileCheckLevel("F0:TEST.BOX", 255), DTM_OK); }));
            expectCards("F0:TEST.BOX", copied + 1, 0, false, retitled);
        }
    }
}
