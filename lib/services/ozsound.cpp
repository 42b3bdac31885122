/*
 * Plays sounds through one player, created on first use and owned by the application object.
 */
#include "oz/ozsound.h"

#include "oz/ozsoundplayer.h"

#include <QCoreApplication>

OzSound *OzSound::self = nullptr;

class OzSoundPrivate
{
public:
    OzSoundPlayer player;
};

OzSound::OzSound()
    : QObject(QCoreApplication::instance())
    , d(std::make_unique<OzSoundPrivate>())
{
}

OzSound::~OzSound()
{
    d->player.stop();
    // Lets the next play() create a new object instead of using a dangling pointer.
    if (self == this)
        self = nullptr;
}

int OzSound::play(const QString &file, bool sync)
{
    if (!self)
        self = new OzSound;
    return sync ? self->d->player.syncPlay(file) : self->d->player.startPlay(file);
}
