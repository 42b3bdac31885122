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

GuardedFifo::GuardedFifo(const QString &path, const std::optional<QByteArray> &contents)
    : m_path(QFile::encodeName(path))
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || ::mkfifo(m_path.constData(), 0644) != 0)
        return;
    if (!contents) {
        m_valid = true;
        return;
    }
    // Read and write at once: Linux opens a FIFO so without waiting for a partner.
    m_holder = ::open(m_path.constData(), O_RDWR | O_CLOEXEC);
    m_valid = m_holder >= 0 && ::write(m_holder, contents->constData(), size_t(contents->size())) == contents->size();
}

GuardedFifo::~GuardedFifo()
{
    for (int fd : {m_holder, m_partner}) {
        if (fd >= 0)
            ::close(fd);
    }
}

qint64 GuardedFifo::unread() const
{
    int pending = 0;
    return m_holder >= 0 && ::ioctl(m_holder, FIONREAD, &pending) == 0 ? pending : -1;
}

bool GuardedFifo::returnsAtOnce(const std::function<void()> &call)
{
    // Far longer than any refusal takes, even under the sanitizers on a loaded machine.
    constexpr std::chrono::seconds grace(20);
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool released = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, grace, [&] { return done; }))
            return;
        released = true;
        release(lock, done);
    });
    call();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_one();
    guard.join();
    return !released;
}

// Lets a waiting call go until done, which lock guards.
void GuardedFifo::release(std::unique_lock<std::mutex> &lock, const bool &done)
{
    // A read waiting for more sees the end once the holder is gone.
    if (m_holder >= 0) {
        ::close(m_holder);
        m_holder = -1;
    }
    // A writer waiting for a reader finds one that stays; a reader waiting for a writer finds
    // one that leaves again, and then sees the end. Again and again, for a call that opens the
    // FIFO more than once.
    if (m_partner < 0)
        m_partner = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (!done) {
        const int writer = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.lock();
    }
}

} // namespace OzTest
