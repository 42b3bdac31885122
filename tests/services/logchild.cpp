// A program for the log tests: sends its standard error into the ring named after itself
// (OzLog with no name) and writes one line there.
#include <oz/ozlog.h>

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const OzLog log(OzLog::ToFile);
    OzLog::putf(-1, "from %s", "the child");
    return 0;
}
