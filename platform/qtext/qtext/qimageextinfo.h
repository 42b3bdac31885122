#ifndef QTEXT_QIMAGEEXTINFO_H
#define QTEXT_QIMAGEEXTINFO_H

#include "qtext/qtextglobal.h"

#include <QtGlobal>

#include <memory>

class QByteArray;
class QImageExtInfoPrivate;

// What an information-only read found out about an image file, without decoding it.
//
// The answer that QImageIO leaves in its parameters is
// "[QIMAGEIOEXTINFO]width=<w>;height=<h>;depth=<bits>;memory=<bytes>".
class QTEXT_EXPORT QImageExtInfo
{
public:
    QImageExtInfo();
    QImageExtInfo(const QImageExtInfo &other);
    QImageExtInfo &operator=(const QImageExtInfo &other);
    ~QImageExtInfo();

    // Takes the values of an answer; false (and nothing changed) when info is not one.
    bool parseInfoString(const char *info);

    // The answer for an image of the given size and bits per pixel.
    static QByteArray buildInfoString(int width, int height, int depth);

    int width() const;
    int height() const;
    int depth() const;
    // Bytes the decoded full-size image takes.
    qint64 requiredMemory() const;

private:
    std::unique_ptr<QImageExtInfoPrivate> d;
};

#endif
