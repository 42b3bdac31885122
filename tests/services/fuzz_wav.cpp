// The WAV codec's reader under libFuzzer: any bytes give a refusal or a bounded read, never a
// crash, a hang or a read past the input.
#include "wavreader.h"

#include <QBuffer>
#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    WavReader reader(&buffer);
    if (!reader.readHeader())
        return 0;
    short samples[2 * 512];
    // Mono and stereo reads in turn; every read delivers at least one frame or ends the data.
    for (int channels = 1;; channels = 3 - channels) {
        qint64 frames = 0;
        if (reader.readFrames(samples, channels, 512, frames) || frames == 0)
            break;
    }
    return 0;
}
