#include "oz/networkplugin.h"

#include "oz/oznetworkinterface.h"

NetworkPlugin::NetworkPlugin(const QString &name)
{
    // The name picks a file in the plug-in folder and nowhere else.
    if (name.contains(QLatin1Char('/')))
        return;
    lib = std::make_unique<PluginLoader>(qEnvironmentVariable("QPEDIR") + QLatin1String("/plugins/network/lib") + name
                                         + QLatin1String(".so"));
    if (lib->queryInterface(IID_OzNetwork, &iface) != QS_OK)
        iface = nullptr;
}

NetworkPlugin::~NetworkPlugin()
{
    // The interface's code lives in the library: it goes first. The library itself stays
    // loaded: unloading it would pull it from under every other user of the same file in the
    // process (the platform's own plug-in table, another NetworkPlugin).
    if (iface)
        iface->release();
}
