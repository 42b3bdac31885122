/*
 * Drives OzAudioOut and OzAudioIn against FakeOss, which records the opens and requests, holds the
 * mixer's volume and can be told to be busy, to lack a mixer or to take just part of a write. The
 * model, volume, mute state and input gain are shared by the whole process, not kept per object,
 * so the fixture resets them around each case. A case normally sets the model first, then creates
 * the fake and the audio objects, and compares the recorded requests. Volume messages go through
 * QCopRecorder in both directions.
 */
#include <oz/ozaudioin.h>
#include <oz/ozaudioout.h>

#include "environment.h"
#include "fakeoss.h"
#include "ozaudio_p.h"
#include "qcoprecorder.h"

#include <qpe/config.h>

#include <linux/soundcard.h>
#include <fcntl.h>
#include <sys/ioctl.h>

namespace {

using OzTest::FakeOss;
using OzTest::QCopRecorder;

// The mixer's packed form of a stereo level: left in the low byte, right in the next. word(30, 40)
// is 40 * 256 + 30, or 10270.
int word(int left, int right)
{
    return (right << 8) | left;
}

class AudioTest : public OzTest::Environment
{
protected:
    // The base class prepares the environment first, and the audio state is cleared after that so
    // that it loads from there and not from an earlier case.
    void SetUp() override
    {
        Environment::SetUp();
        OzAudio::resetState();
    }
    void TearDown() override
    {
        OzAudio::resetState();
        Environment::TearDown();
    }
    // A known model is kept once it has been read, so writing the file alone would have no effect
    // until the state is reset.
    void setModel(int product)
    {
        writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), QByteArray::number(product) + '\n');
        OzAudio::resetState();
    }
    // The "volumeChange(bool)" messages sent, as their flags.
    QList<int> announcements() const
    {
        QList<int> flags;
        for (const QCopRecorder::Message &m : recorder.sent("QPE/System", "volumeChange(bool)")) {
            QDataStream stream(m.data);
            qint32 flag = -1;
            stream >> flag;
            flags.append(flag);
        }
        return flags;
    }

    QCopRecorder recorder;
};

// Product 9 is no known model: it keeps a buffer of one 4096 byte block and passes any rate on.
// Models 1 to 3 replace rates outside their own lists by 44100, whereas 4 and 5 also pass them
// through.
TEST_F(AudioTest, OutputByModel)
{
    struct Case
    {
        int product;
        bool fragments;
        int bufferSize;
        QList<QPair<int, int>> rates;
    };
    const Case cases[] = {
        {9, false, 4096, {{12000, 12000}, {7, 7}}},
        {1, true, 4 * 4096, {{12000, 44100}, {24000, 24000}, {8000, 8000}, {48000, 48000}}},
        {2, true, 4 * 4096, {{12000, 44100}, {11025, 11025}}},
        {3, true, 4 * 4096, {{24000, 44100}, {32000, 44100}, {22050, 22050}, {12000, 44100}}},
        {4, true, 4 * 4096, {{12000, 12000}, {7, 7}}},
        {5, true, 4 * 4096, {{24000, 24000}}},
    };
    for (const Case &c : cases) {
        setModel(c.product);
        // Declared before the output object, so it is destroyed after it and is there for as long
        // as that object lives.
        FakeOss oss;
        OzAudioOut out;
        ASSERT_TRUE(out.openDevice()) << c.product;
        EXPECT_EQ(oss.opens.last(), qMakePair(QByteArray("/dev/dsp"), int(O_WRONLY))) << c.product;
        const QList<FakeOss::Request> dsp = oss.requestsTo("/dev/dsp");
        ASSERT_FALSE(dsp.isEmpty());
        // Models with a layout ask for eight fragments of 16 KB; the others keep the driver's.
        EXPECT_EQ(dsp.first().request == SNDCTL_DSP_SETFRAGMENT, c.fragments) << c.product;
        if (c.fragments) {
            // The request packs the number of fragments in the upper 16 bits and the size as a
            // power of two in the lower: 2 to the 14th is 16384 bytes.
            EXPECT_EQ(dsp.first().value, (8 << 16) + 14);
        }
        EXPECT_EQ(out.getBufferSize(), c.bufferSize) << c.product;
        EXPECT_EQ(out.getDefaultVolume(), 80);
        for (const auto &[asked, sent] : c.rates) {
            out.setFreq(asked);
            EXPECT_EQ(oss.requests.last().request, SNDCTL_DSP_SPEED);
            EXPECT_EQ(oss.requests.last().value, sent) << c.product << " " << asked;
            // The getter reports the rate that was really sent, so a caller that asked for 12000
            // can find out that it got 44100.
            EXPECT_EQ(out.getFreq(), sent);
        }
    }
}

