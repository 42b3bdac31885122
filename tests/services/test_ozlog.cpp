/*
 * Exercises OzLog's constructor modes and checks, byte for byte, where output lands while an
 * object lives and after it is destroyed. Capture points a descriptor at a file, and the tests
 * that use it build it before the OzLog object, so that object finds the capture in place and has
 * to hand it back. The OzLog object sits in an inner block because its destructor does the
 * restoring, and results are compared after that block. The level is static state shared by the
 * tests, so the fixture resets it on both sides of each one.
 */
#include <oz/ozlog.h>

#include "environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sends standard error (and optionally standard output) into a file while it lives.
class Capture
{
public:
    Capture(const QString &path, int fd = STDERR_FILENO)
        : m_fd(fd)
        , m_path(path)
    {
        // Flushes all output streams first, so text buffered before the capture still goes to the
        // old target and not into the file.
        std::fflush(nullptr);
        m_saved = ::dup(fd);
        // Truncation lets one path serve several captures: the ring test reopens the same file on
        // each pass and expects nothing from the pass before.
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    ~Capture() { restore(); }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // Ends the capture and returns what was written.
    QByteArray text()
    {
        // The descriptor is given back before the file is read, so buffered output has reached the
        // file. The destructor's later restore() then finds nothing to do.
        restore();
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // Has to come before dup2(): text still in a stdio buffer would otherwise go to the
        // restored target and be missing from the capture.
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_fd;
    QString m_path;
    // A value of -1 means there is nothing to put back, which lets restore() run twice without
    // closing a descriptor number that may have been reused.
    int m_saved = -1;
};

// Global because a Qt message handler is a plain function pointer and carries no context of its
// own.
QList<QString> recordedMessages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    recordedMessages << text;
}

class OzLogTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        OzLog::Level = -1;
        // Creates just the parent folder. The per-user folder below it is left out, so tests that
        // don't make it themselves rely on OzLog to do so.
        ASSERT_TRUE(QDir().mkpath(sysRoot() + QLatin1String("/tmp")));
        recordedMessages.clear();
    }
    void TearDown() override
    {
        OzLog::Level = -1;
        Environment::TearDown();
    }

    // The effective user id is part of the name: for id 1000 the folder is oz-log-1000.
    QString logDir() const { return sysRoot() + QStringLiteral("/tmp/oz-log-%1").arg(::geteuid()); }
    QString ringFile(int index) const { return logDir() + QStringLiteral("/app-%1.txt").arg(index); }
    QString capturePath() const { return root() + QLatin1String("/stderr.txt"); }
    // An empty list still creates the folder. The content "old" differs from whatever the tests
    // log, so a reused file can be told from an untouched one.
    void makeRing(std::initializer_list<int> indexes)
    {
        ASSERT_TRUE(QDir().mkpath(logDir()));
        for (int i : indexes)
            writeFile(ringFile(i), "old");
    }
};

// The level is an inclusive limit: at 0, a message of level 0 prints and one of level 1 does not.
// The expected text also shows that putf() ends each message with a newline.
TEST_F(OzLogTest, PutfPrintsUpToTheLevel)
{
    Capture capture(capturePath());
    OzLog::putf(0, "hidden %d", 0);
    OzLog::putf(-1, "shown %s", "at -1");
    {
        const OzLog level(OzLog::SetLevel, nullptr, 0);
        EXPECT_EQ(OzLog::Level, 0);
        OzLog::putf(0, "shown %d", 0);
        OzLog::putf(1, "hidden %d", 1);
    }
    EXPECT_EQ(OzLog::Level, -1);
    OzLog::putf(0, "hidden again");
    EXPECT_EQ(capture.text(), QByteArray("shown at -1\nshown 0\n"));
}

TEST_F(OzLogTest, ModesThatOnlyTouchTheLevel)
{
    struct Case
    {
        OzLog::LogMode mode;
        int level;
        // The level expected while the object lives, starting from 3. Silent ignores the 5 it is
        // given and lowers the level to -1.
        int during;
    };
    const Case cases[] = {
        {OzLog::KeepAll, 5, 3},
        {OzLog::SetLevel, 5, 5},
        // A negative level keeps the present one.
        {OzLog::SetLevel, -7, 3},
        {OzLog::Silent, 5, -1},
    };
    for (const Case &c : cases) {
        OzLog::Level = 3;
        {
            const OzLog log(c.mode, nullptr, c.level);
            EXPECT_EQ(OzLog::Level, c.during) << int(c.mode) << " " << c.level;
        }
        EXPECT_EQ(OzLog::Level, 3) << int(c.mode);
    }
}

