#ifndef QTEXT_QIMAGEEXTPARAMS_H
#define QTEXT_QIMAGEEXTPARAMS_H

#include "qtext/qtextglobal.h"

#include <QString>

#include <memory>

class QImageExtParamsPrivate;

// Builds the parameter string that asks QImageIO::read() for a region, a reduced size or only
// the image's information.
//
// The string is "[QIMAGEIOEXT]" followed by ";"-separated fields, each present only when set:
//   decode=<depth>             16 gives a 16-bit image when the image is opaque; other values keep
//                              the reader's own format
//   region=<x>,<y>,<w>,<h>     decode only this rectangle of the full-size image, clipped to
//                              it; a rectangle outside the image or of no size fails
//   scale=<num>,<den>          decode at num/den of the size, of the region when one is given
//                              (0,0: full size; never enlarged)
//   readinfo                   decode nothing; read() replaces the parameters with the
//                              "[QIMAGEIOEXTINFO]" answer that QImageExtInfo parses
// Example: "[QIMAGEIOEXT]decode=16;region=0,0,1024,768;scale=1,4".
class QTEXT_EXPORT QImageExtParams
{
public:
    QImageExtParams();
    QImageExtParams(const QImageExtParams &other);
    QImageExtParams &operator=(const QImageExtParams &other);
    ~QImageExtParams();

    // Decodes the whole image at the given depth.
    void setDecode(int decode);
    // Decodes only the rectangle (x, y, width, height) at the given depth.
    void setPartialDecode(int x, int y, int width, int height, int decode);
    // Decodes at numerator/denominator of the size; 0 for either means full size.
    void setScale(int numerator, int denominator);
    // Asks for the image's information instead of its pixels.
    void setReadInfo();

    QString buildParamString() const;

    // Reads a string built by buildParamString(); false when it is not one.
    bool parseParamString(const QByteArray &parameters);

    int decode() const;
    bool hasRegion() const;
    int x() const;
    int y() const;
    int width() const;
    int height() const;
    int scaleNumerator() const;
    int scaleDenominator() const;
    bool isReadInfo() const;

private:
    std::unique_ptr<QImageExtParamsPrivate> d;
};

#endif
