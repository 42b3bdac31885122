#include "builders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OzTest {

bool makeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) != entry.toUtf8().size())
            return false;
    }
    return true;
}

QImage makePattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / qMax(1, width - 1), y * 255 / qMax(1, height - 1), (x / 16 + y / 16) % 2 * 255);
    }
    return image;
}

bool writeImage(const QString &path, int width, int height, const char *format, int quality)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return makePattern(width, height).save(path, format, quality);
}

FilledFifo::FilledFifo(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || ::mkfifo(name.constData(), 0644) != 0)
        return;
    // Read and write at once: Linux opens a FIFO so without waiting for a partner.
    m_fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    m_valid = m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

FilledFifo::~FilledFifo()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 FilledFifo::unread() const
{
    int pending = 0;
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &pending) == 0 ? pending : -1;
}

WriterlessFifo::WriterlessFifo(const QString &path)
    : m_path(QFile::encodeName(path))
{
    m_valid = QDir().mkpath(QFileInfo(path).absolutePath()) && ::mkfifo(m_path.constData(), 0644) == 0;
}

WriterlessFifo::~WriterlessFifo()
{
    if (m_valid)
        ::unlink(m_path.constData());
}

bool WriterlessFifo::returnsAtOnce(const std::function<void()> &call) const
{
    // Far longer than any refusal takes, even under the sanitizers on a loaded machine.
    constexpr std::chrono::seconds grace(10);
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool waited = false;
    std::thread releaser([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, grace, [&] { return done; }))
            return;
        // Opening the writing end without waiting succeeds only while someone has the FIFO
        // open to read: the call is waiting there, and closing again lets it see the end.
        while (!done) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                waited = true;
                ::close(fd);
            }
            returned.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
        }
    });
    call();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_one();
    releaser.join();
    return !waited;
}

} // namespace OzTest
