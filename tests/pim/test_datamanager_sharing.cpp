// The box-sharing protocol over "closeFile(QString,QString)" and "openFile(QString,QString)".
#include "test_datamanager_fixture.h"
#include "testhooks_p.h"

#include "ozpdatamanager_p.h"

#include "qcoprecorder.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <limits>

namespace PimTest {

namespace {

using OzPDtm::OzPDataManager;
using OzTest::QCopRecorder;

const QByteArray systemChannel = "QPE/System";
const QByteArray closeFile = "closeFile(QString,QString)";
const QByteArray openFile = "openFile(QString,QString)";

// The name this process runs under in these tests.
QString ownApplication()
{
    return QStringLiteral("sharingtest");
}

const QString peerApplication = QStringLiteral("addressbook");

void send(const QByteArray &message, const QString &path, const QString &application)
{
    QCopRecorder::inject(systemChannel, message, QCopRecorder::pack(path, application));
}

class DataManagerSharingTest : public DataManagerTest
{
protected:
    void SetUp() override
    {
        DataManagerTest::SetUp();
        // What earlier tests sent under the other name waits for delivery: to nobody, now.
        QCoreApplication::sendPostedEvents();
        m_savedName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(ownApplication());
        // Only a test of the wait itself lets a released box be taken back without "openFile".
        m_savedWaitLimit = OzPDtm::releaseWaitLimit();
        OzPDtm::setReleaseWaitLimit(std::numeric_limits<int>::max());
        ASSERT_TRUE(createTestBox());
    }
    void TearDown() override
    {
        OzPDtm::setReleaseWaitLimit(m_savedWaitLimit);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::setApplicationName(m_savedName);
        DataManagerTest::TearDown();
    }

