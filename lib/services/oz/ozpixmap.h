#ifndef OZ_OZPIXMAP_H
#define OZ_OZPIXMAP_H

#include <oz/ozglobal.h>

#include <QPixmap>
#include <QRect>
#include <QString>

// A QPixmap that loads a whole image, a region or a reduced version of a large image file.
class OZ_EXPORT OzPixmap : public QPixmap
{
public:
    OzPixmap();
    ~OzPixmap() override;

    using QPixmap::load;
    // As OzImage::load; false also when the image cannot be converted.
    bool load(const QString &file, int decode, int scale1, int scale2);
    bool load(const QString &file, const QRect &region, int decode, int scale1, int scale2);
};

#endif
