#include <qpe/qcopchannel.h>
#include <qpe/qcopenvelope.h>

#include "environment.h"
#include "qcoprecorder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace {

using QCopTest = OzTest::Environment;

TEST_F(QCopTest, EnvelopeIsDeliveredFromTheEventLoop)
{
    QCopChannel channel("Test/Local");
    QSignalSpy spy(&channel, &QCopChannel::received);
    {
        QCopEnvelope envelope("Test/Local", "greet(QString,int)");
        envelope << QStringLiteral("hello") << 42;
    }
    EXPECT_EQ(spy.count(), 0) << "delivery must wait until the sender has returned";
    ASSERT_TRUE(spy.wait(2000));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toByteArray(), QByteArray("greet(QString,int)"));
    QDataStream stream(spy.at(0).at(1).toByteArray());
    QString text;
    int number = 0;
    stream >> text >> number;
    EXPECT_EQ(text, QStringLiteral("hello"));
    EXPECT_EQ(number, 42);
}

TEST_F(QCopTest, OnlyReceiversOfTheChannelGetIt)
{
    QCopChannel wanted("Test/A");
    QCopChannel other("Test/B");
    QSignalSpy wantedSpy(&wanted, &QCopChannel::received);
    QSignalSpy otherSpy(&other, &QCopChannel::received);
    EXPECT_TRUE(QCopChannel::send("Test/A", "ping()"));
    ASSERT_TRUE(wantedSpy.wait(2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(otherSpy.count(), 0);
}

TEST_F(QCopTest, RegistrationFollowsChannelLifetime)
{
    EXPECT_FALSE(QCopChannel::isRegistered("Test/Life"));
    {
        QCopChannel first("Test/Life");
        QCopChannel second("Test/Life");
        EXPECT_TRUE(QCopChannel::isRegistered("Test/Life"));
    }
    EXPECT_FALSE(QCopChannel::isRegistered("Test/Life"));
}

TEST_F(QCopTest, ReceiverMayDeleteAnotherReceiver)
{
    auto victim = std::make_unique<QCopChannel>("Test/Del");
    QCopChannel killer("Test/Del");
    int received = 0;
    QObject::connect(&killer, &QCopChannel::received, [&] { ++received; victim.reset(); });
    QObject::connect(victim.get(), &QCopChannel::received, [&] { ++received; });
    OzTest::QCopRecorder::inject("Test/Del", "x()");
    EXPECT_GE(received, 1);
    EXPECT_FALSE(victim);
}

TEST_F(QCopTest, RecorderCapturesSends)
{
    OzTest::QCopRecorder recorder;
    {
        QCopEnvelope envelope("QPE/System", "closeFile(QString,QString)");
        envelope << QStringLiteral("F0:ADDRESS.BOX") << QStringLiteral("addressbook");
    }
    QCopChannel::send("QPE/TaskBar", "reloadApplets()");
    ASSERT_EQ(recorder.messages().size(), 2);
    const auto close = recorder.sent("QPE/System", "closeFile(QString,QString)");
    ASSERT_EQ(close.size(), 1);
    EXPECT_EQ(close.first().data,
              OzTest::QCopRecorder::pack(QStringLiteral("F0:ADDRESS.BOX"), QStringLiteral("addressbook")));
    EXPECT_EQ(recorder.count("QPE/TaskBar", "reloadApplets()"), 1);
}

TEST_F(QCopTest, NestedRecordersEachSeeEveryMessage)
{
    OzTest::QCopRecorder outer;
    {
        OzTest::QCopRecorder inner;
        QCopChannel::send("QPE/TaskBar", "reloadApplets()");
        EXPECT_EQ(inner.count("QPE/TaskBar", "reloadApplets()"), 1);
    }
    // The inner one's end must not leave the outer one deaf.
    QCopChannel::send("QPE/TaskBar", "reloadApplets()");
    EXPECT_EQ(outer.count("QPE/TaskBar", "reloadApplets()"), 2);
}

// A second process on the session bus answers "ping(QString)" on "Test/Peer" with
// "pong(QString)" on "Test/Main".
TEST_F(QCopTest, TwoProcessesExchangeMessagesOverTheSessionBus)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    QCopChannel replies("Test/Main");
    QSignalSpy spy(&replies, &QCopChannel::received);

    QProcess peer;
    peer.setProgram(QStringLiteral(QCOP_PEER_PATH));
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    ASSERT_TRUE(peer.waitForStarted(5000));
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready"));

    // The peer's bus subscription may land a moment after it says ready: ask again until answered.
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, [] {
        QCopEnvelope envelope("Test/Peer", "ping(QString)");
        envelope << QStringLiteral("across");
    });
    retry.start(100);
    ASSERT_TRUE(spy.wait(10000));
    retry.stop();
    EXPECT_EQ(spy.at(0).at(0).toByteArray(), QByteArray("pong(QString)"));
    QDataStream stream(spy.at(0).at(1).toByteArray());
    QString text;
    stream >> text;
    EXPECT_EQ(text, QStringLiteral("across"));
    EXPECT_TRUE(peer.waitForFinished(5000));
    EXPECT_EQ(peer.exitCode(), 0);
}

TEST_F(QCopTest, OtherHomeIsAnotherDomain)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root());
    peer.setProcessEnvironment(env);
    peer.setProgram(QStringLiteral(QCOP_PEER_PATH));
    peer.setArguments({QStringLiteral("--once")});
    peer.start();
    ASSERT_TRUE(peer.waitForStarted(5000));
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    {
        QCopEnvelope envelope("Test/Peer", "ping(QString)");
        envelope << QStringLiteral("lost");
    }
    // The peer exits with 1 when a ping reaches it, 0 after waiting in vain.
    EXPECT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0);
}

} // namespace
