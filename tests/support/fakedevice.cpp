/*
 * Swaps the platform's device-call table for static functions that record calls and hand them to a
 * test's handlers. The functions carry no object, so they reach the living FakeDevice through
 * s_current, which the constructor sets before the table is swapped and the destructor clears
 * after the old table is back.
 */
#include "fakedevice.h"

namespace OzTest {

FakeDevice *FakeDevice::s_current = nullptr;

FakeDevice::FakeDevice()
{
    s_current = this;
    m_previous = OzPlatform::setDeviceCalls(OzPlatform::DeviceCalls{open, ioctl, read, write, close});
}

FakeDevice::~FakeDevice()
{
    OzPlatform::setDeviceCalls(m_previous);
    s_current = nullptr;
}

int FakeDevice::open(const char *path, int flags)
{
    s_current->m_opened.append(QByteArray(path));
    if (s_current->onOpen)
        return s_current->onOpen(path, flags);
    // Goes to the system's own calls, not through the installed table, which would lead straight
    // back here.
    return OzPlatform::systemDeviceCalls().open(path, flags);
}

int FakeDevice::ioctl(int fd, unsigned long request, void *argument)
{
    s_current->m_ioctls.append(Ioctl{fd, request});
    if (s_current->onIoctl)
        return s_current->onIoctl(fd, request, argument);
    return OzPlatform::systemDeviceCalls().ioctl(fd, request, argument);
}

ssize_t FakeDevice::read(int fd, void *buffer, size_t size)
{
    if (s_current->onRead)
        return s_current->onRead(fd, buffer, size);
    return OzPlatform::systemDeviceCalls().read(fd, buffer, size);
}

ssize_t FakeDevice::write(int fd, const void *buffer, size_t size)
{
    if (s_current->onWrite)
        return s_current->onWrite(fd, buffer, size);
    return OzPlatform::systemDeviceCalls().write(fd, buffer, size);
}

int FakeDevice::close(int fd)
{
    s_current->m_closed.append(fd);
    if (s_current->onClose)
        return s_current->onClose(fd);
    return OzPlatform::systemDeviceCalls().close(fd);
}

} // namespace OzTest
