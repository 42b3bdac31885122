/*
 * Plays the network server for OzNetChannel: tests inject messages on the QPE/Network channel,
 * then look at the state, the signals and the requests the channel sends back. The state is a
 * number from 0 to 4, with a separate flag for an established connection. Connect() may open a
 * modal dialog and return only when it closes, so tests queue the server's answers or button
 * clicks before calling it. The time limit of that dialog is a static value, which the fixture
 * saves and restores around each test.
 */
#include <oz/connectdialog.h>
#include <oz/oznetchannel.h>

#include "environment.h"
#include "oznetchannel_p.h"
#include "qcoprecorder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

using OzTest::QCopRecorder;

// A message as it travels on the channel: its full signature and its packed arguments.
struct Message
{
    QByteArray name;
    QByteArray data;
};

Message up() { return {"up()", {}}; }
Message down() { return {"down()", {}}; }
Message failed() { return {"failed()", {}}; }
// The message needs a string as well as the number, so a fixed text fills that place.
Message status(int state) { return {"status(int,QString)", QCopRecorder::pack(qint32(state), QStringLiteral("text"))}; }
Message establish(int flag) { return {"establish(int)", QCopRecorder::pack(qint32(flag))}; }
Message available(const QStringList &list) { return {"available(QStringList)", QCopRecorder::pack(list)}; }
Message progress(const QString &text, int value = 0) { return {"progress(QString,int)", QCopRecorder::pack(text, qint32(value))}; }
Message connectResult(int code, const QString &text) { return {"connectResult(int,QString)", QCopRecorder::pack(qint32(code), text)}; }

// Messages are injected in list order and have taken effect when this returns; the tests read the
// channel's state straight afterwards.
void deliver(const QList<Message> &messages)
{
    for (const Message &m : messages)
        QCopRecorder::inject("QPE/Network", m.name, m.data);
}

class NetChannelTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        // One test shortens this static limit, and without the restore in TearDown() later tests
        // would run with the short one.
        savedTimeout = OzNetChannelPrivate::dialogTimeout;
    }
    void TearDown() override
    {
        OzNetChannelPrivate::dialogTimeout = savedTimeout;
        Environment::TearDown();
    }

    // Records the channel's signals in order.
    void watch(OzNetChannel &channel)
    {
        // The connections have no context object and capture this fixture. That holds because the
        // channels are locals of the tests and end before it.
        QObject::connect(&channel, &OzNetChannel::changed, [this](int s) { events << QStringLiteral("changed %1").arg(s); });
        QObject::connect(&channel, &OzNetChannel::progress,
                         [this](const QString &t, int v) { events << QStringLiteral("progress %1 %2").arg(t).arg(v); });
        QObject::connect(&channel, &OzNetChannel::response,
                         [this](int c, const QString &t) { events << QStringLiteral("response %1 %2").arg(c).arg(t); });
    }

    // Runs work from the event loop of the dialog that is about to open.
    static void whileOpen(std::function<void()> work) { QTimer::singleShot(0, std::move(work)); }
    // Null when no modal window is open or when the open one is of another class, so it also
    // serves to check that the dialog has gone.
    static connectDialog *openDialog() { return qobject_cast<connectDialog *>(QApplication::activeModalWidget()); }

    // The request names the calling program first, as a C string in the local encoding, and then
    // the connection as a QString.
    QByteArray connectRequest(const QString &name) const
    {
        const QByteArray program = QCoreApplication::arguments().value(0).toLocal8Bit();
        return QCopRecorder::pack(program.constData(), name);
    }

    QStringList events;
    QCopRecorder recorder;
    int savedTimeout = 0;
};

TEST_F(NetChannelTest, ANewChannelAsksTheServer)
{
    // Creating the channel is enough to send the query. Until an answer comes the state is 0,
    // which counts as neither ready nor established.
    const OzNetChannel channel;
    EXPECT_EQ(channel.status(), 0);
    EXPECT_FALSE(channel.isEstablish());
    EXPECT_FALSE(channel.isReady());
    const QList<QCopRecorder::Message> queries = recorder.sent("QPE/Network", "query(int)");
    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries.first().data, QCopRecorder::pack(qint32(6)));
}

