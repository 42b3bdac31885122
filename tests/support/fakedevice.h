#ifndef OZTEST_FAKEDEVICE_H
#define OZTEST_FAKEDEVICE_H

#include <qpe/ozplatform.h>

#include <QByteArray>
#include <QList>

#include <functional>

namespace OzTest {

// Replaces the device-call table while it lives. Each call goes to the matching handler
// when one is set; otherwise it reaches the real file (under the test's OZ_SYSROOT).
// Every ioctl is recorded.
class FakeDevice
{
public:
    struct Ioctl
    {
        int fd;
        unsigned long request;
    };

    FakeDevice();
    ~FakeDevice();
    FakeDevice(const FakeDevice &) = delete;
    FakeDevice &operator=(const FakeDevice &) = delete;

    std::function<int(const char *path, int flags)> onOpen;
    std::function<int(int fd, unsigned long request, void *argument)> onIoctl;
    std::function<ssize_t(int fd, void *buffer, size_t size)> onRead;
    std::function<ssize_t(int fd, const void *buffer, size_t size)> onWrite;
    std::function<int(int fd)> onClose;

    const QList<Ioctl> &ioctls() const { return m_ioctls; }
    // Paths passed to open, in order.
    const QList<QByteArray> &opened() const { return m_opened; }
    // Descriptors passed to close, in order.
    const QList<int> &closed() const { return m_closed; }

private:
    static FakeDevice *s_current;
    static int open(const char *path, int flags);
    static int ioctl(int fd, unsigned long request, void *argument);
    static ssize_t read(int fd, void *buffer, size_t size);
    static ssize_t write(int fd, const void *buffer, size_t size);
    static int close(int fd);

    OzPlatform::DeviceCalls m_previous;
    QList<Ioctl> m_ioctls;
    QList<QByteArray> m_opened;
    QList<int> m_closed;
};

} // namespace OzTest

#endif
