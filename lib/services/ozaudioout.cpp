/*
 * Plays samples through the OSS device and keeps the process's volume and mute in step with the
 * mixer. Each object owns a descriptor and a carry-over buffer; volume, mute, model row and
 * soft-start counter are shared. After openDevice() and the format setters, write() hands the
 * driver what it takes and stores the tail, which canWrite() sends before it reports room. Both
 * calls also advance the soft start, and closeDevice() ends it at full volume.
 */
#include "oz/ozaudioout.h"

#include "ozaudio_p.h"
#include "ozaudioout_p.h"

#include <qpe/config.h>
#include <qpe/ozplatform.h>
#include <qpe/qcopenvelope.h>
#include <qpe/qpeapplication.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <new>
#include <sys/ioctl.h>

namespace {

struct OutputRow
{
    const char *playback;
    const char *mixer;
    int defaultVolume;
    // With 0 the driver's own fragment layout stays.
    unsigned fragmentCount;
    // The fragment size as a power of two: 14 means 16384 bytes.
    unsigned sizeSelector;
    // Bit i allows OzAudio::rates[i]; 0xffff lets any rate through to the driver unchecked.
    int rateMask;
};

// By model: any other, OZ-2100X, OZ-2200, OZ-K410, OZ-2300, OZ-M800.
constexpr OutputRow outputRows[6] = {
    {"/dev/dsp", "/dev/mixer", 80, 0, 0, 0xffff},
    {"/dev/dsp", "/dev/mixer", 80, 8, 14, 0x1fb},
    {"/dev/dsp", "/dev/mixer", 80, 8, 14, 0x1fb},
    {"/dev/dsp", "/dev/mixer", 80, 8, 14, 0x19b},
    {"/dev/dsp", "/dev/mixer", 80, 8, 14, 0xffff},
    {"/dev/dsp", "/dev/mixer", 80, 8, 14, 0xffff},
};

// The largest carry-over buffer taken from a driver's block size; more is a broken driver.
constexpr qint64 maxBufferSize = 16 * 1024 * 1024;

using OzAudio::OutputState;

OutputState &state()
{
    return OzAudio::state().output;
}

const OutputRow &row()
{
    return outputRows[state().row];
}

int percent(int value)
{
    return std::clamp(value, 0, 100);
}

void loadState()
{
    OutputState &s = state();
    if (s.loaded)
        return;
    s.loaded = true;
    // The row has to be known before the mixer is read below, because row() supplies the mixer's
    // path.
    s.row = OzAudio::productIndex();
    Config config(QStringLiteral("qpe"));
    config.setGroup(QStringLiteral("Volume"));
    s.muted = config.readNumEntry(QStringLiteral("VolumeMute"), 0) != 0;
    if (s.muted) {
        // The mixer holds 0 while muted: the volume to restore is the saved one.
        s.left = config.readNumEntry(QStringLiteral("VolumePercent"), 50);
        s.right = config.readNumEntry(QStringLiteral("VolumeRightPercent"), 50);
    } else {
        int word = 0;
        if (OzAudio::deviceIoctl(row().mixer, SOUND_MIXER_READ_VOLUME, &word) < 0)
            word = 0;
        // The low byte is the left channel and the next one the right: 0x3250 means left 80, right
        // 50.
        s.left = word & 0xff;
        s.right = (word >> 8) & 0xff;
    }
    s.left = percent(s.left);
    s.right = percent(s.right);
}

// On failure left and right keep their values, so callers that pass the shared state fall back on
// the last known volume.
bool readMixer(int &left, int &right)
{
    int word = 0;
    if (OzAudio::deviceIoctl(row().mixer, SOUND_MIXER_READ_VOLUME, &word) < 0)
        return false;
    left = percent(word & 0xff);
    right = percent((word >> 8) & 0xff);
    return true;
}

bool writeMixer(int left, int right)
{
    int word = (right << 8) | left;
    return OzAudio::deviceIoctl(row().mixer, SOUND_MIXER_WRITE_VOLUME, &word) >= 0;
}

void announce()
{
    QCopEnvelope envelope("QPE/System", "volumeChange(bool)");
    envelope << qint32(state().muted ? 1 : 0);
}

// One step of the soft start: 12/16 of the saved volume up to all of it.
void rampStep()
{
    OutputState &s = state();
    if (s.ramp < 0)
        return;
    // For a saved volume of 80 the steps give 60, 65, 70, 75 and 80, after which ramp is -1.
    // Passing false leaves the saved volume alone; storing a step would make the next one start
    // from the lowered value.
    OzAudioOut::setVolume(((16 - s.ramp) * s.left) >> 4, ((16 - s.ramp) * s.right) >> 4, false);
    --s.ramp;
}

// A buffer of size bytes, or null when there is no memory for it.
std::unique_ptr<char[]> allocate(qint64 size)
{
    if (size <= 0 || size > maxBufferSize)
        return nullptr;
    return std::unique_ptr<char[]>(new (std::nothrow) char[size_t(size)]);
}

} // namespace

