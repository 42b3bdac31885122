#include "oz/ozexif.h"

#include <qpe/ozplatform.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace {

const unsigned short ThumbnailOffsetTag = 0x0201;
const unsigned short ThumbnailLengthTag = 0x0202;
const unsigned short LongType = 4;
const int EntrySize = 12;
// A marker and its segment length.
const int SegmentHeaderSize = 4;

// Where a walk of the JPEG segments stopped, in the first bytes of a file.
struct WalkStop
{
    enum Kind {
        App1, // the first APP1 marker is at `at`
        End,  // the walk ends at `at` without one
        Short // the bytes end inside the marker or segment header at `at`
    };
    Kind kind;
    qint64 at;
};

// Walks the segments from the marker at `at` through the first size bytes.
WalkStop walkSegments(const unsigned char *bytes, qint64 size, qint64 at)
{
    for (;;) {
        if (size - at < 2)
            return {WalkStop::Short, at};
        const unsigned char *marker = bytes + at;
        if (marker[0] != 0xFF || marker[1] == 0xD9)
            return {WalkStop::End, at};
        if (marker[1] == 0xE1)
            return {WalkStop::App1, at};
        if (marker[1] >= 0xD0 && marker[1] <= 0xD7) {
            at += 2;
            continue;
        }
        if (size - at < SegmentHeaderSize)
            return {WalkStop::Short, at};
        at += 2 + ((marker[2] << 8) | marker[3]);
    }
}

// The loaded bytes, from malloc: realloc grows a buffer in place where it can.
struct FreeBytes
{
    void operator()(unsigned char *bytes) const { std::free(bytes); }
};
using Bytes = std::unique_ptr<unsigned char[], FreeBytes>;

// Closes a descriptor when it goes.
struct Descriptor
{
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    const int fd;
};

// The first bytes of an open file, read as far as they are asked for and never further.
// Plain system calls, as few as can be: a thumbnail is often the first thing a program reads,
// and Qt's file classes cost more on their first use than the whole read.
class FilePrefix
{
public:
    explicit FilePrefix(int fd) : m_fd(fd) {}

    // Reads on to byte end (the file's end at most); false when that gives no new byte.
    bool extendTo(qint64 end);
    // Reads the segments up to the end of the first APP1 segment, where the thumbnail lies,
    // or to where their walk ends without one.
    bool readSegments();

    Bytes bytes;
    qint64 size = 0;

private:
    const int m_fd;
    qint64 m_capacity = 0;
};

bool FilePrefix::extendTo(qint64 end)
{
    // The data size is an unsigned int.
    end = std::min(end, qint64(std::numeric_limits<unsigned int>::max()));
    if (end <= size)
        return false;
    if (end > m_capacity) {
        const qint64 capacity = std::max({end, 2 * m_capacity, qint64(4096)});
        auto *grown = static_cast<unsigned char *>(std::realloc(bytes.get(), size_t(capacity)));
        if (!grown)
            return false;
        // realloc has taken the old block over.
        bytes.release();
        bytes.reset(grown);
        m_capacity = capacity;
    }
    // A file shorter than asked for ends the read: only what was read counts.
    const qint64 before = size;
    while (size < end) {
        const ssize_t read = ::read(m_fd, bytes.get() + size, size_t(end - size));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        size += read;
    }
    return size > before;
}

bool FilePrefix::readSegments()
{
    // The start-of-image marker and the first segment's header in one read.
    if (!extendTo(2 + SegmentHeaderSize) || size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    WalkStop stop{WalkStop::Short, 2};
    do
        stop = walkSegments(bytes.get(), size, stop.at);
    while (stop.kind == WalkStop::Short && extendTo(stop.at + SegmentHeaderSize));
    if (stop.kind != WalkStop::App1)
        return true;
    extendTo(stop.at + SegmentHeaderSize);
    if (size - stop.at < SegmentHeaderSize)
        return true;
    const qint64 end = stop.at + 2 + ((bytes[stop.at + 2] << 8) | bytes[stop.at + 3]);
    extendTo(end);
    // A segment too short for its own header still shows its marker.
    size = std::min(size, std::max(end, stop.at + 2));
    return true;
}

} // namespace

