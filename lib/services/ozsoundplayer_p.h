#ifndef OZ_OZSOUNDPLAYER_P_H
#define OZ_OZSOUNDPLAYER_P_H

#include <qpe/pluginloader.h>

#include <QElapsedTimer>

#include <memory>

class MediaPlayerDecoder;
class MediaPlayerPluginInterface;

class OzSoundPlayerPrivate
{
public:
    OzSoundPlayerPrivate() = default;
    ~OzSoundPlayerPrivate();
    OzSoundPlayerPrivate(const OzSoundPlayerPrivate &) = delete;
    OzSoundPlayerPrivate &operator=(const OzSoundPlayerPrivate &) = delete;

    // Loads the first codec plug-in that answers, in name order; false when none does.
    bool createDecoder();
    // Lets go of the plug-in's interface; its library stays loaded for other players.
    void releaseDecoder();

    int channels = 2;
    int bytesPerSample = 2;
    int rate = 0;
    // The play time the decoder reports, in milliseconds.
    qint64 playTime = 0;
    // Started with the sound; monotonic, so a change of the clock does not cut it short.
    QElapsedTimer clock;
    int timerId = 0;
    MediaPlayerDecoder *decoder = nullptr;
    MediaPlayerPluginInterface *plugin = nullptr;
    std::unique_ptr<PluginLoader> library;
};

#endif