void OzAudioOutPrivate::requestFragments(unsigned count, unsigned selector)
{
    // A driver that writes back its own choice is followed.
    const unsigned layout = unsigned(OzAudio::deviceRequest(handle, SNDCTL_DSP_SETFRAGMENT, int((count << 16) | selector)));
    // Count and selector share one word: 8 fragments of 2^14 bytes are 0x0008000e.
    fragmentCount = layout >> 16;
    sizeSelector = layout & 0xffff;
}

bool OzAudioOutPrivate::makeBuffer()
{
    const int block = OzAudio::deviceRequest(handle, SNDCTL_DSP_GETBLKSIZE, 0);
    // The product is formed in 64 bits so a huge block size cannot overflow before allocate()
    // checks it. Blocks of 16384 bytes with 8 fragments give 65536; a fragment count of 0 or 1
    // gives one block.
    const qint64 size = qint64(block) * std::max(fragmentCount / 2, 1u);
    buffer = allocate(size);
    bufferSize = buffer ? int(size) : 0;
    return buffer != nullptr;
}

OzAudioOut::OzAudioOut()
    : d(std::make_unique<OzAudioOutPrivate>())
{
    loadState();
    // In a process without a QPEApplication the cast gives null and no mute messages are followed.
    if (auto *app = qobject_cast<QPEApplication *>(QCoreApplication::instance()))
        connect(app, &QPEApplication::volumeChanged, this, &OzAudioOut::volumeChanged);
}

OzAudioOut::~OzAudioOut()
{
    closeDevice();
}

void OzAudioOut::getVolume(int &left, int &right)
{
    loadState();
    OutputState &s = state();
    // While the soft start runs the mixer holds less than the volume: it is not saved.
    if (!s.muted && s.ramp < 0)
        readMixer(s.left, s.right);
    left = s.left;
    right = s.right;
}

void OzAudioOut::setVolume(int left, int right, bool notify)
{
    loadState();
    OutputState &s = state();
    // While muted the mixer must stay at 0, so the request is dropped rather than remembered.
    if (s.muted)
        return;
    left = percent(left);
    right = percent(right);
    // Without notify only the mixer changes: the soft start uses this to play below the saved
    // volume. A failed write also leaves the saved volume as it was.
    if (!writeMixer(left, right) || !notify)
        return;
    s.left = left;
    s.right = right;
    announce();
}

int OzAudioOut::getDefaultVolume()
{
    loadState();
    return row().defaultVolume;
}

namespace {

// Both channels up or down by step, within 0..100; nothing is sent when nothing changes.
void stepVolume(int step)
{
    loadState();
    if (state().muted)
        return;
    int left = 0;
    int right = 0;
    OzAudioOut::getVolume(left, right);
    // Each channel stops at its own limit: 98 and 90 raised by 5 become 100 and 95.
    const int newLeft = percent(left + step);
    const int newRight = percent(right + step);
    if (newLeft != left || newRight != right)
        OzAudioOut::setVolume(newLeft, newRight, true);
}

} // namespace

void OzAudioOut::increaseVolume()
{
    stepVolume(5);
}

void OzAudioOut::decreaseVolume()
{
    stepVolume(-5);
}

