#ifndef OZ_OZAUDIOOUT_H
#define OZ_OZAUDIOOUT_H

#include <oz/ozglobal.h>

#include <QObject>

#include <memory>

class OzAudioOutPrivate;

// The device's sound output through OSS: device files, fragment layout and rates by model,
// one process-wide volume and mute state that follows and announces the system's volume, a
// soft start after each open, and non-blocking writes that keep what the driver did not take.
class OZ_EXPORT OzAudioOut : public QObject
{
    Q_OBJECT

public:
    OzAudioOut();
    ~OzAudioOut() override;

    // The mixer's volume (when not muted), percent per channel; the saved pair while muted or
    // while the soft start runs.
    static void getVolume(int &left, int &right);
    // Sets the mixer (clamped to 0..100); with notify also saves the pair and announces it
    // ("volumeChange(bool)" on "QPE/System"). Nothing while muted.
    static void setVolume(int left, int right, bool notify);
    static int getDefaultVolume();
    // Both channels up or down by 5.
    static void increaseVolume();
    static void decreaseVolume();
    static bool getMute();
    // Mutes (keeping the volume to restore) or unmutes, and announces it.
    static void setMute(bool on);

    int getVersion() const;

    // Opens the playback device (retrying for about half a second) and sets up its fragments.
    // False when it is open already or cannot be opened.
    bool openDevice();
    void closeDevice();
    // Opens the device again with the stored rate, channels and sample size.
    void resetDevice();

    // Rates the model does not play become 44100. The setters act on an open device only.
    void setFreq(int rate);
    int getFreq() const;
    // 8 or 16.
    void setBitsPerSample(int bits);
    int getBitsPerSample() const;
    void setChannel(int channels);
    int getChannel() const;
    // Asks for count fragments of 2^sizeSelector bytes and sizes the buffer to match.
    void setBufferFragment(unsigned long count, unsigned long sizeSelector);
    void getBufferFragment(unsigned long &count, unsigned long &sizeSelector) const;
    int getBufferSize() const;

    // The bytes write() may be given now: 0 while earlier bytes still wait, else the buffer size.
    int canWrite();
    // Writes without blocking; what the driver does not take is kept for the next canWrite().
    void write(char *data, int length);
    // Waits until the device has played what it holds.
    void sync();

public Q_SLOTS:
    // The system's volume changed: takes the mute flag and the mixer's volume.
    void volumeChanged(bool muted);

private:
    std::unique_ptr<OzAudioOutPrivate> d;
};

#endif
