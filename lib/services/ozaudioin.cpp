/*
 * Records from the OSS device that the model's table row names. Row and gain are shared by the
 * process, while descriptor, rate, sample size and channel count belong to each object.
 * openDevice() has to succeed before the format setters and readSample() do anything, since they
 * return at once without a descriptor. The gain goes to the mixer and needs no open recording
 * device.
 */
#include "oz/ozaudioin.h"

#include "ozaudio_p.h"
#include "ozaudioin_p.h"

#include <qpe/ozplatform.h>

#include <QtGlobal>

#include <algorithm>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <new>

namespace {

struct InputRow
{
    const char *recording;
    const char *mixer;
    int defaultGain;
    quint32 capabilities;
};

// By model: any other, OZ-2100X, OZ-2200, OZ-K410, OZ-2300, OZ-M800. Capabilities: rates in
// bits 0..8, channel counts 1 and 2 in bits 16..17, sample sizes 8 and 16 in bits 20..21.
constexpr InputRow inputRows[6] = {
    {"/dev/dsp", "/dev/mixer", 20, 0},
    {"/dev/dsp1", "/dev/mixer1", 80, 0x31001b},
    {"/dev/dsp1", "/dev/mixer1", 80, 0x31001b},
    {"/dev/dsp", "/dev/mixer", 50, 0x31009b},
    {"/dev/dsp", "/dev/mixer", 40, 0x3101ff},
    {"/dev/dsp", "/dev/mixer", 40, 0x3101ff},
};

// OZ-2200 sets its gain as an input-gain and a microphone value, by gain / 10.
constexpr int gainPairs[11][2] = {{0, 0}, {0, 2}, {0, 4}, {1, 2}, {1, 4}, {2, 2},
                                  {2, 4}, {2, 6}, {2, 8}, {2, 10}, {2, 12}};

// The models that open the device again after a new rate.
bool reopensForRate(int row)
{
    return row == 1 || row == 2;
}

using OzAudio::InputState;

InputState &state()
{
    return OzAudio::state().input;
}

const InputRow &row()
{
    // An unknown model is asked for again: the device's identity may become readable later.
    InputState &s = state();
    if (s.row == 0)
        s.row = OzAudio::productIndex();
    return inputRows[s.row];
}

int countBits(quint32 value)
{
    return qPopulationCount(value);
}

} // namespace

OzAudioIn::OzAudioIn()
    : d(std::make_unique<OzAudioInPrivate>())
{
    row();
}

OzAudioIn::~OzAudioIn()
{
    closeDevice();
}

bool OzAudioIn::getDeviceCaps(OzAudioInFormatList *list)
{
    const quint32 caps = row().capabilities;
    // Row 0 has no capabilities to report; the caller's list is left as it was.
    if (state().row == 0 || !list)
        return false;
    const quint32 rateBits = caps & 0x1ff;
    const quint32 channelBits = (caps >> 16) & 0x3;
    const quint32 sizeBits = (caps >> 20) & 0x3;
    // 0x31001b has rate bits 0, 1, 3 and 4, one channel bit and both size bits: 4 * 1 * 2 = 8
    // formats.
    const int count = countBits(rateBits) * countBits(channelBits) * countBits(sizeBits);
    list->release();
    list->formats = new (std::nothrow) OzAudioInFormat[size_t(count)]();
    if (!list->formats)
        return false;
    list->count = count;
    int i = 0;
    for (int channels = 1; channels <= 2; ++channels) {
        if (!(channelBits & (1u << (channels - 1))))
            continue;
        for (int size = 0; size < 2; ++size) {
            if (!(sizeBits & (1u << size)))
                continue;
            for (int r = 0; r < 9; ++r) {
                // The loops visit the same bits that were counted, so i ends at count and stays
                // inside the array.
                if (rateBits & (1u << r))
                    list->formats[i++] = OzAudioInFormat{OzAudio::rates[r], size == 0 ? 8 : 16, channels};
            }
        }
    }
    return true;
}

int OzAudioIn::getInputGain()
{
    row();
    // This is the last gain set in the process, or the initial 50; the mixer is not asked.
    return state().gain;
}

void OzAudioIn::setInputGain(int gain)
{
    const InputRow &input = row();
    InputState &s = state();
    s.gain = std::clamp(gain, 0, 100);
    if (s.row == 2) {
        // The clamp above keeps the index within 0..10: a gain of 75 picks entry 7, {2, 6}, and
        // 100 picks the last one.
        int inputGain = gainPairs[s.gain / 10][0];
        int microphone = gainPairs[s.gain / 10][1];
        OzAudio::deviceIoctl(input.mixer, SOUND_MIXER_WRITE_IGAIN, &inputGain);
        OzAudio::deviceIoctl(input.mixer, SOUND_MIXER_WRITE_MIC, &microphone);
    } else {
        int microphone = s.gain;
        OzAudio::deviceIoctl(input.mixer, SOUND_MIXER_WRITE_MIC, &microphone);
    }
}

int OzAudioIn::getDefaultInputGain()
{
    return row().defaultGain;
}

int OzAudioIn::getVersion() const
{
    return 1;
}

bool OzAudioIn::openDevice()
{
    // A second open is refused, as it would overwrite the descriptor still in use and leave it
    // open.
    if (d->handle >= 0)
        return false;
    d->handle = OzAudio::openDevice(row().recording, O_RDONLY, 6);
    if (d->handle < 0)
        return false;
    if (state().row == 2)
        OzPlatform::deviceCalls().ioctl(d->handle, SNDCTL_DSP_RESET, nullptr);
    return true;
}

void OzAudioIn::closeDevice()
{
    if (d->handle < 0)
        return;
    OzPlatform::deviceCalls().close(d->handle);
    // The -1 makes a second close, such as the destructor's, do nothing.
    d->handle = -1;
}

void OzAudioIn::setFreq(int rate)
{
    if (d->handle < 0)
        return;
    // The driver may choose a nearby rate; its answer is kept, so getFreq() can differ from what
    // was asked.
    d->rate = OzAudio::deviceRequest(d->handle, SNDCTL_DSP_SPEED, rate);
    if (reopensForRate(state().row)) {
        closeDevice();
        // There is a single try here. If it fails the handle is -1 and later calls behave as on a
        // closed device.
        d->handle = OzAudio::openDevice(row().recording, O_RDONLY, 1);
    }
}

int OzAudioIn::getFreq() const
{
    return d->rate;
}

void OzAudioIn::setBitsPerSample(int bits)
{
    if (d->handle < 0 || (bits != 8 && bits != 16))
        return;
    d->bits = bits;
    OzAudio::setSampleBits(d->handle, bits);
}

int OzAudioIn::getBitsPerSample() const
{
    return d->bits;
}

void OzAudioIn::setChannel(int channels)
{
    if (d->handle < 0)
        return;
    d->channels = OzAudio::deviceRequest(d->handle, SNDCTL_DSP_CHANNELS, channels);
}

int OzAudioIn::getChannel() const
{
    return d->channels;
}

int OzAudioIn::getBlockSize() const
{
    if (d->handle < 0)
        return 0;
    return OzAudio::deviceRequest(d->handle, SNDCTL_DSP_GETBLKSIZE, 0);
}

int OzAudioIn::readSample(char *buffer, int size)
{
    if (d->handle < 0)
        return -1;
    if (size <= 0)
        return 0;
    // The driver may deliver fewer bytes than size, and a failed read comes back as a negative
    // number, so callers go by the result.
    return int(OzPlatform::deviceCalls().read(d->handle, buffer, size_t(size)));
}