// The volume functions are static and work before any object exists. Two objects are then created
// to show that one change is announced once, not once per object.
TEST_F(AudioTest, VolumeIsSharedClampedAndAnnounced)
{
    FakeOss oss;
    oss.volume = word(30, 40);
    int left = 0;
    int right = 0;
    OzAudioOut::getVolume(left, right);
    EXPECT_EQ(qMakePair(left, right), qMakePair(30, 40));

    OzAudioOut one;
    OzAudioOut two;
    // Both sides are clamped to 0 to 100 separately, so -5 and 130 become 0 and 100. The flag 0 in
    // the message says that the sound is not muted.
    OzAudioOut::setVolume(-5, 130, true);
    EXPECT_EQ(oss.volume, word(0, 100));
    EXPECT_EQ(announcements(), QList<int>{0});
    // Without notify the mixer changes but the saved pair and the system do not hear of it.
    oss.noMixer = true;
    // With no mixer to open the call announces nothing, even with true as its last argument; the
    // list still holds the one earlier message.
    OzAudioOut::setVolume(70, 70, true);
    oss.noMixer = false;
    EXPECT_EQ(announcements(), QList<int>{0});
    // One step is 5 per side. The right side is at 100 already and stays there while the left goes
    // from 0 to 5.
    OzAudioOut::increaseVolume();
    EXPECT_EQ(oss.volume, word(5, 100));
    oss.volume = word(100, 100);
    // From here on the volume is at an end of its range. A step that changes nothing must not be
    // announced either, so earlier messages are cleared away first.
    recorder.clear();
    OzAudioOut::increaseVolume();
    oss.volume = word(0, 0);
    OzAudioOut::decreaseVolume();
    EXPECT_TRUE(announcements().isEmpty());
    EXPECT_EQ(oss.volume, word(0, 0));
}

// Muting saves the pair, writes 0 to the mixer and puts the pair back when it ends. Between the
// two, the saved pair is what counts as the volume.
TEST_F(AudioTest, MuteKeepsTheVolumeToRestore)
{
    FakeOss oss;
    oss.volume = word(60, 70);
    OzAudioOut::setMute(true);
    EXPECT_TRUE(OzAudioOut::getMute());
    EXPECT_EQ(oss.volume, 0);
    // Muting again must not take the silent mixer as the volume.
    OzAudioOut::setMute(true);
    // Muted: volume changes and the soft start are left out.
    OzAudioOut::setVolume(10, 10, true);
    OzAudioOut::increaseVolume();
    OzAudioOut out;
    ASSERT_TRUE(out.openDevice());
    // 60 and 70 are loud enough for the soft start, so a mixer still at 0 shows that opening left
    // it out.
    EXPECT_EQ(oss.volume, 0);
    int left = 0;
    int right = 0;
    OzAudioOut::getVolume(left, right);
    EXPECT_EQ(qMakePair(left, right), qMakePair(60, 70));
    OzAudioOut::setMute(false);
    EXPECT_EQ(oss.volume, word(60, 70));
    // One flag for each real change: the repeated mute and the volume calls made while muted add
    // nothing.
    EXPECT_EQ(announcements(), (QList<int>{1, 0}));
}

// The first use after a reset reads the mute state and both sides from the settings, and clamps
// the stored 140 to 100.
TEST_F(AudioTest, TheStateLoadsFromTheVolumeSettings)
{
    {
        Config config(QStringLiteral("qpe"));
        config.setGroup(QStringLiteral("Volume"));
        config.writeEntry(QStringLiteral("VolumeMute"), 1);
        config.writeEntry(QStringLiteral("VolumePercent"), 30);
        config.writeEntry(QStringLiteral("VolumeRightPercent"), 140);
    }
    FakeOss oss;
    // A silent mixer makes sure that the 30 and 100 below cannot have come from it.
    oss.volume = 0;
    EXPECT_TRUE(OzAudioOut::getMute());
    int left = 0;
    int right = 0;
    OzAudioOut::getVolume(left, right);
    EXPECT_EQ(qMakePair(left, right), qMakePair(30, 100));
    // The unknown model's state loads once, not at every call.
    const qsizetype opened = oss.opens.size();
    OzAudioOut::getMute();
    OzAudioOut::getDefaultVolume();
    EXPECT_EQ(oss.opens.size(), opened);
}

