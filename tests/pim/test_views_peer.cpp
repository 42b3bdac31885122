// A second application for the category selector's tests: takes the category-editing marker at
// the path of its first argument as an editor does, prints "locked" and holds it until killed.
#include <QCoreApplication>
#include <QFile>
#include <QLockFile>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QLockFile marker(QFile::decodeName(argv[1]));
    marker.setStaleLockTime(0);
    if (!marker.tryLock(0))
        return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
