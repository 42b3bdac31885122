/*
 * Feeds made-up /proc files and a faked APM device to the battery status code and checks the
 * figures that come out. A test writes its files first and then calls readStatus(), which makes
 * the shared status on the first call after a reset and refreshes that same object on later ones.
 * Because the object is shared, references taken early see later readings, while copies keep the
 * old ones. The fixture resets it around each test and answers open and ioctl from its own
 * members.
 */
#include <oz/ozpowerstatus.h>
#include <oz/ozpowerstatusmanager.h>

#include "environment.h"
#include "fakedevice.h"
#include "ozpowerstatus_p.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

// Handed out by the fake open as the descriptor of the APM device. No open file stands behind it,
// so the hooks below have to answer every call made on it.
constexpr int apmDeviceFd = 900;

// The hooks read the members of this fixture at the time of the call, so a test can change an
// answer or take the device away between two reads without installing a hook again.
class PowerStatusTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        // A status left over from an earlier test would keep its figures and its choice of slots,
        // so each test starts without one.
        OzPowerStatusManagerPrivate::reset();
        device.onOpen = [this](const char *path, int flags) {
            // The path is compared by its end, so a root directory in front of it does not matter.
            if (!QByteArray(path).endsWith("/dev/apm_bios") || !apmDevicePresent) {
                errno = ENOENT;
                return -1;
            }
            // Only the access mode is kept, so extra flags such as O_NONBLOCK do not disturb the
            // comparisons with O_RDONLY and O_WRONLY. Opens that fail are not recorded.
            openFlags.append(flags & O_ACCMODE);
            return apmDeviceFd;
        };
        device.onIoctl = [this](int, unsigned long request, void *) {
            // The answer is the return value of the ioctl itself; the argument is not touched.
            // Request 0x4122 asks about the second battery, and every other number gets the third
            // battery's code.
            return request == 0x4122 ? secondBatteryAnswer : thirdBatteryCode;
        };
        device.onClose = [](int) { return 0; };
    }
    void TearDown() override
    {
        OzPowerStatusManagerPrivate::reset();
        Environment::TearDown();
    }

    void writeApm(const QByteArray &line) { writeDeviceFile(QStringLiteral("/proc/apm"), line); }

    OzTest::FakeDevice device;
    bool apmDevicePresent = true;
    // With 1 the second battery is there, with 0 it is absent.
    int secondBatteryAnswer = 1;
    int thirdBatteryCode = -1;
    QList<int> openFlags;
};

using PS = OzPowerStatus;

TEST_F(PowerStatusTest, ReadsTheMainBatteryLine)
{
    struct Case
    {
        QByteArray line;
        PS::ACStatus ac;
        PS::BatteryStatus status;
        int percent;  // as stored; batteryPercentRemaining() hides it while charging
        int seconds;
    };
    // The fourth field gives the AC line, the fifth the battery status, and the last three the
    // percentage, the time and its unit. A percentage of -1 or above 100 is replaced by a figure
    // for the status: 100 for High, 30 for Low, 10 for VeryLow, 5 for Critical, so "0x02 ... 150%"
    // gives 5. Minutes are turned into seconds, "3 m" into 180, while "45 s" stays 45. 99999999
    // minutes would be 5999999940 seconds, more than an int holds.
    const Case cases[] = {
        {"1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n", PS::Online, PS::High, 87, 120 * 60},
        {"1.16 1.2 0x03 0x01 0x01 0x01 -1% -1 ?\n", PS::Online, PS::Low, 30, -1},
        {"1.16 1.2 0x03 0x00 0x02 0x01 150% 10 sec\n", PS::Offline, PS::Critical, 5, 10},
        {"1.16 1.2 0x03 0x02 0x7f 0x01 -1% 45 s\n", PS::Backup, PS::VeryLow, 10, 45},
        {"1.16 1.2 0x03 0x01 0x00 0x01 -1% 3 m\n", PS::Online, PS::High, 100, 180},
        {"1.16 1.2 0x03 0x01 0x03 0x08 55% 30 min\n", PS::Online, PS::Charging, 55, 1800},
        {"1.16 1.2 0x03 0x01 0x04 0x80 0% 0 min\n", PS::Online, PS::NotPresent, 0, 0},
        // Values outside the APM tables leave the initial figures alone.
        {"1.16 1.2 0x03 0xff 0xff 0xff -1% -1 ?\n", PS::Offline, PS::NotPresent, -1, -1},
        // A line cut short: only what it reaches is taken.
        {"1.16 1.2 0x03 0x01\n", PS::Online, PS::NotPresent, -1, -1},
        {"", PS::Offline, PS::NotPresent, -1, -1},
        // A time too long to hold in seconds is unknown.
        {"1.16 1.2 0x03 0x01 0x00 0x01 87% 99999999 min\n", PS::Online, PS::High, 87, -1},
    };
    for (const Case &c : cases) {
        // Figures a line does not give keep their old values, so without this the rows with
        // unknown fields would show those of the row before.
        OzPowerStatusManagerPrivate::reset();
        writeApm(c.line);
        const OzPowerStatus &status = OzPowerStatusManager::readStatus();
        SCOPED_TRACE(c.line.constData());
        EXPECT_EQ(status.acStatus(), c.ac);
        EXPECT_EQ(status.batteryStatus(), c.status);
        EXPECT_EQ(status.batteryPercentRemaining(), c.status == PS::Charging ? -1 : c.percent);
        EXPECT_EQ(status.batteryTimeRemaining(), c.seconds);
        EXPECT_FALSE(status.batteryPercentAccurate());
        // The main battery's slot exists in every row, even for the empty line and for a status of
        // NotPresent.
        EXPECT_TRUE(status.exists(PS::MainBattery));
    }
}

