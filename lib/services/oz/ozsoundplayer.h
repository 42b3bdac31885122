#ifndef OZ_OZSOUNDPLAYER_H
#define OZ_OZSOUNDPLAYER_H

#include <oz/ozglobal.h>

#include <QObject>
#include <QString>

#include <memory>

class OzSoundPlayerPrivate;

// Plays a sound file through the first WAV codec plug-in ("libwav*.so" in the install
// folder's "plugins/codecs") and OzAudioOut, in the background from the event loop or blocking.
// One sound plays at a time in a process, whichever player started it.
class OZ_EXPORT OzSoundPlayer : public QObject
{
public:
    OzSoundPlayer();
    ~OzSoundPlayer() override;

    // OzSound::play.
    static int play(const QString &file, bool sync);

    // Starts playing in the background: 0 started, -1 a sound is playing already, -2 the
    // file cannot be played (no codec, not decodable, no device).
    int startPlay(const QString &file);
    // Plays the file to its end, the device drained, before returning: 0, -1 or -2 as above.
    int syncPlay(const QString &file);
    // Ends the sound at once.
    void stop();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    std::unique_ptr<OzSoundPlayerPrivate> d;
};

#endif
