#include <qpe/modal.h>
#include <qpe/ozplatform.h>
#include <qpe/qcopchannel.h>
#include <qpe/qpeapplication.h>
#include <qpe/safefile.h>

#include "environment.h"
#include "fakedevice.h"
#include "modalanswerer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using PlatformTest = OzTest::Environment;

TEST_F(PlatformTest, DevicePathsLieUnderTheSysroot)
{
    EXPECT_EQ(OzPlatform::devicePath(QStringLiteral("/proc/meminfo")), sysRoot() + "/proc/meminfo");
    setEnv("OZ_SYSROOT", QByteArray("/tmp/root///"));
    EXPECT_EQ(OzPlatform::devicePath(QStringLiteral("/dev/apm_bios")), QStringLiteral("/tmp/root/dev/apm_bios"));
    EXPECT_EQ(OzPlatform::devicePath(QStringLiteral("relative")), QStringLiteral("relative"));
    setEnv("OZ_SYSROOT", std::nullopt);
    EXPECT_EQ(OzPlatform::devicePath(QStringLiteral("/proc/meminfo")), QStringLiteral("/proc/meminfo"));
}

TEST_F(PlatformTest, RootFoldersFollowTheEnvironment)
{
    EXPECT_EQ(QPEApplication::qpeDir(), qpeDir() + "/");
    EXPECT_EQ(QPEApplication::documentDir(), documentsDir());
    EXPECT_EQ(OzPlatform::settingsDir(), settingsDir());
    setEnv("QPEDIR", std::nullopt);
    EXPECT_EQ(QPEApplication::qpeDir(), sysRoot() + "/home/QtPalmtop/");
    EXPECT_FALSE(QCoreApplication::applicationName().isEmpty());
}

TEST_F(PlatformTest, SafeWriterReplacesOnlyOnCommit)
{
    const QString path = writeFile(root() + "/data", "old");
    {
        OzPlatform::SafeFileWriter writer(path);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write("new contents"));
        EXPECT_EQ(readFile(path), QByteArray("old"));
        EXPECT_TRUE(QFile::exists(path + ".new"));
        // Destroyed without commit: nothing changes and nothing is left behind.
    }
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(path + ".new"));

    EXPECT_TRUE(OzPlatform::SafeFileWriter::writeFile(path, "new contents"));
    EXPECT_EQ(readFile(path), QByteArray("new contents"));
    EXPECT_FALSE(QFile::exists(path + ".new"));
}

TEST_F(PlatformTest, SafeWriterFailuresKeepTheOldFile)
{
    const QString path = writeFile(root() + "/kept", "old");
    QString error;
    EXPECT_FALSE(OzPlatform::SafeFileWriter::writeFile(root() + "/missing/folder/file", "x", &error));
    EXPECT_FALSE(error.isEmpty());

    // The rename cannot replace a non-empty folder standing at the target.
    ASSERT_TRUE(QDir().mkpath(root() + "/dir/inside"));
    EXPECT_FALSE(OzPlatform::SafeFileWriter::writeFile(root() + "/dir", "x"));
    EXPECT_FALSE(QFile::exists(root() + "/dir.new"));

    OzPlatform::SafeFileWriter unopened(path);
    EXPECT_FALSE(unopened.write("x"));
    EXPECT_FALSE(unopened.commit());
    EXPECT_EQ(readFile(path), QByteArray("old"));
}

TEST_F(PlatformTest, SafeWriterKeepsThePermissionsOfTheFileItReplaces)
{
    const QString path = root() + "/perms";
    const mode_t savedMask = ::umask(022);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0444), mode_t(0755)}) {
        QFile::remove(path);
        writeFile(path, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        // A stale ".new" from an earlier failure must not lend its own bits.
        writeFile(path + ".new", "stale");
        ::chmod(QFile::encodeName(path + ".new").constData(), 0666);

        EXPECT_TRUE(OzPlatform::SafeFileWriter::writeFile(path, "new"));
        struct stat after = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(readFile(path), QByteArray("new"));
    }
    QFile::remove(path);
    EXPECT_TRUE(OzPlatform::SafeFileWriter::writeFile(path, "first"));
    struct stat created = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, mode_t(0644));
    ::umask(savedMask);
}