// An application may make a manager and drive it: one slot read into its own fields, and a
// refresh of the shared status, which readStatus() then reads through that manager.
TEST_F(PowerStatusTest, AnApplicationsManagerReadsSlotsAndRefreshes)
{
    writeApm("1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n");
    OzPowerStatusManager manager;
    // Each start value differs from the one expected after the call, so every check proves that
    // the field was written.
    PS::ACStatus ac = PS::Offline;
    PS::BatteryStatus status = PS::NotPresent;
    int percent = -1;
    int seconds = -1;
    bool accurate = true;
    bool present = false;
    EXPECT_TRUE(manager.getProcApmStatusExt(PS::MainBattery, ac, status, percent, seconds, accurate, present));
    EXPECT_EQ(ac, PS::Online);
    EXPECT_EQ(status, PS::High);
    EXPECT_EQ(percent, 87);
    EXPECT_EQ(seconds, 120 * 60);
    EXPECT_FALSE(accurate);
    EXPECT_TRUE(present);
    // No slot has the number 3: the call reports failure and leaves the fields as the first call
    // set them.
    EXPECT_FALSE(manager.getProcApmStatusExt(PS::BatteryType(3), ac, status, percent, seconds, accurate, present));
    EXPECT_EQ(percent, 87);

    const OzPowerStatus &shared = OzPowerStatusManager::readStatus();
    EXPECT_EQ(shared.batteryPercentRemaining(), 87);
    writeApm("1.16 1.2 0x03 0x00 0x01 0x01 40% 20 min\n");
    // Refreshes the object that shared refers to, so the new figures show without another
    // readStatus().
    manager.getStatusExt();
    EXPECT_EQ(shared.batteryPercentRemaining(), 40);
    EXPECT_EQ(shared.acStatus(), PS::Offline);
    {
        // Another manager takes over; the shared status, and references to it, stay.
        OzPowerStatusManager other;
        writeApm("1.16 1.2 0x03 0x01 0x00 0x01 90% 20 min\n");
        EXPECT_EQ(&OzPowerStatusManager::readStatus(), &shared);
        EXPECT_EQ(shared.batteryPercentRemaining(), 90);
    }
    // The inner manager is gone by now, and the shared status has to outlive it at the same
    // address.
    EXPECT_EQ(&OzPowerStatusManager::readStatus(), &shared);
}

TEST_F(PowerStatusTest, FiguresALaterLineDoesNotGiveKeepTheirValues)
{
    writeApm("1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n");
    OzPowerStatusManager::readStatus();
    // No field of this line is usable, so whatever is still known afterwards comes from the line
    // before.
    writeApm("1.16 1.2 0x03 0xff 0xff 0xff -1% -1 ?\n");
    const OzPowerStatus &status = OzPowerStatusManager::readStatus();
    EXPECT_EQ(status.acStatus(), PS::Online);
    EXPECT_EQ(status.batteryStatus(), PS::High);
    EXPECT_EQ(status.batteryPercentRemaining(), 87);
    EXPECT_EQ(status.batteryTimeRemaining(), -1);  // the time is always taken afresh
}

