/*
 * Loads a shared library and gets interfaces from the object its ucm_instantiate function makes.
 * queryInterface() loads the library on demand, and the resolved function pointer is what marks
 * the loader as loaded.
 */
#include "qpe/pluginloader.h"

#include <QLibrary>

class PluginLoaderPrivate
{
public:
    explicit PluginLoaderPrivate(const QString &fileName) : library(fileName) {}

    QLibrary library;
    QUnknownInstantiateFunction instantiate = nullptr;
    // A later success does not clear this text, so it is meaningful only right after a failure.
    QString error;
};

PluginLoader::PluginLoader(const QString &fileName) : d(std::make_unique<PluginLoaderPrivate>(fileName)) {}

PluginLoader::~PluginLoader() = default;

QString PluginLoader::fileName() const
{
    return d->library.fileName();
}

bool PluginLoader::load()
{
    if (d->instantiate)
        return true;
    if (!d->library.load()) {
        d->error = d->library.errorString();
        return false;
    }
    d->instantiate = reinterpret_cast<QUnknownInstantiateFunction>(d->library.resolve("ucm_instantiate"));
    if (!d->instantiate) {
        // The text is taken before unload(), which may change the library's own error.
        d->error = d->library.errorString();
        d->library.unload();
        return false;
    }
    return true;
}

bool PluginLoader::isLoaded() const
{
    return d->instantiate != nullptr;
}

QRESULT PluginLoader::queryInterface(const QUuid &id, QUnknownInterface **iface)
{
    *iface = nullptr;
    if (!load())
        return QS_FALSE;
    QUnknownInterface *unknown = d->instantiate();
    if (!unknown) {
        d->error = QStringLiteral("ucm_instantiate gave no object");
        return QS_FALSE;
    }
    const QRESULT result = unknown->queryInterface(id, iface);
    // The interface holds its own reference now; the factory's one goes.
    unknown->release();
    // QS_OK with a null pointer counts as failure too, so callers that get QS_OK can use the
    // pointer unchecked.
    if (result != QS_OK || !*iface) {
        *iface = nullptr;
        d->error = QStringLiteral("the plug-in does not implement %1").arg(id.toString());
        return QS_FALSE;
    }
    return QS_OK;
}

bool PluginLoader::unload()
{
    // The pointer is dropped even if unloading then fails, and the next load() resolves it again.
    // Interfaces from this library must be released before, as their code may go away with it.
    d->instantiate = nullptr;
    if (!d->library.isLoaded())
        return true;
    if (!d->library.unload()) {
        d->error = d->library.errorString();
        return false;
    }
    return true;
}

QString PluginLoader::errorString() const
{
    return d->error;
}
