#ifndef OZ_OZDEVICEFILE_P_H
#define OZ_OZDEVICEFILE_P_H

#include <qpe/ozplatform.h>

#include <QFile>
#include <QString>

// A device file driven through the platform's device calls, so tests can fake it; closed
// when it goes. A file that did not open is never handed to the calls.
class OzDeviceFile
{
public:
    // Opens the absolute device path (below $OZ_SYSROOT) with the open(2) flags.
    OzDeviceFile(const QString &devicePath, int flags)
        : m_calls(OzPlatform::deviceCalls())
        , m_fd(m_calls.open(QFile::encodeName(OzPlatform::devicePath(devicePath)).constData(), flags))
    {
    }
    ~OzDeviceFile()
    {
        if (isOpen())
            m_calls.close(m_fd);
    }
    OzDeviceFile(const OzDeviceFile &) = delete;
    OzDeviceFile &operator=(const OzDeviceFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The request's result; -1 when the file is not open.
    int ioctl(unsigned long request, void *argument) const
    {
        return isOpen() ? m_calls.ioctl(m_fd, request, argument) : -1;
    }
    // The bytes read; -1 when the file is not open.
    ssize_t read(void *buffer, size_t size) const
    {
        return isOpen() ? m_calls.read(m_fd, buffer, size) : -1;
    }

private:
    // The table in use when the file was opened closes it too.
    const OzPlatform::DeviceCalls m_calls;
    const int m_fd;
};

#endif
