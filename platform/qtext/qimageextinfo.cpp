/*
 * Writes and reads the text answer that carries an image's size, depth and memory need.
 * buildInfoString() computes the memory figure and writes the fields; parseInfoString() reads them
 * back into the private object that the getters return from. The parser collects into a temporary
 * and copies it over only at the end, so a refused string leaves the earlier values in place.
 */
#include "qtext/qimageextinfo.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtNumeric>

#include <limits>

namespace {

const char InfoTag[] = "[QIMAGEIOEXTINFO]";

} // namespace

class QImageExtInfoPrivate
{
public:
    int width = 0;
    int height = 0;
    int depth = 0;
    qint64 requiredMemory = 0;
};

QImageExtInfo::QImageExtInfo()
    : d(std::make_unique<QImageExtInfoPrivate>())
{
}

// Copies the values, not the pointer, so each object owns its own private part.
QImageExtInfo::QImageExtInfo(const QImageExtInfo &other)
    : d(std::make_unique<QImageExtInfoPrivate>(*other.d))
{
}

QImageExtInfo &QImageExtInfo::operator=(const QImageExtInfo &other)
{
    *d = *other.d;
    return *this;
}

QImageExtInfo::~QImageExtInfo() = default;

bool QImageExtInfo::parseInfoString(const char *info)
{
    // A null info becomes an empty array and fails the tag test.
    const QByteArray text(info);
    if (!text.startsWith(InfoTag))
        return false;
    QImageExtInfoPrivate parsed;
    bool seen[4] = {false, false, false, false};
    // sizeof counts the terminating zero, so one is taken off to skip just the tag. An empty
    // field, as after a trailing semicolon, has no "=" and fails.
    for (const QByteArray &field : text.mid(int(sizeof(InfoTag)) - 1).split(';')) {
        const int eq = field.indexOf('=');
        if (eq < 0)
            return false;
        const QByteArray key = field.left(eq);
        bool ok = false;
        const qint64 value = field.mid(eq + 1).toLongLong(&ok);
        if (!ok || value < 0)
            return false;
        // The limit keeps the cast to int from changing the value. An oversized value falls
        // through to the last branch and is refused. A repeated key is accepted and its last value
        // wins.
        if (key == "width" && value <= std::numeric_limits<int>::max()) {
            parsed.width = int(value);
            seen[0] = true;
        } else if (key == "height" && value <= std::numeric_limits<int>::max()) {
            parsed.height = int(value);
            seen[1] = true;
        } else if (key == "depth" && value <= std::numeric_limits<int>::max()) {
            parsed.depth = int(value);
            seen[2] = true;
        } else if (key == "memory") {
            parsed.requiredMemory = value;
            seen[3] = true;
        } else {
            return false;
        }
    }
    // Fields may come in any order, but all four must be there.
    if (!(seen[0] && seen[1] && seen[2] && seen[3]))
        return false;
    *d = parsed;
    return true;
}

QByteArray QImageExtInfo::buildInfoString(int width, int height, int depth)
{
    // Rows are padded to 32 bits, as QImage stores them. A header may claim any size: the
    // figure saturates rather than wrap (a row of int-sized width and depth still fits).
    const qint64 bytesPerLine = (qint64(qMax(width, 0)) * qMax(depth, 0) + 31) / 32 * 4;
    // For width 5 and depth 24, a row is (120 + 31) / 32 * 4 = 16 bytes, so 10 rows need 160.
    qint64 memory = 0;
    if (qMulOverflow(bytesPerLine, qint64(qMax(height, 0)), &memory))
        memory = std::numeric_limits<qint64>::max();
    return QByteArray(InfoTag) + "width=" + QByteArray::number(width) + ";height="
        + QByteArray::number(height) + ";depth=" + QByteArray::number(depth) + ";memory="
        + QByteArray::number(memory);
}

int QImageExtInfo::width() const { return d->width; }
int QImageExtInfo::height() const { return d->height; }
int QImageExtInfo::depth() const { return d->depth; }
qint64 QImageExtInfo::requiredMemory() const { return d->requiredMemory; }
