// A second application for the box-sharing tests: opens the box named by its argument with
// a data manager, says "opened 1" (or "opened 0"), and lets go of it on the line "close".
#include <oz/ozpdatamanager.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    auto manager = std::make_unique<OzPDtm::OzPDataManager>(argv[1]);
    std::printf("opened %d\n", manager->isOpened() ? 1 : 0);
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&manager, &input] {
        char line[64] = {};
        const ssize_t got = read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0 || QByteArray(line).trimmed() == "close") {
            input.setEnabled(false);
            manager.reset();
            std::printf("closed\n");
            std::fflush(stdout);
            // Let the bus carry the release before the process goes.
            QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
        }
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    return app.exec();
}
