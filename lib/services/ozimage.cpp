/*
 * Loads a picture, whole or by region, into this image and queries files through parameter strings
 * given to an image reader. Parameters go in before the read, and the outcome comes back through
 * the reader's image or its parameters.
 */
#include "oz/ozimage.h"

#include "oz/ozimageio.h"

#include <qtext/qimageextinfo.h>
#include <qtext/qimageextparams.h>

OzImage::OzImage() = default;

OzImage::~OzImage() = default;

bool OzImage::load(const QString &file, int decode, int scale1, int scale2)
{
    OzImageIO io(file);
    if (!io.load(decode, scale1, scale2))
        return false;
    // Assigned only after a successful read, so a failed load leaves the earlier picture in place.
    QImage::operator=(io.image());
    return true;
}

bool OzImage::load(const QString &file, const QRect &region, int decode, int scale1, int scale2)
{
    OzImageIO io(file);
    if (!io.load(region, decode, scale1, scale2))
        return false;
    // As with a whole load, the old picture survives a failed read.
    QImage::operator=(io.image());
    return true;
}

bool OzImage::imageInfo(const QString &file, QImageExtInfo &info)
{
    OzImageIO io(file);
    QImageExtParams params;
    params.setReadInfo();
    io.setParameters(params.buildParamString().toLatin1().constData());
    // The reader leaves its findings in the parameters.
    return io.read() && info.parseInfoString(io.parameters());
}

bool OzImage::isExtParamSupportedImage(const QString &file)
{
    QImageIO io(file, nullptr);
    // Here the answer is the result of the read itself; no image is taken from the reader.
    io.setParameters("[QIMAGEIOEXTAVAILABLE]");
    return io.read();
}
