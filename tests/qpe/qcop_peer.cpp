// A second process for the message-bus tests. Numbered messages are "number(int)".
//   --receive N   says "ready", takes numbers on "Test/Peer" until N came or two seconds
//                 passed without one, says "got" and the numbers in the order they came
//                 (blank-separated), and exits.
//   --send N      sends the numbers 0 to N - 1 on "Test/Main" from main() and returns at once.
//   --send-in-loop N  the same from a running event loop, which then quits at once.
#include <qpe/qcopchannel.h>
#include <qpe/qcopenvelope.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QTimer>

#include <cstdio>

namespace {

void sendNumbers(int count)
{
    for (int i = 0; i < count; ++i) {
        QCopEnvelope envelope("Test/Main", "number(int)");
        envelope << qint32(i);
    }
}

int receive(int count)
{
    QCopChannel channel("Test/Peer");
    QByteArray got = "got";
    int received = 0;
    QTimer quiet;
    quiet.setSingleShot(true);
    QObject::connect(&quiet, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    QObject::connect(&channel, &QCopChannel::received, [&](const QByteArray &message, const QByteArray &data) {
        if (message != "number(int)")
            return;
        QDataStream in(data);
        qint32 number = -1;
        in >> number;
        got += ' ' + QByteArray::number(number);
        if (++received == count)
            QCoreApplication::exit(0);
        else
            quiet.start(2000);
    });
    // Qt holds back bus messages until the event loop runs; ready is said from there.
    QTimer::singleShot(0, [&quiet] {
        std::printf("ready\n");
        std::fflush(stdout);
        quiet.start(3000);
    });
    const int result = QCoreApplication::exec();
    std::printf("%s\n", got.constData());
    std::fflush(stdout);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    const int count = arguments.at(2).toInt();
    if (arguments.at(1) == QLatin1String("--receive"))
        return receive(count);
    if (arguments.at(1) == QLatin1String("--send")) {
        sendNumbers(count);
        return 0;
    }
    if (arguments.at(1) == QLatin1String("--send-in-loop")) {
        QTimer::singleShot(0, [count] {
            sendNumbers(count);
            QCoreApplication::quit();
        });
        return QCoreApplication::exec();
    }
    return 2;
}
