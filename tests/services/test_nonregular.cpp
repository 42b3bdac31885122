// Files the services read or write that turn out to be no regular file: a FIFO in the place
// of a share-mode, device-information, memory, APM, process or mode file is refused without
// being read or written.
#include <oz/fepconf.h>
#include <oz/ozdeviceinfo.h>
#include <oz/ozmisc.h>
#include <oz/ozpowerstatusmanager.h>

#include "ozpowerstatus_p.h"

#include "builders.h"
#include "environment.h"
#include "fakedevice.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <functional>

namespace {

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A share-mode file with one entry whose mode has a write bit: a reader taking it in says true.
QByteArray writeShareFile()
{
    QByteArray entry(20, '\0');
    entry[8] = char(0x12);
    return littleEndian32(0) + littleEndian32(1) + QByteArray("\x05\x00", 2) + "a.txt" + entry;
}

QByteArray modeBytes()
{
    QByteArray bytes;
    for (quint32 i = 0; i < FepConf::itemCount; ++i)
        bytes += littleEndian32(i + 100);
    return bytes;
}

class NonRegularFileTest : public OzTest::Environment
{
protected:
    QString modeFile() const { return settingsDir() + QLatin1String("/fepmode.ja.conf"); }
};

TEST_F(NonRegularFileTest, AFifoIsNeitherReadNorWritten)
{
    struct Case
    {
        const char *what;
        // Where the FIFO stands.
        QString path;
        QByteArray contents;
        // Runs the call; true when it answered as for a file it could not use.
        std::function<bool()> refused;
    };
    const QString shareFile = sysRoot() + QLatin1String("/var/lock/samba/share.2049.99");
    const QString vendorFile = sysRoot() + QLatin1String("/proc/deviceinfo/vendor");
    const QString modeFile = this->modeFile();
    // A fresh shared power status, so that its sources are looked for again.
    const auto freshPowerStatus = [] {
        OzPowerStatusManagerPrivate::reset();
        return OzPowerStatus(OzPowerStatusManager::readStatus());
    };
    const QByteArray apmLine = "1.16 1.2 0x03 0x01 0x00 0x01 87% 120 m\n";
    const Case cases[] = {
        {"memory figures", sysRoot() + QLatin1String("/proc/meminfo"),
         "        total:    used:    free:  shared: buffers:  cached:\nMem: 1 1 99999999 0 0 0\n",
         [] { return OzMisc::availableMemory() == 0; }},
        {"process command line", sysRoot() + QLatin1String("/proc/12/cmdline"), QByteArray("prog\0", 5),
         [] { return OzMisc::procList(QRegularExpression(QStringLiteral("prog")), 0, OzMisc::ListProcessId).isEmpty(); }},
        {"main battery", sysRoot() + QLatin1String("/proc/apm"), apmLine,
         [&] { return freshPowerStatus().batteryStatus() == OzPowerStatus::NotPresent; }},
        {"second battery", sysRoot() + QLatin1String("/proc/apm_bp"), apmLine,
         [&] {
             writeDeviceFile(QStringLiteral("/proc/apm"), "1.16 1.2 0x03 0x00 0x01 0x01 50% 5 m\n");
             // The APM device reports the second battery present.
             OzTest::FakeDevice device;
             device.onOpen = [](const char *, int) { return 90; };
             device.onIoctl = [](int, unsigned long, void *) { return 1; };
             device.onClose = [](int) { return 0; };
             const OzPowerStatus status = freshPowerStatus();
             return status.batteryStatusExt(OzPowerStatus::SecondBattery) == OzPowerStatus::NotPresent
                 && status.batteryStatus() == OzPowerStatus::Low;
         }},

        {"share-mode file", shareFile, writeShareFile(),
         [] { return !OzMisc::isTheSmbShareFileHasWriteEntry(QStringLiteral("/var/lock/samba/share.2049.99")); }},
        {"device information", vendorFile, "Vendor\n", [] { return OzDeviceInfo::getVendorName().isEmpty(); }},
        {"mode file, read", modeFile, modeBytes(),
         [] {
             int items[FepConf::itemCount] = {};
             return !FepConf::readFepModeConfigFile(items) && items[0] == 0;
         }},
        {"mode file, item read", modeFile, modeBytes(),
         [] {
             int value = -1;
             return !FepConf::readFepModeConfigFileItem(2, &value) && value == 0;
         }},
        {"mode file, locked read", modeFile, modeBytes(),
         [] {
             int items[FepConf::itemCount] = {};
             return FepConf::readLockOpenFepModeConfigFile(items) == -1;
         }},
        {"mode file, write", modeFile, modeBytes(),
         [] {
             int items[FepConf::itemCount];
             FepConf::setConfigDefault(items);
             return !FepConf::writeFepModeConfigFile(items);
         }},
        {"mode file, item write", modeFile, modeBytes(), [] { return !FepConf::writeFepModeConfigFileItem(5, 7); }},
        {"mode file, toggle", modeFile, modeBytes(), [] { return !FepConf::toggleFepModeConfigFileItem(0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString &path = c.path;
        {
            const OzTest::FilledFifo fifo(path, c.contents);
            ASSERT_TRUE(fifo.isValid());
            EXPECT_TRUE(c.refused());
            EXPECT_EQ(fifo.unread(), c.contents.size()) << "the FIFO was read or written";
        }
        EXPECT_FALSE(QFileInfo(path).isFile()) << "the FIFO was replaced by a file";
        ASSERT_TRUE(QFile::remove(path));
        QFile::remove(sysRoot() + QLatin1String("/proc/apm"));
    }
}

} // namespace