// The reader's work, in members of its own: the public operations only hand over to them, so
// that a first read in a new process, which is what showing a thumbnail usually is, does not
// have each call between them looked up through the dynamic linker.
class Q_DECL_HIDDEN OzExifPrivate
{
public:
    bool load(const QString &file);
    unsigned char *app1() const;
    unsigned char *firstIfd();
    unsigned char *nextIfd(unsigned char *ifd) const;
    unsigned char *ifdTag(unsigned char *ifd, unsigned short tag) const;
    unsigned int ifdValues(unsigned char *ifd, unsigned short tag, unsigned short type, void *buffer,
                           unsigned int bufferSize) const;
    // The thumbnail described in IFD1 and its length, when it lies wholly inside the data.
    unsigned char *thumbnail(quint32 &length);
    // An n-byte value in the TIFF byte order; 0 for n outside 1 to 4.
    unsigned int value(const unsigned char *bytes, int n) const;
    static int typeSize(short type);

    // The file from its start to the end of its first APP1 segment; size is the number of bytes read.
    Bytes bytes;
    size_t size = 0;
    qint64 tiffBase = -1;
    bool littleEndian = false;

private:
    // The offset of p in the data, or -1 when p does not point into it.
    qint64 offsetOf(const unsigned char *p) const;
    // Whether length bytes from offset lie inside the data.
    bool fits(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= qint64(size) && length <= qint64(size) - offset;
    }
    // The byte at offset from the TIFF base, when length bytes from there lie inside the data.
    unsigned char *fromBase(quint64 offset, qint64 length) const;
    // The entry count of a directory that lies wholly inside the data (tail: with its
    // next-directory offset); -1 otherwise.
    int entryCount(const unsigned char *ifd, bool tail) const;
};

qint64 OzExifPrivate::offsetOf(const unsigned char *p) const
{
    if (!p || !bytes)
        return -1;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.get());
    if (address < start || address - start >= size)
        return -1;
    return qint64(address - start);
}

unsigned char *OzExifPrivate::fromBase(quint64 offset, qint64 length) const
{
    if (tiffBase < 0 || offset > quint64(std::numeric_limits<qint64>::max() / 2))
        return nullptr;
    const qint64 at = tiffBase + qint64(offset);
    return fits(at, length) ? bytes.get() + at : nullptr;
}

int OzExifPrivate::entryCount(const unsigned char *ifd, bool tail) const
{
    const qint64 at = offsetOf(ifd);
    if (!fits(at, 2))
        return -1;
    const int count = int(value(ifd, 2));
    return fits(at, 2 + qint64(EntrySize) * count + (tail ? 4 : 0)) ? count : -1;
}

bool OzExifPrivate::load(const QString &file)
{
    // Only a regular file: a FIFO or a device at the path would block the caller.
    const Descriptor input{OzPlatform::openRegularFile(file, O_RDONLY)};
    if (input.fd < 0)
        return false;
    // An empty file reads nothing and fails like any other that is not a JPEG.
    FilePrefix prefix(input.fd);
    if (!prefix.readSegments())
        return false;
    bytes = std::move(prefix.bytes);
    size = size_t(prefix.size);
    tiffBase = -1;
    littleEndian = false;
    return true;
}

unsigned char *OzExifPrivate::app1() const
{
    if (!bytes)
        return nullptr;
    const WalkStop stop = walkSegments(bytes.get(), qint64(size), 2);
    return stop.kind == WalkStop::App1 ? bytes.get() + stop.at : nullptr;
}

unsigned char *OzExifPrivate::firstIfd()
{
    unsigned char *segment = app1();
    const qint64 at = offsetOf(segment);
    if (!fits(at, 18) || std::memcmp(segment + 4, "Exif\0\0", 6) != 0)
        return nullptr;
    const unsigned char order = segment[10];
    if (order != segment[11] || (order != 'I' && order != 'M'))
        return nullptr;
    littleEndian = order == 'I';
    tiffBase = at + 10;
    if (value(segment + 12, 2) != 42)
        return nullptr;
    return fromBase(value(segment + 14, 4), 2);
}

unsigned char *OzExifPrivate::nextIfd(unsigned char *ifd) const
{
    const int count = entryCount(ifd, true);
    if (count < 0)
        return nullptr;
    const quint32 next = value(ifd + 2 + EntrySize * count, 4);
    unsigned char *following = next ? fromBase(next, 2) : nullptr;
    // Each step goes forward, so no chain of directories can send a walk round for ever.
    return following && offsetOf(following) > offsetOf(ifd) ? following : nullptr;
}

unsigned char *OzExifPrivate::ifdTag(unsigned char *ifd, unsigned short tag) const
{
    const int count = entryCount(ifd, false);
    for (int i = 0; i < count; ++i) {
        unsigned char *entry = ifd + 2 + EntrySize * i;
        if (value(entry, 2) == tag)
            return entry;
    }
    return nullptr;
}

