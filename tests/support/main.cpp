#include <qpe/qpeapplication.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Headless, and never the real home: a test that forgets its fixture still writes
    // only into a folder of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QPEDIR", QFile::encodeName(home.path() + QLatin1String("/qpe")));
    qputenv("OZ_SYSROOT", QFile::encodeName(home.path() + QLatin1String("/sys")));

    ::testing::InitGoogleTest(&argc, argv);
    QPEApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