// The message works as if the change had been made through the class itself: 1 mutes and 0 ends
// the mute, with no call to setMute().
TEST_F(AudioTest, TheSystemsVolumeMessageReachesEveryObject)
{
    FakeOss oss;
    oss.volume = word(20, 30);
    OzAudioOut one;
    OzAudioOut two;
    QCopRecorder::inject("QPE/System", "volumeChange(bool)", QCopRecorder::pack(qint32(1)));
    EXPECT_TRUE(OzAudioOut::getMute());
    // The mixer is changed before the second message, so the result shows that 0 makes the class
    // take over the mixer's present pair, 45 and 55, and not go back to 20 and 30.
    oss.volume = word(45, 55);
    QCopRecorder::inject("QPE/System", "volumeChange(bool)", QCopRecorder::pack(qint32(0)));
    EXPECT_FALSE(OzAudioOut::getMute());
    int left = 0;
    int right = 0;
    OzAudioOut::getVolume(left, right);
    EXPECT_EQ(qMakePair(left, right), qMakePair(45, 55));
}

// Opening drops the mixer to half, and later calls raise it in fixed parts: 12, 13, 14, 15 and
// then 16 sixteenths of the volume. For 60 that is 30, 45, 48, 52, 56 and 60, each rounded down.
// One loud side is enough, as 40 and 70 show; 50 and 50 start at full volume with no mixer write.
TEST_F(AudioTest, OpeningSoftensTheStart)
{
    struct Case
    {
        int left, right;
        QList<int> mixer;
    };
    const Case cases[] = {
        {80, 60, {word(40, 30), word(60, 45), word(65, 48), word(70, 52), word(75, 56), word(80, 60)}},
        {40, 70, {word(20, 35), word(30, 52), word(32, 56), word(35, 61), word(37, 65), word(40, 70)}},
        {50, 50, {}},
    };
    for (const Case &c : cases) {
        // The volume is shared, so without a reset the next row could start from the pair of the
        // row before.
        OzAudio::resetState();
        FakeOss oss;
        oss.volume = word(c.left, c.right);
        OzAudioOut out;
        ASSERT_TRUE(out.openDevice());
        // During the ramp the volume read is the full one, never the ramped mixer.
        int left = 0;
        int right = 0;
        OzAudioOut::getVolume(left, right);
        EXPECT_EQ(qMakePair(left, right), qMakePair(c.left, c.right));
        // An open device refuses a second open, and this must not start the ramp again: the list
        // below would then hold extra writes.
        EXPECT_FALSE(out.openDevice());
        char sample[4] = {};
        // Playing drives the ramp, with no timer involved. These calls and the ones after them are
        // enough to reach the full volume.
        for (int i = 0; i < 3; ++i)
            out.canWrite();
        out.write(sample, 4);
        out.canWrite();
        out.canWrite();
        // Compares the whole series, so a missing, repeated or reordered step fails. The steps are
        // internal and are not announced.
        EXPECT_EQ(oss.mixerWrites(), c.mixer) << c.left << "/" << c.right;
        EXPECT_TRUE(announcements().isEmpty());
    }
}

// After opening and one canWrite() the ramp has got to three quarters, 60 of 80. Closing has to
// write the full 80, or the device would stay too quiet for whoever uses it next.
TEST_F(AudioTest, ClosingCutsTheRampShortAtFullVolume)
{
    FakeOss oss;
    oss.volume = word(80, 80);
    OzAudioOut out;
    ASSERT_TRUE(out.openDevice());
    out.canWrite();
    out.closeDevice();
    EXPECT_EQ(oss.volume, word(80, 80));
    EXPECT_EQ(oss.closedDevices, 1);
}