unsigned int OzExifPrivate::ifdValues(unsigned char *ifd, unsigned short tag, unsigned short type, void *buffer,
                                      unsigned int bufferSize) const
{
    const unsigned char *entry = ifdTag(ifd, tag);
    if (!entry || value(entry + 2, 2) != type)
        return 0;
    const int valueSize = typeSize(short(type));
    const quint64 total = quint64(value(entry + 4, 4)) * quint64(valueSize);
    if (total == 0 || total > size)
        return 0;
    const unsigned char *values = total <= 4 ? entry + 8 : fromBase(value(entry + 8, 4), qint64(total));
    if (!values)
        return 0;
    if (bufferSize < total)
        return unsigned(total);
    if (!buffer)
        return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    // Rationals are pairs of 32-bit values.
    const int step = valueSize == 8 ? 4 : valueSize;
    for (quint64 i = 0; i < total; i += unsigned(step)) {
        const unsigned char *in = values + i;
        if (step == 2) {
            const quint16 converted = quint16(value(in, 2));
            std::memcpy(out + i, &converted, 2);
        } else if (step == 4) {
            const quint32 converted = value(in, 4);
            std::memcpy(out + i, &converted, 4);
        } else {
            out[i] = *in;
        }
    }
    return unsigned(total);
}

unsigned char *OzExifPrivate::thumbnail(quint32 &length)
{
    unsigned char *ifd1 = nextIfd(firstIfd());
    quint32 offset = 0;
    length = 0;
    // Exactly one LONG each; anything else would leave a value unread.
    if (ifdValues(ifd1, ThumbnailOffsetTag, LongType, &offset, 4) != 4
        || ifdValues(ifd1, ThumbnailLengthTag, LongType, &length, 4) != 4 || length == 0) {
        length = 0;
        return nullptr;
    }
    unsigned char *start = fromBase(offset, length);
    if (!start)
        length = 0;
    return start;
}

unsigned int OzExifPrivate::value(const unsigned char *bytes, int n) const
{
    if (!bytes || n < 1 || n > 4)
        return 0;
    unsigned int result = 0;
    for (int i = 0; i < n; ++i) {
        const int at = littleEndian ? n - 1 - i : i;
        result = (result << 8) | bytes[at];
    }
    return result;
}

int OzExifPrivate::typeSize(short type)
{
    switch (type) {
    case 3:
        return 2;
    case 4:
    case 9:
        return 4;
    case 5:
    case 10:
        return 8;
    default:
        return 1;
    }
}

OzExif::OzExif()
    : d(std::make_unique<OzExifPrivate>())
{
}

OzExif::OzExif(const QString &file)
    : d(std::make_unique<OzExifPrivate>())
{
    d->load(file);
}

OzExif::~OzExif() = default;

bool OzExif::load(const QString &file)
{
    return d->load(file);
}

unsigned char *OzExif::findAPP1()
{
    return d->app1();
}

unsigned char *OzExif::findFirstIFD()
{
    return d->firstIfd();
}

unsigned char *OzExif::findNextIFD(unsigned char *ifd)
{
    return d->nextIfd(ifd);
}

unsigned char *OzExif::findIFDTag(unsigned char *ifd, unsigned short tag)
{
    return d->ifdTag(ifd, tag);
}

unsigned int OzExif::getIFD(unsigned char *ifd, unsigned short tag, unsigned short type, void *buffer,
                            unsigned int bufferSize)
{
    return d->ifdValues(ifd, tag, type, buffer, bufferSize);
}

int OzExif::getIFDTypeSize(short type)
{
    return OzExifPrivate::typeSize(type);
}

unsigned char *OzExif::getThumbnail()
{
    quint32 length = 0;
    return d->thumbnail(length);
}

int OzExif::getThumbnailLength()
{
    quint32 length = 0;
    d->thumbnail(length);
    return length > quint32(std::numeric_limits<int>::max()) ? 0 : int(length);
}

unsigned short OzExif::get2Byte(unsigned char *bytes)
{
    return static_cast<unsigned short>(d->value(bytes, 2));
}

unsigned int OzExif::get4Byte(unsigned char *bytes)
{
    return d->value(bytes, 4);
}

unsigned int OzExif::getNByte(unsigned char *bytes, int n)
{
    return d->value(bytes, n);
}
