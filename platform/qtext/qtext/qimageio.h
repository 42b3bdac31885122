#ifndef QTEXT_QIMAGEIO_H
#define QTEXT_QIMAGEIO_H

#include "qtext/qtextglobal.h"

#include <QImage>
#include <QString>

#include <memory>

class QImageIOPrivate;

// Reads an image file through QImageReader, honouring the extension parameters of
// QImageExtParams (region, reduced size, information only) and the probe
// "[QIMAGEIOEXTAVAILABLE]", which read() answers true when the file's reader decodes
// regions and reduced sizes itself.
class QTEXT_EXPORT QImageIO
{
public:
    QImageIO();
    // format null or empty: the reader is chosen from the file's contents.
    QImageIO(const QString &fileName, const char *format);
    virtual ~QImageIO();
    QImageIO(const QImageIO &) = delete;
    QImageIO &operator=(const QImageIO &) = delete;

    const QImage &image() const;
    // 0 after a successful read, else the QImageReader::ImageReaderError of the failure.
    int status() const;
    const char *format() const;
    QString fileName() const;
    // The parameters; after an information read they hold the reader's answer.
    const char *parameters() const;

    void setImage(const QImage &image);
    void setStatus(int status);
    void setFormat(const char *format);
    void setFileName(const QString &fileName);
    void setParameters(const char *parameters);

    // Reads the file as the parameters ask (none: the whole image); other parameters than
    // the probe and QImageExtParams strings are refused, and so is anything but a regular file.
    // The image is replaced only on success.
    bool read();

private:
    std::unique_ptr<QImageIOPrivate> d;
};

#endif
