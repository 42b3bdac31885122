/*
 * Plays generated WAV files through the static calls, through players and as event sounds, and
 * compares what reaches a faked sound device with the samples put into the file. The builders at
 * the top assemble a file chunk by chunk, so a test can spoil one field and keep the rest whole.
 * The fixtures install a codec plugin, without which every play fails. All players share one
 * playback: a play returns 0 when accepted, -1 while another sound runs and -2 when file, codec or
 * device fails. Background sounds advance on timer events, so their tests run the event loop or
 * send the event themselves.
 */
#include <oz/ozsound.h>
#include <oz/ozsoundconf.h>
#include <oz/ozsoundplayer.h>

#include "builders.h"
#include "environment.h"
#include "fakeoss.h"
#include "ozaudio_p.h"

#include <qpe/config.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include <functional>

#include <linux/soundcard.h>

namespace {

using OzTest::FakeOss;

// Only the low 16 bits are kept, so negative samples and tags such as 0xFFFE both come out right:
// -20000 becomes 0xB1E0 and is stored as E0 B1.
QByteArray le16(int value)
{
    QByteArray bytes(2, 0);
    qToLittleEndian<quint16>(quint16(value), bytes.data());
    return bytes;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, 0);
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// A negative claimedSize writes the true size; any other value goes into the header as it is while
// the body stays unchanged, which is how files with false sizes are made. It has 64 bits so that
// 0xffffffff stays distinct from -1. RIFF chunks start at even offsets, so an odd body gets a zero
// byte that the size does not count: "abc" is written with size 3 and takes four bytes.
QByteArray chunk(const char *id, const QByteArray &body, qint64 claimedSize = -1)
{
    QByteArray bytes = QByteArray(id, 4) + le32(quint32(claimedSize < 0 ? body.size() : claimedSize)) + body;
    if (body.size() % 2)
        bytes += '\0';
    return bytes;
}

// Builds the 16 byte body of a format chunk. A negative blockAlign is replaced by the size of a
// frame, 4 for 16-bit stereo. The byte rate is worked out from the same figure, 44100 for 22050 Hz
// mono with 16 bits, so a wrong block size comes with a byte rate that agrees with it.
QByteArray format(int channels, int rate, int bits, int tag = 1, int blockAlign = -1)
{
    const int align = blockAlign < 0 ? channels * bits / 8 : blockAlign;
    return le16(tag) + le16(channels) + le32(quint32(rate)) + le32(quint32(rate * align)) + le16(align) + le16(bits);
}

QByteArray riff(const QByteArray &chunks)
{
    // The size counts "WAVE" and the chunks, but not the eight bytes of "RIFF" and the size
    // itself.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// frames of channels samples, each sample a different value.
QByteArray samples(int frames, int channels, int bits)
{
    QByteArray data;
    // The steps 7 and 301 are odd, so the values repeat only after 256 samples of 8 bits or 65536
    // of 16 bits. Samples lost, doubled or shifted on the way therefore show in a comparison.
    // Samples of 8 bits are unsigned, those of 16 bits signed.
    for (int i = 0; i < frames * channels; ++i) {
        if (bits == 8)
            data += char(quint8(i * 7));
        else
            data += le16(qint16(i * 301 - 20000));
    }
    return data;
}

// The samples start at byte 44: 12 bytes of RIFF header, 24 for the format chunk and 8 for the
// header of the data chunk. The tests that cut files short count on this.
QByteArray wav(int channels, int rate, int bits, int frames)
{
    return riff(chunk("fmt ", format(channels, rate, bits)) + chunk("data", samples(frames, channels, bits)));
}

// The 16-bit samples the player hands the device for data, after the frame it discards.
QByteArray expectedPcm(const QByteArray &data, int channels, int bits)
{
    QByteArray pcm;
    const int frameSize = channels * bits / 8;
    // Starts one whole frame in, so a stereo sound loses a sample of each channel. A sample that
    // is cut off at the end is left out.
    for (qsizetype at = frameSize; at + bits / 8 <= data.size(); at += bits / 8) {
        // Samples of 8 bits are centred on 128 and are widened to 16 bits: 0 becomes -32768, 128
        // becomes 0 and 255 becomes 32512.
        const int value = bits == 8 ? (int(quint8(data.at(at))) - 128) * 256 : qFromLittleEndian<qint16>(data.constData() + at);
        pcm += le16(value);
    }
    return pcm;
}

class SoundTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        OzAudio::resetState();
        // A player that goes takes the shared playback device with it: each test gets a new one.
        { OzSoundPlayer fresh; }
        // Players look for codecs in this directory, so the plugin has to be copied here for any
        // file to play.
        const QString codecs = qpeDir() + QLatin1String("/plugins/codecs");
        ASSERT_TRUE(QDir().mkpath(codecs));
        ASSERT_TRUE(QFile::copy(QStringLiteral(OZ_TEST_WAV_PLUGIN), codecs + QLatin1String("/libwavplugin.so")));
    }
    void TearDown() override
    {
        OzAudio::resetState();
        Environment::TearDown();
    }
    QString sound(const QString &name, const QByteArray &bytes) const
    {
        return writeFile(root() + QLatin1Char('/') + name, bytes);
    }
    // Gives the request numbers in the order they were made, without their values, for tests that
    // only ask whether a request was made at all.
    QList<unsigned long> dspRequests(const FakeOss &oss) const
    {
        QList<unsigned long> list;
        for (const FakeOss::Request &r : oss.requestsTo("/dev/dsp"))
            list.append(r.request);
        return list;
    }
};

