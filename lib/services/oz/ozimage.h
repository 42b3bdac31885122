#ifndef OZ_OZIMAGE_H
#define OZ_OZIMAGE_H

#include <oz/ozglobal.h>

#include <QImage>
#include <QRect>
#include <QString>

class QImageExtInfo;

// A QImage that loads a whole image, a region or a reduced version of a large image file.
class OZ_EXPORT OzImage : public QImage
{
public:
    OzImage();
    ~OzImage();

    using QImage::load;
    // Becomes the file's image at depth decode and scale1/scale2 of its size (0, 0: full size);
    // unchanged on failure.
    bool load(const QString &file, int decode, int scale1, int scale2);
    // Becomes the region (full-size coordinates) of the file's image; unchanged on failure.
    bool load(const QString &file, const QRect &region, int decode, int scale1, int scale2);

    // Reads the file's size and memory needs without decoding it; info untouched on failure.
    static bool imageInfo(const QString &file, QImageExtInfo &info);
    // True when the file's format decodes regions and reduced sizes itself.
    static bool isExtParamSupportedImage(const QString &file);
};

#endif
