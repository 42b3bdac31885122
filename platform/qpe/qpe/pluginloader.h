#ifndef QPE_PLUGINLOADER_H
#define QPE_PLUGINLOADER_H

#include "qpe/qpeglobal.h"

#include <qpe/qcom.h>

#include <QString>

#include <memory>

class PluginLoaderPrivate;

// Opens a plug-in module and asks its ucm_instantiate factory for an interface.
class QPE_EXPORT PluginLoader
{
public:
    explicit PluginLoader(const QString &fileName);
    // Leaves the module loaded: interfaces handed out may still be in use.
    ~PluginLoader();
    PluginLoader(const PluginLoader &) = delete;
    PluginLoader &operator=(const PluginLoader &) = delete;

    QString fileName() const;

    // Opens the module and resolves its factory. False when either fails.
    bool load();
    bool isLoaded() const;

    // Loads the module when needed, makes a new plug-in object and asks it for id. On QS_OK
    // *iface holds the interface with one reference, which the caller releases; otherwise
    // *iface is null. Every call makes a new object.
    QRESULT queryInterface(const QUuid &id, QUnknownInterface **iface);

    // Closes the module. Every interface it handed out must have been released.
    bool unload();

    // What went wrong in the last failed step, for diagnostics.
    QString errorString() const;

private:
    std::unique_ptr<PluginLoaderPrivate> d;
};

#endif