TEST_F(PowerStatusTest, SecondBatteryIsReadOnlyWhileTheDeviceReportsIt)
{
    writeApm("1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n");
    // Has to exist before the first readStatus(), or the slot is never read. Its AC field is 0x00
    // against 0x01 in the main line, which shows below whose AC line the slot reports.
    writeDeviceFile(QStringLiteral("/proc/apm_bp"), "1.16 1.2 0x03 0x00 0x01 0x01 40% 20 min\n");
    const OzPowerStatus &status = OzPowerStatusManager::readStatus();
    EXPECT_TRUE(status.exists(PS::SecondBattery));
    EXPECT_EQ(status.batteryStatusExt(PS::SecondBattery), PS::Low);
    EXPECT_EQ(status.batteryPercentRemainingExt(PS::SecondBattery), 40);
    EXPECT_EQ(status.batteryTimeRemainingExt(PS::SecondBattery), 1200);
    // Every slot answers with the AC line read for the main battery.
    EXPECT_EQ(status.acStatusExt(PS::SecondBattery), PS::Online);
    ASSERT_FALSE(openFlags.isEmpty());
    EXPECT_EQ(openFlags.first(), O_RDONLY);

    secondBatteryAnswer = 0;
    // The new line says Critical and 5 percent. With the device answering 0 it is not read, so Low
    // and 40 stay and only the presence changes.
    writeDeviceFile(QStringLiteral("/proc/apm_bp"), "1.16 1.2 0x03 0x00 0x02 0x01 5% 1 min\n");
    OzPowerStatusManager::readStatus();
    EXPECT_FALSE(status.exists(PS::SecondBattery));
    EXPECT_EQ(status.batteryStatusExt(PS::SecondBattery), PS::Low);
    EXPECT_EQ(status.batteryPercentRemainingExt(PS::SecondBattery), 40);

    // From here on the open fails with ENOENT, and a device that cannot be asked must not make the
    // battery present.
    apmDevicePresent = false;
    OzPowerStatusManager::readStatus();
    EXPECT_FALSE(status.exists(PS::SecondBattery));
}

TEST_F(PowerStatusTest, SecondBatteryWithoutItsFileIsNeverAsked)
{
    writeApm("1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n");
    const OzPowerStatus &status = OzPowerStatusManager::readStatus();
    EXPECT_FALSE(status.exists(PS::SecondBattery));
    EXPECT_EQ(status.batteryStatusExt(PS::SecondBattery), PS::NotPresent);
    EXPECT_TRUE(device.ioctls().isEmpty());

    // Which slots are read is decided when the shared status is made.
    writeDeviceFile(QStringLiteral("/proc/apm_bp"), "1.16 1.2 0x03 0x00 0x01 0x01 40% 20 min\n");
    OzPowerStatusManager::readStatus();
    EXPECT_TRUE(device.ioctls().isEmpty());
}

TEST_F(PowerStatusTest, ThirdBatteryTakesItsStatusFromTheDevice)
{
    // Its content does not matter, but it has to be there before the shared status is made, or the
    // device is not asked.
    writeDeviceFile(QStringLiteral("/proc/apm_bios"), "");
    struct Case
    {
        int code;
        PS::BatteryStatus expected;
    };
    // All rows run on one shared status without a reset, so the status has to follow each new
    // code. Several codes share a meaning: 3 and 0x55 both read as Charging, 0 and -1 both as
    // High.
    const Case cases[] = {{3, PS::Charging}, {0x55, PS::Charging}, {0, PS::High}, {-1, PS::High},
                          {0x7F, PS::VeryLow}, {2, PS::Critical}, {4, PS::NotPresent}, {1, PS::Low}};
    for (const Case &c : cases) {
        thirdBatteryCode = c.code;
        const OzPowerStatus &status = OzPowerStatusManager::readStatus();
        EXPECT_EQ(status.batteryStatusExt(PS::ThirdBattery), c.expected) << c.code;
        // The device gives only a status. Percentage and time stay unknown, and AC stays Offline
        // because no /proc/apm was written for the main battery.
        EXPECT_EQ(status.batteryPercentRemainingExt(PS::ThirdBattery), -1);
        EXPECT_EQ(status.batteryTimeRemainingExt(PS::ThirdBattery), -1);
        EXPECT_EQ(status.acStatusExt(PS::ThirdBattery), PS::Offline);
    }
    ASSERT_FALSE(device.ioctls().isEmpty());
    EXPECT_EQ(device.ioctls().first().request, 0x4120UL);
    EXPECT_EQ(openFlags.first(), O_WRONLY);

    apmDevicePresent = false;
    thirdBatteryCode = 3;
    // Code 3 would read as Charging, so Low shows that it was not taken from the missing device.
    EXPECT_EQ(OzPowerStatusManager::readStatus().batteryStatusExt(PS::ThirdBattery), PS::Low);
}

