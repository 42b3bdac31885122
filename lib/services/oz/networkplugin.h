#ifndef OZ_NETWORKPLUGIN_H
#define OZ_NETWORKPLUGIN_H

#include <oz/ozglobal.h>

#include <qpe/pluginloader.h>
#include <qpe/qcom.h>

#include <QString>

#include <memory>

// One network plug-in, "$QPEDIR/plugins/network/lib<name>.so", loaded and asked for the
// extension interface (IID_OzNetwork).
class OZ_EXPORT NetworkPlugin
{
public:
    // A name holding '/' is refused: iface stays null and nothing is loaded.
    explicit NetworkPlugin(const QString &name);
    // Releases iface; the library stays loaded for the process's other users of it.
    ~NetworkPlugin();
    NetworkPlugin(const NetworkPlugin &) = delete;
    NetworkPlugin &operator=(const NetworkPlugin &) = delete;

    // The plug-in's extension interface; null when it could not be loaded or does not answer.
    QUnknownInterface *iface = nullptr;
    // The plug-in's library; null for a refused name.
    std::unique_ptr<PluginLoader> lib;
};

#endif