TEST_F(SoundTest, BlockingPlayWritesEveryFrameAndDrains)
{
    struct Case
    {
        int channels, rate, bits, frames;
    };
    // The first three sounds last 100, 125 and 68 ms, longer than one chunk of 50 ms; the last,
    // with 7 frames, is far shorter than one. Together they cover a full first chunk and a sound
    // that never fills one.
    const Case cases[] = {{1, 22050, 16, 2205}, {2, 8000, 8, 1000}, {2, 44100, 16, 3000}, {1, 11025, 8, 7}};
    for (const Case &c : cases) {
        FakeOss oss;
        const QString file = sound(QStringLiteral("s.wav"), wav(c.channels, c.rate, c.bits, c.frames));
        // A blocking play returns after the last write, so the record can be checked without
        // running the event loop.
        EXPECT_EQ(OzSound::play(file, true), 0);
        EXPECT_EQ(oss.pcm, expectedPcm(samples(c.frames, c.channels, c.bits), c.channels, c.bits)) << c.rate;
        const QList<FakeOss::Request> dsp = oss.requestsTo("/dev/dsp");
        // Gives the value of the first such request, or -1 if none was made.
        const auto value = [&dsp](unsigned long request) {
            for (const FakeOss::Request &r : dsp) {
                if (r.request == request)
                    return r.value;
            }
            return -1;
        };
        EXPECT_EQ(value(SNDCTL_DSP_SPEED), c.rate);
        EXPECT_EQ(value(SNDCTL_DSP_CHANNELS), c.channels);
        // The device is set to 16 bits for the 8-bit files too, since the player widens their
        // samples before it writes them.
        EXPECT_EQ(value(SNDCTL_DSP_SETFMT), AFMT_S16_LE);
        // The sync request waits until the device has played what it holds. Closing without it
        // could cut off the end of the sound.
        EXPECT_TRUE(dspRequests(oss).contains(SNDCTL_DSP_SYNC));
        EXPECT_EQ(oss.closedDevices, 1);
    }
}

TEST_F(SoundTest, ChunksAreFiftyMillisecondsOfSound)
{
    writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), "4\n");
    struct Case
    {
        // The chunk is counted in bytes. 44100 Hz stereo with 16 bits makes 176400 bytes a second,
        // and a twentieth of that is 8820.
        int channels, rate, chunk;
    };
    // 22050 Hz mono: 2205 bytes, cut to whole frames.
    const Case cases[] = {{1, 22050, 2204}, {2, 44100, 8820}, {2, 48000, 9600}};
    for (const Case &c : cases) {
        OzAudio::resetState();
        FakeOss oss;
        // A fifth of a second holds four chunks, so the first write is a full one.
        EXPECT_EQ(OzSound::play(sound(QStringLiteral("c.wav"), wav(c.channels, c.rate, 16, c.rate / 5)), true), 0);
        ASSERT_FALSE(oss.writes.isEmpty());
        // Only the first write has to match exactly; the last may be shorter, so the loop checks
        // the upper limit alone.
        EXPECT_EQ(oss.writes.first(), c.chunk) << c.rate;
        for (int size : oss.writes)
            EXPECT_LE(size, c.chunk);
    }
}

