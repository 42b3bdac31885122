/*
 * Checks how network settings get unique identifiers, names and file names, how a card's device
 * and an interface's address are found, and how network plug-ins are loaded and released. Tests
 * that need files first build them under the folders the OzTest::Environment fixture names:
 * setting files, a socket table or a copied plug-in. They then call OzNetwork, OzNetworkInterface
 * or NetworkPlugin and compare the answers, often over a table of cases whose input is printed on
 * failure. Interface requests are answered by a FakeDevice, so no real interface is asked. Two
 * small subclasses exist to reach the base classes' default answers.
 */
#include <oz/oznetmonitor.h>
#include <oz/oznetwork.h>

#include "environment.h"
#include "fakedevice.h"

#include <qpe/config.h>
#include <qpe/network.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

namespace {

class NetworkTest : public OzTest::Environment
{
protected:
    QString networkDir() const { return settingsDir() + QLatin1String("/Network"); }
    // A setting file in the settings folder with the display name name; returns its path.
    QString addSetting(const QString &file, const QString &name)
    {
        return writeFile(networkDir() + QLatin1Char('/') + file,
                         QByteArray("[Info]\nName = ") + name.toUtf8() + "\n");
    }
    // Puts the test plug-in where the platform looks for plug-ins of type.
    void installPlugin(const QString &type)
    {
        // The file name is built as lib, type and .so, so testnet becomes libtestnet.so.
        // QFile::copy() does not overwrite, so a second call for the same type in one test fails.
        // A failed ASSERT leaves just this helper, and the calling test goes on.
        const QString dir = qpeDir() + QLatin1String("/plugins/network");
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(QFile::copy(QStringLiteral(OZ_TEST_NET_PLUGIN), dir + QLatin1String("/lib") + type + QLatin1String(".so")));
    }
};

TEST_F(NetworkTest, UniqueIdentifiers)
{
    struct Case
    {
        const char *name;
        const char *prefix;
    };
    // Expected prefixes keep the ASCII letters in upper case: the space in "My LAN-2" goes, and
    // the accented letters of the last name go too, leaving DJVU. A name with no such letter, or
    // an empty one, gets ID.
    const Case cases[] = {{"My LAN-2", "MYLAN"}, {"123", "ID"}, {"", "ID"}, {"d\xc3\xa9j\xc3\xa0 vu", "DJVU"}};
    for (const Case &c : cases) {
        const QString id = OzNetwork::uniqID(QString::fromUtf8(c.name));
        const QString prefix = QLatin1String(c.prefix);
        ASSERT_TRUE(id.startsWith(prefix)) << qPrintable(id);
        bool number = false;
        // The rest after the prefix must parse as a whole: toLongLong() clears number for an empty
        // rest or a stray letter.
        id.mid(prefix.size()).toLongLong(&number);
        EXPECT_TRUE(number) << qPrintable(id);
    }
    // Many in the same second: each one new.
    QSet<QString> ids;
    for (int i = 0; i < 500; ++i)
        ids.insert(OzNetwork::uniqID(QStringLiteral("lan")));
    // The set drops duplicates, so one repeated identifier already makes the size fall below 500.
    EXPECT_EQ(ids.size(), 500);
}

TEST_F(NetworkTest, UniqueNames)
{
    struct Case
    {
        const char *name;
        QStringList others;
        bool changed;
        const char *result;
    };
    // A name changes only when another setting has exactly that name; the new number is then one
    // above the highest in use for the same base. "LAN" beside "LAN" and "LAN (4)" becomes "LAN
    // (5)", but beside "LAN (7)" alone it stays. "LAN1234" and "LAN (x)" carry no number in this
    // sense, and "(3)" has no base before its bracket, so it counts as a plain name.
    const Case cases[] = {
        {"LAN", {QStringLiteral("LAN"), QStringLiteral("LAN (4)")}, true, "LAN (5)"},
        {"LAN (2)", {QStringLiteral("LAN (2)")}, true, "LAN (3)"},
        {"LAN", {QStringLiteral("LAN1234"), QStringLiteral("LAN")}, true, "LAN (1)"},
        {"LAN", {QStringLiteral("LAN (x)"), QStringLiteral("LAN")}, true, "LAN (1)"},
        {"LAN", {QStringLiteral("WAN"), QStringLiteral("LAN (7)")}, false, "LAN"},
        {"LAN", {}, false, "LAN"},
        // An absurd suffix does not wrap the next number.
        {"LAN", {QStringLiteral("LAN"), QStringLiteral("LAN (99999999999999999999999)")}, true, "LAN (1)"},
        {"(3)", {QStringLiteral("(3)")}, true, "(3) (1)"},
    };
    for (const Case &c : cases) {
        // Files of the previous case must go first: the first case writes two others and the
        // second just one, so a left-over other1.conf with "LAN (4)" would still take part in the
        // numbering.
        QDir(networkDir()).removeRecursively();
        const QString own = addSetting(QStringLiteral("own.conf"), QString::fromUtf8(c.name));
        for (int i = 0; i < c.others.size(); ++i)
            addSetting(QStringLiteral("other%1.conf").arg(i), c.others.at(i));
        QString name = QString::fromUtf8(c.name);
        // The name is changed in place and the result says whether it was. Passing own leaves the
        // setting's own file out of the comparison; without that, the case with no others would
        // clash with itself.
        EXPECT_EQ(OzNetwork::makeUniqName(name, own), c.changed) << c.name;
        EXPECT_EQ(name, QString::fromUtf8(c.result)) << c.name;
    }
}

TEST_F(NetworkTest, UnreadableSettingsCountAsUnnamed)
{
    addSetting(QStringLiteral("a.conf"), QStringLiteral("LAN"));
    // A folder whose name ends in .conf and a file with Name in the wrong group both sit beside
    // a.conf, so the search meets them but must take no name from either.
    ASSERT_TRUE(QDir().mkpath(networkDir() + QLatin1String("/folder.conf")));
    writeFile(networkDir() + QLatin1String("/noinfo.conf"), "[Other]\nName = LAN\n");
    QString name = QStringLiteral("WAN");
    // An empty own path excludes no file, so a.conf counts as another setting and "LAN" is taken
    // below.
    EXPECT_FALSE(OzNetwork::makeUniqName(name, QString()));
    name = QStringLiteral("LAN");
    EXPECT_TRUE(OzNetwork::makeUniqName(name, QString()));
    EXPECT_EQ(name, QStringLiteral("LAN (1)"));
}

TEST_F(NetworkTest, SettingFilesAndFolders)
{
    addSetting(QStringLiteral("lan.conf"), QStringLiteral("LAN"));
    addSetting(QStringLiteral("lan0.conf"), QStringLiteral("LAN 0"));
    writeFile(networkDir() + QLatin1String("/notes.txt"), "x");
    // The comparison covers full paths and their order, and notes.txt must be missing for want of
    // the .conf ending. A folder that does not exist gives an empty list.
    EXPECT_EQ(OzNetwork::conffiles(networkDir()),
              (QStringList{networkDir() + QLatin1String("/lan.conf"), networkDir() + QLatin1String("/lan0.conf")}));
    EXPECT_EQ(OzNetwork::conffiles(root() + QLatin1String("/none")), QStringList());
    EXPECT_EQ(OzNetwork::definesDir(), qpeDir() + QLatin1String("/etc/network"));

    struct Case
    {
        const char *file;
        const char *result;
    };
    // These rely on lan.conf and lan0.conf from above. The folder, everything from the first dot
    // and the trailing digits are dropped, then numbers are tried: "lan3.conf" gives lan, lan.conf
    // and lan0.conf are taken, so lan1.conf comes out. "dial.conf" is free and stays, and
    // "42.conf" loses its whole stem.
    const Case cases[] = {
        {"lan3.conf", "lan1.conf"}, {"/anywhere/lan.conf", "lan1.conf"}, {"dial.conf", "dial.conf"},
        {"lan.tar.conf", "lan1.conf"}, {"42.conf", ".conf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OzNetwork::newFileName(QLatin1String(c.file)), networkDir() + QLatin1Char('/') + QLatin1String(c.result)) << c.file;
}

TEST_F(NetworkTest, CardDeviceReadsTheFirstSocketTableThatOpens)
{
    // In a data line the second word is the card class and the fifth the device, so class network
    // gives eth0. The lines that start with Socket are headings.
    const QByteArray table = "Socket 0: 3Com Ethernet\n"
                             "0\tnetwork\t3c589_cs\t0\teth0\n"
                             "Socket 1: Serial\n"
                             "1\tserial\tserial_cs\t0\tttyS1\n"
                             // Words too long for the parser's buffers: the lines are passed over.
                             "1\t" + QByteArray(300, 'x') + "\tdrv\t0\teth7\n"
                             "2\tmodem\tdrv\t0\t" + QByteArray(300, 'y') + "\n"
                             "2\tmodem\tdrv\t0\t" + QByteArray(79, 'y') + "\n";
    struct Case
    {
        const char *types;
        const char *device;
    };
    // The types are words separated by spaces, and extra spaces do no harm. A word must match the
    // class in full, so "net" does not find network. The long run of x would match only if the
    // 300-character word were cut short.
    const Case cases[] = {
        {"network ethernet", "eth0"}, {"  serial ", "ttyS1"}, {"wlan", ""}, {"", ""}, {"net", ""},
        {"modem", ""}, {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", ""},
    };
    EXPECT_TRUE(OzNetworkInterface::cardDevice(QStringLiteral("network")).isNull());
    // Tables from earlier rounds stay in place, so the first round shows that /var/run/stab is
    // enough by itself.
    for (const char *path : {"/var/run/stab", "/var/state/pcmcia/stab", "/var/lib/pcmcia/stab"}) {
        writeDeviceFile(QLatin1String(path), table);
        for (const Case &c : cases)
            EXPECT_EQ(OzNetworkInterface::cardDevice(QLatin1String(c.types)), QLatin1String(c.device)) << path << " " << c.types;
    }
    // The first table found is the only one read.
    writeDeviceFile(QStringLiteral("/var/lib/pcmcia/stab"), "0 network pcnet_cs 0 eth9\n");
    // The other two tables still name eth0 and ttyS1. Getting eth9 shows that this path is looked
    // at first, and the null answer for serial shows that a class missing there is not sought in
    // the next table.
    EXPECT_EQ(OzNetworkInterface::cardDevice(QStringLiteral("network")), QStringLiteral("eth9"));
    EXPECT_TRUE(OzNetworkInterface::cardDevice(QStringLiteral("serial")).isNull());
}

// A network plug-in whose card classes come from the setting.
class CardNetwork : public OzNetworkInterface
{
public:
    QRESULT queryInterface(const QUuid &, QUnknownInterface **iface) override
    {
        *iface = nullptr;
        // The pointer is cleared before failure is reported, so a caller finds null rather than an
        // old value.
        return QS_FALSE;
    }
    // The object lives on the test's stack, so the counts are constants and release() deletes
    // nothing.
    unsigned long addRef() override { return 1; }
    unsigned long release() override { return 1; }
    QString name(Config &) const override { return QString(); }
    QPixmap icon(Config &) const override { return QPixmap(); }
    bool doProperties(QWidget *, Config &) override { return false; }
    bool create(Config &) override { return true; }
    bool stop(Config &) override { return true; }
    bool writeSystemFiles(Config &) override { return true; }
};

TEST_F(NetworkTest, AvailableWhenASocketHoldsTheSettingsCard)
{
    writeDeviceFile(QStringLiteral("/var/lib/pcmcia/stab"), "0 network pcnet_cs 0 eth0\n");
    struct Case
    {
        const char *settings;
        bool available;
    };
    // CardType may list several classes, and one that matches the table is enough: "wlan network"
    // succeeds through its second word. Without the entry nothing matches.
    const Case cases[] = {
        {"[Properties]\nCardType = network\n", true},
        {"[Properties]\nCardType = wlan network\n", true},
        {"[Properties]\nCardType = wlan\n", false},
        {"[Properties]\n", false},
    };
    CardNetwork network;
    for (const Case &c : cases) {
        // The same file is rewritten for each case, and writeFile() runs before the Config is
        // built, so every round reads fresh settings.
        Config config(writeFile(root() + QLatin1String("/setting.conf"), c.settings), Config::File);
        EXPECT_EQ(network.isAvailable(config), c.available) << c.settings;
    }
    // The defaults of the new operations.
    QStringList list{QStringLiteral("kept")};
    Config config(root() + QLatin1String("/setting.conf"), Config::File);
    // CardNetwork overrides none of these, so the base class answers: 0 from each scan call and no
    // monitor.
    EXPECT_EQ(network.scan(list), 0);
    EXPECT_EQ(network.scan(&config, QStringLiteral("x")), 0);
    EXPECT_EQ(network.scanStart(), 0);
    EXPECT_EQ(network.monitor(config), nullptr);
}

TEST_F(NetworkTest, DevAddressAsksTheInterface)
{
    struct Case
    {
        const char *name;
        bool exists;
        bool up;
        bool hasAddress;
        const char *address;
        // Number of ioctls the call may make; it shows where the lookup stopped.
        int requests;
    };
    // Flags are asked first and the address second, hence 2 requests for an interface that is up.
    // One that is down or unknown ends after the flags with 1, and a name that is empty or too
    // long is turned away with 0. Fifteen characters plus the zero just fill IFNAMSIZ.
    const Case cases[] = {
        {"eth0", true, true, true, "192.168.1.20", 2},
        {"eth0", true, false, true, "", 1},
        {"eth0", true, true, false, "", 2},
        {"nosuch", false, false, false, "", 1},
        {"", true, true, true, "", 0},
        // IFNAMSIZ includes the terminating zero: 16 characters would be cut to another name.
        {"abcdefghijklmnop", true, true, true, "", 0},
        {"abcdefghijklmno", true, true, true, "10.0.0.1", 2},
    };
    for (const Case &c : cases) {
        OzTest::FakeDevice device;
        QByteArray asked;
        device.onIoctl = [&](int, unsigned long request, void *argument) {
            auto *ifr = static_cast<struct ifreq *>(argument);
            // The length is bounded by IFNAMSIZ, so a name field without a terminating zero is not
            // read past its end.
            asked = QByteArray(ifr->ifr_name, int(qstrnlen(ifr->ifr_name, IFNAMSIZ)));
            if (!c.exists)
                return -1;
            if (request == SIOCGIFFLAGS) {
                // IFF_RUNNING is set in both cases, so a lookup that judged by it instead of
                // IFF_UP would fail the second case.
                ifr->ifr_flags = c.up ? IFF_UP | IFF_RUNNING : IFF_RUNNING;
                return 0;
            }
            if (request == SIOCGIFADDR && c.hasAddress) {
                // The caller has to fill in the address family before it asks for the address.
                EXPECT_EQ(ifr->ifr_addr.sa_family, AF_INET);
                struct sockaddr_in in = {};
                in.sin_family = AF_INET;
                ::inet_pton(AF_INET, c.address, &in.sin_addr);
                // The field is a generic sockaddr, so the IPv4 form is copied in as bytes instead
                // of being written through a cast pointer.
                std::memcpy(&ifr->ifr_addr, &in, sizeof in);
                return 0;
            }
            return -1;
        };
        const QString address = OzNetworkInterface::devAddress(QLatin1String(c.name));
        EXPECT_EQ(address, QLatin1String(c.address)) << c.name;
        // A null QString compares equal to an empty one, so the check above cannot tell them
        // apart; no address must mean null.
        EXPECT_EQ(address.isNull(), !*c.address) << c.name;
        EXPECT_EQ(device.ioctls().size(), c.requests) << c.name;
        if (c.requests > 0) {
            EXPECT_EQ(asked, QByteArray(c.name));
        }
    }
}

TEST_F(NetworkTest, PluginsAreLoadedByPlainName)
{
    installPlugin(QStringLiteral("testnet"));
    const QString log = root() + QLatin1String("/testnet.log");
    setEnv("TESTNET_LOG", QFile::encodeName(log));
    {
        NetworkPlugin plugin(QStringLiteral("testnet"));
        ASSERT_NE(plugin.iface, nullptr);
        ASSERT_NE(plugin.lib, nullptr);
        QStringList found;
        EXPECT_EQ(static_cast<OzNetworkInterface *>(plugin.iface)->scan(found), 2);
        EXPECT_EQ(found, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
        // No log yet means the object has not been released while plugin is alive; leaving the
        // block triggers that.
        EXPECT_FALSE(QFile::exists(log));
    }
    // The plug-in's object was released, while its code was still loaded.
    EXPECT_EQ(readFile(log), QByteArray("released\n"));

    for (const char *name : {"missing", "../testnet", "/testnet", ""}) {
        // Braces are needed: with parentheses this line would declare a function taking a
        // QLatin1String called name.
        const NetworkPlugin plugin{QLatin1String(name)};
        EXPECT_EQ(plugin.iface, nullptr) << name;
    }
}

TEST_F(NetworkTest, LoadPluginGivesTheExtensionInterface)
{
    installPlugin(QStringLiteral("testnet"));
    QUnknownInterface *extension = OzNetwork::loadPlugin(QStringLiteral("testnet"));
    ASSERT_NE(extension, nullptr);
    QStringList found;
    EXPECT_EQ(static_cast<OzNetworkInterface *>(extension)->scan(found), 2);
    // Gives back the reference from loadPlugin(). The pointer is used again below, which relies on
    // the platform keeping the object.
    extension->release();
    // A NetworkPlugin of the same file that goes leaves the module to the platform.
    {
        const NetworkPlugin plugin(QStringLiteral("testnet"));
        ASSERT_NE(plugin.iface, nullptr);
    }
    // The platform keeps the plug-in: a second load gives the same object.
    QUnknownInterface *again = OzNetwork::loadPlugin(QStringLiteral("testnet"));
    EXPECT_EQ(again, extension);
    EXPECT_EQ(static_cast<OzNetworkInterface *>(again)->scan(found), 2);
    again->release();
    // The casts bring the extension pointer to the type Network::loadPlugin() returns, so the
    // comparison shows that both loaders hand out one object.
    EXPECT_EQ(Network::loadPlugin(QStringLiteral("testnet")), static_cast<NetworkInterface *>(static_cast<OzNetworkInterface *>(extension)));

    for (const char *type : {"missing", "../testnet", "sub/testnet", ".hidden", ""})
        EXPECT_EQ(OzNetwork::loadPlugin(QLatin1String(type)), nullptr) << type;
}

// Overrides start() alone, so each call in the test below reaches OzNetMonitor's own default.
class QuietMonitor : public OzNetMonitor
{
public:
    bool start(Config &) override { return true; }
};

TEST_F(NetworkTest, MonitorDefaults)
{
    QuietMonitor monitor;
    QByteArray data;
    // The stream has no bytes, so netMessage() must give its default answer without needing any
    // arguments.
    QDataStream stream(&data, QIODevice::ReadOnly);
    EXPECT_EQ(monitor.monitor(), 0);
    EXPECT_EQ(monitor.netMessage("up()", stream), 0);
    EXPECT_EQ(monitor.icon_index(), 1);
    EXPECT_EQ(monitor.icon_pixmap(0), nullptr);
    EXPECT_TRUE(monitor.failure().isNull());
}

} // namespace
