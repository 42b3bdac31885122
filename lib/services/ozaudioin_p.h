/*
 * Per-object recording state; a handle of -1 means no open device.
 */
#ifndef OZ_OZAUDIOIN_P_H
#define OZ_OZAUDIOIN_P_H

class OzAudioInPrivate
{
public:
    int handle = -1;
    int rate = 22050;
    int bits = 8;
    int channels = 1;
};

#endif
