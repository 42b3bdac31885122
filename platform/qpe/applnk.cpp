/*
 * Holds the fields of a desktop link in memory and moves them to and from the "Desktop Entry"
 * group of a link file by way of Config. The setters change memory only; writeLink() stores the
 * fields at the path linkFile() gives. Starting a link goes from execute() through invoke() to
 * Global::execute(). The icon sizes belong to no link but are shared by the whole process.
 */
#include "qpe/applnk.h"

#include "qpe/config.h"
#include "qpe/global.h"

#include <qtext/qtextdpi.h>

#include <QFileInfo>

#include <algorithm>

namespace {

const QString entryGroup = QStringLiteral("Desktop Entry");

// 0 until an application sets a size.
int smallIconSizeSet = 0;
int bigIconSizeSet = 0;

// Sizes are given for 72 dpi and grow in whole steps, as the division drops the remainder: 14
// stays 14 at 100 dpi and becomes 28 at 144. The factor is held at 1 below 72 dpi, where it would
// be 0.
int scaled(int size)
{
    return size * std::max(1, qt_currentDpi / 72);
}

} // namespace

class AppLnkPrivate
{
public:
    QString name;
    QString exec;
    QString type;
    QString icon;
    QString file;
    QString linkFile;
};

AppLnk::AppLnk() : d(std::make_unique<AppLnkPrivate>())
{
}

AppLnk::AppLnk(const QString &linkFile) : AppLnk()
{
    readLink(linkFile);
}

// The fields are copied, not shared: changing one link leaves its copy alone.
AppLnk::AppLnk(const AppLnk &other) : d(std::make_unique<AppLnkPrivate>(*other.d))
{
}

AppLnk &AppLnk::operator=(const AppLnk &other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

AppLnk::~AppLnk() = default;

bool AppLnk::isValid() const { return !d->name.isEmpty(); }
QString AppLnk::name() const { return d->name; }
void AppLnk::setName(const QString &name) { d->name = name; }
QString AppLnk::exec() const { return d->exec; }
void AppLnk::setExec(const QString &exec) { d->exec = exec; }
QString AppLnk::type() const { return d->type; }
void AppLnk::setType(const QString &type) { d->type = type; }
QString AppLnk::icon() const { return d->icon; }
void AppLnk::setIcon(const QString &icon) { d->icon = icon; }
QString AppLnk::file() const { return d->file; }
void AppLnk::setFile(const QString &file) { d->file = file; }

// A path set or read wins; otherwise it is made from the document's, "/a/b.txt" giving
// "/a/b.txt.desktop". With neither it is empty, and writeLink() fails.
QString AppLnk::linkFile() const
{
    if (!d->linkFile.isEmpty() || d->file.isEmpty())
        return d->linkFile;
    return d->file + QLatin1String(".desktop");
}

void AppLnk::setLinkFile(const QString &linkFile) { d->linkFile = linkFile; }

// The path is kept even when reading fails, so that writeLink() can later create the link there;
// the other fields then stay as they were. A link with a file but no name reads as true, though
// isValid() is false for it.
bool AppLnk::readLink(const QString &linkFile)
{
    d->linkFile = linkFile;
    // Config takes a missing file for a valid, empty one, so that case has to be caught here.
    if (!QFileInfo(linkFile).isFile())
        return false;
    Config link(linkFile, Config::File);
    if (!link.isValid())
        return false;
    link.setGroup(entryGroup);
    d->name = link.readEntry(QStringLiteral("Name"));
    d->exec = link.readEntry(QStringLiteral("Exec"));
    d->type = link.readEntry(QStringLiteral("Type"));
    d->icon = link.readEntry(QStringLiteral("Icon"));
    d->file = link.readEntry(QStringLiteral("File"));
    return !d->name.isEmpty() || !d->file.isEmpty();
}

// Config reads the file there first, so groups and keys this class does not know are written back
// with the rest. An empty field removes its key.
bool AppLnk::writeLink() const
{
    const QString path = linkFile();
    if (path.isEmpty())
        return false;
    Config link(path, Config::File);
    link.setGroup(entryGroup);
    const auto store = [&link](const QString &key, const QString &value) {
        if (value.isEmpty())
            link.removeEntry(key);
        else
            link.writeEntry(key, value);
    };
    store(QStringLiteral("Name"), d->name);
    store(QStringLiteral("Exec"), d->exec);
    store(QStringLiteral("Type"), d->type);
    store(QStringLiteral("Icon"), d->icon);
    store(QStringLiteral("File"), d->file);
    return link.write();
}

bool AppLnk::execute(const QStringList &arguments) const
{
    return invoke(arguments);
}

// Only the first argument is passed on; without arguments it is an empty string.
bool AppLnk::invoke(const QStringList &arguments) const
{
    return Global::execute(d->exec, arguments.value(0));
}

int AppLnk::smallIconSize()
{
    return smallIconSizeSet > 0 ? smallIconSizeSet : scaled(14);
}

// A size of 0 or less brings the scaled default back.
void AppLnk::setSmallIconSize(int size)
{
    smallIconSizeSet = size;
}

int AppLnk::bigIconSize()
{
    return bigIconSizeSet > 0 ? bigIconSizeSet : scaled(32);
}

void AppLnk::setBigIconSize(int size)
{
    bigIconSizeSet = size;
}
