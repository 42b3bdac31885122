#ifndef OZ_OZAUDIO_P_H
#define OZ_OZAUDIO_P_H

#include <QString>

// The OSS helpers shared by audio output and input.
namespace OzAudio {

// The product number mapped into the rows of the per-model tables: 0 outside 1 to 5.
int productIndex();

// Opens the device path (below $OZ_SYSROOT), issues one request and closes it again; the
// request's result, or -1 when the device does not open. Mixers are never held open.
int deviceIoctl(const char *path, unsigned long request, void *argument);

// Opens a playback or recording device through the device calls, trying tries times
// 100 ms apart; the descriptor or -1.
int openDevice(const char *path, int flags, int tries);

// Issues request on an open device with value; the value the driver leaves in the argument.
int deviceRequest(int fd, unsigned long request, int value);

// Sets the sample format of an open device: 8-bit unsigned or 16-bit signed little-endian.
void setSampleBits(int fd, int bits);

// The rates the per-model masks speak of, bit i standing for rates[i].
inline constexpr int rates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// What every OzAudioOut of the process shares.
struct OutputState
{
    bool loaded = false;
    int row = 0;
    bool muted = false;
    int left = 0;
    int right = 0;
    // -1 when no soft start runs; 4 down to 0 while it raises the volume.
    int ramp = -1;
};

// What every OzAudioIn of the process shares.
struct InputState
{
    // 0 until the model is known.
    int row = 0;
    int gain = 50;
};

// The process's audio state, output and input.
struct State
{
    OutputState output;
    InputState input;
};

State &state();

// Forgets the process's audio state (model, volume, mute, soft start and input gain), so the
// next call loads it afresh. For tests.
void resetState();

} // namespace OzAudio

#endif
