// A second process for the message-bus tests: answers one ping, or with --once reports
// whether any ping reached it within a second.
#include <qpe/qcopchannel.h>
#include <qpe/qcopenvelope.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool once = app.arguments().contains(QStringLiteral("--once"));
    QCopChannel channel("Test/Peer");
    QObject::connect(&channel, &QCopChannel::received, [once](const QByteArray &message, const QByteArray &data) {
        if (message != "ping(QString)")
            return;
        if (once) {
            QCoreApplication::exit(1);
            return;
        }
        QDataStream in(data);
        QString text;
        in >> text;
        QCopEnvelope reply("Test/Main", "pong(QString)");
        reply << text;
        QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    });
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(once ? 1500 : 15000, [once] { QCoreApplication::exit(once ? 0 : 3); });
    return app.exec();
}