TEST_F(OzLogTest, SilentDropsStandardErrorUntilDestroyed)
{
    Capture capture(capturePath());
    std::fputs("before\n", stderr);
    {
        const OzLog silent(OzLog::Silent);
        // Written through stdio and not putf(), so its absence shows that the descriptor itself is
        // redirected and not just the level lowered.
        std::fputs("dropped\n", stderr);
    }
    std::fputs("after\n", stderr);
    EXPECT_EQ(capture.text(), QByteArray("before\nafter\n"));
}

// A run writes to the lowest missing index, or to 9 if all ten exist, then removes the following
// one, with 0 after 9. With 0 and 2 present it writes 1 and removes 2, which leaves the gap that
// the next run will look for.
TEST_F(OzLogTest, TheRingTakesTheFirstFreeIndexAndFreesTheNext)
{
    struct Case
    {
        std::initializer_list<int> present;
        int written;
        int freed;
    };
    const Case cases[] = {
        {{}, 0, 1},
        {{0, 2}, 1, 2},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 0},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 1},
    };
    for (const Case &c : cases) {
        // Files left by the previous case would fill gaps that this one depends on.
        QDir(logDir()).removeRecursively();
        makeRing(c.present);
        Capture capture(capturePath());
        {
            const OzLog log(OzLog::ToFile, "app");
            OzLog::putf(-1, "run %d", c.written);
        }
        OzLog::putf(-1, "back");
        EXPECT_EQ(capture.text(), QByteArray("back\n"));
        // Comparing the whole content also proves replacement: in the full ring, index 9 held
        // "old" before the run.
        EXPECT_EQ(readFile(ringFile(c.written)), QByteArray("run ") + QByteArray::number(c.written) + '\n');
        EXPECT_FALSE(QFileInfo::exists(ringFile(c.freed))) << c.written;
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(ringFile(c.written)).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

TEST_F(OzLogTest, SuccessiveRunsGoRoundTheRing)
{
    // Each pass destroys its object before the next starts. Run 9 writes the last index and frees
    // 0, so run 10 takes 0 and frees 1, and run 11 takes 1 and frees 2.
    for (int run = 0; run < 12; ++run) {
        const OzLog log(OzLog::ToFile, "app");
        OzLog::putf(-1, "%d", run);
    }
    // Twelve runs: 0 to 9, then 0 and 1 again; 2 is the free slot.
    EXPECT_EQ(readFile(ringFile(1)), QByteArray("11\n"));
    EXPECT_EQ(readFile(ringFile(0)), QByteArray("10\n"));
    EXPECT_EQ(readFile(ringFile(9)), QByteArray("9\n"));
    EXPECT_FALSE(QFileInfo::exists(ringFile(2)));
}

TEST_F(OzLogTest, AnAbsoluteNameLogsWhereItPoints)
{
    // An absolute name is used as the base itself: only "-0.txt" is added, and the per-user folder
    // plays no part.
    const QString base = root() + QLatin1String("/opt/bin/tool");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(base).absolutePath()));
    {
        const OzLog log(OzLog::ToFile, QFile::encodeName(base).constData());
        OzLog::putf(-1, "tool");
    }
    EXPECT_EQ(readFile(base + QLatin1String("-0.txt")), QByteArray("tool\n"));
}

TEST_F(OzLogTest, WithoutANameTheProgramsPathIsTheBase)
{
    // The program started by its full path logs beside itself.
    const QString tool = root() + QLatin1String("/opt/bin/tool");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tool).absolutePath()));
    // A copy is started so that the program's own path, and with it the log, lies under the test
    // root. QFile::copy() carries the permissions over, which keeps the copy executable.
    ASSERT_TRUE(QFile::copy(QStringLiteral(OZ_TEST_LOG_CHILD), tool));
    QProcess child;
    child.start(tool, {});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(readFile(tool + QLatin1String("-0.txt")), QByteArray("from the child\n"));
    EXPECT_TRUE(child.readAllStandardError().isEmpty());
}

// Links occupy all ten indexes, so the run picks 9 as in any full ring. It has to put a real file
// there, because opening the link for writing would change the victim.
TEST_F(OzLogTest, PlantedLinksAreNeverWrittenThrough)
{
    const QString victim = writeFile(root() + QLatin1String("/victim"), "safe");
    ASSERT_TRUE(QDir().mkpath(logDir()));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(QFile::link(victim, ringFile(i)));
    {
        const OzLog log(OzLog::ToFile, "app");
        OzLog::putf(-1, "mine");
    }
    EXPECT_EQ(readFile(victim), QByteArray("safe"));
    // Needed besides the content check, since reading through a link that had been followed would
    // also give "mine".
    EXPECT_FALSE(QFileInfo(ringFile(9)).isSymLink());
    EXPECT_EQ(readFile(ringFile(9)), QByteArray("mine\n"));
}

