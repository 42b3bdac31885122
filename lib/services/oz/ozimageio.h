#ifndef OZ_OZIMAGEIO_H
#define OZ_OZIMAGEIO_H

#include <oz/ozglobal.h>

#include <qtext/qimageio.h>

#include <QRect>

// An image reader that asks the format's decoder for a region or a reduced size.
class OZ_EXPORT OzImageIO : public QImageIO
{
public:
    OzImageIO(const QString &fileName, const char *format = nullptr);

    // Decodes the whole image at depth decode and scale1/scale2 of its size (0, 0: full size).
    bool load(int decode, int scale1, int scale2);
    // Decodes only region (full-size coordinates) at depth decode and scale1/scale2.
    bool load(const QRect &region, int decode, int scale1, int scale2);
};

#endif
