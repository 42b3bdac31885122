#include <qpe/qpeapplication.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define OZTEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OZTEST_LEAK_CHECK 1
#endif
#endif
#ifdef OZTEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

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
    // Qt wants a runtime folder of the user's own, with no access for others.
    const QString runtime = home.path() + QLatin1String("/runtime");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QDir().mkdir(runtime) || !QFile::setPermissions(runtime, ownerOnly))
        return 2;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QPEApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
#ifdef OZTEST_LEAK_CHECK
    // Leaks are counted once the application is gone, before the process's static clean-up:
    // there Qt stops its D-Bus thread, which now and then leaves that thread's state behind.
    __lsan_do_leak_check();
#endif
    return result;
}