TEST_F(SoundTest, ThePumpRunsEveryHalfChunk)
{
    writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), "4\n");
    struct Case
    {
        // For 22050 Hz mono, 44100 bytes a second count as 44 per millisecond. The chunk of 2204
        // bytes then lasts 50 ms, and half of that is 25. The other rates round to the same
        // figure, 44100 Hz stereo by way of 8820 / 176.
        int channels, rate, halfTime;
    };
    // Half of a chunk's length in whole milliseconds, counted in whole bytes per millisecond.
    const Case cases[] = {{1, 22050, 25}, {1, 11025, 25}, {2, 44100, 25}, {1, 8000, 25}};
    // Lists the timers that belong to the player itself; exactly one is expected while a sound
    // runs.
    const auto timers = [](OzSoundPlayer &player) {
        return QAbstractEventDispatcher::instance()->registeredTimers(&player);
    };
    for (const Case &c : cases) {
        OzAudio::resetState();
        FakeOss oss;
        OzSoundPlayer player;
        // A second of sound: the first cycle does not reach its end.
        ASSERT_EQ(player.startPlay(sound(QStringLiteral("p.wav"), wav(c.channels, c.rate, 16, c.rate))), 0);
        const QList<QAbstractEventDispatcher::TimerInfo> first = timers(player);
        ASSERT_EQ(first.size(), 1);
        // The first cycle is due at once. It fills the device and then replaces this timer with
        // one that keeps the pace.
        EXPECT_EQ(first.first().interval, 0);
        QTimerEvent cycle(first.first().timerId);
        // Sending the event by hand runs exactly one cycle, with no waiting and no second cycle
        // slipping in before the new interval is read.
        QCoreApplication::sendEvent(&player, &cycle);
        ASSERT_FALSE(oss.writes.isEmpty());
        const QList<QAbstractEventDispatcher::TimerInfo> next = timers(player);
        ASSERT_EQ(next.size(), 1);
        EXPECT_EQ(next.first().interval, c.halfTime) << c.rate << " Hz, " << c.channels << " channels";
        // Most of the sound is still unplayed. It has to end here, as the playback is shared and
        // the next case would be refused with -1.
        player.stop();
    }
}

TEST_F(SoundTest, BackgroundPlayRefusesASecondSound)
{
    FakeOss oss;
    const QByteArray bytes = wav(1, 22050, 16, 4410);
    const QString file = sound(QStringLiteral("b.wav"), bytes);
    ASSERT_EQ(OzSound::play(file, false), 0);
    // No event has been processed since the first call, so its sound is still running. The
    // blocking form is refused as well and does not wait its turn.
    EXPECT_EQ(OzSound::play(file, false), -1);
    EXPECT_EQ(OzSound::play(file, true), -1);
    // Waiting runs the event loop, whose timer events carry the sound forward. The device is
    // closed at the end of the sound, so the count tells when it is over.
    ASSERT_TRUE(QTest::qWaitFor([&oss] { return oss.closedDevices > 0; }, 10000));
    // Exactly one sound was recorded, so the two refused calls added nothing.
    EXPECT_EQ(oss.pcm, expectedPcm(samples(4410, 1, 16), 1, 16));
    EXPECT_TRUE(dspRequests(oss).contains(SNDCTL_DSP_SYNC));
    // Idle again.
    EXPECT_EQ(OzSound::play(file, true), 0);
    EXPECT_NE(OzSound::self, nullptr);
}

TEST_F(SoundTest, AnyPlayerStopsTheSoundAndTheNextOnePlaysAlone)
{
    FakeOss oss;
    OzSoundPlayer first;
    OzSoundPlayer second;
    ASSERT_EQ(first.startPlay(sound(QStringLiteral("1.wav"), wav(2, 8000, 16, 8000))), 0);
    // The sound lasts a second, so this writes its beginning and leaves it running for the other
    // player to stop.
    QCoreApplication::processEvents();
    ASSERT_FALSE(oss.pcm.isEmpty());
    // The other player ends the first sound and starts its own at once: nothing more of the
    // first reaches the device.
    second.stop();
    // Cleared after the stop, so anything the first sound still wrote would show up in the
    // comparison below.
    oss.pcm.clear();
    const QByteArray data = samples(4000, 1, 16);
    ASSERT_EQ(second.startPlay(sound(QStringLiteral("2.wav"), wav(1, 8000, 16, 4000))), 0);
    // The refusal comes from the shared playback: this player itself has nothing running, but the
    // other one has.
    EXPECT_EQ(first.startPlay(sound(QStringLiteral("1.wav"), wav(2, 8000, 16, 8000))), -1);
    // The count is taken here because the first sound may already have closed the device once;
    // only a close after this point ends the second sound.
    const int closed = oss.closedDevices;
    ASSERT_TRUE(QTest::qWaitFor([&] { return oss.closedDevices > closed; }, 10000));
    EXPECT_EQ(oss.pcm, expectedPcm(data, 1, 16));
    // Idle again, for either player.
    EXPECT_EQ(first.syncPlay(sound(QStringLiteral("3.wav"), wav(1, 8000, 16, 10))), 0);
}

