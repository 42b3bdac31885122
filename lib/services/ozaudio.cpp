/*
 * Gives audio input and output one shared state object and the few device operations both need. A
 * mixer request opens, asks and closes in one go, while playback and recording descriptors are
 * handed to the caller, who keeps and closes them.
 */
#include "ozaudio_p.h"

#include "oz/ozdeviceinfo.h"
#include "ozdevicefile_p.h"

#include <QThread>

#include <fcntl.h>
#include <linux/soundcard.h>

namespace OzAudio {

State &state()
{
    static State s;
    return s;
}

void resetState()
{
    state() = State();
}

int productIndex()
{
    const int product = OzDeviceInfo::getProductNumber();
    return product >= 1 && product <= 5 ? product : 0;
}

int deviceIoctl(const char *path, unsigned long request, void *argument)
{
    const OzDeviceFile device(QLatin1String(path), O_RDWR);
    return device.isOpen() ? device.ioctl(request, argument) : -1;
}

int openDevice(const char *path, int flags, int tries)
{
    const QByteArray file = QFile::encodeName(OzPlatform::devicePath(QLatin1String(path)));
    for (int i = 0; i < tries; ++i) {
        const int fd = OzPlatform::deviceCalls().open(file.constData(), flags);
        if (fd >= 0)
            return fd;
        // A device still held by the previous sound comes free shortly.
        QThread::msleep(100);
    }
    return -1;
}

int deviceRequest(int fd, unsigned long request, int value)
{
    OzPlatform::deviceCalls().ioctl(fd, request, &value);
    // OSS drivers write the value they settled on into the argument; a request that fails without
    // touching it gives the caller's own value back.
    return value;
}

void setSampleBits(int fd, int bits)
{
    deviceRequest(fd, SNDCTL_DSP_SETFMT, bits == 8 ? AFMT_U8 : AFMT_S16_LE);
}

} // namespace OzAudio
