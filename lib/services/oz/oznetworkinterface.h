#ifndef OZ_OZNETWORKINTERFACE_H
#define OZ_OZNETWORKINTERFACE_H

#include <oz/ozglobal.h>

#include <qpe/networkinterface.h>

#include <QString>
#include <QStringList>

class OzNetMonitor;

// The id of the extension interface of network plug-ins, OzNetworkInterface.
inline constexpr QUuid IID_OzNetwork(0x031010e5, 0xe5cd, 0x41dc, 0x88, 0x59, 0x60, 0x85, 0x7b, 0xe0, 0xa9, 0xfc);

// The base of network plug-ins: the platform's NetworkInterface with card detection from the
// PCMCIA socket table, an interface-address query and default scan and monitor operations.
class OZ_EXPORT OzNetworkInterface : public NetworkInterface
{
public:
    // True when a PCMCIA socket holds a card of one of the setting's card classes (cardType).
    bool isAvailable(Config &cfg) const override;

    // Fills list with the networks in reach; the number found (0 by default).
    virtual int scan(QStringList &list) const;
    // Scans for the network named name of the setting cfg; 0 by default.
    virtual int scan(Config *cfg, const QString &name) const;
    // Starts and stops a scan in the background; 0: no scan started.
    virtual int scanStart() const;
    virtual void scanStop() const;
    // A new connection monitor for the setting, owned by the caller; null by default.
    virtual OzNetMonitor *monitor(Config &cfg) const;

    // The device of the first PCMCIA socket whose card class is one of the blank-separated
    // types, from the socket table under /var; null when none.
    static QString cardDevice(const QString &types);
    // The IPv4 address (dotted decimal) of the network interface dev while it is up; null when
    // it is down, has no address, does not exist or its name is too long.
    static QString devAddress(const QString &dev);

protected:
    ~OzNetworkInterface() = default;
};

#endif