TEST_F(SoundTest, WithoutACodecEveryPlayFails)
{
    // Leaves only a file that cannot be loaded in the codec directory, so a broken plugin must not
    // stop the search or be taken for a codec.
    QFile::remove(qpeDir() + QLatin1String("/plugins/codecs/libwavplugin.so"));
    // Not a codec: no ucm_instantiate.
    writeFile(qpeDir() + QLatin1String("/plugins/codecs/libwavbroken.so"), "not a library");
    FakeOss oss;
    OzSoundPlayer player;
    const QString file = sound(QStringLiteral("n.wav"), wav(1, 8000, 8, 10));
    EXPECT_EQ(player.startPlay(file), -2);
    // Again -2 and not -1: the failed start before it has not left the playback busy.
    EXPECT_EQ(player.syncPlay(file), -2);
    player.stop();
    // The codec is needed before the device, so a file that cannot be decoded never opens it.
    EXPECT_TRUE(oss.opens.isEmpty());
}

TEST_F(SoundTest, APlayerThatGoesLeavesTheCodecToTheOthers)
{
    FakeOss oss;
    OzSoundPlayer first;
    {
        // Made and destroyed while the first player lives; the playback and codec they share have
        // to stay usable for the first.
        const OzSoundPlayer second;
    }
    EXPECT_EQ(first.syncPlay(sound(QStringLiteral("t.wav"), wav(1, 8000, 16, 100))), 0);
    // Of 100 frames the first is dropped, and each of the others takes two bytes.
    EXPECT_EQ(oss.pcm.size(), 99 * 2);
}

TEST_F(SoundTest, ABusyDeviceFailsThePlay)
{
    FakeOss oss;
    oss.busy = true;
    OzSoundPlayer player;
    // A device in use by others gives -2, the same answer as a bad file; -1 is kept for a sound of
    // our own that still runs. The same player has to work once the device is free.
    EXPECT_EQ(player.syncPlay(sound(QStringLiteral("d.wav"), wav(1, 8000, 16, 100))), -2);
    oss.busy = false;
    EXPECT_EQ(player.syncPlay(sound(QStringLiteral("d.wav"), wav(1, 8000, 16, 100))), 0);
}

