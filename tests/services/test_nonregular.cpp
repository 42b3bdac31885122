// Files the system reads or writes that turn out to be no regular file: a FIFO in the place
// of a share-mode, device-information, memory, APM, process, mode, postal dictionary, category,
// alarm, card table or picture file is refused at once, without being read or written.
#include <oz/fepconf.h>
#include <oz/ozdeviceinfo.h>
#include <oz/ozhypertextbrowser.h>
#include <oz/ozimage.h>
#include <oz/ozmisc.h>
#include <oz/oznetworkinterface.h>
#include <oz/ozpowerstatusmanager.h>
#include <oz/ydic.h>

#include "ozpowerstatus_p.h"

#include "builders.h"
#include "environment.h"
#include "fakedevice.h"

#include <qpe/alarmserver.h>
#include <qpe/categories.h>
#include <qtext/qimageextinfo.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    // Fixes the byte order whatever the host uses, so the built files are the same on every
    // machine.
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A share-mode file with one entry whose mode has a write bit: a reader taking it in says true.
QByteArray writeShareFile()
{
    // The file comes to 35 bytes: two 4-byte numbers, a 2-byte name length of 5, the 5 letters of
    // a.txt and this 20-byte entry. The length bytes need an explicit size of 2, since the zero
    // would otherwise end the literal.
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

QByteArray pictureBytes()
{
    // A real PNG, so a loader that did read the FIFO would succeed, and a refusal can be put down
    // to the kind of file.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A postal dictionary at a card's path: nothing valid, so the lookup finds something there that
// it could not read.
bool postalLookupPassesOver()
{
    ydic_info *handle = nullptr;
    const int result = ZipInit(&handle);
    // The handle is expected even though ZipInit() fails with -4: it records 0xFF as the status of
    // the first dictionary and marks it as not opened. This is worked out before ZipFin() gets the
    // handle.
    const bool passedOver = result == -4 && handle && handle->status[0] == 0xFF && !handle->opened[0];
    ZipFin(handle);
    return passedOver;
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
        // Bytes the FIFO holds in the filled round; all of them must still be unread afterwards.
        QByteArray contents;
        // Runs the call; true when it answered as for a file it could not use.
        std::function<bool()> refused;
    };
    // The FIFO stands under sysRoot(), while the call below is given the path without it.
    const QString shareFile = sysRoot() + QLatin1String("/var/lock/samba/share.2049.99");
    const QString vendorFile = sysRoot() + QLatin1String("/proc/deviceinfo/vendor");
    // The local variable hides the method of the same name, even in its own initializer, so this->
    // is needed.
    const QString modeFile = this->modeFile();
    const QString categoryFile = settingsDir() + QLatin1String("/Categories.xml");
    const QString stabFile = sysRoot() + QLatin1String("/var/lib/pcmcia/stab");
    const QString picture = root() + QLatin1String("/Documents/image/picture.png");
    // A fresh shared power status, so that its sources are looked for again.
    const auto freshPowerStatus = [] {
        OzPowerStatusManagerPrivate::reset();
        return OzPowerStatus(OzPowerStatusManager::readStatus());
    };
    // Used for both batteries. It describes one at 87%, so NotPresent can only come from a status
    // that did not take the line in.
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
             // The main battery gets a regular file that reads as low. Seeing Low in the result
             // shows that a refused second file does not spoil the rest of the status.
             writeDeviceFile(QStringLiteral("/proc/apm"), "1.16 1.2 0x03 0x00 0x01 0x01 50% 5 m\n");
             // The APM device reports the second battery present.
             OzTest::FakeDevice device;
             // The number 90 is no descriptor of a real open file; the ioctl and close handlers
             // answer for it too.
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
             // Starts at zero, so a refused read must leave the first item as it was.
             int items[FepConf::itemCount] = {};
             return !FepConf::readFepModeConfigFile(items) && items[0] == 0;
         }},
        {"mode file, item read", modeFile, modeBytes(),
         [] {
             // Starts at -1, so the expected 0 shows that the failing call itself sets the value.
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
             // The items are valid defaults, so a failed write is due to the target and not to
             // what is written.
             FepConf::setConfigDefault(items);
             return !FepConf::writeFepModeConfigFile(items);
         }},
        {"mode file, item write", modeFile, modeBytes(), [] { return !FepConf::writeFepModeConfigFileItem(5, 7); }},
        {"mode file, toggle", modeFile, modeBytes(), [] { return !FepConf::toggleFepModeConfigFileItem(0); }},

        {"postal dictionary on the card", sysRoot() + QLatin1String(Path_cfsh_dic), QByteArray(1024, '\xFF'),
         postalLookupPassesOver},
        {"category file", categoryFile, "<Categories><Category id=\"1\" name=\"Work\"/></Categories>\n",
         [&] { return !Categories().load(categoryFile); }},
        {"alarm registrations", settingsDir() + QLatin1String("/alarmserver"),
         "2030-01-01T10:00:00\tQPE%2FApplication%2Fdatebook\talarm(QDateTime,int)\t1\n",
         [] { return AlarmServer::registrations().isEmpty(); }},
        {"card services table", stabFile, "0 network pcnet_cs 0 eth9\n",
         [&] {
             // Passed over for the next table.
             writeDeviceFile(QStringLiteral("/var/state/pcmcia/stab"), "0 network pcnet_cs 0 eth0\n");
             // The FIFO names eth9 and the regular table eth0, so the answer tells which of them
             // was used.
             return OzNetworkInterface::cardDevice(QStringLiteral("network")) == QLatin1String("eth0");
         }},
        {"picture", picture, pictureBytes(), [&] { return !OzImage().load(picture, 32, 0, 0); }},
        {"picture information", picture, pictureBytes(),
         [&] {
             QImageExtInfo info;
             return !OzImage::imageInfo(picture, info);
         }},
        {"picture in a rich text", picture, pictureBytes(),
         [&] {
             OzHyperTextBrowser browser;
             QString text = QStringLiteral("<img src=\"%1\">").arg(picture);
             browser.setHyperText(text, 0);
             // The text names the picture by plain path, while the document is asked by file URL.
             // An empty result means that no picture bytes were taken in.
             const QUrl url = QUrl::fromLocalFile(picture);
             return browser.document()->resource(QTextDocument::ImageResource, url).toByteArray().isEmpty();
         }},
    };
    for (const Case &c : cases) {
        // The two rounds catch different mistakes. Opening a bare FIFO for reading waits for a
        // writer, so a careless call hangs there. A filled one lets such a call go through, and
        // the count of unread bytes then gives it away.
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (held ? ", filled" : ", bare"));
            const QString &path = c.path;
            {
                OzTest::GuardedFifo fifo(path, held ? std::optional<QByteArray>(c.contents) : std::nullopt);
                ASSERT_TRUE(fifo.isValid());
                bool refused = false;
                // If the call does not return, refused stays false and the next check fails as
                // well.
                EXPECT_TRUE(fifo.returnsAtOnce([&] { refused = c.refused(); })) << "the call waited on the FIFO";
                EXPECT_TRUE(refused);
                if (held) {
                    // Fewer bytes than were put in means that the call read some, more means that
                    // it wrote.
                    EXPECT_EQ(fifo.unread(), c.contents.size()) << "the FIFO was read or written";
                }
            }
            // lstat() looks at the entry itself, so a link put in the FIFO's place would not pass
            // for it. The guard is gone by now, but its FIFO is still expected at the path.
            struct stat status = {};
            EXPECT_TRUE(::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode))
                << "the FIFO was replaced";
            // The next round makes a new FIFO, often at this same path, so a failed removal ends
            // the test.
            ASSERT_TRUE(QFile::remove(path));
            // Clears the regular file that the second battery case writes. In the other cases
            // there is nothing to remove, so the result is ignored.
            QFile::remove(sysRoot() + QLatin1String("/proc/apm"));
        }
    }
}

} // namespace
