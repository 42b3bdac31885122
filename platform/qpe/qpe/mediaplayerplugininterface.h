#ifndef QPE_MEDIAPLAYERPLUGININTERFACE_H
#define QPE_MEDIAPLAYERPLUGININTERFACE_H

#include "qpe/qpeglobal.h"

#include <qpe/qcom.h>

#include <QString>

// The id of MediaPlayerPluginInterface.
inline constexpr QUuid IID_MediaPlayerPlugin(0xc0093632, 0xb44c, 0x4cf7, 0xa2, 0x79, 0xd8, 0x2f, 0xe8, 0xa8, 0x89, 0x0c);

// A codec plug-in's decoder: opens one media file at a time and delivers its audio as
// interleaved 16-bit samples in the machine's byte order.
class QPE_EXPORT MediaPlayerDecoder
{
public:
    virtual ~MediaPlayerDecoder() = default;

    // Opens path; false when the file cannot be decoded. A file already open is closed first.
    virtual bool open(const QString &path) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The number of audio streams of the open file; 0 when none is open.
    virtual int audioStreams() const = 0;
    virtual int audioChannels(int stream) const = 0;
    // Samples per second and channel.
    virtual int audioFrequency(int stream) const = 0;
    // Reads up to frames sample frames of channels channels into output (room for
    // frames * channels samples); framesRead receives the frames delivered. True when no more
    // data follows.
    virtual bool audioReadSamples(short *output, int channels, long frames, long &framesRead, int stream) = 0;
    // The play time of the open file, in whole seconds.
    virtual long playTime() const = 0;
};

// What the platform asks of a codec plug-in.
class QPE_EXPORT MediaPlayerPluginInterface : public QUnknownInterface
{
public:
    // The plug-in's decoder, owned by the interface; the same object on every call.
    virtual MediaPlayerDecoder *decoder() = 0;

protected:
    ~MediaPlayerPluginInterface() = default;
};

#endif