TEST_F(SoundTest, DamagedFilesAreRefusedOrPlayedToTheirRealEnd)
{
    const QByteArray fmt = chunk("fmt ", format(1, 8000, 16));
    const QByteArray data = samples(500, 1, 16);
    const QByteArray good = riff(fmt + chunk("data", data));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int result;
        // Counts the frames the file really yields, including the first one, which never reaches
        // the device.
        int frames;
    };
    // A data size beyond the end of the file is cut down to what is there, while any other chunk
    // that claims too much makes the file fail. An odd size of 999 bytes holds 499 whole samples.
    // The file without channels is given a block size of 2, since the computed one would be 0 and
    // wrong as well.
    QList<Case> cases = {
        {"whole", good, 0, 500},
        {"data longer than the file", riff(fmt + chunk("data", data, 0xffffffff)), 0, 500},
        {"data size odd", riff(fmt + chunk("data", data, 999)), 0, 499},
        {"padded chunk first", riff(chunk("LIST", "abc") + fmt + chunk("data", data)), 0, 500},
        {"longer format", riff(chunk("fmt ", format(1, 8000, 16) + le16(0)) + chunk("data", data)), 0, 500},
        {"data before format", riff(chunk("data", data) + fmt), -2, 0},
        {"two formats", riff(fmt + fmt + chunk("data", data)), -2, 0},
        {"huge format", riff(chunk("fmt ", format(1, 8000, 16), 0xfffffff0) + chunk("data", data)), -2, 0},
        {"short format", riff(chunk("fmt ", format(1, 8000, 16).left(14)) + chunk("data", data)), -2, 0},
        {"chunk past the end", riff(chunk("LIST", "abcd", 0x7fffffff) + fmt + chunk("data", data)), -2, 0},
        {"no channels", riff(chunk("fmt ", format(0, 8000, 16, 1, 2)) + chunk("data", data)), -2, 0},
        {"three channels", riff(chunk("fmt ", format(3, 8000, 16)) + chunk("data", data)), -2, 0},
        {"rate 0", riff(chunk("fmt ", format(1, 0, 16)) + chunk("data", data)), -2, 0},
        {"24 bits", riff(chunk("fmt ", format(1, 8000, 24)) + chunk("data", data)), -2, 0},
        {"not PCM", riff(chunk("fmt ", format(1, 8000, 16, 3)) + chunk("data", data)), -2, 0},
        {"bad block size", riff(chunk("fmt ", format(1, 8000, 16, 1, 4)) + chunk("data", data)), -2, 0},
        {"not RIFF", "RIFX" + good.mid(4), -2, 0},
        {"not WAVE", good.left(8) + "AVI " + good.mid(12), -2, 0},
    };
    // Cut at every chunk boundary and inside each part.
    for (int cut : {0, 4, 8, 11, 12, 16, 20, 30, 36, 40}) 
        cases.append({"cut in the header", good.left(cut), -2, 0});
    // The header is complete at 44 bytes, so this is a valid sound of no length: it succeeds and
    // writes nothing.
    cases.append({"cut after the data header", good.left(44), 0, 0});
    // 601 bytes hold 300 whole samples, and the odd byte is dropped.
    cases.append({"cut inside the data", good.left(44 + 601), 0, 300});
    // One player takes all the files in turn, so a refused file that left it busy would make the
    // next one return -1.
    FakeOss oss;
    OzSoundPlayer player;
    for (const Case &c : cases) {
        oss.pcm.clear();
        const QString file = sound(QStringLiteral("damaged.wav"), c.bytes);
        EXPECT_EQ(player.syncPlay(file), c.result) << c.name << " " << c.bytes.size();
        // An empty sound has no first frame to drop, hence the lower limit of 0.
        EXPECT_EQ(oss.pcm.size(), std::max(c.frames - 1, 0) * 2) << c.name << " " << c.bytes.size();
    }
}

// The GUIDs of the PCM and IEEE float sub-formats, as they lie in a file.
const QByteArray pcmGuid = QByteArray::fromHex("0100000000001000800000aa00389b71");
// Differs from the PCM one in its first byte only, so the reader has to compare the beginning and
// not just the common tail.
const QByteArray floatGuid = QByteArray::fromHex("0300000000001000800000aa00389b71");

// An extensible format: the plain one with tag 0xFFFE, then its extension.
QByteArray extensibleFormat(int channels, int bits, int validBits, const QByteArray &subFormat, int extraSize = 22)
{
    const quint32 speakers = channels == 2 ? 0x3 : 0x4;
    // The extension size counts what follows it: 2 bytes of valid bits, 4 of speaker mask and 16
    // of sub-format make 22, and the whole body is 40 bytes long. extraSize changes only the
    // claim, not the bytes written.
    return format(channels, 22050, bits, 0xFFFE) + le16(extraSize) + le16(validBits) + le32(speakers) + subFormat;
}

// The format field is the complete body of the format chunk. Channels and bits have to agree with
// it, because the samples and the expected output are made from them.
struct ExtensibleCase
{
    const char *name;
    int channels, bits;
    QByteArray format;
    bool plays;
};