// The volume of 90 is in the range that opening softens, so a failed open has to leave it at 90.
// The device is tried six times before openDevice() gives up, and canWrite() then offers no room.
TEST_F(AudioTest, ABusyDeviceRestoresTheVolume)
{
    FakeOss oss;
    oss.volume = word(90, 90);
    oss.busy = true;
    OzAudioOut out;
    EXPECT_FALSE(out.openDevice());
    EXPECT_EQ(oss.requestsTo("/dev/dsp").size(), 0);
    EXPECT_EQ(oss.opens.count(qMakePair(QByteArray("/dev/dsp"), int(O_WRONLY))), 6);
    EXPECT_EQ(oss.volume, word(90, 90));
    EXPECT_EQ(out.canWrite(), 0);
}

// What the driver refuses is kept in the object and sent by later canWrite() calls. Until it is
// gone canWrite() returns 0, so the caller sends nothing that would overtake it.
TEST_F(AudioTest, WritesCarryWhatTheDriverDidNotTake)
{
    setModel(4);
    FakeOss oss;
    oss.blockSize = 8;
    OzAudioOut out;
    ASSERT_TRUE(out.openDevice());
    // Four blocks of the fake's 8 bytes.
    ASSERT_EQ(out.getBufferSize(), 32);
    EXPECT_EQ(out.canWrite(), 32);
    // The last request is the one that switches non-blocking mode on the device.
    EXPECT_EQ(oss.requests.last().request, FIONBIO);
    // Neighbouring bytes differ, so a lost, doubled or shifted piece shows when the received data
    // is compared.
    QByteArray data(40, 'a');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    // The driver takes nothing, so all 40 bytes are left over, which is more than the 32 byte
    // buffer holds.
    oss.accept = 0;
    out.write(data.data(), 40);
    // The larger tail grew the buffer.
    EXPECT_EQ(out.getBufferSize(), 40);
    EXPECT_EQ(out.canWrite(), 0);
    // 30 of the 40 bytes go out and 10 still wait, so there is no room to offer yet.
    oss.accept = 30;
    EXPECT_EQ(out.canWrite(), 0);
    // Now the driver takes whatever it is given. The last 10 bytes leave, and the full 40 are free
    // again.
    oss.accept = -1;
    EXPECT_EQ(out.canWrite(), 40);
    EXPECT_EQ(oss.pcm, data);
    out.sync();
    EXPECT_EQ(oss.requests.last().request, SNDCTL_DSP_SYNC);

    out.setBufferFragment(4, 12);
    // The value is the last but one because another request follows it. Number and size are packed
    // as before, here 4 and 12.
    EXPECT_EQ(oss.requestsTo("/dev/dsp").at(oss.requestsTo("/dev/dsp").size() - 2).value, (4 << 16) | 12);
    unsigned long count = 0;
    unsigned long selector = 0;
    out.getBufferFragment(count, selector);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(selector, 12u);
    // Two blocks of 8 bytes, half of the four fragments asked for, just as eight fragments gave
    // four blocks above.
    EXPECT_EQ(out.getBufferSize(), 16);
}

// Before the device is open the setters send nothing and are not remembered: the getters still
// give 44100, 2 channels and 16 bits.
TEST_F(AudioTest, SettersActOnAnOpenDeviceOnly)
{
    FakeOss oss;
    OzAudioOut out;
    out.setFreq(8000);
    out.setChannel(1);
    out.setBitsPerSample(8);
    out.sync();
    EXPECT_TRUE(oss.requestsTo("/dev/dsp").isEmpty());
    EXPECT_EQ(out.getFreq(), 44100);
    EXPECT_EQ(out.getChannel(), 2);
    EXPECT_EQ(out.getBitsPerSample(), 16);
    EXPECT_EQ(out.getVersion(), 1);
    ASSERT_TRUE(out.openDevice());
    out.setBitsPerSample(24);
    out.setBitsPerSample(8);
    out.setChannel(1);
    // Resetting sends the current rate, channels and format again, so the device goes on with the
    // values set since it was opened.
    out.resetDevice();
    const QList<FakeOss::Request> dsp = oss.requestsTo("/dev/dsp");
    ASSERT_GE(dsp.size(), 5);
    // Counted from the end: the last three requests belong to the reset, and the fifth is the
    // change to 8 bits before it. The rate comes first and the format last.
    EXPECT_EQ(dsp.at(dsp.size() - 5).request, SNDCTL_DSP_SETFMT);
    EXPECT_EQ(dsp.at(dsp.size() - 5).value, AFMT_U8);
    EXPECT_EQ(dsp.at(dsp.size() - 3).request, SNDCTL_DSP_SPEED);
    EXPECT_EQ(dsp.at(dsp.size() - 3).value, 44100);
    EXPECT_EQ(dsp.at(dsp.size() - 2).request, SNDCTL_DSP_CHANNELS);
    EXPECT_EQ(dsp.at(dsp.size() - 2).value, 1);
    EXPECT_EQ(dsp.last().value, AFMT_U8);
}

