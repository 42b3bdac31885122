#ifndef OZ_OZFILEICONS_P_H
#define OZ_OZFILEICONS_P_H

#include <QPixmap>
#include <QSize>
#include <QString>

// Process-wide icon and thumbnail settings of the file selector and its views. Every
// selector sets them for the screen's dpi while it builds itself; an icon scale set on one
// selector changes them for all. GUI thread only.
namespace OzFileIcons {

// The big icons loaded for the current dpi.
enum BigIcon { Folder, MainDevice, SDDevice, CFDevice, Generic };

// Sets the sizes, the cache-folder name and the big icons for dpi. A dpi below 72 keeps the
// sizes of 72 dpi, so that no view meets empty icons or fonts.
void setIconDpi(int dpi);

// ".icons" at 72 dpi, else ".icons" followed by the dpi (".icons144").
QString iconCacheDirName();
// The box thumbnails are fitted into: 60 x 45 times dpi / 72.
QSize thumbnailSize();
// Edge of the big type icons: 32 times dpi / 72.
int fileBigIconSize();
// The selector's icon scale sets the big icon size on its own.
void setFileBigIconSize(int size);
// Point size of the icon view's font under an icon scale: 10 times dpi / 72.
int iconViewFontSize();

// A big icon for the current dpi (loaded at 72 dpi when no dpi was set yet); null when the
// resource is missing.
QPixmap bigIcon(BigIcon icon);
// A small icon of the list view by resource name, looked up once per install folder and
// screen dpi (the list asks for the same few icons on every row).
QPixmap smallIcon(const QString &name);
// The pixmap of thumbnailSize() that thumbnail cells hold between paints; never drawn.
QPixmap thumbnailPlaceholder();

// The storage kind a storage's display name begins with: 0 internal, 1 SD card, 2 CF card;
// -1 for none.
int storageIndex(const QString &displayName);

// The name of a file's thumbnail inside a cache folder: photo.jpg gives photo_jpg.jpg.
QString cacheFileName(const QString &fileName);
// Deletes the file's thumbnails from every cache folder of its folder, whatever their dpi.
void removeIconCache(const QString &path);

// Sets the platform's big icon size for the lifetime of the scope, so that MimeType gives
// type icons at the selector's size.
class BigIconSizeScope
{
public:
    BigIconSizeScope();
    ~BigIconSizeScope();
    BigIconSizeScope(const BigIconSizeScope &) = delete;
    BigIconSizeScope &operator=(const BigIconSizeScope &) = delete;

private:
    int m_saved;
};

} // namespace OzFileIcons

#endif
