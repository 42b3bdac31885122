/*
 * Gives benchmarks repeatable input, an install folder of their own, and readings of time and
 * memory. The memory figures come from Linux's /proc: for a peak, resetResidentPeak goes before
 * the work and memoryStatus after it. makeInstall changes environment variables for the whole
 * process.
 */
#include "benchsupport.h"

#include <qpe/mimetype.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <cmath>

#include <malloc.h>

namespace OzBench {

QImage makePhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int ringX = width * 17 / 40;
    const int ringY = height * 13 / 30;
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = ((x * 7919) ^ (y * 104729)) % 9;
            // Bands 40 pixels wide alternate between 0 and 40: a distance of 30 gives 0, 50 gives
            // 40, and 90 gives 0 again.
            const int ring = int(std::hypot(x - ringX, y - ringY)) / 40 % 2 * 40;
            line[x] = qRgb(qMin(255, x * 200 / width + ring + grain), y * 220 / height + grain,
                           qMin(255, 120 + ring + grain));
        }
    }
    return image;
}

bool makeInstall(const QString &root, const QByteArray &mimeTypes, const QString &home)
{
    const QString qpe = root + QLatin1String("/qpe");
    QDir().mkpath(qpe + QLatin1String("/etc"));
    QFile types(qpe + QLatin1String("/etc/mime.types"));
    if (!types.open(QIODevice::WriteOnly) || types.write(mimeTypes) != mimeTypes.size())
        return false;
    // Closing flushes the buffered types, so the file is complete before refreshCache runs.
    types.close();
    qputenv("QPEDIR", QFile::encodeName(qpe));
    qputenv("HOME", QFile::encodeName(home));
    MimeType::refreshCache();
    return true;
}

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

qint64 memoryStatus(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line "VmHWM: 2048 kB" yields 2048 * 1024 = 2097152 bytes.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

void resetResidentPeak()
{
    // Free heap pages go back to the kernel first; otherwise the peak, which the 5 resets to the
    // current resident size, would still include them.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void useKernelForLargeBuffers()
{
    // Setting the threshold explicitly stops glibc from raising it when large blocks are freed, so
    // big buffers keep getting mappings of their own and leave resident memory when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

} // namespace OzBench