TEST_F(SoundTest, ExtensibleFilesPlayAsThePcmTheyHold)
{
    // Samples that use 12 of their 16 bits are played as ordinary 16-bit ones, but 24 used out of
    // 16 cannot be. Cut to 18 bytes, the format still claims an extension of 22 that is not there,
    // and with one byte chopped off the sub-format is incomplete. Both must fail even though the
    // claimed size is right.
    const ExtensibleCase cases[] = {
        {"stereo, 16 bits", 2, 16, extensibleFormat(2, 16, 16, pcmGuid), true},
        {"mono, 16 bits", 1, 16, extensibleFormat(1, 16, 16, pcmGuid), true},
        {"mono, 8 bits", 1, 8, extensibleFormat(1, 8, 8, pcmGuid), true},
        {"12 of 16 bits used", 2, 16, extensibleFormat(2, 16, 12, pcmGuid), true},
        {"a longer extension", 2, 16, extensibleFormat(2, 16, 16, pcmGuid, 24) + le16(0), true},
        {"float", 2, 16, extensibleFormat(2, 16, 16, floatGuid), false},
        {"no sub-format", 2, 16, extensibleFormat(2, 16, 16, pcmGuid).left(18), false},
        {"extension cut short", 2, 16, extensibleFormat(2, 16, 16, pcmGuid).chopped(1), false},
        {"extension said to be short", 2, 16, extensibleFormat(2, 16, 16, pcmGuid, 20), false},
        {"more bits used than held", 2, 16, extensibleFormat(2, 16, 24, pcmGuid), false},
        {"24 bits", 2, 24, extensibleFormat(2, 24, 24, pcmGuid), false},
        {"three channels", 3, 16, extensibleFormat(3, 16, 16, pcmGuid), false},
    };
    FakeOss oss;
    OzSoundPlayer player;
    for (const ExtensibleCase &c : cases) {
        SCOPED_TRACE(c.name);
        oss.pcm.clear();
        const QByteArray data = samples(300, c.channels, c.bits);
        const QString file = sound(QStringLiteral("x.wav"), riff(chunk("fmt ", c.format) + chunk("data", data)));
        EXPECT_EQ(player.syncPlay(file), c.plays ? 0 : -2);
        EXPECT_EQ(oss.pcm, c.plays ? expectedPcm(data, c.channels, c.bits) : QByteArray());
    }
}

struct FifoCase
{
    const char *name;
    // Makes one play call and tells whether it reported the refusal.
    std::function<bool(OzSoundPlayer &, const QString &)> refused;
};

// A FIFO named as the sound file, an event's sound included, is refused without waiting for
// a writer; the device stays shut and the next sound plays.
TEST_F(SoundTest, AFifoNamedAsTheSoundIsRefusedAtOnce)
{
    const FifoCase cases[] = {
        {"OzSound, blocking", [](OzSoundPlayer &, const QString &f) { return OzSound::play(f, true) == -2; }},
        {"OzSound, in the background", [](OzSoundPlayer &, const QString &f) { return OzSound::play(f, false) == -2; }},
        {"a player, blocking", [](OzSoundPlayer &p, const QString &f) { return p.syncPlay(f) == -2; }},
        {"a player, in the background", [](OzSoundPlayer &p, const QString &f) { return p.startPlay(f) == -2; }},
        {"an event sound",
         [](OzSoundPlayer &, const QString &f) {
             // OzSoundConf::play() is not asked for a result here, so this case always says true;
             // that the sound was refused shows in the device staying unopened.
             OzSoundConf::setConfig(OzSoundConf::ReceivedMail, f);
             OzSoundConf::play(OzSoundConf::ReceivedMail, true);
             return true;
         }},
    };
    const QString pipe = root() + QLatin1String("/pipe.wav");
    OzTest::GuardedFifo fifo(pipe);
    ASSERT_TRUE(fifo.isValid());
    OzSoundPlayer player;
    for (const FifoCase &c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the opens counted are those of this call and not of the sound
        // played after the case before.
        FakeOss oss;
        bool refused = false;
        // The flag is set inside the guarded call, so a call that never ran would leave it false
        // and fail the next check.
        EXPECT_TRUE(fifo.returnsAtOnce([&] { refused = c.refused(player, pipe); }));
        EXPECT_TRUE(refused);
        EXPECT_TRUE(oss.opens.isEmpty());
        EXPECT_EQ(player.syncPlay(sound(QStringLiteral("next.wav"), wav(1, 8000, 16, 10))), 0);
    }
}

class EventSoundTest : public SoundTest
{
protected:
    void SetUp() override
    {
        // The base has to go first: it sets up the directories that the default sounds are written
        // into.
        SoundTest::SetUp();
        for (const char *name : {"alarmk410.wav", "opening.wav", "synch.wav", "infoget.wav", "notify.wav"})
            writeFile(qpeDir() + QLatin1String("/sounds/") + QLatin1String(name), wav(1, 8000, 16, 80));
    }
    // AlarmSound decides about the schedule alarm and EffectSound about the other events, here the
    // startup sound.
    void setSwitches(int alarm, int effect)
    {
        Config config(QStringLiteral("qpe"));
        config.setGroup(QStringLiteral("Volume"));
        config.writeEntry(QStringLiteral("AlarmSound"), alarm);
        config.writeEntry(QStringLiteral("EffectSound"), effect);
    }
    // Whether playing type opened the sound device.
    bool plays(OzSoundConf::SoundType type)
    {
        // Starts with an empty record, so an open can only come from the play below, which blocks
        // until the sound is over.
        FakeOss oss;
        OzSoundConf::play(type, true);
        return !oss.opens.isEmpty();
    }
};