TEST_F(OzLogTest, ALogFolderThatIsNotTheUsersOwnIsRefused)
{
    const QString elsewhere = root() + QLatin1String("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The link leads to a folder this same user made, yet it is refused because the log folder's
    // path is itself a link. Messages then stay on standard error.
    ASSERT_TRUE(QFile::link(elsewhere, logDir()));
    Capture capture(capturePath());
    {
        const OzLog log(OzLog::ToFile, "app");
        OzLog::putf(-1, "still here");
    }
    EXPECT_EQ(capture.text(), QByteArray("still here\n"));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(OzLogTest, AFolderOthersCouldWriteIsMadePrivate)
{
    ASSERT_TRUE(QDir().mkpath(logDir()));
    // Set explicitly because the umask limits the mode that mkpath() can give. The folder is
    // expected to be tightened to 0700 and still used, not refused.
    ASSERT_EQ(::chmod(QFile::encodeName(logDir()).constData(), 0777), 0);
    {
        const OzLog log(OzLog::ToFile, "app");
    }
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(logDir()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo::exists(ringFile(0)));
}

TEST_F(OzLogTest, StandardOutputJoinsTheLogAndComesBack)
{
    Capture out(root() + QLatin1String("/stdout.txt"), STDOUT_FILENO);
    std::fputs("out before\n", stdout);
    {
        // Combining the flags gives an integer, hence the conversion back to LogMode.
        const OzLog log(OzLog::LogMode(OzLog::ToFile | OzLog::StdoutToStderr), "app");
        std::fputs("to out\n", stdout);
        // Standard output is buffered when it goes to a file and standard error is not. Without
        // this flush "to err" would reach the shared log first.
        std::fflush(stdout);
        std::fputs("to err\n", stderr);
    }
    std::fputs("out after\n", stdout);
    EXPECT_EQ(out.text(), QByteArray("out before\nout after\n"));
    EXPECT_EQ(readFile(ringFile(0)), QByteArray("to out\nto err\n"));
}

TEST_F(OzLogTest, QtMessagesGoToStandardErrorWhileTheObjectLives)
{
    // Installed before the OzLog object, so there is a handler other than Qt's default for it to
    // put back.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    {
        Capture capture(capturePath());
        {
            const OzLog log(OzLog::QtToStderr);
            qWarning("unhandled");
        }
        // Looks for the text only, because Qt's message pattern may add more around it.
        EXPECT_TRUE(capture.text().contains("unhandled"));
    }
    qWarning("handled");
    qInstallMessageHandler(previous);
    EXPECT_EQ(recordedMessages, QList<QString>{QStringLiteral("handled")});
}

// Each destructor puts back what its constructor found, so objects must end in reverse order,
// which the nested blocks ensure. The outer object holds index 0, so the inner one takes 1 and
// frees 2, leaving the outer file alone.
TEST_F(OzLogTest, NestedObjectsRestoreInTurn)
{
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    Capture capture(capturePath());
    {
        const OzLog outer(OzLog::LogMode(OzLog::ToFile | OzLog::QtToStderr), "app", 2);
        OzLog::putf(-1, "outer");
        {
            const OzLog inner(OzLog::LogMode(OzLog::ToFile | OzLog::QtToStderr), "app");
            OzLog::putf(-1, "inner");
            {
                const OzLog silent(OzLog::Silent);
                // Level -1 still passes the limit that Silent sets, so this line is lost through
                // the redirected descriptor.
                OzLog::putf(-1, "silenced");
            }
            OzLog::putf(-1, "inner again");
        }
        OzLog::putf(-1, "outer again");
    }
    OzLog::putf(-1, "original");
    qWarning("handled");
    qInstallMessageHandler(previous);
    EXPECT_EQ(capture.text(), QByteArray("original\n"));
    EXPECT_EQ(readFile(ringFile(0)), QByteArray("outer\nouter again\n"));
    EXPECT_EQ(readFile(ringFile(1)), QByteArray("inner\ninner again\n"));
    EXPECT_EQ(recordedMessages, QList<QString>{QStringLiteral("handled")});
}

} // namespace