bool OzAudioOut::getMute()
{
    loadState();
    return state().muted;
}

void OzAudioOut::setMute(bool on)
{
    loadState();
    OutputState &s = state();
    // Muting again would read the silent mixer and lose the volume to restore.
    if (on && s.muted)
        return;
    s.muted = on;
    bool written = false;
    if (on) {
        readMixer(s.left, s.right);
        // The mixer is written directly, because setVolume() does nothing once muted is set.
        // Reading comes first, or the zeros would be taken for the volume to restore.
        written = writeMixer(0, 0);
    } else {
        written = writeMixer(s.left, s.right);
    }
    if (written)
        announce();
}

int OzAudioOut::getVersion() const
{
    return 1;
}

bool OzAudioOut::openDevice()
{
    if (d->handle >= 0)
        return false;
    OutputState &s = state();
    int left = 0;
    int right = 0;
    getVolume(left, right);
    if (!s.muted && (left > 50 || right > 50)) {
        // A volume of 80 starts at 40, and the next five canWrite() or write() calls bring it back
        // in steps. At 50 or below on both channels the sound starts at its full volume.
        setVolume(left >> 1, right >> 1, false);
        s.ramp = 4;
    }
    d->handle = OzAudio::openDevice(row().playback, O_WRONLY, 6);
    if (d->handle < 0) {
        setVolume(s.left, s.right, false);
        return false;
    }
    // A model without a fragment layout of its own keeps the driver's.
    if (row().fragmentCount > 0)
        d->requestFragments(row().fragmentCount, row().sizeSelector);
    // The buffer survives closing: only the first open sizes it.
    if (!d->buffer && !d->makeBuffer()) {
        closeDevice();
        return false;
    }
    d->carried = 0;
    // The descriptor starts out blocking and the first canWrite() changes that. A caller that uses
    // only write() therefore keeps waiting for the driver to take its data.
    d->nonBlockingPending = true;
    return true;
}

void OzAudioOut::closeDevice()
{
    OutputState &s = state();
    // A short sound can end before the soft start does; without this the mixer would stay at the
    // lowered volume.
    if (s.ramp >= 0) {
        s.ramp = 0;
        setVolume(s.left, s.right, false);
    }
    if (d->handle >= 0) {
        OzPlatform::deviceCalls().close(d->handle);
        d->handle = -1;
    }
    s.ramp = -1;
}

// Reopens the device and repeats the stored rate, channel count and sample size, since a fresh
// descriptor has the driver's default format. If the single open attempt fails, the object is left
// closed.
void OzAudioOut::resetDevice()
{
    const OzPlatform::DeviceCalls &calls = OzPlatform::deviceCalls();
    if (d->handle >= 0) {
        calls.close(d->handle);
        d->handle = -1;
    }
    d->handle = OzAudio::openDevice(row().playback, O_WRONLY, 1);
    if (d->handle < 0)
        return;
    d->rate = OzAudio::deviceRequest(d->handle, SNDCTL_DSP_SPEED, d->rate);
    d->channels = OzAudio::deviceRequest(d->handle, SNDCTL_DSP_CHANNELS, d->channels);
    setBitsPerSample(d->bits);
}

void OzAudioOut::setFreq(int rate)
{
    if (d->handle < 0)
        return;
    const int mask = row().rateMask;
    // With mask 0x1fb bit 2 is clear, so 12000 is replaced by 44100, as is a rate missing from the
    // table. The driver may still adjust the result, and its answer is what getFreq() returns.
    if (mask != 0xffff) {
        bool taken = false;
        for (int i = 0; i < 9 && !taken; ++i)
            taken = (mask & (1 << i)) && rate == OzAudio::rates[i];
        if (!taken)
            rate = 44100;
    }
    d->rate = OzAudio::deviceRequest(d->handle, SNDCTL_DSP_SPEED, rate);
}

int OzAudioOut::getFreq() const
{
    return d->rate;
}

void OzAudioOut::setBitsPerSample(int bits)
{
    if (d->handle < 0 || (bits != 8 && bits != 16))
        return;
    d->bits = bits;
    OzAudio::setSampleBits(d->handle, bits);
}