TEST_F(EventSoundTest, NamesAndFiles)
{
    struct Case
    {
        // Kept as an int so that 0 and 9, which lie outside the table on either side, can stand
        // beside the real types.
        int type;
        const char *id;
        // Null marks a type that has no sound of its own by default.
        const char *file;
    };
    const Case cases[] = {
        {1, "ScheduleAlarm", "alarmk410.wav"}, {2, "Startup", "opening.wav"}, {3, "Alert", nullptr},
        {4, "TimeTone", nullptr}, {5, "Connected", nullptr}, {6, "StartSync", "synch.wav"},
        {7, "SambaEvent", "infoget.wav"}, {8, "ReceivedMail", "notify.wav"}, {0, "", nullptr}, {9, "", nullptr},
    };
    for (const Case &c : cases) {
        const auto type = OzSoundConf::SoundType(c.type);
        EXPECT_EQ(OzSoundConf::soundId(type), QLatin1String(c.id)) << c.type;
        EXPECT_EQ(OzSoundConf::soundName(type), *c.id ? QObject::tr(c.id) : QString()) << c.type;
        const QString file = c.file ? qpeDir() + QLatin1String("/sounds/") + QLatin1String(c.file) : QString();
        EXPECT_EQ(OzSoundConf::defWavFileName(type), file) << c.type;
        // Nothing has been configured yet, so the file in use is the default one.
        EXPECT_EQ(OzSoundConf::wavFileName(type), file) << c.type;
    }
    // The list holds the types with a default file except the schedule alarm.
    EXPECT_EQ(OzSoundConf::soundTypeList(), (QList<OzSoundConf::SoundType>{OzSoundConf::Startup, OzSoundConf::StartSync,
                                                                          OzSoundConf::SambaEvent, OzSoundConf::ReceivedMail}));
}

TEST_F(EventSoundTest, ConfiguredFiles)
{
    const QString mine = sound(QStringLiteral("mine.wav"), wav(1, 8000, 16, 10));
    OzSoundConf::setConfig(OzSoundConf::ReceivedMail, mine);
    // Alert has no default file, so a name found for it can only come from the configuration.
    OzSoundConf::setConfig(OzSoundConf::Alert, mine);
    EXPECT_EQ(OzSoundConf::wavFileName(OzSoundConf::ReceivedMail), mine);
    // Clears a single type: it falls back to its default, and the entry for Alert stays.
    OzSoundConf::clearConfig(OzSoundConf::ReceivedMail);
    EXPECT_EQ(OzSoundConf::wavFileName(OzSoundConf::ReceivedMail), qpeDir() + QLatin1String("/sounds/notify.wav"));
    EXPECT_EQ(OzSoundConf::wavFileName(OzSoundConf::Alert), mine);
    // Types outside the table touch nothing.
    OzSoundConf::setConfig(OzSoundConf::SoundType(9), mine);
    OzSoundConf::setConfig(OzSoundConf::SoundType(0), mine);
    OzSoundConf::clearConfig(OzSoundConf::SoundType(-1));
    Config config(QStringLiteral("vemroqpe"));
    config.setGroup(QStringLiteral("Sound"));
    EXPECT_FALSE(config.hasKey(QString()));
    // Compares the whole file, so leftovers of the cleared type or anything written for the types
    // outside the table would show.
    EXPECT_EQ(readFile(settingsDir() + QLatin1String("/vemroqpe.conf")), QByteArray("[Sound]\nAlert = ") + mine.toUtf8() + "\n");
    // Without an argument every entry goes. Alert has no default to fall back on and is left with
    // no file.
    OzSoundConf::clearConfig();
    EXPECT_EQ(OzSoundConf::wavFileName(OzSoundConf::Alert), QString());
}