TEST_F(NetChannelTest, MessagesDriveTheState)
{
    const QStringList lan{QStringLiteral("lan")};
    // The setup messages are delivered before the signals are watched, so events lists only what
    // the second group of messages causes.
    struct Case
    {
        const char *name;
        QList<Message> setup;
        QList<Message> messages;
        QStringList events;
        int state;
        bool established;
    };
    // Reaching the same state again is normally silent, but becoming established counts as a
    // change: establish after up signals 4 again. A plain down() acts only in state 2: with a list
    // it signals 2 again, without one it falls to 1. An establish without a flag in state 3 sets
    // only the established flag, which a later status of 4 keeps and one of 2 clears. The first
    // progress message moves the state to 3 and signals that before the progress itself.
    const Case cases[] = {
        {"up twice", {}, {up(), up()}, {QStringLiteral("changed 4")}, 4, false},
        {"down with a list in state 2", {available(lan), status(2)}, {down()}, {QStringLiteral("changed 2")}, 2, false},
        {"down with a list in state 1", {available(lan), status(1), establish(0)}, {down()}, {}, 1, false},
        {"down without a list in state 4", {status(4), establish(0)}, {down()}, {}, 4, false},
        {"down without a list in state 2", {status(2)}, {down()}, {QStringLiteral("changed 1")}, 1, false},
        {"down without a list in state 3", {status(3)}, {down()}, {}, 3, false},
        {"establish without a flag while connecting", {status(3)}, {establish(0)}, {}, 3, true},
        {"establish after up", {up()}, {establish(0)}, {QStringLiteral("changed 4")}, 4, true},
        {"establish with a flag", {}, {establish(1)}, {QStringLiteral("changed 4")}, 4, true},
        {"establish again", {establish(1)}, {establish(1)}, {}, 4, true},
        {"status", {}, {status(3), status(3)}, {QStringLiteral("changed 3")}, 3, false},
        {"status below up clears established", {establish(1)}, {status(2)}, {QStringLiteral("changed 2")}, 2, false},
        {"status up keeps established", {status(3), establish(0)}, {status(4)}, {QStringLiteral("changed 4")}, 4, true},
        {"unknown states are ignored", {status(2)}, {status(7), status(-1), status(5)}, {}, 2, false},
        {"failed", {establish(1)}, {failed(), failed()}, {QStringLiteral("changed 2")}, 2, false},
        {"progress", {}, {progress(QStringLiteral("Dialing"), 5), progress(QStringLiteral("Login"))},
         {QStringLiteral("changed 3"), QStringLiteral("progress Dialing 5"), QStringLiteral("progress Login 0")}, 3, false},
        {"a list makes an empty state available", {status(1)}, {available(lan)}, {QStringLiteral("changed 2")}, 2, false},
        {"a list leaves other states", {status(3)}, {available(lan)}, {}, 3, false},
        {"a list keeps an established connection", {establish(1)}, {available(lan)}, {}, 4, true},
        {"an empty list leaves nothing", {establish(1)}, {available({})}, {QStringLiteral("changed 1")}, 1, false},
        {"connect results pass through", {status(2)}, {connectResult(-2, QStringLiteral("busy"))},
         {QStringLiteral("response -2 busy")}, 2, false},
        {"others are ignored", {}, {{"query(int)", QCopRecorder::pack(qint32(6))}, {"status(int,QString)", {}}}, {}, 0, false},
    };
    for (const Case &c : cases) {
        // Each case gets a new channel, so no state or list is carried over from the case before.
        OzNetChannel channel;
        deliver(c.setup);
        events.clear();
        watch(channel);
        deliver(c.messages);
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(channel.status(), c.state) << c.name;
        EXPECT_EQ(channel.isEstablish(), c.established) << c.name;
    }
}

TEST_F(NetChannelTest, StatePredicates)
{
    struct Case
    {
        int state;
        bool ready, available, down, connected;
    };
    // Ready holds from 1 up and available from 2 up, while down means exactly 2 and connected
    // exactly 4. State 3 is therefore available but neither down nor connected.
    const Case cases[] = {
        {0, false, false, false, false}, {1, true, false, false, false}, {2, true, true, true, false},
        {3, true, true, false, false}, {4, true, true, false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OzNetChannel::isReady(c.state), c.ready) << c.state;
        EXPECT_EQ(OzNetChannel::isAvailable(c.state), c.available) << c.state;
        EXPECT_EQ(OzNetChannel::isDown(c.state), c.down) << c.state;
        EXPECT_EQ(OzNetChannel::isConnected(c.state), c.connected) << c.state;
    }
}

