/*
 * Maps sound types to settings keys and default files, and plays the file that results. A path
 * stored in the settings wins over the default, and a type with neither stays silent. Playing also
 * depends on a switch in a separate settings file, read anew on each call, so changes take effect
 * at once.
 */
#include "oz/ozsoundconf.h"

#include "oz/ozsound.h"

#include <qpe/config.h>
#include <qpe/qpeapplication.h>

#include <QFile>

class OzSoundConfPrivate
{
};

namespace {

struct SoundEntry
{
    const char *key;
    // Null where the type has no default sound.
    const char *defaultFile;
};

// By type, 1 to 8.
constexpr SoundEntry sounds[8] = {
    {"ScheduleAlarm", "alarmk410.wav"}, {"Startup", "opening.wav"}, {"Alert", nullptr},
    {"TimeTone", nullptr}, {"Connected", nullptr}, {"StartSync", "synch.wav"},
    {"SambaEvent", "infoget.wav"}, {"ReceivedMail", "notify.wav"},
};

const SoundEntry *entry(OzSoundConf::SoundType type)
{
    // Types count from 1, the table from 0: type 2 gives sounds[1], "Startup", while 0 or 9 gives
    // null.
    return type >= 1 && type <= 8 ? &sounds[type - 1] : nullptr;
}

bool switchOn(const char *key)
{
    Config config(QStringLiteral("qpe"));
    config.setGroup(QStringLiteral("Volume"));
    // A missing entry counts as on.
    return config.readNumEntry(QLatin1String(key), 1) != 0;
}

// The group "Sound" of "vemroqpe", written when the object goes.
class SoundConfig : public Config
{
public:
    SoundConfig() : Config(QStringLiteral("vemroqpe")) { setGroup(QStringLiteral("Sound")); }
};

} // namespace

OzSoundConf::OzSoundConf()
    : d(std::make_unique<OzSoundConfPrivate>())
{
}

OzSoundConf::~OzSoundConf() = default;

QList<OzSoundConf::SoundType> OzSoundConf::soundTypeList()
{
    return {Startup, StartSync, SambaEvent, ReceivedMail};
}

QString OzSoundConf::soundId(SoundType type)
{
    const SoundEntry *e = entry(type);
    return e ? QLatin1String(e->key) : QString();
}

QString OzSoundConf::soundName(SoundType type)
{
    const SoundEntry *e = entry(type);
    return e ? QObject::tr(e->key) : QString();
}

QString OzSoundConf::defWavFileName(SoundType type)
{
    const SoundEntry *e = entry(type);
    if (!e || !e->defaultFile)
        return QString();
    return QPEApplication::qpeDir() + QLatin1String("sounds/") + QLatin1String(e->defaultFile);
}

QString OzSoundConf::wavFileName(SoundType type)
{
    const QString id = soundId(type);
    if (id.isEmpty())
        return QString();
    const SoundConfig config;
    // The default serves only when the settings hold no entry for this type.
    return config.readEntry(id, defWavFileName(type));
}

void OzSoundConf::play(SoundType type, bool sync)
{
    // The alarm has its own switch, so it can still sound with the effects turned off.
    if (!switchOn(type == ScheduleAlarm ? "AlarmSound" : "EffectSound"))
        return;
    const QString path = wavFileName(type);
    if (path.isEmpty() || !QFile::exists(path))
        return;
    OzSound::play(path, sync);
}

void OzSoundConf::setConfig(SoundType type, const QString &path)
{
    // Without this check an unknown type would be written under an empty key.
    if (!entry(type))
        return;
    SoundConfig config;
    config.writeEntry(soundId(type), path);
}

void OzSoundConf::clearConfig(SoundType type)
{
    if (!entry(type))
        return;
    SoundConfig config;
    // With the entry gone, wavFileName() falls back to the default file.
    config.removeEntry(soundId(type));
}

void OzSoundConf::clearConfig()
{
    SoundConfig config;
    // Empties the whole group, so each type returns to its default.
    config.clearGroup();
}