TEST_F(EventSoundTest, TheSwitchesDecide)
{
    struct Case
    {
        // The four rows are all combinations of the two switches, which shows that neither one
        // affects the other's sound.
        int alarm, effect;
        bool alarmPlays, startupPlays;
    };
    const Case cases[] = {{0, 1, false, true}, {1, 0, true, false}, {1, 1, true, true}, {0, 0, false, false}};
    for (const Case &c : cases) {
        setSwitches(c.alarm, c.effect);
        EXPECT_EQ(plays(OzSoundConf::ScheduleAlarm), c.alarmPlays) << c.alarm << c.effect;
        EXPECT_EQ(plays(OzSoundConf::Startup), c.startupPlays) << c.alarm << c.effect;
    }
}

TEST_F(EventSoundTest, EventsWithoutAFilePlayNothing)
{
    EXPECT_TRUE(plays(OzSoundConf::Startup));
    EXPECT_FALSE(plays(OzSoundConf::Alert));
    const QString gone = sound(QStringLiteral("gone.wav"), wav(1, 8000, 16, 10));
    // The entry still names the file after it is removed, and a configured name wins over the
    // default even when nothing can be played from it.
    OzSoundConf::setConfig(OzSoundConf::Startup, gone);
    QFile::remove(gone);
    // The default is not tried instead.
    EXPECT_FALSE(plays(OzSoundConf::Startup));
    // The same type that was silent above plays once it has a file, so it was the missing name
    // that kept it quiet.
    OzSoundConf::setConfig(OzSoundConf::Alert, sound(QStringLiteral("alert.wav"), wav(1, 8000, 16, 10)));
    EXPECT_TRUE(plays(OzSoundConf::Alert));
}

} // namespace

namespace {

// Plays through a codec that reports what each test's file describes.
class CodecTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        const QString codecs = qpeDir() + QLatin1String("/plugins/codecs");
        // The base installs the real WAV codec. It has to go, so that the fake one is the only
        // codec the player can find.
        QFile::remove(codecs + QLatin1String("/libwavplugin.so"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(OZ_TEST_FAKE_CODEC), codecs + QLatin1String("/libwavfake.so")));
    }
};

TEST_F(CodecTest, StreamsThePlayerCannotPaceAreRefused)
{
    FakeOss oss;
    OzSoundPlayer player;
    // A stream is described by its rate, channels, frames and claimed length in seconds. The five
    // cover a rate of zero, no channels, too many channels, a negative rate and one far too high;
    // a chunk size and a timer interval cannot sensibly be worked out from them.
    for (const char *stream : {"0 2 100 0", "8000 0 100 0", "8000 3 100 0", "-8000 1 100 0", "99999999 1 100 0"}) {
        EXPECT_EQ(player.syncPlay(sound(QStringLiteral("s.fake"), stream)), -2) << stream;
        EXPECT_EQ(player.startPlay(sound(QStringLiteral("s.fake"), stream)), -2) << stream;
    }
    EXPECT_TRUE(oss.pcm.isEmpty());
    // The player is idle after each refusal.
    EXPECT_EQ(player.syncPlay(sound(QStringLiteral("s.fake"), "8000 1 400 0")), 0);
    EXPECT_EQ(oss.pcm.size(), 399 * 2);
}

TEST_F(CodecTest, ADecoderClaimingMoreFramesWritesNoMoreThanAChunk)
{
    FakeOss oss;
    OzSoundPlayer player;
    // The stream holds 2000 frames, 250 ms or five chunks, and the last word makes the decoder
    // claim more frames than it delivers. The player must not trust that count when it sizes a
    // write.
    EXPECT_EQ(player.syncPlay(sound(QStringLiteral("l.fake"), "8000 2 2000 0 liar")), 0);
    ASSERT_FALSE(oss.writes.isEmpty());
    // 50 ms of 8000 Hz stereo.
    for (int size : oss.writes)
        EXPECT_LE(size, 1600);
}

TEST_F(CodecTest, ABackgroundSoundEndsWithWhatWasWritten)
{
    FakeOss oss;
    OzSoundPlayer player;
    // The stream claims an hour but holds a tenth of a second.
    ASSERT_EQ(player.startPlay(sound(QStringLiteral("h.fake"), "8000 1 800 3600")), 0);
    // The limit of 20 seconds is far below the claimed hour, so the wait succeeds only if the end
    // follows from the frames written and not from the stated length.
    ASSERT_TRUE(QTest::qWaitFor([&oss] { return oss.closedDevices > 0; }, 20000));
    // All 800 frames arrive except the first, at two bytes each.
    EXPECT_EQ(oss.pcm.size(), 799 * 2);
}

} // namespace
