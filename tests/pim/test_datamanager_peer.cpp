// A second application for the box-sharing tests. Arguments: the box path, the application's
// name and, optionally, how long a released box waits for "openFile" (milliseconds).
// Commands on standard input, one a line:
//   open   makes a data manager of the box and says "opened 1" (or "opened 0")
//   state  says "state 1" while the manager holds the box, else "state 0"
//   view   sorts the manager's view by UCHR (a temporary view) and says "view 1" (or "view 0")
//   close  destroys the manager and says "closed"
//   quit   ends the program (so does the end of input)
// Each "closeFile(QString,QString)" of another application is told as "heard N", N counting
// them from the start; the data managers of this process have seen it once it is told.
#include "ozpdatamanager_p.h"

#include <qpe/qcopchannel.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QByteArray box = argv[1];
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    if (argc > 3)
        OzPDtm::setReleaseWaitLimit(QByteArray(argv[3]).toInt());

    std::unique_ptr<OzPDtm::OzPDataManager> manager;
    int heard = 0;
    QCopChannel system("QPE/System");
    QObject::connect(&system, &QCopChannel::received, [&heard](const QByteArray &message, const QByteArray &data) {
        QDataStream in(data);
        QString path;
        QString application;
        in >> path >> application;
        if (message == "closeFile(QString,QString)" && application != QCoreApplication::applicationName())
            say("heard " + QByteArray::number(++heard));
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, int(got));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "open") {
                manager = std::make_unique<OzPDtm::OzPDataManager>(box.constData());
                say("opened " + QByteArray::number(manager->isOpened() ? 1 : 0));
            } else if (command == "view") {
                say("view " + QByteArray::number(manager && manager->sort("UCHR", true) ? 1 : 0));
            } else if (command == "state") {
                say("state " + QByteArray::number(manager && manager->isOpened() ? 1 : 0));
            } else if (command == "close") {
                manager.reset();
                say("closed");
            } else if (command == "quit") {
                manager.reset();
                input.setEnabled(false);
                // Let the bus carry the release before the process goes.
                QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
            }
        }
    });
    QTimer::singleShot(120000, [] { QCoreApplication::exit(3); });
    // Qt holds back bus messages until the event loop runs; ready is said from there.
    QTimer::singleShot(0, [] { say("ready"); });
    return app.exec();
}