int OzAudioOut::getBitsPerSample() const
{
    return d->bits;
}

void OzAudioOut::setChannel(int channels)
{
    if (d->handle < 0)
        return;
    d->channels = OzAudio::deviceRequest(d->handle, SNDCTL_DSP_CHANNELS, channels);
}

int OzAudioOut::getChannel() const
{
    return d->channels;
}

void OzAudioOut::setBufferFragment(unsigned long count, unsigned long sizeSelector)
{
    if (d->handle < 0)
        return;
    d->requestFragments(unsigned(std::max(count, 1ul) & 0xffff), unsigned(sizeSelector & 0xffff));
    const bool made = d->makeBuffer();
    // The new buffer holds nothing of the old tail, so those bytes are dropped.
    d->carried = 0;
    d->nonBlockingPending = true;
    // A device without a carry-over buffer is not kept open, as write() needs somewhere to put a
    // tail.
    if (!made)
        closeDevice();
}

void OzAudioOut::getBufferFragment(unsigned long &count, unsigned long &sizeSelector) const
{
    count = d->fragmentCount;
    sizeSelector = d->sizeSelector;
}

int OzAudioOut::getBufferSize() const
{
    return d->bufferSize;
}

int OzAudioOut::canWrite()
{
    if (d->handle < 0)
        return 0;
    rampStep();
    const OzPlatform::DeviceCalls &calls = OzPlatform::deviceCalls();
    if (d->nonBlockingPending) {
        d->nonBlockingPending = false;
        int on = 1;
        calls.ioctl(d->handle, FIONBIO, &on);
    }
    if (d->carried > 0) {
        // A full driver queue makes a non-blocking write return -1; counted as 0 bytes, it leaves
        // the whole tail for the next call.
        const ssize_t written = std::max<ssize_t>(calls.write(d->handle, d->buffer.get(), size_t(d->carried)), 0);
        if (written >= d->carried) {
            d->carried = 0;
        } else {
            // The ranges may overlap, hence memmove. With 1000 bytes carried and 400 written, the
            // other 600 move to the front and the result is 0.
            std::memmove(d->buffer.get(), d->buffer.get() + written, size_t(d->carried - written));
            d->carried -= int(written);
        }
    }
    // The buffer's size is the offer because a tail of that many bytes still fits if the driver
    // takes none of them.
    return d->carried > 0 ? 0 : d->bufferSize;
}

void OzAudioOut::write(char *data, int length)
{
    if (d->handle < 0 || length <= 0)
        return;
    rampStep();
    // Call this only after canWrite() returned more than 0: with a tail still carried, the new
    // data would reach the driver ahead of it and then replace it. A failed write counts as 0
    // bytes, so all of data becomes the tail.
    const ssize_t written = std::max<ssize_t>(OzPlatform::deviceCalls().write(d->handle, data, size_t(length)), 0);
    if (written >= length) {
        d->carried = 0;
        return;
    }
    const int tail = length - int(written);
    if (tail > d->bufferSize) {
        // A write longer than the buffer can leave a tail that needs a larger one. If allocate()
        // refuses, the tail is lost and the buffer size is 0.
        d->buffer = allocate(tail);
        d->bufferSize = d->buffer ? tail : 0;
        if (!d->buffer) {
            d->carried = 0;
            return;
        }
    }
    // The tail is copied, so the caller may reuse data as soon as this returns.
    std::memcpy(d->buffer.get(), data + written, size_t(tail));
    d->carried = tail;
}

void OzAudioOut::sync()
{
    // This waits for what the driver already has; a carried tail has to be sent through canWrite()
    // beforehand.
    if (d->handle >= 0)
        OzPlatform::deviceCalls().ioctl(d->handle, SNDCTL_DSP_SYNC, nullptr);
}

void OzAudioOut::volumeChanged(bool muted)
{
    loadState();
    state().muted = muted;
    int left = 0;
    int right = 0;
    // Called for its side effect: after unmuting it takes the mixer's present volume into the
    // shared state, while muted it keeps the volume to restore.
    getVolume(left, right);
}
