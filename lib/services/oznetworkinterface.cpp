#include "oz/oznetworkinterface.h"

#include <qpe/ozplatform.h>

#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

bool OzNetworkInterface::isAvailable(Config &cfg) const
{
    const QString types = cardType(cfg);
    return !types.isEmpty() && !cardDevice(types).isEmpty();
}

int OzNetworkInterface::scan(QStringList &) const
{
    return 0;
}

int OzNetworkInterface::scan(Config *, const QString &) const
{
    return 0;
}

int OzNetworkInterface::scanStart() const
{
    return 0;
}

void OzNetworkInterface::scanStop() const
{
}

OzNetMonitor *OzNetworkInterface::monitor(Config &) const
{
    return nullptr;
}

QString OzNetworkInterface::cardDevice(const QString &types)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList wanted = types.split(blanks, Qt::SkipEmptyParts);
    if (wanted.isEmpty())
        return QString();
    QFile table;
    for (const char *path : {"/var/lib/pcmcia/stab", "/var/state/pcmcia/stab", "/var/run/stab"}) {
        // Card services write it; a FIFO or a device in its place is passed over, not waited on.
        if (OzPlatform::openRegularFile(table, OzPlatform::devicePath(QLatin1String(path))))
            break;
    }
    if (!table.isOpen())
        return QString();
    // Socket lines: "<socket> <class> <driver> <instance> <device> ..."; the header lines of
    // each socket do not give both words.
    while (!table.atEnd()) {
        const QByteArray line = table.readLine(1024);
        if (line.isEmpty())
            break;
        char cardClass[80] = {};
        char device[80] = {};
        if (std::sscanf(line.constData(), "%*d %79s %*s %*d %79s", cardClass, device) != 2)
            continue;
        // A word that filled its buffer may have been cut: no name is guessed from a part of one.
        if (std::strlen(cardClass) >= sizeof cardClass - 1 || std::strlen(device) >= sizeof device - 1)
            continue;
        if (wanted.contains(QString::fromLocal8Bit(cardClass)))
            return QString::fromLocal8Bit(device);
    }
    return QString();
}

QString OzNetworkInterface::devAddress(const QString &dev)
{
    const QByteArray name = dev.toLatin1();
    // The kernel's name field holds IFNAMSIZ - 1 characters: a longer name would be cut to
    // that of another interface.
    if (name.isEmpty() || name.size() >= IFNAMSIZ)
        return QString();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QString();
    const OzPlatform::DeviceCalls &calls = OzPlatform::deviceCalls();
    QString address;
    struct ifreq request = {};
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
    if (calls.ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP)) {
        request = {};
        std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
        request.ifr_addr.sa_family = AF_INET;
        if (calls.ioctl(fd, SIOCGIFADDR, &request) == 0) {
            struct sockaddr_in in = {};
            std::memcpy(&in, &request.ifr_addr, sizeof in);
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
                address = QString::fromLatin1(text);
        }
    }
    ::close(fd);
    return address;
}
