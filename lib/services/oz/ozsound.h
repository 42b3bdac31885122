#ifndef OZ_OZSOUND_H
#define OZ_OZSOUND_H

#include <oz/ozglobal.h>

#include <QObject>
#include <QString>

#include <memory>

class OzSoundPrivate;

// The process's sound player, made by the first play as a child of the application object.
class OZ_EXPORT OzSound : public QObject
{
public:
    // Plays file, blocking until it has been played with sync, else in the background:
    // 0 played or started, -1 another sound is playing, -2 the file cannot be played.
    static int play(const QString &file, bool sync);

    // The process's player; null until the first play.
    static OzSound *self;

    OzSound();
    ~OzSound() override;

private:
    std::unique_ptr<OzSoundPrivate> d;
};

#endif
