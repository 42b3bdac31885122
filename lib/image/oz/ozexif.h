#ifndef OZ_OZEXIF_H
#define OZ_OZEXIF_H

#include <oz/ozglobal.h>

#include <QString>

#include <memory>

class OzExifPrivate;

// Finds the small JPEG thumbnail a camera stores in the Exif block of a JPEG file, reading no
// more of the file's structure than it takes to get there.
//
// The file is untrusted: every offset and count in it is checked against the bytes loaded (so
// an offset past the Exif segment counts as missing), and a damaged file gives null or 0 as for
// a missing piece. Pointers handed out point into the loaded bytes and stay valid until the next
// successful load() or the object's destruction.
class OZ_EXPORT OzExif
{
public:
    OzExif();
    // Loads file; a failure leaves the object empty.
    explicit OzExif(const QString &file);
    ~OzExif();
    OzExif(const OzExif &) = delete;
    OzExif &operator=(const OzExif &) = delete;

    // Reads the file, which must begin with a JPEG start-of-image marker, from its start to the
    // end of its first APP1 segment (where the thumbnail lies), or as far as its segments lead
    // without one; the picture after it is never read. Only a regular file is read: a FIFO or a
    // device is refused at once. False keeps the bytes loaded before.
    bool load(const QString &file);

    // The thumbnail's first byte and its length in bytes; null and 0 when there is none.
    unsigned char *getThumbnail();
    int getThumbnailLength();

    // The marker of the first APP1 (Exif) segment.
    unsigned char *findAPP1();
    // The first directory (IFD0); sets the TIFF base and the byte order the readers below use.
    unsigned char *findFirstIFD();
    // The directory after ifd. Null also when it would not lie after ifd, so a walk ends.
    unsigned char *findNextIFD(unsigned char *ifd);
    // The first entry of ifd with the tag.
    unsigned char *findIFDTag(unsigned char *ifd, unsigned short tag);
    // Copies the values of the entry with tag, which must be of type, into buffer (16-bit,
    // 32-bit or, for rationals, pairs of 32-bit integers) and returns their size in bytes. A
    // buffer smaller than that is left alone and the size returned; 0 for no such entry.
    unsigned int getIFD(unsigned char *ifd, unsigned short tag, unsigned short type, void *buffer,
                        unsigned int bufferSize);
    // The size of one value of a TIFF type: 2, 4, 8 or 1.
    static int getIFDTypeSize(short type);

    // Values in the TIFF byte order (big-endian until findFirstIFD() found a little-endian file).
    unsigned short get2Byte(unsigned char *bytes);
    unsigned int get4Byte(unsigned char *bytes);
    // An n-byte value, n from 1 to 4; 0 for any other n.
    unsigned int getNByte(unsigned char *bytes, int n);

private:
    std::unique_ptr<OzExifPrivate> d;
};

#endif