    QString realPath() const { return QFile::decodeName(realBox()); }

private:
    QString m_savedName;
    int m_savedWaitLimit = 0;
};

// A "closeFile" from another application makes a manager of that box let go of it.
TEST_F(DataManagerSharingTest, CloseFileRequests)
{
    struct Case
    {
        const char *what;
        bool mode;
        std::function<QString(const QString &realPath)> path;
        std::function<QString()> application;
        bool released;
    };
    const auto thisBox = [](const QString &) { return QStringLiteral("F0:TEST.BOX"); };
    const auto peer = [] { return peerApplication; };
    const Case cases[] = {
        {"own application", false, thisBox, ownApplication, false},
        {"empty path: every box", false, [](const QString &) { return QString(); }, peer, true},
        {"empty path from this application", false, [](const QString &) { return QString(); }, ownApplication,
         false},
        {"empty path, mode true", true, [](const QString &) { return QString(); }, peer, false},
        {"a foreign path", false, [](const QString &) { return QStringLiteral("F0:OTHER.BOX"); }, peer, false},
        {"a folder prefix of the box", false, [](const QString &) { return QStringLiteral("F0:TEST"); }, peer, false},
        {"this box", false, thisBox, peer, true},
        {"this box by its real path", false, [](const QString &real) { return real; }, peer, true},
        {"mode true", true, thisBox, peer, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OzPDataManager manager(realBox().constData(), nullptr, c.mode);
        ASSERT_TRUE(manager.isOpened());
        send(closeFile, c.path(realPath()), c.application());
        EXPECT_EQ(manager.isOpened(), !c.released);
    }
}

TEST_F(DataManagerSharingTest, ReleaseAndReopen)
{
    OzPDataManager manager(box);
    ASSERT_TRUE(manager.isOpened());
    send(closeFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    ASSERT_FALSE(manager.isOpened());

    MessageLog log;
    EXPECT_FALSE(manager.open(false));
    EXPECT_TRUE(log.contains(QStringLiteral("TEST.BOX is waiting for open again.")));

    QCopRecorder recorder;
    send(openFile, QStringLiteral("F0:TEST.BOX"), ownApplication());
    send(openFile, QStringLiteral("F0:OTHER.BOX"), peerApplication);
    EXPECT_FALSE(manager.isOpened()) << "only another application's release of this box counts";
    send(openFile, realPath(), peerApplication);
    EXPECT_TRUE(manager.isOpened());
    EXPECT_EQ(recorder.sent(systemChannel, closeFile).size(), 1) << "the reopen announces itself";
    EXPECT_EQ(manager.readItemType("NAME"), DTM_TYPE_TEXT) << "the item table survives";
    EXPECT_EQ(loadedIndexes(manager), QStringList{QStringLiteral("TEST.IDX")});
}

TEST_F(DataManagerSharingTest, AnEmptyOpenFileReopensEveryWaitingManager)
{
    OzPDataManager manager(box);
    send(closeFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    ASSERT_FALSE(manager.isOpened());
    send(openFile, QString(), peerApplication);
    EXPECT_TRUE(manager.isOpened());
}

// A release of every box ends only with an "openFile" for every box; a release of this box
// ends with either.
TEST_F(DataManagerSharingTest, WhichOpenFileEndsWhichRelease)
{
    ASSERT_TRUE(createTestBox(OzPDtm::OzPDataManagerIndexInfo(), "F0:OTHER.BOX", "F0:OTHER.IDX"));
    struct Case
    {
        const char *what;
        QString closedFor;
        QString openedFor;
        bool reopened;
    };
    const Case cases[] = {
        {"every box, then this box", QString(), QStringLiteral("F0:TEST.BOX"), false},
        {"every box, then every box", QString(), QString(), true},
        {"this box, then this box", QStringLiteral("F0:TEST.BOX"), QStringLiteral("F0:TEST.BOX"), true},
        {"this box, then every box", QStringLiteral("F0:TEST.BOX"), QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OzPDataManager manager(box);
        OzPDataManager other("F0:OTHER.BOX");
        send(closeFile, c.closedFor, peerApplication);
        ASSERT_FALSE(manager.isOpened());
        EXPECT_EQ(other.isOpened(), !c.closedFor.isEmpty()) << "an empty path releases every box";
        send(openFile, c.openedFor, peerApplication);
        EXPECT_EQ(manager.isOpened(), c.reopened);
        send(openFile, QString(), peerApplication);
        EXPECT_TRUE(manager.isOpened());
        EXPECT_TRUE(other.isOpened());
    }
}

// Waiting ends only with the other application's "openFile": closing or opening meanwhile
// changes nothing.
TEST_F(DataManagerSharingTest, AWaitingManagerWaitsThroughCloseAndOpen)
{
    OzPDataManager manager(box);
    QCopRecorder recorder;
    send(closeFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    ASSERT_FALSE(manager.isOpened());
    EXPECT_FALSE(manager.close());
    EXPECT_FALSE(manager.open(false));
    EXPECT_FALSE(manager.isOpened());
    EXPECT_EQ(recorder.count(systemChannel, openFile), 0) << "a waiting manager has nothing to give back";
    send(openFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    EXPECT_TRUE(manager.isOpened());
}

// Two applications opening a box at the same moment each let go for the other, and neither
// says "openFile": a released box is taken back after a while of the event loop running,
// without a message that would make the other let go again.
TEST_F(DataManagerSharingTest, AReleasedBoxIsTakenBackWhenNoOpenFileComes)
{
    constexpr int limit = 200;
    OzPDtm::setReleaseWaitLimit(limit);
    OzPDataManager manager(box);
    QCopRecorder recorder;
    send(closeFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    ASSERT_FALSE(manager.isOpened());

    // Time passing without the event loop does not count.
    QThread::msleep(3 * limit);
    EXPECT_FALSE(manager.isOpened());

    EXPECT_TRUE(waitFor([&manager] { return manager.isOpened(); }));
    EXPECT_EQ(recorder.count(systemChannel, closeFile), 0);
    EXPECT_EQ(recorder.count(systemChannel, openFile), 0);
    EXPECT_TRUE(manager.editNewCard());
    EXPECT_TRUE(manager.cancelEditCard());

    // A late "openFile" finds nothing waiting; the next "closeFile" releases the box again.
    send(openFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    EXPECT_TRUE(manager.isOpened());
    send(closeFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    EXPECT_FALSE(manager.isOpened());
}

// A release of every box is never ended by the wait: only by its "openFile".
TEST_F(DataManagerSharingTest, AReleaseOfEveryBoxWaitsForItsOpenFile)
{
    constexpr int limit = 50;
    OzPDtm::setReleaseWaitLimit(limit);
    OzPDataManager manager(box);
    send(closeFile, QString(), peerApplication);
    ASSERT_FALSE(manager.isOpened());
    QEventLoop loop;
    QTimer::singleShot(10 * limit, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(manager.isOpened());
    send(openFile, QString(), peerApplication);
    EXPECT_TRUE(manager.isOpened());
}

TEST_F(DataManagerSharingTest, MessagesOfOpenAndClose)
{
    struct Case
    {
        bool mode;
        int closeFilesOnOpen;
    };
    for (const Case &c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.mode);
        QCopRecorder recorder;
        {
            OzPDataManager manager(box, nullptr, c.mode);
            ASSERT_TRUE(manager.isOpened());
            const QList<QCopRecorder::Message> announced = recorder.sent(systemChannel, closeFile);
            ASSERT_EQ(announced.size(), c.closeFilesOnOpen);
            if (!announced.isEmpty()) {
                EXPECT_EQ(announced.first().data, QCopRecorder::pack(QStringLiteral("F0:TEST.BOX"), ownApplication()));
            }
            EXPECT_EQ(recorder.count(systemChannel, openFile), 0);
        }
        const QList<QCopRecorder::Message> released = recorder.sent(systemChannel, openFile);
        ASSERT_EQ(released.size(), 1) << "closing always lets the others open again";
        EXPECT_EQ(released.first().data, QCopRecorder::pack(QStringLiteral("F0:TEST.BOX"), ownApplication()));
    }
}

TEST_F(DataManagerSharingTest, AFailedOpenAnnouncesNothing)
{
    QCopRecorder recorder;
    OzPDataManager manager("F0:MISSING.BOX");
    EXPECT_FALSE(manager.isOpened());
    EXPECT_EQ(recorder.count(systemChannel, closeFile), 0);
    EXPECT_EQ(recorder.count(systemChannel, openFile), 0);
}

// A box that cannot be opened at once is tried again for a bounded time.
TEST_F(DataManagerSharingTest, OpenRetriesForABoundedTime)
{
    QCopRecorder recorder;
    DtmTestForceResult("_BoxOpenRwMode", DTM_ERR_BUSY, 3);
    OzPDataManager manager(box);
    EXPECT_TRUE(manager.isOpened());
    EXPECT_EQ(recorder.count(systemChannel, closeFile), 1);
    manager.close();
    recorder.clear();

    DtmTestForceResult("_BoxOpenRwMode", DTM_ERR_BUSY, -1);
    EXPECT_FALSE(manager.open(false));
    EXPECT_EQ(recorder.count(systemChannel, closeFile), 0);
}

TEST_F(DataManagerSharingTest, AnOpenEditIsNeverDroppedForAPeer)
{
    OzPDataManager manager(box);
    ASSERT_TRUE(manager.editNewCard());
    ASSERT_TRUE(manager.writeItem("NAME", QStringLiteral("kept")));
    send(closeFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    EXPECT_TRUE(manager.isOpened());
    EXPECT_FALSE(manager.close()) << "closing would drop the work card";
    unsigned long card = 0;
    ASSERT_TRUE(manager.finishEditCard(&card));
    EXPECT_EQ(manager.readItem("NAME", card), QStringLiteral("kept"));
    EXPECT_TRUE(manager.close());
}

// Managers of one application do not make each other wait, and each edits on its own work card.
TEST_F(DataManagerSharingTest, TwoManagersInOneProcess)
{
    OzPDataManager first(box);
    OzPDataManager second(box);
    QCoreApplication::processEvents();
    ASSERT_TRUE(first.isOpened());
    ASSERT_TRUE(second.isOpened());

    ASSERT_TRUE(first.editNewCard());
    ASSERT_TRUE(second.editNewCard());
    ASSERT_TRUE(first.writeItem("NAME", QStringLiteral("first")));
    ASSERT_TRUE(second.writeItem("NAME", QStringLiteral("second")));
    unsigned long firstCard = 0;
    unsigned long secondCard = 0;
    ASSERT_TRUE(first.finishEditCard(&firstCard));
    ASSERT_TRUE(second.finishEditCard(&secondCard));
    EXPECT_NE(firstCard, secondCard);
    EXPECT_EQ(second.readItem("NAME", firstCard), QStringLiteral("first"));
    EXPECT_EQ(first.readItem("NAME", secondCard), QStringLiteral("second"));
}

// A data manager in a process of its own, driven over its standard input.
class PeerProcess
{
public:
    // In a pid namespace of its own (and a user namespace to make it in) when asked: it sees no
    // process of this one, nor this one its pids.
    explicit PeerProcess(const QString &application, int releaseWait = 0, bool ownPidNamespace = false)
    {
        QStringList arguments{QStringLiteral("F0:TEST.BOX"), application};
        if (releaseWait > 0)
            arguments.append(QString::number(releaseWait));
        if (ownPidNamespace) {
            arguments.prepend(QStringLiteral(DATAMANAGER_PEER_PATH));
            arguments = QStringList{QStringLiteral("--user"), QStringLiteral("--map-current-user"),
                                    QStringLiteral("--pid"), QStringLiteral("--fork"),
                                    QStringLiteral("--kill-child")}
                        + arguments;
            m_process.setProgram(QStringLiteral("unshare"));
        } else {
            m_process.setProgram(QStringLiteral(DATAMANAGER_PEER_PATH));
        }
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~PeerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool isReady() { return m_process.waitForStarted(5000) && nextLine() == "ready"; }
    void command(const QByteArray &line) { m_process.write(line + '\n'); }
    // The next line it says, other than a "heard" one; empty when none comes.
    QByteArray nextLine()
    {
        for (;;) {
            const QByteArray line = readLine();
            if (!line.startsWith("heard "))
                return line;
            m_heard = line.mid(6).toInt();
        }
    }
    // Waits until it has told of count "closeFile" messages of others in all.
    bool hasHeard(int count)
    {
        while (m_heard < count) {
            const QByteArray line = readLine();
            if (line.isEmpty())
                return false;
            if (line.startsWith("heard "))
                m_heard = line.mid(6).toInt();
        }
        return true;
    }
    bool holdsTheBox()
    {
        command("state");
        return nextLine() == "state 1";
    }
    qint64 pid() const { return m_process.processId(); }
    // Ends it at once, as a kill or a power cut does: no destructor runs.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool quit()
    {
        command("quit");
        return m_process.waitForFinished(10000) && m_process.exitCode() == 0;
    }

private:
    QByteArray readLine()
    {
        QDeadlineTimer deadline(20000);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return QByteArray();
            m_process.waitForReadyRead(100);
            // The process under test is a peer too: its own managers need the event loop.
            QCoreApplication::processEvents();
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    int m_heard = 0;
};

class DataManagerPeerTest : public DataManagerSharingTest
{
protected:
    void SetUp() override
    {
        DataManagerSharingTest::SetUp();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run the tests under dbus-run-session, as test.sh does";
    }
};

// The temporary views of a process that ended without its managers' destructors (killed) go at
// the next start of a manager on the box; those of a process that lives, and those whose name
// tells no maker, stay.
TEST_F(DataManagerPeerTest, TemporaryViewsOfAProcessThatIsGoneGoAtTheNextStart)
{
    const QDir folder(dtmDir());
    const auto viewsOf = [&folder](qint64 pid) {
        return folder.entryList({QStringLiteral("qpin*%1-*.tdx").arg(pid)}, QDir::Files);
    };
    PeerProcess killed(peerApplication + QStringLiteral("-killed"));
    PeerProcess living(peerApplication + QStringLiteral("-living"));
    for (PeerProcess *peer : {&killed, &living}) {
        ASSERT_TRUE(peer->isReady());
        peer->command("open");
        ASSERT_EQ(peer->nextLine(), QByteArray("opened 1"));
        peer->command("view");
        ASSERT_EQ(peer->nextLine(), QByteArray("view 1"));
        ASSERT_EQ(viewsOf(peer->pid()).size(), 1) << "a view named for its maker";
    }
    const QString unnamed = folder.filePath(QStringLiteral("qpinTES0.tdx"));
    ASSERT_TRUE(QFile::copy(folder.filePath(viewsOf(living.pid()).first()), unnamed));
    const qint64 killedPid = killed.pid();
    killed.kill();
    ASSERT_EQ(viewsOf(killedPid).size(), 1) << "the view the killed process left";

    OzPDataManager manager(box);
    ASSERT_TRUE(manager.isOpened());
    EXPECT_TRUE(viewsOf(killedPid).isEmpty()) << "the view of the killed process stays";
    EXPECT_EQ(viewsOf(living.pid()).size(), 1) << "the view of a living process went";
    EXPECT_TRUE(QFile::exists(unnamed)) << "a view of no known maker went";
    EXPECT_TRUE(living.quit());
}

// Processes in two pid namespaces over one home, which see none of each other's pids: the
// temporary views of a living process, in either namespace, live through a manager's start in
// the other, and those of a killed one go at the next start, whichever namespace it is in.
TEST_F(DataManagerPeerTest, TemporaryViewsLiveThroughAStartInAnotherPidNamespace)
{
    const QDir folder(dtmDir());
    const auto views = [&folder] {
        const QStringList names = folder.entryList({QStringLiteral("qpin*.tdx")}, QDir::Files);
        return QSet<QString>(names.begin(), names.end());
    };
    // A peer's view: the one name its "view" added to the folder.
    const auto viewOf = [&views](PeerProcess &peer) {
        const QSet<QString> before = views();
        peer.command("view");
        if (peer.nextLine() != "view 1")
            return QString();
        const QSet<QString> added = views() - before;
        return added.size() == 1 ? *added.begin() : QString();
    };
    PeerProcess probe(peerApplication + QStringLiteral("-probe"), 0, true);
    if (!probe.isReady())
        GTEST_SKIP() << "no peer starts in a pid namespace of its own here (unshare of a user and a "
                        "pid namespace refused)";
    EXPECT_TRUE(probe.quit());
    PeerProcess killed(peerApplication + QStringLiteral("-killed"));
    PeerProcess living(peerApplication + QStringLiteral("-living"));
    PeerProcess elsewhere(peerApplication + QStringLiteral("-elsewhere"), 0, true);
    QString viewOfKilled, viewOfLiving, viewElsewhere;
    QSet<QString> made;
    for (const auto &[peer, view] : {std::pair<PeerProcess *, QString *>{&killed, &viewOfKilled},
                                     {&living, &viewOfLiving}, {&elsewhere, &viewElsewhere}}) {
        ASSERT_TRUE(peer->isReady());
        peer->command("open");
        ASSERT_EQ(peer->nextLine(), QByteArray("opened 1"));
        // The last one starts its manager in another pid namespace than the first two.
        EXPECT_TRUE(views().contains(made)) << "a manager's start took a living process's view";
        *view = viewOf(*peer);
        ASSERT_FALSE(view->isEmpty()) << "a peer's view";
        made.insert(*view);
    }
    killed.kill();
    ASSERT_TRUE(views().contains(viewOfKilled)) << "the view the killed process left";

    // A manager starts in a pid namespace of its own: the living views of this one stay.
    PeerProcess starter(peerApplication + QStringLiteral("-starter"), 0, true);
    ASSERT_TRUE(starter.isReady());
    starter.command("open");
    ASSERT_EQ(starter.nextLine(), QByteArray("opened 1"));
    EXPECT_TRUE(views().contains(viewOfLiving)) << "a start in another pid namespace took a living view";
    EXPECT_TRUE(views().contains(viewElsewhere)) << "a start took the living view of its own namespace";
    EXPECT_FALSE(views().contains(viewOfKilled)) << "the view of the killed process stays";
    EXPECT_TRUE(starter.quit());

    // And one starts here: the living view of the other namespace stays.
    OzPDataManager manager(box);
    ASSERT_TRUE(manager.isOpened());
    EXPECT_TRUE(views().contains(viewElsewhere)) << "a start took a living view of another pid namespace";
    EXPECT_TRUE(views().contains(viewOfLiving)) << "the view of a living process went";
    EXPECT_TRUE(living.quit());
    EXPECT_TRUE(elsewhere.quit());
}

// Another process opening the box makes this one let go, and its close gives it back.
TEST_F(DataManagerPeerTest, AnotherProcessTakesAndGivesBack)
{
    OzPDataManager manager(realBox().constData());
    ASSERT_TRUE(manager.isOpened());

    PeerProcess peer(peerApplication);
    ASSERT_TRUE(peer.isReady());
    peer.command("open");
    EXPECT_EQ(peer.nextLine(), QByteArray("opened 1"));
    EXPECT_TRUE(waitFor([&manager] { return !manager.isOpened(); })) << "the peer's closeFile did not arrive";
    peer.command("close");
    EXPECT_EQ(peer.nextLine(), QByteArray("closed"));
    EXPECT_TRUE(waitFor([&manager] { return manager.isOpened(); })) << "the peer's openFile did not arrive";
    EXPECT_TRUE(peer.quit());
    EXPECT_TRUE(manager.editNewCard());
    EXPECT_TRUE(manager.cancelEditCard());
}

// Two processes open the box at the same moment, round after round: whoever let go for whom,
// both hold the box in the end.
TEST_F(DataManagerPeerTest, TwoProcessesOpeningTogetherBothEndUpOpen)
{
    constexpr int releaseWait = 300;
    constexpr int rounds = 12;
    PeerProcess first(QStringLiteral("addressbook"), releaseWait);
    PeerProcess second(QStringLiteral("datebook"), releaseWait);
    ASSERT_TRUE(first.isReady());
    ASSERT_TRUE(second.isReady());
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        first.command("open");
        second.command("open");
        ASSERT_EQ(first.nextLine(), QByteArray("opened 1"));
        ASSERT_EQ(second.nextLine(), QByteArray("opened 1"));
        // Each has heard the other's announcement, so every release there will be has happened.
        ASSERT_TRUE(first.hasHeard(round));
        ASSERT_TRUE(second.hasHeard(round));
        EXPECT_TRUE(waitFor([&] { return first.holdsTheBox() && second.holdsTheBox(); }));
        first.command("close");
        second.command("close");
        ASSERT_EQ(first.nextLine(), QByteArray("closed"));
        ASSERT_EQ(second.nextLine(), QByteArray("closed"));
    }
    EXPECT_TRUE(first.quit());
    EXPECT_TRUE(second.quit());
}

// Box names are bytes: a name that is not UTF-8 reaches a peer unchanged, and a request for
// another such box is not taken for this one.
TEST_F(DataManagerSharingTest, BoxNamesThatAreNotUtf8)
{
    const char *held = "F0:\xff" "A.BOX";
    const char *other = "F0:\xfe" "A.BOX";
    ASSERT_TRUE(createTestBox(OzPDtm::OzPDataManagerIndexInfo(), held, "F0:\xff" "A.IDX"));
    ASSERT_TRUE(createTestBox(OzPDtm::OzPDataManagerIndexInfo(), other, "F0:\xfe" "A.IDX"));

    QCopRecorder recorder;
    OzPDataManager manager(held);
    ASSERT_TRUE(manager.isOpened());
    const auto announced = recorder.sent(systemChannel, closeFile);
    ASSERT_EQ(announced.size(), 1);
    QDataStream stream(announced.first().data);
    QString path;
    stream >> path;
    EXPECT_EQ(OzPDtm::pathFromMessage(path), QByteArray(held));

    send(closeFile, OzPDtm::messagePath(other), peerApplication);
    EXPECT_TRUE(manager.isOpened()) << "a request for another box";
    send(closeFile, OzPDtm::messagePath(held), peerApplication);
    EXPECT_FALSE(manager.isOpened());
    send(openFile, OzPDtm::messagePath(other), peerApplication);
    EXPECT_FALSE(manager.isOpened()) << "the other box's release";
    send(openFile, OzPDtm::messagePath(held), peerApplication);
    EXPECT_TRUE(manager.isOpened());
}

// An open that fails is tried again, running the event loop between the attempts, only while the
// box file exists: whatever bytes its name is made of.
TEST_F(DataManagerSharingTest, AnOpenWaitsOnlyForABoxThatExists)
{
    struct Case
    {
        const char *what;
        const char *path;
        bool present;
    };
    const Case cases[] = {
        {"present, plain name", "F0:DAMAGED.BOX", true},
        {"present, name not UTF-8", "F0:\xff" "D.BOX", true},
        {"missing, name not UTF-8", "F0:\xfe" "D.BOX", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.present) {
            // Written by its bytes: a QString would change the name.
            const QByteArray real = QFile::encodeName(dtmDir()) + '/' + QByteArray(c.path + 3);
            std::FILE *file = std::fopen(real.constData(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("not a box at all", file);
            std::fclose(file);
        }
        bool eventLoopRan = false;
        QTimer::singleShot(0, [&eventLoopRan] { eventLoopRan = true; });
        OzPDataManager manager(c.path);
        EXPECT_FALSE(manager.isOpened());
        EXPECT_EQ(eventLoopRan, c.present);
        QCoreApplication::processEvents();
    }
}

// Valid UTF-8 travels as plain text, so peers that know nothing of the escapes understand it;
// every byte string comes back as it went.
TEST(MessagePath, KeepsEveryByte)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool plainText;
    };
    const Case cases[] = {
        {"ASCII", "F0:OZADRS.BOX", true},
        {"Japanese", "/home/\xe6\x97\xa5\xe6\x9c\xac/A.BOX", true},
        {"outside the basic plane", "/x/\xf0\x9f\x93\x81.BOX", true},
        {"a Latin-1 byte", "/x/caf\xe9.BOX", false},
        {"a cut sequence", "/x/\xe6\x97", false},
        {"an overlong slash", "/x/\xc0\xaf.BOX", false},
        {"an encoded surrogate", "/x/\xed\xa0\x80.BOX", false},
        {"above the last code point", "/x/\xf4\x90\x80\x80", false},
        {"every high byte", [] {
             QByteArray all;
             for (int b = 0x80; b < 0x100; ++b)
                 all += char(b);
             return all;
         }(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = OzPDtm::messagePath(c.bytes);
        EXPECT_EQ(OzPDtm::pathFromMessage(text), c.bytes);
        EXPECT_EQ(text == QString::fromUtf8(c.bytes), c.plainText);
    }
    // A peer's text holding a real character from the escape range's neighbourhood stays text.
    const QString peer = QString::fromUtf8("/x/\xf0\x9f\x93\x81\xe2\x82\xac");
    EXPECT_EQ(OzPDtm::pathFromMessage(peer), peer.toUtf8());
}

} // namespace

} // namespace PimTest
