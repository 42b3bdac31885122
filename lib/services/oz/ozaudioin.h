#ifndef OZ_OZAUDIOIN_H
#define OZ_OZAUDIOIN_H

#include <oz/ozglobal.h>

#include <QObject>

#include <memory>

class OzAudioInPrivate;

// One format the device records.
struct OZ_EXPORT OzAudioInFormat
{
    int rate;
    int bits;
    int channels;
};

// The formats OzAudioIn::getDeviceCaps fills in: empty (count 0, no formats) until then.
// The list owns its array and frees it when destroyed or released.
struct OZ_EXPORT OzAudioInFormatList
{
    OzAudioInFormatList() = default;
    ~OzAudioInFormatList() { release(); }
    OzAudioInFormatList(const OzAudioInFormatList &) = delete;
    OzAudioInFormatList &operator=(const OzAudioInFormatList &) = delete;

    // Frees the array: count 0 and formats null afterwards.
    void release()
    {
        delete[] formats;
        formats = nullptr;
        count = 0;
    }

    int count = 0;
    OzAudioInFormat *formats = nullptr;
};

// The device's sound recording through OSS: the recording device and mixer by model, the
// formats the model records, the microphone gain, and reading samples.
class OZ_EXPORT OzAudioIn : public QObject
{
    Q_OBJECT

public:
    OzAudioIn();
    ~OzAudioIn() override;

    // Fills list with the model's formats (mono before stereo, 8 before 16 bits, rates
    // ascending). False for an unknown model or a null list, which is then left as it was.
    static bool getDeviceCaps(OzAudioInFormatList *list);
    // The process's input gain, percent; 50 until set.
    static int getInputGain();
    // Stores the gain (clamped to 0..100) and sets the microphone.
    static void setInputGain(int gain);
    static int getDefaultInputGain();

    int getVersion() const;

    // Opens the recording device (retrying for about half a second); false when it is open
    // already or cannot be opened.
    bool openDevice();
    void closeDevice();

    // The setters act on an open device only; some models open the device again for a new rate.
    void setFreq(int rate);
    int getFreq() const;
    // 8 or 16.
    void setBitsPerSample(int bits);
    int getBitsPerSample() const;
    void setChannel(int channels);
    int getChannel() const;
    // The driver's block size; 0 when closed.
    int getBlockSize() const;
    // Reads up to size bytes (blocking); -1 when closed.
    int readSample(char *buffer, int size);

private:
    std::unique_ptr<OzAudioInPrivate> d;
};

#endif
