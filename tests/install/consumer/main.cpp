// An application outside the tree, built against an installed copy of the library.
#include <oz/ozmisc.h>
#include <qpe/config.h>
#include <qpe/qpeapplication.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QPEApplication app(argc, argv);
    {
        Config config(QStringLiteral("consumer"));
        config.setGroup(QStringLiteral("Run"));
        config.writeEntry(QStringLiteral("Scale"), OzMisc::getResolutionScale());
    }
    Config config(QStringLiteral("consumer"));
    config.setGroup(QStringLiteral("Run"));
    const int scale = config.readNumEntry(QStringLiteral("Scale"), 0);
    std::printf("scale %d\n", scale);
    return scale >= 1 ? 0 : 1;
}
