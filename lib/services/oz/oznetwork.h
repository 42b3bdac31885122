#ifndef OZ_OZNETWORK_H
#define OZ_OZNETWORK_H

#include <oz/ozglobal.h>
#include <oz/networkplugin.h>
#include <oz/oznetworkinterface.h>

#include <QString>
#include <QStringList>

// The network setting files (Config files with the display name under "Info"/"Name") and
// the network plug-ins.
class OZ_EXPORT OzNetwork
{
public:
    // The setting files of folder, as Network::choices lists them.
    static QStringList conffiles(const QString &folder);
    // The folder of the predefined settings: "$QPEDIR/etc/network".
    static QString definesDir();
    // An identifier for a setting: the ASCII letters of name in upper case ("ID" when there are
    // none) followed by a number. Never the same twice in a process.
    static QString uniqID(const QString &name);
    // Makes name unique among the display names of the settings other than file, by giving it
    // the suffix " (N)" one above the highest in use. True when name was taken and changed.
    static bool makeUniqName(QString &name, const QString &file);
    // The path of a setting file that does not exist yet, named after file's base name.
    static QString newFileName(const QString &file);
    // The extension interface (IID_OzNetwork) of the plug-in of type, with a reference the
    // caller releases; null when the plug-in cannot be loaded or does not answer.
    static QUnknownInterface *loadPlugin(const QString &type);
};

#endif
