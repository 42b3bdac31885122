#include "oz/ozsoundplayer.h"

#include "oz/ozaudioout.h"
#include "oz/ozsound.h"
#include "ozsoundplayer_p.h"

#include <qpe/mediaplayerplugininterface.h>
#include <qpe/qpeapplication.h>

#include <QDir>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <new>

namespace {

// Shared by every player of the process: one sound plays at a time.
struct PlaybackState
{
    std::unique_ptr<OzAudioOut> device;
    std::unique_ptr<short[]> chunk;
    // Bytes per chunk: 50 ms of sound, at most the device's buffer, whole frames.
    int chunkSize = 0;
    // Decoded data is still being fed to the device.
    bool playing = false;
    // A sound is being played; a new one is refused.
    bool busy = false;
    // Bytes handed to the device for the present sound.
    qint64 written = 0;
    // The player whose decoder and pump feed the present sound.
    OzSoundPlayer *owner = nullptr;
};

PlaybackState &playback()
{
    static PlaybackState s;
    return s;
}

int bytesPerSecond(const OzSoundPlayerPrivate &d)
{
    return d.rate * d.channels * d.bytesPerSample;
}

// Half a chunk's duration in whole milliseconds, the pump's pace (25 ms for an uncapped
// chunk); at least 1 ms. Counted in whole bytes per millisecond; a stream of less than a
// byte per millisecond is timed by the second instead.
int halfTime(const OzSoundPlayerPrivate &d)
{
    const qint64 chunk = playback().chunkSize;
    const int perMillisecond = bytesPerSecond(d) / 1000;
    const qint64 length = perMillisecond > 0 ? chunk / perMillisecond : chunk * 1000 / bytesPerSecond(d);
    return std::max(int(length / 2), 1);
}

// Feeds up to four chunks to the device; true when the data has ended.
bool feed(OzSoundPlayerPrivate &d)
{
    PlaybackState &s = playback();
    if (!d.decoder || !s.device || !s.playing)
        return true;
    const int frameSize = d.channels * d.bytesPerSample;
    for (int i = 0; i < 4; ++i) {
        const int n = std::min(s.device->canWrite(), s.chunkSize);
        if (n <= 0)
            return false;
        long frames = 0;
        const bool ended = d.decoder->audioReadSamples(s.chunk.get(), d.channels, n / frameSize, frames, 0);
        frames = std::clamp(frames, 0L, long(n / frameSize));
        s.device->write(reinterpret_cast<char *>(s.chunk.get()), int(frames) * frameSize);
        s.written += qint64(frames) * frameSize;
        if (ended)
            return true;
    }
    return false;
}

} // namespace

OzSoundPlayerPrivate::~OzSoundPlayerPrivate()
{
    releaseDecoder();
}

void OzSoundPlayerPrivate::releaseDecoder()
{
    decoder = nullptr;
    // The library stays loaded: another player of the process may be decoding with it.
    if (plugin)
        plugin->release();
    plugin = nullptr;
    library.reset();
}

bool OzSoundPlayerPrivate::createDecoder()
{
    releaseDecoder();
    const QDir folder(QPEApplication::qpeDir() + QLatin1String("plugins/codecs"));
    const QStringList entries = folder.entryList({QStringLiteral("libwav*.so")}, QDir::Files);
    for (const QString &entry : entries) {
        auto loader = std::make_unique<PluginLoader>(folder.filePath(entry));
        QUnknownInterface *iface = nullptr;
        if (loader->queryInterface(IID_MediaPlayerPlugin, &iface) != QS_OK)
            continue;
        auto *codec = static_cast<MediaPlayerPluginInterface *>(iface);
        if (MediaPlayerDecoder *found = codec->decoder()) {
            plugin = codec;
            decoder = found;
            library = std::move(loader);
            return true;
        }
        codec->release();
    }
    return false;
}

OzSoundPlayer::OzSoundPlayer()
    : d(std::make_unique<OzSoundPlayerPrivate>())
{
    d->createDecoder();
}

OzSoundPlayer::~OzSoundPlayer()
{
    stop();
    playback().device.reset();
}

int OzSoundPlayer::play(const QString &file, bool sync)
{
    return OzSound::play(file, sync);
}

