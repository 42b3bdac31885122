/*
 * Installs callbacks for open, ioctl, read, write and close that answer for paths containing
 * "/dev/" and hand the rest to the system calls. A fake descriptor is firstFd plus an index into
 * m_open, so each callback tells the two kinds apart by comparing with firstFd. Tests set the
 * public fields to steer the answers and read the recorded lists afterwards.
 */
#include "fakeoss.h"

#include <linux/soundcard.h>
#include <sys/ioctl.h>

namespace OzTest {

namespace {

// Descriptors of the fake devices: far above any real one.
constexpr int firstFd = 10000;

} // namespace

FakeOss::FakeOss()
{
    m_device.onOpen = [this](const char *path, int flags) { return open(path, flags); };
    m_device.onIoctl = [this](int fd, unsigned long request, void *argument) { return ioctl(fd, request, argument); };
    m_device.onWrite = [this](int fd, const void *buffer, size_t size) -> ssize_t {
        if (fd < firstFd)
            return OzPlatform::systemDeviceCalls().write(fd, buffer, size);
        // Records the size asked for, not the size taken: with accept at 1000, a write of 4096
        // logs 4096, adds 1000 bytes to pcm and returns 1000.
        writes.append(int(size));
        const size_t taken = accept < 0 ? size : std::min(size, size_t(accept));
        pcm.append(static_cast<const char *>(buffer), qsizetype(taken));
        return ssize_t(taken);
    };
    m_device.onRead = [](int fd, void *buffer, size_t size) -> ssize_t {
        if (fd < firstFd)
            return OzPlatform::systemDeviceCalls().read(fd, buffer, size);
        memset(buffer, 0x80, size);
        return ssize_t(size);
    };
    m_device.onClose = [this](int fd) {
        if (fd < firstFd)
            return OzPlatform::systemDeviceCalls().close(fd);
        // The entry stays in m_open after the close, so later descriptors keep their index.
        // Closing a mixer is not counted.
        if (!m_open.at(fd - firstFd).contains("mixer"))
            ++closedDevices;
        return 0;
    };
}

int FakeOss::open(const char *path, int flags)
{
    const QByteArray file(path);
    // The last "/dev/" drops the test root in front, so the recorded names start at /dev.
    const qsizetype dev = file.lastIndexOf("/dev/");
    if (dev < 0)
        return OzPlatform::systemDeviceCalls().open(path, flags);
    const QByteArray device = file.mid(dev);
    const bool mixer = device.startsWith("/dev/mixer");
    // Recorded before the refusal below, so failed attempts show up too.
    opens.append({device, flags});
    if (mixer ? noMixer : busy)
        return -1;
    m_open.append(device);
    return firstFd + int(m_open.size()) - 1;
}

int FakeOss::ioctl(int fd, unsigned long request, void *argument)
{
    if (fd < firstFd)
        return OzPlatform::systemDeviceCalls().ioctl(fd, request, argument);
    auto *value = static_cast<int *>(argument);
    switch (request) {
    case SOUND_MIXER_READ_VOLUME:
        *value = volume;
        break;
    case SOUND_MIXER_WRITE_VOLUME:
        volume = *value;
        break;
    case SNDCTL_DSP_GETBLKSIZE:
        *value = blockSize;
        break;
    default:
        break;
    }
    // Read after the switch, so a read request logs the answer; a null argument logs 0.
    requests.append(Request{m_open.at(fd - firstFd), request, value ? *value : 0});
    return 0;
}

QList<FakeOss::Request> FakeOss::requestsTo(const QByteArray &device) const
{
    QList<Request> matching;
    for (const Request &r : requests) {
        if (r.device == device)
            matching.append(r);
    }
    return matching;
}

QList<int> FakeOss::mixerWrites() const
{
    QList<int> words;
    for (const Request &r : requests) {
        if (r.request == SOUND_MIXER_WRITE_VOLUME)
            words.append(r.value);
    }
    return words;
}

} // namespace OzTest
