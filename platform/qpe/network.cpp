/*
 * Lists network settings files and loads the plug-ins for network types. Network::loadPlugin()
 * turns a type name into a library in the install folder, asks it for the network interface and
 * keeps both in a process-wide map, so a second request gets the same object. The NetworkInterface
 * methods here supply base answers, some fixed and some read from the given Config.
 */
#include "qpe/network.h"

#include "qpe/config.h"
#include "qpe/networkinterface.h"
#include "qpe/ozplatform.h"
#include "qpe/pluginloader.h"
#include "qpe/qcopchannel.h"
#include "qpe/qpeapplication.h"

#include <QDir>
#include <QListWidget>

#include <map>
#include <memory>

namespace {

// A loaded network plug-in and the interface the platform holds on it.
struct LoadedPlugin
{
    explicit LoadedPlugin(const QString &fileName) : loader(fileName) {}
    // The body runs before the members are destroyed, so the interface is released while its
    // loader still exists.
    ~LoadedPlugin()
    {
        if (iface)
            iface->release();
    }
    // A copy would release the same reference a second time.
    LoadedPlugin(const LoadedPlugin &) = delete;
    LoadedPlugin &operator=(const LoadedPlugin &) = delete;

    PluginLoader loader;
    NetworkInterface *iface = nullptr;
};

std::map<QString, std::unique_ptr<LoadedPlugin>> &loadedPlugins()
{
    static std::map<QString, std::unique_ptr<LoadedPlugin>> plugins;
    return plugins;
}

} // namespace

QString NetworkInterface::device(Config &cfg) const
{
    // This selects the group on the caller's own object, so a caller reading another group must
    // set it again afterwards.
    cfg.setGroup(QStringLiteral("Properties"));
    return cfg.readEntry(QStringLiteral("Device"));
}

QString NetworkInterface::cardType(Config &cfg) const
{
    cfg.setGroup(QStringLiteral("Properties"));
    return cfg.readEntry(QStringLiteral("CardType"));
}

bool NetworkInterface::isActive(Config &) const
{
    return false;
}

bool NetworkInterface::isAvailable(Config &) const
{
    return true;
}

bool NetworkInterface::start(Config &, const QString &)
{
    return false;
}

bool NetworkInterface::needPassword(Config &cfg) const
{
    cfg.setGroup(QStringLiteral("Properties"));
    return cfg.readBoolEntry(QStringLiteral("NeedPassword"));
}

QWidget *NetworkInterface::addStateWidget(QWidget *, Config &) const
{
    return nullptr;
}

QString Network::settingsDir()
{
    return OzPlatform::settingsDir() + QLatin1String("/Network");
}

QStringList Network::choices(QListWidget *list, const QString &folder)
{
    const QDir dir(folder.isEmpty() ? settingsDir() : folder);
    QStringList files;
    const QStringList names = dir.entryList({QStringLiteral("*.conf")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        files << path;
        // Each file adds one item, even when its Name is missing, so in a list that was empty at
        // the start row i belongs to files[i]. The list is not cleared here.
        if (list) {
            Config config(path, Config::File);
            config.setGroup(QStringLiteral("Info"));
            list->addItem(config.readEntry(QStringLiteral("Name")));
        }
    }
    return files;
}

NetworkInterface *Network::loadPlugin(const QString &type)
{
    // A name with a '/' or a leading '.' would load a module from anywhere.
    if (type.isEmpty() || type.contains(QLatin1Char('/')) || type.startsWith(QLatin1Char('.')))
        return nullptr;
    auto &plugins = loadedPlugins();
    const auto known = plugins.find(type);
    if (known != plugins.end())
        return known->second->iface;
    // Type "wlan" gives plugins/network/libwlan.so below the install folder.
    auto plugin = std::make_unique<LoadedPlugin>(QPEApplication::qpeDir() + QLatin1String("plugins/network/lib")
                                                 + type + QLatin1String(".so"));
    QUnknownInterface *iface = nullptr;
    // A failed plug-in is not remembered, so the next call for this type tries again.
    if (plugin->loader.queryInterface(IID_Network, &iface) != QS_OK)
        return nullptr;
    plugin->iface = static_cast<NetworkInterface *>(iface);
    // The map owns the plug-in and its reference; the caller only borrows the pointer. It is read
    // back through the map because plugin is empty after the move.
    return plugins.emplace(type, std::move(plugin)).first->second->iface;
}

void Network::stop()
{
    QCopChannel::send("QPE/Network", "stop()");
}