namespace {

// The start of a sound, shared by both forms; 0, -1 or -2.
int start(OzSoundPlayerPrivate &d, const QString &file)
{
    PlaybackState &s = playback();
    if (s.busy)
        return -1;
    if (!d.decoder)
        return -2;
    s.busy = true;
    const auto fail = [&d, &s](bool close) {
        if (close)
            d.decoder->close();
        s.busy = false;
        return -2;
    };
    if (!d.decoder->open(file))
        return fail(false);
    if (d.decoder->audioStreams() < 1)
        return fail(true);
    d.playTime = qint64(std::max(d.decoder->playTime(), 0L)) * 1000;
    d.rate = d.decoder->audioFrequency(0);
    d.channels = d.decoder->audioChannels(0);
    // Only what the device plays and the pump can pace.
    if (d.rate <= 0 || d.rate > 384000 || (d.channels != 1 && d.channels != 2))
        return fail(true);
    if (s.device)
        s.device->closeDevice();
    else
        s.device = std::make_unique<OzAudioOut>();
    if (!s.device->openDevice())
        return fail(true);
    s.device->setFreq(d.rate);
    s.device->setChannel(d.channels);
    s.device->setBitsPerSample(d.bytesPerSample * 8);
    s.chunk.reset();
    const int frameSize = d.channels * d.bytesPerSample;
    s.chunkSize = std::min(bytesPerSecond(d) / 20, s.device->getBufferSize());
    s.chunkSize -= s.chunkSize % frameSize;
    // A device that offers no room would never take the sound.
    if (s.chunkSize <= 0) {
        s.device->closeDevice();
        return fail(true);
    }
    s.chunk.reset(new (std::nothrow) short[size_t(s.chunkSize / 2)]);
    if (!s.chunk) {
        s.device->closeDevice();
        return fail(true);
    }
    short scratch[2] = {0, 0};
    long discarded = 0;
    d.decoder->audioReadSamples(scratch, 1, 1, discarded, 0);
    s.playing = true;
    s.written = 0;
    d.clock.start();
    return 0;
}

// The sound may end once its play time has passed, but never waits longer than what was
// really written takes to play: a header that claims more than the file holds ends early.
bool playTimeReached(const OzSoundPlayerPrivate &d)
{
    const qint64 writtenTime = playback().written * 1000 / bytesPerSecond(d);
    return d.clock.elapsed() >= std::min(d.playTime, writtenTime);
}

} // namespace

int OzSoundPlayer::startPlay(const QString &file)
{
    const int result = start(*d, file);
    if (result == 0) {
        playback().owner = this;
        d->timerId = startTimer(0);
    }
    return result;
}

int OzSoundPlayer::syncPlay(const QString &file)
{
    const int result = start(*d, file);
    if (result != 0)
        return result;
    PlaybackState &s = playback();
    s.owner = this;
    while (s.playing) {
        if (feed(*d)) {
            s.playing = false;
            QThread::msleep(ulong(2 * halfTime(*d)));
        } else {
            QThread::msleep(ulong(halfTime(*d)));
        }
    }
    stop();
    return 0;
}

void OzSoundPlayer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != d->timerId || d->timerId == 0)
        return;
    killTimer(d->timerId);
    d->timerId = 0;
    PlaybackState &s = playback();
    if (!s.busy)
        return;
    if (!feed(*d)) {
        d->timerId = startTimer(halfTime(*d));
    } else if (s.playing) {
        s.playing = false;
        d->timerId = startTimer(2 * halfTime(*d));
    } else {
        if (s.device)
            s.device->sync();
        if (!playTimeReached(*d))
            d->timerId = startTimer(halfTime(*d));
        else
            stop();
    }
}

void OzSoundPlayer::stop()
{
    PlaybackState &s = playback();
    // The sound may be another player's: its pump and decoder end too, or its next cycle
    // would feed the old file into whatever plays next.
    if (s.owner && s.owner != this)
        s.owner->stop();
    s.owner = nullptr;
    if (s.device)
        s.device->sync();
    if (d->timerId) {
        killTimer(d->timerId);
        d->timerId = 0;
    }
    if (d->decoder && d->decoder->isOpen())
        d->decoder->close();
    if (s.device)
        s.device->closeDevice();
    s.chunk.reset();
    s.playing = false;
    s.busy = false;
}
