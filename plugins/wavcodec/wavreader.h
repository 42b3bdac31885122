#ifndef WAVREADER_H
#define WAVREADER_H

#include <QtGlobal>

class QIODevice;

// Reads the PCM sound of a RIFF WAVE file: 8-bit unsigned or 16-bit signed little-endian
// samples, one or two channels, in a plain PCM format or an extensible one whose sub-format is
// PCM. The file is untrusted: chunk sizes are checked against its real length, and a data
// chunk that claims more than the file holds plays to the file's end.
class WavReader
{
public:
    // device must stay open and readable while the reader is used.
    explicit WavReader(QIODevice *device);

    // Reads the header; false (and nothing to read) for anything but a sound this reader plays.
    bool readHeader();

    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    int bitsPerSample() const { return m_bits; }
    // Bytes of sample data the file really holds.
    qint64 dataSize() const { return m_dataSize; }
    // The play time in whole seconds.
    qint64 playSeconds() const;

    // Reads up to frames sample frames as 16-bit samples with outChannels (1 or 2) channels
    // into output; framesRead receives the frames delivered. True when the data has ended.
    bool readFrames(short *output, int outChannels, qint64 frames, qint64 &framesRead);

private:
    bool readFormat(qint64 size);

    QIODevice *m_device;
    int m_channels = 0;
    int m_sampleRate = 0;
    int m_bits = 0;
    qint64 m_dataStart = 0;
    qint64 m_dataSize = 0;
    qint64 m_dataRead = 0;
};

#endif
