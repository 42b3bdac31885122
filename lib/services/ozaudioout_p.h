#ifndef OZ_OZAUDIOOUT_P_H
#define OZ_OZAUDIOOUT_P_H

#include <memory>

class OzAudioOutPrivate
{
public:
    // Asks the open device for count fragments of 2^selector bytes and keeps its answer.
    void requestFragments(unsigned count, unsigned selector);
    // A carry-over buffer of the driver's block size times half the fragments; false (and no
    // buffer) when there is no memory for it.
    bool makeBuffer();

    int handle = -1;
    int rate = 44100;
    int bits = 16;
    int channels = 2;
    std::unique_ptr<char[]> buffer;
    int bufferSize = 0;
    int carried = 0;
    unsigned fragmentCount = 0;
    unsigned sizeSelector = 0;
    bool nonBlockingPending = true;
};

#endif