// Models 1 and 2 record from the second device and mixer, the others from the first. Product 9,
// which is unknown, can still record with default names and a gain of 20, but reports no formats.
TEST_F(AudioTest, InputByModel)
{
    struct Case
    {
        int product;
        const char *recording;
        const char *mixer;
        int defaultGain;
        int formats;
    };
    const Case cases[] = {
        {9, "/dev/dsp", "/dev/mixer", 20, 0},     {1, "/dev/dsp1", "/dev/mixer1", 80, 8},
        {2, "/dev/dsp1", "/dev/mixer1", 80, 8},   {3, "/dev/dsp", "/dev/mixer", 50, 10},
        {4, "/dev/dsp", "/dev/mixer", 40, 18},    {5, "/dev/dsp", "/dev/mixer", 40, 18},
    };
    for (const Case &c : cases) {
        setModel(c.product);
        FakeOss oss;
        // The current gain begins at 50 for every row and is separate from the model's default
        // below.
        EXPECT_EQ(OzAudioIn::getInputGain(), 50);
        EXPECT_EQ(OzAudioIn::getDefaultInputGain(), c.defaultGain) << c.product;
        OzAudioInFormatList list;
        EXPECT_EQ(OzAudioIn::getDeviceCaps(&list), c.formats > 0) << c.product;
        EXPECT_EQ(list.count, c.formats) << c.product;
        OzAudioIn in;
        ASSERT_TRUE(in.openDevice());
        EXPECT_FALSE(in.openDevice());
        EXPECT_EQ(oss.opens.last(), qMakePair(QByteArray(c.recording), int(O_RDONLY))) << c.product;
        OzAudioIn::setInputGain(30);
        EXPECT_EQ(oss.requests.last().device, QByteArray(c.mixer)) << c.product;
        EXPECT_EQ(oss.requests.last().request, SOUND_MIXER_WRITE_MIC);
    }
    // A null list is refused with false.
    EXPECT_FALSE(OzAudioIn::getDeviceCaps(nullptr));
}

// An unknown model is not kept, so each call looks again until the identity can be read.
TEST_F(AudioTest, InputKeepsAskingForAModelUntilItIsKnown)
{
    setModel(9);
    EXPECT_EQ(OzAudioIn::getDefaultInputGain(), 20);
    OzAudioInFormatList list;
    EXPECT_FALSE(OzAudioIn::getDeviceCaps(&list));
    // The device's identity becomes readable later in the process: the next call follows it,
    // and once known the model stays.
    writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), "3\n");
    EXPECT_EQ(OzAudioIn::getDefaultInputGain(), 50);
    EXPECT_TRUE(OzAudioIn::getDeviceCaps(&list));
    EXPECT_EQ(list.count, 10);
    // Model 4 would give a gain of 40; the answer stays at model 3's 50, because a known model is
    // not read again. The file is written directly, since setModel() would reset the state.
    writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), "4\n");
    EXPECT_EQ(OzAudioIn::getDefaultInputGain(), 50);
}