TEST_F(NetChannelTest, ConnectWithoutADialog)
{
    OzNetChannel channel;
    deliver({status(1)});
    recorder.clear();
    int before = -1;
    // In state 1 the request is sent, but the call returns 0 without waiting for an outcome; the
    // second argument receives the state.
    EXPECT_EQ(channel.Connect(QStringLiteral("Home LAN"), &before), 0);
    EXPECT_EQ(before, 1);
    const QList<QCopRecorder::Message> requests = recorder.sent("QPE/Network", "connectRequest(QString,QString)");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().data, connectRequest(QStringLiteral("Home LAN")));

    // In state 3, establish(0) sets only the flag, and up() then brings the state to 4. Once both
    // hold, Connect() answers 1 straight away and sends nothing.
    deliver({status(3), establish(0), up()});
    recorder.clear();
    // The pointer for the state may be left out.
    EXPECT_EQ(channel.Connect(QStringLiteral("Home LAN")), 1);
    EXPECT_TRUE(recorder.messages().isEmpty());
}

TEST_F(NetChannelTest, TheDialogAsksAndClosesWhenConnected)
{
    OzNetChannel channel;
    deliver({status(2)});
    recorder.clear();
    // The server answers once the dialog has asked.
    QTimer server;
    // Runs inside the dialog's event loop and looks for the request at each tick. It stops its
    // timer before answering, so the answer is given once.
    QObject::connect(&server, &QTimer::timeout, [this, &server] {
        if (recorder.count("QPE/Network", "connectRequest(QString,QString)") == 0)
            return;
        server.stop();
        deliver({progress(QStringLiteral("Dialing")), connectResult(1, QStringLiteral("ok")), up()});
        deliver({establish(1)});
    });
    server.start(1);
    int before = -1;
    EXPECT_EQ(channel.Connect(QStringLiteral("Dial"), &before), 1);
    // This is the state from before the request, not the 4 reached while the dialog was open.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(recorder.sent("QPE/Network", "connectRequest(QString,QString)").size(), 1);
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(NetChannelTest, DialogOutcomes)
{
    // A requests value of 0 means that the number is not checked, not that no request is expected.
    struct Case
    {
        const char *name;
        QList<Message> setup;
        QList<Message> whileOpen;
        int result;
        int statusOut;
        int requests;
    };
    // A negative answer closes the dialog and becomes the result. After a first answer of 5 the
    // later -1 no longer counts, and the connection that follows gives 1. In the third case the
    // channel starts in state 0, so the reported state is the 1 that arrived during the wait.
    // Falling out of state 3 gives 0, and up() alone does not end the dialog.
    const Case cases[] = {
        {"refused", {status(2)}, {connectResult(-3, QStringLiteral("busy"))}, -3, 2, 0},
        {"a second answer is ignored", {status(2)},
         {connectResult(5, QStringLiteral("trying")), connectResult(-1, QStringLiteral("late")), up(), establish(0)}, 1, 2, 0},
        {"nothing available after waiting", {}, {status(1)}, 0, 1, 1},
        {"going down while connecting", {status(3)}, {failed()}, 0, 3, 0},
        {"up but not established stays open until then", {status(3)}, {up(), establish(1)}, 1, 3, 0},
    };
    for (const Case &c : cases) {
        OzNetChannel channel;
        deliver(c.setup);
        recorder.clear();
        const QList<Message> messages = c.whileOpen;
        // Has to be queued before Connect(), which does not return while the dialog is open.
        whileOpen([messages] { deliver(messages); });
        int statusOut = -1;
        EXPECT_EQ(channel.Connect(QStringLiteral("LAN"), &statusOut), c.result) << c.name;
        EXPECT_EQ(statusOut, c.statusOut) << c.name;
        // The request sent after the dialog saw nothing available; a state-2 dialog also asks
        // from its timer, which the messages may beat.
        if (c.requests) {
            EXPECT_EQ(recorder.count("QPE/Network", "connectRequest(QString,QString)"), c.requests) << c.name;
        }
    }
}

TEST_F(NetChannelTest, TheDialogShowsProgressAndHints)
{
    OzNetChannel channel;
    deliver({status(3)});
    QStringList labels;
    // Capturing locals by reference is fine here, because the work runs inside Connect() while
    // this function is still active.
    whileOpen([&] {
        QLabel *label = openDialog()->findChild<QLabel *>();
        labels << label->text();
        deliver({progress(QStringLiteral("Dialing"))});
        labels << label->text();
        // An empty progress text keeps the label as it was, so "Dialing" is expected twice in a
        // row.
        deliver({progress(QString())});
        labels << label->text();
        // The two failure texts are compared in their translated form, and the dialog adds a hint
        // on a new line below them.
        deliver({progress(connectDialog::tr("No carrier"))});
        labels << label->text();
        deliver({progress(connectDialog::tr("Authentication Failed"))});
        labels << label->text();
        // Nothing else ends this connection attempt, so the click is what lets Connect() return,
        // with 0.
        openDialog()->findChild<QPushButton *>()->click();
    });
    EXPECT_EQ(channel.Connect(QStringLiteral("LAN")), 0);
    EXPECT_EQ(labels, (QStringList{connectDialog::tr("Connecting"), QStringLiteral("Dialing"), QStringLiteral("Dialing"),
                                   connectDialog::tr("No carrier") + connectDialog::tr("\nPlease reconfirm connection information."),
                                   connectDialog::tr("Authentication Failed")
                                       + connectDialog::tr("\nPlease reconfirm a user name\n or a password.")}));
}

TEST_F(NetChannelTest, CancelAndTimeOutCloseTheDialog)
{
    {
        OzNetChannel channel;
        deliver({status(3)});
        whileOpen([] { openDialog()->findChild<QPushButton *>()->click(); });
        EXPECT_EQ(channel.Connect(QStringLiteral("LAN")), 0);
    }
    {
        // A server that never answers.
        OzNetChannelPrivate::dialogTimeout = 20;
        OzNetChannel channel;
        int statusOut = -1;
        // No status ever arrives, so the state stays 0 until the shortened limit closes the
        // dialog, and that 0 is also the state reported.
        EXPECT_EQ(channel.Connect(QStringLiteral("LAN"), &statusOut), 0);
        EXPECT_EQ(statusOut, 0);
        // A server whose state is unknown is not asked to connect. The count covers the cancelled
        // attempt above as well, which was already in state 3.
        EXPECT_EQ(recorder.count("QPE/Network", "connectRequest(QString,QString)"), 0);
    }
}

TEST_F(NetChannelTest, TheChannelMayGoWhileTheDialogIsOpen)
{
    auto *parent = new QWidget;
    // The parent owns the channel, and the guarded pointer turns null when the channel is
    // destroyed, so the test can check that safely.
    QPointer<OzNetChannel> channel = new OzNetChannel(parent);
    deliver({status(3)});
    // This destroys the channel while its own Connect() is still running, so the call must come
    // back with 0 without using the object again.
    whileOpen([parent] { delete parent; });
    EXPECT_EQ(channel->Connect(QStringLiteral("LAN")), 0);
    EXPECT_TRUE(channel.isNull());
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(NetChannelTest, DisconnectAndTheConnectSlot)
{
    OzNetChannel channel;
    // Below state 3 there is nothing to end, so neither form of the call may send a message.
    for (int state : {0, 1, 2}) {
        deliver({status(state)});
        channel.Disconnect(true);
        channel.Disconnect(false);
    }
    EXPECT_EQ(recorder.count("QPE/Network", "disconnectRequest()"), 0);
    EXPECT_EQ(recorder.count("QPE/Network", "stop()"), 0);
    deliver({status(3)});
    // In state 3, true asks for a disconnect and false sends stop(). The first call does not keep
    // the second from sending its message.
    channel.Disconnect(true);
    EXPECT_EQ(recorder.count("QPE/Network", "disconnectRequest()"), 1);
    channel.Disconnect(false);
    EXPECT_EQ(recorder.count("QPE/Network", "stop()"), 1);

    // Called by name without arguments, this reaches the slot form of Connect, whose request
    // carries neither program nor connection name.
    ASSERT_TRUE(QMetaObject::invokeMethod(&channel, "Connect"));
    const QList<QCopRecorder::Message> requests = recorder.sent("QPE/Network", "connectRequest()");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().data.isEmpty());
}

} // namespace
