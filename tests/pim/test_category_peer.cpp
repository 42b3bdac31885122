// A second application for the category and calendar tests, named by its first argument.
//   <name> add <label prefix> <count>: adds that many categories and prints "id <n>" for each.
//   <name> view <box> <category>: opens the box, shows the category's view and prints
//     "ready <count>"; on the line "state" prints "state <count of the current view>".
//   <name> retitle <yyyy-MM-dd> <description>: gives the calendar's first event of that day the
//     description and prints "edited 1" (or "edited 0").
#include <oz/ozcategories.h>
#include <oz/ozdatebookdb.h>
#include <oz/ozpdatamanager.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

int add(const QString &prefix, int count)
{
    OzCategory::OzCategories store;
    for (int i = 0; i < count; ++i)
        std::printf("id %d\n", store.addCategory(prefix + QString::number(i)));
    std::fflush(stdout);
    return 0;
}

int view(QCoreApplication &app, const char *box, int category)
{
    auto manager = std::make_unique<OzPDtm::OzPDataManager>(box);
    const bool shown = manager->isOpened() && manager->enableFilter(category);
    std::printf("ready %d\n", shown ? manager->count() : -1);
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&manager, &input] {
        char line[64] = {};
        const ssize_t got = read(STDIN_FILENO, line, sizeof line - 1);
        if (got > 0 && QByteArray(line).trimmed() == "state") {
            std::printf("state %d\n", manager->count());
            std::fflush(stdout);
            return;
        }
        input.setEnabled(false);
        manager.reset();
        QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    });
    QTimer::singleShot(30000, [] { QCoreApplication::exit(3); });
    return app.exec();
}

int retitle(QCoreApplication &app, const QDate &day, const QString &description)
{
    bool edited = false;
    {
        OzDateBookDB calendar(true);
        const QList<EffectiveEvent> entries = calendar.getEffectiveEvents(day, day);
        if (!entries.isEmpty()) {
            Event event = entries.first().event();
            event.setDescription(description);
            edited = calendar.editEvent(entries.first().event(), event);
        }
    }
    std::printf("edited %d\n", edited ? 1 : 0);
    std::fflush(stdout);
    // Let the bus carry the release of the box before the process goes.
    QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    const QByteArray mode = argv[2];
    if (mode == "add")
        return add(QString::fromLocal8Bit(argv[3]), QByteArray(argv[4]).toInt());
    if (mode == "retitle")
        return retitle(app, QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate), QString::fromLocal8Bit(argv[4]));
    if (mode == "view")
        return view(app, argv[3], QByteArray(argv[4]).toInt());
    return 2;
}
