/*
 * Turns decode, scale and region requests into a parameter string and reads the file with it. Both
 * loads share one helper, which sets the parameters before reading because the read depends on
 * them.
 */
#include "oz/ozimageio.h"

#include <qtext/qimageextparams.h>

namespace {

bool readWith(QImageIO &io, const QImageExtParams &params)
{
    io.setParameters(params.buildParamString().toLatin1().constData());
    return io.read();
}

} // namespace

OzImageIO::OzImageIO(const QString &fileName, const char *format)
    : QImageIO(fileName, format)
{
}

bool OzImageIO::load(int decode, int scale1, int scale2)
{
    QImageExtParams params;
    params.setDecode(decode);
    params.setScale(scale1, scale2);
    return readWith(*this, params);
}

bool OzImageIO::load(const QRect &region, int decode, int scale1, int scale2)
{
    QImageExtParams params;
    // The decode value travels with the region here, in place of the separate setDecode() of a
    // whole load.
    params.setPartialDecode(region.left(), region.top(), region.width(), region.height(), decode);
    params.setScale(scale1, scale2);
    return readWith(*this, params);
}