// Only the presence of "/proc/apm_bios" announces the device, so whatever stands under the
// name counts, and it is never waited on (a FIFO without a writer).
TEST_F(PowerStatusTest, AnyKindOfApmBiosEntryAnnouncesTheThirdBattery)
{
    const QString entry = sysRoot() + QLatin1String("/proc/apm_bios");
    const QByteArray native = QFile::encodeName(entry);
    const std::function<bool()> makers[] = {
        [&] { return QDir().mkpath(entry); },
        [&] { return ::mkfifo(native.constData(), 0600) == 0; },
    };
    // Code 0 reads as High, which cannot be mistaken for the NotPresent of a slot that was not
    // read.
    thirdBatteryCode = 0;
    for (const auto &make : makers) {
        // The entry is looked for only when the shared status is made, so each kind needs a new
        // one.
        OzPowerStatusManagerPrivate::reset();
        ASSERT_TRUE(QDir().mkpath(sysRoot() + QLatin1String("/proc")));
        ASSERT_TRUE(make());
        EXPECT_EQ(OzPowerStatusManager::readStatus().batteryStatusExt(PS::ThirdBattery), PS::High);
        // Takes away an empty directory as well as a FIFO. The name has to be free again, because
        // mkfifo() fails on an existing one.
        ASSERT_EQ(::remove(native.constData()), 0);
    }
}

TEST_F(PowerStatusTest, UnknownBatteryTypesGiveNeutralAnswers)
{
    writeApm("1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n");
    const OzPowerStatus &status = OzPowerStatusManager::readStatus();
    // The main line holds good figures, so an answer borrowed from the main slot would show up as
    // Online, High or 87.
    const auto unknown = static_cast<PS::BatteryType>(3);
    EXPECT_EQ(status.acStatusExt(unknown), PS::Offline);
    EXPECT_EQ(status.batteryStatusExt(unknown), PS::NotPresent);
    EXPECT_EQ(status.batteryPercentRemainingExt(unknown), -1);
    EXPECT_EQ(status.batteryTimeRemainingExt(unknown), -1);
    EXPECT_FALSE(status.batteryPercentAccurateExt(unknown));
    EXPECT_FALSE(status.exists(unknown));
    EXPECT_FALSE(status.exists(static_cast<PS::BatteryType>(-1)));
}

TEST_F(PowerStatusTest, FreshStatusWithoutApmReportsNothing)
{
    // Never refreshed, so it shows the initial figures. The shared status, read without any APM
    // file, has to compare equal to it.
    const OzPowerStatus status;
    for (PS::BatteryType type : {PS::MainBattery, PS::SecondBattery, PS::ThirdBattery}) {
        EXPECT_EQ(status.acStatusExt(type), PS::Offline);
        EXPECT_EQ(status.batteryStatusExt(type), PS::NotPresent);
        EXPECT_EQ(status.batteryPercentRemainingExt(type), -1);
        EXPECT_EQ(status.batteryTimeRemainingExt(type), -1);
        EXPECT_FALSE(status.exists(type));
    }
    const OzPowerStatus &shared = OzPowerStatusManager::readStatus();
    EXPECT_FALSE(shared != status);
    EXPECT_TRUE(device.ioctls().isEmpty());
}

TEST_F(PowerStatusTest, CopiesAreDeepAndCompareTheFigures)
{
    writeApm("1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n");
    // Taken by value: the next readStatus() changes the shared object, and this copy has to keep
    // 87 percent.
    const OzPowerStatus first = OzPowerStatusManager::readStatus();
    OzPowerStatus assigned;
    assigned = first;
    // Through a second name, as self-assignment happens in real code.
    const OzPowerStatus &same = assigned;
    assigned = same;
    EXPECT_FALSE(assigned != first);

    writeApm("1.16 1.2 0x03 0x00 0x00 0x01 86% 119 min\n");
    const OzPowerStatus &current = OzPowerStatusManager::readStatus();
    EXPECT_TRUE(current != first);
    EXPECT_EQ(first.batteryPercentRemaining(), 87);
    EXPECT_EQ(assigned.acStatus(), PS::Online);
    EXPECT_EQ(current.acStatus(), PS::Offline);
}

TEST_F(PowerStatusTest, PresenceAloneDoesNotMakeReadingsUnequal)
{
    writeApm("1.16 1.2 0x03 0x01 0x00 0x01 87% 120 min\n");
    // The second battery's file exists when the shared status is made, then goes away, so
    // its readings change only the present flag.
    const QString bp = writeDeviceFile(QStringLiteral("/proc/apm_bp"), "");
    OzPowerStatusManager::readStatus();
    ASSERT_TRUE(QFile::remove(bp));
    // The device still answers 1, so the battery counts as present although its file is gone.
    const OzPowerStatus present = OzPowerStatusManager::readStatus();
    secondBatteryAnswer = 0;
    const OzPowerStatus absent = OzPowerStatusManager::readStatus();
    EXPECT_TRUE(present.exists(PS::SecondBattery));
    EXPECT_FALSE(absent.exists(PS::SecondBattery));
    EXPECT_FALSE(present != absent);
}

} // namespace
