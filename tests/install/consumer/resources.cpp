// Every picture the library, morvik and the applet ask Resource for, checked in an installed
// tree (QPEDIR is the install prefix): each name resolves for 72, 144 and 216 dpi at the size its
// users draw it, and the code that asks for them gets them.
#include <oz/ozdlgwait.h>
#include <oz/ozfilelistitem.h>
#include <qpe/mimetype.h>
#include <qpe/pluginloader.h>
#include <qpe/qpeapplication.h>
#include <qpe/resource.h>
#include <qpe/storageinfo.h>
#include <qpe/taskbarappletinterface.h>
#include <qtext/qtextdpi.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int failures = 0;

void fail(const QString &what)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
    ++failures;
}

// A name and the edge its users draw it at on a 72 dpi screen; 0 where only its presence matters.
struct Picture
{
    const char *name;
    int width;
    int height;
};

const Picture pictures[] = {
    {"ozfolder", 14, 14},        {"ozfolder_l", 32, 32},      {"ozUnknown14", 14, 14},
    {"ozUnknown", 32, 32},       {"MainDeviceS", 14, 14},     {"MainDevice", 32, 32},
    {"SDDeviceS", 14, 14},       {"SDDevice", 32, 32},        {"CFDeviceS", 14, 14},
    {"CFDevice", 32, 32},        {"mypirlan", 14, 14},        {"recent", 16, 16},
    {"folderup", 16, 16},        {"foldernew", 16, 16},       {"wait", 32, 32},
    {"category", 20, 20},        {"trash", 16, 16},           {"wallpaper/default", 240, 320},
    {"mime/image", 32, 32},      {"mime/text", 32, 32},       {"mime/audio", 32, 32},
    {"mime/video", 32, 32},      {"mime/application/pdf", 32, 32},
    {"plugwatch", 0, 0},
};

void checkNames()
{
    for (const Picture &picture : pictures) {
        for (const int dpi : {72, 144, 216}) {
            const QString name = QLatin1String(picture.name);
            const QString file = Resource::findPixmapDpi(name, dpi, true);
            const QImage image(file);
            if (image.isNull()) {
                fail(QStringLiteral("%1 at %2 dpi: no picture (%3)").arg(name).arg(dpi).arg(file));
                continue;
            }
            const QSize expected = QSize(picture.width, picture.height) * (dpi / 72);
            if (!expected.isEmpty() && image.size() != expected)
                fail(QStringLiteral("%1 at %2 dpi: %3x%4, not %5x%6").arg(name).arg(dpi).arg(image.width())
                         .arg(image.height()).arg(expected.width()).arg(expected.height()));
        }
    }
}

bool samePicture(const QPixmap &shown, const QString &name)
{
    return !shown.isNull() && shown.toImage() == QImage(Resource::findPixmap(name)).convertToFormat(shown.toImage().format());
}

// An entry's small and big icons are the pictures of those names.
void checkIcons(const OzFileListItem &item, const QString &what, const char *small, const char *big)
{
    if (!samePicture(item.pixmap(), QLatin1String(small)))
        fail(QStringLiteral("%1: the small icon is not %2").arg(what, QLatin1String(small)));
    if (!samePicture(item.bigPixmap(), QLatin1String(big)))
        fail(QStringLiteral("%1: the big icon is not %2").arg(what, QLatin1String(big)));
}

// The icons the file views take for folders, unknown files, storages and typed documents.
void checkFileViews(const QString &folder)
{
    QDir().mkpath(folder + QLatin1String("/sub"));
    for (const char *name : {"notes.xyz", "photo.jpg"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    }
    for (const char *name : {"sub", "notes.xyz"}) {
        const QFileInfo entry(folder + QLatin1Char('/') + QLatin1String(name));
        const bool folderEntry = entry.isDir();
        checkIcons(OzFileListItem(entry, MimeType(entry.filePath())), entry.fileName(),
                   folderEntry ? "ozfolder" : "ozUnknown14", folderEntry ? "ozfolder_l" : "ozUnknown");
    }

    // The installed type table knows pictures, and their type has an icon of its own.
    const QFileInfo photo(folder + QLatin1String("/photo.jpg"));
    const MimeType photoType(photo.filePath());
    const OzFileListItem photoItem(photo, photoType);
    if (photoType.id() != QLatin1String("image/jpeg"))
        fail(QStringLiteral("photo.jpg is typed %1").arg(photoType.id()));
    if (photoItem.pixmap().isNull() || samePicture(photoItem.pixmap(), QStringLiteral("ozUnknown14")))
        fail(QStringLiteral("a picture's small icon is not its type's"));

    static const char *const storageIcons[][2] = {{"MainDeviceS", "MainDevice"}, {"SDDeviceS", "SDDevice"},
                                                  {"CFDeviceS", "CFDevice"}};
    for (int index = 0; index < 3; ++index) {
        OzFileListItem storage{QFileInfo(folder), MimeType(folder)};
        storage.setName(StorageInfo::getDefaultStorageName(index, false));
        storage.setDevice();
        checkIcons(storage, storage.name(), storageIcons[index][0], storageIcons[index][1]);
    }
}

void checkWaitDialog()
{
    const OzDlgWait wait(nullptr, QStringLiteral("Please wait..."), true, false);
    const QLabel *icon = wait.findChild<QLabel *>(QStringLiteral("icon"));
    if (!icon || icon->pixmap().isNull())
        fail(QStringLiteral("the wait dialog shows no icon"));
}

// The installed applet, loaded as the taskbar loads it, is as wide as its icon.
void checkApplet()
{
    PluginLoader loader(QPEApplication::qpeDir() + QLatin1String("plugins/applets/libplugwatchapplet.so"));
    QUnknownInterface *iface = nullptr;
    if (loader.queryInterface(IID_TaskbarApplet, &iface) != QS_OK || !iface) {
        fail(QStringLiteral("the applet does not load: %1").arg(loader.errorString()));
        return;
    }
    auto *applet = static_cast<TaskbarAppletInterface *>(iface);
    QWidget parent;
    const QWidget *widget = applet->applet(&parent);
    if (!widget || widget->width() != QPixmap(Resource::findPixmap(QStringLiteral("plugwatch"))).width()
        || widget->width() == 0)
        fail(QStringLiteral("the applet is not as wide as its icon"));
    iface->release();
}

} // namespace

int main(int argc, char **argv)
{
    QPEApplication app(argc, argv);
    qt_currentDpi = 72;
    QTemporaryDir work;
    checkNames();
    checkFileViews(work.filePath(QStringLiteral("listed")));
    checkWaitDialog();
    checkApplet();
    if (failures == 0)
        std::printf("every picture found\n");
    return failures == 0 ? 0 : 1;
}
