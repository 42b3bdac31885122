#ifndef QPE_NETWORK_H
#define QPE_NETWORK_H

#include "qpe/qpeglobal.h"

#include <QString>
#include <QStringList>

class NetworkInterface;
class QListWidget;

// The device's network settings and plug-ins. Each setting is a Config file "<name>.conf" in
// settingsDir() with the group "Info" and its display name under "Name".
class QPE_EXPORT Network
{
public:
    // $HOME/Settings/Network.
    static QString settingsDir();

    // The setting files of folder (settingsDir() when empty), paths in name order. With a list,
    // also fills it with their display names, in the same order.
    static QStringList choices(QListWidget *list = nullptr, const QString &folder = QString());

    // The plug-in "$QPEDIR/plugins/network/lib<type>.so", loaded once per process and kept;
    // null when it cannot be loaded, does not answer IID_Network, or type is not a plain name.
    // The platform holds the interface: callers do not release it.
    static NetworkInterface *loadPlugin(const QString &type);

    // Asks the network server to take the connection down ("stop()" on "QPE/Network").
    static void stop();
};

#endif
