#ifndef OZTEST_FAKEOSS_H
#define OZTEST_FAKEOSS_H

#include "fakedevice.h"

#include <QByteArray>
#include <QList>

namespace OzTest {

// An OSS sound card behind the device calls: playback and recording devices, a mixer
// holding a master volume, and a record of every request and of the PCM bytes played.
class FakeOss
{
public:
    struct Request
    {
        QByteArray device;
        unsigned long request;
        int value;
    };

    FakeOss();

    // The mixer's master volume word (right << 8 | left).
    int volume = 50 | (50 << 8);
    // The driver's block size.
    int blockSize = 4096;
    // The playback and recording devices refuse to open.
    bool busy = false;
    // The mixer does not open.
    bool noMixer = false;
    // At most this many bytes taken by each write (-1: all).
    int accept = -1;

    // Requests in order, with the value passed (after the driver answered).
    QList<Request> requests;
    QList<Request> requestsTo(const QByteArray &device) const;
    QList<int> mixerWrites() const;
    QByteArray pcm;
    // The size of each write to a playback device.
    QList<int> writes;
    // Paths opened (below the test's root), with their flags.
    QList<QPair<QByteArray, int>> opens;
    int closedDevices = 0;

private:
    int open(const char *path, int flags);
    int ioctl(int fd, unsigned long request, void *argument);

    FakeDevice m_device;
    QList<QByteArray> m_open;
};

} // namespace OzTest

#endif
