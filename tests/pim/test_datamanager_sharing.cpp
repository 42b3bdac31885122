// The box-sharing protocol over "closeFile(QString,QString)" and "openFile(QString,QString)".
#include "test_datamanager_fixture.h"

#include "qcoprecorder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>

#include <functional>

namespace PimTest {

namespace {

using OzPDtm::OzPDataManager;
using OzTest::QCopRecorder;

const QByteArray systemChannel = "QPE/System";
const QByteArray closeFile = "closeFile(QString,QString)";
const QByteArray openFile = "openFile(QString,QString)";

QString ownApplication()
{
    return QCoreApplication::applicationName();
}

const QString peerApplication = QStringLiteral("addressbook");

void send(const QByteArray &message, const QString &path, const QString &application)
{
    QCopRecorder::inject(systemChannel, message, QCopRecorder::pack(path, application));
}

bool waitFor(const std::function<bool()> &condition, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

class DataManagerSharingTest : public DataManagerTest
{
protected:
    void SetUp() override
    {
        DataManagerTest::SetUp();
        ASSERT_TRUE(createTestBox());
    }

    QString realPath() const { return QFile::decodeName(realBox()); }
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
        {"empty path", false, [](const QString &) { return QString(); }, peer, false},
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

TEST_F(DataManagerSharingTest, AnExplicitCloseEndsTheWait)
{
    OzPDataManager manager(box);
    send(closeFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    EXPECT_FALSE(manager.close());
    send(openFile, QStringLiteral("F0:TEST.BOX"), peerApplication);
    EXPECT_FALSE(manager.isOpened());
    EXPECT_TRUE(manager.open(false));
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

// Another process opening the box makes this one let go, and its close gives it back.
TEST_F(DataManagerSharingTest, TwoProcessesOverTheBus)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    OzPDataManager manager(realBox().constData());
    ASSERT_TRUE(manager.isOpened());

    QProcess peer;
    peer.setProgram(QStringLiteral(DATAMANAGER_PEER_PATH));
    peer.setArguments({QStringLiteral("F0:TEST.BOX")});
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    ASSERT_TRUE(peer.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&peer] { return peer.canReadLine(); }));
    EXPECT_EQ(peer.readLine().trimmed(), QByteArray("opened 1"));

    EXPECT_TRUE(waitFor([&manager] { return !manager.isOpened(); })) << "the peer's closeFile did not arrive";
    peer.write("close\n");
    EXPECT_TRUE(waitFor([&manager] { return manager.isOpened(); })) << "the peer's openFile did not arrive";
    EXPECT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_TRUE(manager.editNewCard());
    EXPECT_TRUE(manager.cancelEditCard());
}

} // namespace

} // namespace PimTest