// The list holds the 8 bit formats by rising rate, then the 16 bit ones in the same order, all
// with one channel. For model 4 that is nine rates twice, so index 9 begins the second half; for
// model 1 it is four rates twice, and index 4 does.
TEST_F(AudioTest, RecordedFormatsInOrder)
{
    setModel(4);
    OzAudioInFormatList list;
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.formats, nullptr);
    ASSERT_TRUE(OzAudioIn::getDeviceCaps(&list));
    ASSERT_EQ(list.count, 18);
    const auto same = [](const OzAudioInFormat &f, int rate, int bits, int channels) {
        return f.rate == rate && f.bits == bits && f.channels == channels;
    };
    EXPECT_TRUE(same(list.formats[0], 8000, 8, 1));
    EXPECT_TRUE(same(list.formats[8], 48000, 8, 1));
    EXPECT_TRUE(same(list.formats[9], 8000, 16, 1));
    EXPECT_TRUE(same(list.formats[17], 48000, 16, 1));
    // A second call replaces the array.
    setModel(1);
    ASSERT_TRUE(OzAudioIn::getDeviceCaps(&list));
    ASSERT_EQ(list.count, 8);
    EXPECT_TRUE(same(list.formats[3], 22050, 8, 1));
    EXPECT_TRUE(same(list.formats[4], 8000, 16, 1));
    // Releasing clears both fields, so the list is back in the state it had before it was filled.
    list.release();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.formats, nullptr);
}

// The gain is clamped to 0 to 100 and kept as given, whatever the mixer receives. Model 2 spreads
// it over two controls with small ranges, IGAIN first: 39 writes 1 and 2, and 100 writes 2 and 12.
// Model 4 writes it unchanged to the microphone control.
TEST_F(AudioTest, InputGain)
{
    struct Case
    {
        int product;
        int gain;
        int stored;
        QList<QPair<unsigned long, int>> writes;
    };
    const Case cases[] = {
        {2, 55, 55, {{SOUND_MIXER_WRITE_IGAIN, 2}, {SOUND_MIXER_WRITE_MIC, 2}}},
        {2, 100, 100, {{SOUND_MIXER_WRITE_IGAIN, 2}, {SOUND_MIXER_WRITE_MIC, 12}}},
        {2, -5, 0, {{SOUND_MIXER_WRITE_IGAIN, 0}, {SOUND_MIXER_WRITE_MIC, 0}}},
        {2, 39, 39, {{SOUND_MIXER_WRITE_IGAIN, 1}, {SOUND_MIXER_WRITE_MIC, 2}}},
        {4, 70, 70, {{SOUND_MIXER_WRITE_MIC, 70}}},
        {4, 300, 100, {{SOUND_MIXER_WRITE_MIC, 100}}},
    };
    for (const Case &c : cases) {
        setModel(c.product);
        FakeOss oss;
        OzAudioIn::setInputGain(c.gain);
        EXPECT_EQ(OzAudioIn::getInputGain(), c.stored);
        // Takes over all requests, so one too many or a different order fails as well as a wrong
        // value.
        QList<QPair<unsigned long, int>> writes;
        for (const FakeOss::Request &r : oss.requests)
            writes.append({r.request, r.value});
        EXPECT_EQ(writes, c.writes) << c.product << " " << c.gain;
    }
    // Without a mixer the gain is still kept.
    FakeOss oss;
    oss.noMixer = true;
    OzAudioIn::setInputGain(10);
    EXPECT_EQ(OzAudioIn::getInputGain(), 10);
}

// Goes through one recording from a closed device back to a closed one. While closed, reading
// returns -1, the block size is 0 and a new rate is ignored, so 22050 remains.
TEST_F(AudioTest, Recording)
{
    setModel(1);
    FakeOss oss;
    OzAudioIn in;
    char buffer[16];
    EXPECT_EQ(in.readSample(buffer, 16), -1);
    EXPECT_EQ(in.getBlockSize(), 0);
    in.setFreq(8000);
    EXPECT_EQ(in.getFreq(), 22050);
    ASSERT_TRUE(in.openDevice());
    // Taken after the first open, so the new rate must account for exactly one further open,
    // matched by one close.
    const qsizetype opened = oss.opens.size();
    in.setFreq(8000);
    // This model opens the device again for the new rate.
    EXPECT_EQ(oss.opens.size(), opened + 1);
    EXPECT_EQ(oss.closedDevices, 1);
    EXPECT_EQ(in.getFreq(), 8000);
    in.setBitsPerSample(16);
    in.setChannel(1);
    EXPECT_EQ(in.getBitsPerSample(), 16);
    EXPECT_EQ(in.getBlockSize(), 4096);
    EXPECT_EQ(in.readSample(buffer, 16), 16);
    in.closeDevice();
    // Closing brings back the first state, and reading fails with -1 again.
    EXPECT_EQ(in.readSample(buffer, 16), -1);
}

} // namespace