TEST_F(PlatformTest, SafeWriterNeverWritesThroughALinkInItsPlace)
{
    const QString path = writeFile(root() + "/settings", "old");
    const QString victim = writeFile(root() + "/victim", "precious");
    ASSERT_TRUE(QFile::link(victim, path + ".new"));
    EXPECT_TRUE(OzPlatform::SafeFileWriter::writeFile(path, "new"));
    EXPECT_EQ(readFile(victim), QByteArray("precious"));
    EXPECT_EQ(readFile(path), QByteArray("new"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}

TEST_F(PlatformTest, ModalSeamAnswersAndRecords)
{
    OzTest::ModalAnswerer answerer;
    answerer.enqueue(QMessageBox::No);
    EXPECT_EQ(OzPlatform::question(nullptr, QStringLiteral("Delete"), QStringLiteral("Sure?")), QMessageBox::No);
    EXPECT_EQ(OzPlatform::warning(nullptr, QStringLiteral("Error"), QStringLiteral("<p>Bad.<p>")), QMessageBox::Ok);
    EXPECT_EQ(OzPlatform::question(nullptr, QStringLiteral("Q"), QStringLiteral("?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::Yes);
    ASSERT_EQ(answerer.boxes().size(), 3);
    EXPECT_EQ(answerer.boxes().at(1).icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.boxes().at(1).title, QStringLiteral("Error"));
    EXPECT_EQ(answerer.boxes().at(1).text, QStringLiteral("<p>Bad.<p>"));
}

TEST_F(PlatformTest, NestedModalAnswererHandsBackWhenItGoes)
{
    OzTest::ModalAnswerer outer(QMessageBox::Yes);
    {
        OzTest::ModalAnswerer inner(QMessageBox::No);
        EXPECT_EQ(OzPlatform::question(nullptr, QStringLiteral("Q"), QStringLiteral("?")), QMessageBox::No);
    }
    // Without the outer answerer this box would wait for a user that never comes.
    EXPECT_EQ(OzPlatform::question(nullptr, QStringLiteral("Q"), QStringLiteral("?")), QMessageBox::Yes);
    EXPECT_EQ(outer.boxes().size(), 1);
}

TEST_F(PlatformTest, FakeDeviceTableIsUsedAndRestored)
{
    const OzPlatform::DeviceCalls before = OzPlatform::deviceCalls();
    {
        OzTest::FakeDevice device;
        device.onOpen = [](const char *, int) { return 42; };
        device.onIoctl = [](int fd, unsigned long request, void *argument) {
            *static_cast<int *>(argument) = int(request) + fd;
            return 0;
        };
        device.onClose = [](int) { return 0; };
        const OzPlatform::DeviceCalls &calls = OzPlatform::deviceCalls();
        const int fd = calls.open("/dev/fake", O_RDONLY);
        int value = 0;
        EXPECT_EQ(calls.ioctl(fd, 100, &value), 0);
        EXPECT_EQ(value, 142);
        calls.close(fd);
        ASSERT_EQ(device.ioctls().size(), 1);
        EXPECT_EQ(device.ioctls().first().request, 100u);
        EXPECT_EQ(device.opened(), QList<QByteArray>{"/dev/fake"});
        EXPECT_EQ(device.closed(), QList<int>{42});
    }
    EXPECT_EQ(OzPlatform::deviceCalls().open, before.open);
}

class PressRecorder : public QWidget
{
public:
    QList<Qt::MouseButton> presses;

protected:
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->button()); }
};

TEST_F(PlatformTest, HeldPenBecomesRightPress)
{
    PressRecorder widget;
    widget.resize(100, 100);
    QPEApplication::setStylusOperation(&widget, QPEApplication::RightOnHold);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.presses.size() == 2; }, 5000));
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(widget.presses, (QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton}));

    widget.presses.clear();
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::qWait(700);
    EXPECT_EQ(widget.presses, QList<Qt::MouseButton>{Qt::LeftButton});

    widget.presses.clear();
    QPEApplication::setStylusOperation(&widget, QPEApplication::LeftOnly);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::qWait(700);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(widget.presses, QList<Qt::MouseButton>{Qt::LeftButton});
}

TEST_F(PlatformTest, VolumeChangeMessageRaisesSignal)
{
    auto *app = qobject_cast<QPEApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    QSignalSpy spy(app, &QPEApplication::volumeChanged);
    QByteArray data;
    QDataStream(&data, QIODevice::WriteOnly) << true;
    QCopChannel::send("QPE/System", "volumeChange(bool)", data);
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_TRUE(spy.at(0).at(0).toBool());
}

} // namespace
