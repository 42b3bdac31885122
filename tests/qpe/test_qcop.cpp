/*
 * Checks message passing over named channels, first inside one process and then between processes
 * over the session bus. In the first group a channel listens through a signal spy, or a recorder
 * notes what is sent, while an envelope or a static send posts the message. A spied message needs
 * a run of the event loop before it shows up. The bus group starts a peer program and compares the
 * numbers that got through with the run from 0 to 199. Arguments travel as QDataStream bytes, so a
 * reader must take out the same types in the order they were written.
 */
#include <qpe/qcopchannel.h>
#include <qpe/qcopenvelope.h>

#include "environment.h"
#include "qcoprecorder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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
        // The inner scope matters: the envelope goes out when it is destroyed at the closing
        // brace, after both arguments are in it.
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
    // One more pass of the loop gives a misdirected message the chance to arrive; without it a
    // count of 0 could just mean that the check came too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(otherSpy.count(), 0);
}

TEST_F(QCopTest, RegistrationFollowsChannelLifetime)
{
    EXPECT_FALSE(QCopChannel::isRegistered("Test/Life"));
    {
        QCopChannel first("Test/Life");
        // Two channels share the name and both end at the closing brace, so the last check covers
        // a name whose holders are all gone.
        QCopChannel second("Test/Life");
        EXPECT_TRUE(QCopChannel::isRegistered("Test/Life"));
    }
    EXPECT_FALSE(QCopChannel::isRegistered("Test/Life"));
}

TEST_F(QCopTest, ReceiverMayDeleteAnotherReceiver)
{
    // Held by a smart pointer so that the slot below can destroy it in the middle of a delivery.
    auto victim = std::make_unique<QCopChannel>("Test/Del");
    QCopChannel killer("Test/Del");
    int received = 0;
    QObject::connect(&killer, &QCopChannel::received, [&] { ++received; victim.reset(); });
    QObject::connect(victim.get(), &QCopChannel::received, [&] { ++received; });
    // No event loop runs between this call and the checks, so inject() has to deliver before it
    // returns.
    OzTest::QCopRecorder::inject("Test/Del", "x()");
    // Either order of delivery is accepted: 1 if the killer is served first, 2 if the victim got
    // the message before it was deleted.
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
    // The recorder is read without running the event loop, so it must note a message at the moment
    // of sending.
    ASSERT_EQ(recorder.messages().size(), 2);
    const auto close = recorder.sent("QPE/System", "closeFile(QString,QString)");
    ASSERT_EQ(close.size(), 1);
    // Compares raw bytes, so pack() must stream the same types in the same order as the envelope
    // did.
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
    // One message from the time both recorders lived and one from after the inner one ended.
    EXPECT_EQ(outer.count("QPE/TaskBar", "reloadApplets()"), 2);
}

// ---- Between processes, over the session bus ---------------------------------------------

class QCopBusTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no peer is started
        // without a bus.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run the tests under dbus-run-session, as test.sh does";
    }

    // Starts the peer program with arguments and HOME set to home.
    static void startPeer(QProcess &peer, const QStringList &arguments, const QString &home)
    {
        // The copy of the whole environment lets the peer inherit the session bus address; only
        // HOME is replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        peer.setProcessEnvironment(env);
        peer.setProgram(QStringLiteral(QCOP_PEER_PATH));
        peer.setArguments(arguments);
        // Errors go straight to the test's own error output, which leaves the peer's standard
        // output with nothing but the lines the tests parse.
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start();
    }

    // "got" and the numbers 0 to count - 1, as the peer tells what reached it.
    static QByteArray allNumbers(int count)
    {
        // A count of 3 gives "got 0 1 2", and a count of 0 gives the bare "got" that a peer of
        // another home is expected to print.
        QByteArray line = "got";
        for (int i = 0; i < count; ++i)
            line += ' ' + QByteArray::number(i);
        return line;
    }

    // Also passed to the peer as an argument, so that both sides work with the same number.
    static constexpr int burst = 200;
};

// Numbered messages sent once, with nothing sent again: every one arrives, once and in order,
// in a process of the same home, also when that home is named through a link; a process of
// another home gets none.
TEST_F(QCopBusTest, ABurstReachesAProcessOfTheSameHomeWhole)
{
    ASSERT_TRUE(QFile::link(home(), root() + QLatin1String("/linked-home")));
    ASSERT_TRUE(QDir().mkpath(root() + QLatin1String("/other-home")));
    struct Case
    {
        const char *what;
        QString home;
        QByteArray got;
    };
    const Case cases[] = {
        {"same home", home(), allNumbers(burst)},
        {"same home through a link", root() + QLatin1String("/linked-home"), allNumbers(burst)},
        {"another home", root() + QLatin1String("/other-home"), "got"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess peer;
        startPeer(peer, {QStringLiteral("--receive"), QString::number(burst)}, c.home);
        ASSERT_TRUE(peer.waitForStarted(5000));
        ASSERT_TRUE(peer.waitForReadyRead(10000));
        // The burst must wait for this line: each number is sent once, and a peer that is not
        // listening yet would miss it for good.
        ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready"));
        for (int i = 0; i < burst; ++i) {
            // Built anew on each pass, so every number travels as a message of its own.
            QCopEnvelope envelope("Test/Peer", "number(int)");
            envelope << qint32(i);
        }
        // The peer has to end by itself in this time, even in the case where no message reaches
        // it.
        ASSERT_TRUE(peer.waitForFinished(20000));
        EXPECT_EQ(peer.exitCode(), 0);
        EXPECT_EQ(peer.readAll().trimmed(), c.got);
    }
}

// A program that sends and ends at once, from main() or from its event loop, loses nothing.
TEST_F(QCopBusTest, ABurstSentJustBeforeTheSenderExitsArrivesWhole)
{
    for (const char *mode : {"--send", "--send-in-loop"}) {
        SCOPED_TRACE(mode);
        // Must exist before the peer starts, since the peer sends at once and does not repeat
        // anything.
        QCopChannel channel("Test/Main");
        QList<int> numbers;
        QObject::connect(&channel, &QCopChannel::received, [&numbers](const QByteArray &message, const QByteArray &data) {
            QDataStream in(data);
            qint32 number = -1;
            in >> number;
            if (message == "number(int)")
                numbers.append(number);
        });
        QProcess peer;
        startPeer(peer, {QLatin1String(mode), QString::number(burst)}, home());
        ASSERT_TRUE(peer.waitForFinished(20000));
        EXPECT_EQ(peer.exitCode(), 0);
        QDeadlineTimer deadline(10000);
        // The sender has already exited here; what it sent is collected until all 200 numbers are
        // in or ten seconds have passed.
        while (numbers.size() < burst && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QList<int> expected;
        for (int i = 0; i < burst; ++i)
            expected.append(i);
        // Comparing whole lists catches a gap, a repeated number and a wrong order alike, for
        // example 0, 2, 1.
        EXPECT_EQ(numbers, expected);
    }
}

} // namespace
