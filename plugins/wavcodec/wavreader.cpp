#include "wavreader.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The highest rate taken as a sound; anything above is damage.
constexpr int maxSampleRate = 384000;
constexpr qint64 chunkHeaderSize = 8;

constexpr int pcmTag = 1;
// WAVE_FORMAT_EXTENSIBLE: the real format is the sub-format GUID of the extension.
constexpr int extensibleTag = 0xFFFE;
constexpr int formatSize = 16;
// The extension: its size field, valid bits, channel mask and sub-format GUID.
constexpr int extensionSize = 2 + 2 + 4 + 16;
// KSDATAFORMAT_SUBTYPE_PCM as it lies in the file.
constexpr char pcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   char(0x80), 0x00, 0x00, char(0xAA), 0x00, 0x38, char(0x9B), 0x71};

bool readExactly(QIODevice *device, char *buffer, qint64 size)
{
    return device->read(buffer, size) == size;
}

// Whether the extension of an extensible format (from its size field on) says PCM in
// containers of bits.
bool isPcmExtension(const char *extension, int bits)
{
    const int extraSize = qFromLittleEndian<quint16>(extension);
    const int validBits = qFromLittleEndian<quint16>(extension + 2);
    // The samples fill their containers, or leave their lowest bits zero: either plays as PCM.
    return extraSize >= extensionSize - 2 && validBits <= bits
           && std::memcmp(extension + 8, pcmSubFormat, sizeof pcmSubFormat) == 0;
}

} // namespace

WavReader::WavReader(QIODevice *device)
    : m_device(device)
{
}

qint64 WavReader::playSeconds() const
{
    const qint64 bytesPerSecond = qint64(m_sampleRate) * m_channels * (m_bits / 8);
    return bytesPerSecond > 0 ? m_dataSize / bytesPerSecond : 0;
}

bool WavReader::readHeader()
{
    m_channels = m_sampleRate = m_bits = 0;
    m_dataStart = m_dataSize = m_dataRead = 0;
    char riff[12];
    if (!m_device->seek(0) || !readExactly(m_device, riff, sizeof riff) || qstrncmp(riff, "RIFF", 4) != 0
        || qstrncmp(riff + 8, "WAVE", 4) != 0)
        return false;
    const qint64 fileSize = m_device->size();
    bool haveFormat = false;
    qint64 at = sizeof riff;
    while (at + chunkHeaderSize <= fileSize) {
        char header[chunkHeaderSize];
        if (!m_device->seek(at) || !readExactly(m_device, header, chunkHeaderSize))
            return false;
        const qint64 size = qFromLittleEndian<quint32>(header + 4);
        const qint64 body = at + chunkHeaderSize;
        if (qstrncmp(header, "fmt ", 4) == 0) {
            if (haveFormat || body + size > fileSize || !readFormat(size))
                return false;
            haveFormat = true;
        } else if (qstrncmp(header, "data", 4) == 0) {
            if (!haveFormat)
                return false;
            // A file cut short (or a size left at its maximum while recording) plays what it holds.
            const int frameSize = m_channels * (m_bits / 8);
            m_dataStart = body;
            m_dataSize = std::min(size, fileSize - body);
            m_dataSize -= m_dataSize % frameSize;
            return m_device->seek(m_dataStart);
        }
        // Chunks are padded to an even size.
        at = body + size + (size & 1);
    }
    return false;
}

bool WavReader::readFormat(qint64 size)
{
    if (size < formatSize)
        return false;
    char format[formatSize + extensionSize];
    if (!readExactly(m_device, format, formatSize))
        return false;
    const int tag = qFromLittleEndian<quint16>(format);
    const int channels = qFromLittleEndian<quint16>(format + 2);
    const quint32 rate = qFromLittleEndian<quint32>(format + 4);
    const int blockAlign = qFromLittleEndian<quint16>(format + 12);
    const int bits = qFromLittleEndian<quint16>(format + 14);
    const bool pcm = tag == pcmTag
                     || (tag == extensibleTag && size >= formatSize + extensionSize
                         && readExactly(m_device, format + formatSize, extensionSize)
                         && isPcmExtension(format + formatSize, bits));
    if (!pcm || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0
        || rate > quint32(maxSampleRate) || blockAlign != channels * bits / 8)
        return false;
    m_channels = channels;
    m_sampleRate = int(rate);
    m_bits = bits;
    return true;
}

bool WavReader::readFrames(short *output, int outChannels, qint64 frames, qint64 &framesRead)
{
    framesRead = 0;
    if (m_channels == 0 || (outChannels != 1 && outChannels != 2) || frames < 0)
        return true;
    const int sampleSize = m_bits / 8;
    const int frameSize = m_channels * sampleSize;
    // Read in blocks so a large request needs no large buffer.
    char block[4096];
    const qint64 framesPerBlock = qint64(sizeof block) / frameSize;
    while (framesRead < frames && m_dataRead < m_dataSize) {
        const qint64 wanted = std::min({frames - framesRead, framesPerBlock, (m_dataSize - m_dataRead) / frameSize});
        const qint64 got = std::max<qint64>(m_device->read(block, wanted * frameSize), 0);
        const qint64 whole = got / frameSize;
        for (qint64 f = 0; f < whole; ++f) {
            int samples[2] = {0, 0};
            for (int c = 0; c < m_channels; ++c) {
                const char *s = block + f * frameSize + c * sampleSize;
                samples[c] = sampleSize == 1 ? (int(quint8(*s)) - 128) * 256 : int(qFromLittleEndian<qint16>(s));
            }
            if (m_channels == 1)
                samples[1] = samples[0];
            short *out = output + (framesRead + f) * outChannels;
            if (outChannels == 2) {
                out[0] = short(samples[0]);
                out[1] = short(samples[1]);
            } else {
                out[0] = short((samples[0] + samples[1]) / 2);
            }
        }
        framesRead += whole;
        m_dataRead += whole * frameSize;
        // The file shrank under us: what is left is taken as the end.
        if (got < wanted * frameSize) {
            m_dataRead = m_dataSize;
            break;
        }
    }
    return m_dataRead >= m_dataSize;
}
