#ifndef OZ_OZSOUNDCONF_H
#define OZ_OZSOUNDCONF_H

#include <oz/ozglobal.h>

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class OzSoundConfPrivate;

// The sounds of the system's events: each kind of event has a configuration key, a display
// name and a WAV file (the user's choice in Config "vemroqpe", group "Sound", else a default
// in the install folder's "sounds"), played when the system's sound switches allow it.
class OZ_EXPORT OzSoundConf : public QObject
{
public:
    enum SoundType : int {
        ScheduleAlarm = 1,
        Startup = 2,
        Alert = 3,
        TimeTone = 4,
        Connected = 5,
        StartSync = 6,
        SambaEvent = 7,
        ReceivedMail = 8,
    };

    OzSoundConf();
    ~OzSoundConf() override;

    // The events the user may choose sounds for: Startup, StartSync, SambaEvent, ReceivedMail.
    static QList<SoundType> soundTypeList();
    // The configuration key ("ScheduleAlarm", ...); empty for other values.
    static QString soundId(SoundType type);
    // The key for the user, translated.
    static QString soundName(SoundType type);
    // The configured file, else the default one, else empty.
    static QString wavFileName(SoundType type);
    // The default file in the sounds folder; empty for events without one.
    static QString defWavFileName(SoundType type);
    // Plays the event's sound when its switch ("AlarmSound" for the alarm, "EffectSound" for
    // the others, Config "qpe", group "Volume") is on and its file exists.
    static void play(SoundType type, bool sync);
    // Stores path as the event's file; values outside the kinds above are ignored.
    static void setConfig(SoundType type, const QString &path);
    // Forgets the event's file, so the default applies again.
    static void clearConfig(SoundType type);
    // Forgets every event's file.
    static void clearConfig();

private:
    std::unique_ptr<OzSoundConfPrivate> d;
};

#endif
