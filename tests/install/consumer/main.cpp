// An application outside the tree, built against an installed copy of the library.
#include <oz/ozmisc.h>
#include <qpe/config.h>
#include <qpe/dialogaccept.h>
#include <qpe/ozplatform.h>
#include <qpe/qpeapplication.h>

#include <QDialog>
#include <QFile>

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

    // The platform's free functions reach a user as its classes do.
    QDialog dialog;
    OzPlatform::installDialogAccept(&dialog);
    QFile written;
    const bool opened = OzPlatform::openRegularFile(written, OzPlatform::settingsDir() + QStringLiteral("/consumer.conf"));
    std::printf("settings file %s\n", opened ? "opened" : "missing");
    return scale >= 1 && opened ? 0 : 1;
}
