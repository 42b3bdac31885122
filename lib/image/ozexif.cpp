#include "oz/ozexif.h"

#include <qpe/ozplatform.h>

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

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

// The first bytes of an open file, read as far as they are asked for and never further.
class FilePrefix
{
public:
    FilePrefix(QFile &file, qint64 fileSize) : m_file(file), m_fileSize(fileSize) {}

    // Reads on to byte end (the file's end at most); false when that gives no new byte.
    bool extendTo(qint64 end);
    // Reads the segments up to the end of the first APP1 segment, where the thumbnail lies,
    // or to where their walk ends without one.
    bool readSegments();

    std::unique_ptr<unsigned char[]> bytes;
    qint64 size = 0;

private:
    QFile &m_file;
    const qint64 m_fileSize;
    qint64 m_capacity = 0;
};

bool FilePrefix::extendTo(qint64 end)
{
    end = std::min(end, m_fileSize);
    if (end <= size)
        return false;
    if (end > m_capacity) {
        const qint64 capacity = std::min(m_fileSize, std::max({end, 2 * m_capacity, qint64(4096)}));
        std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[size_t(capacity)]);
        if (!grown)
            return false;
        if (size > 0)
            std::memcpy(grown.get(), bytes.get(), size_t(size));
        bytes = std::move(grown);
        m_capacity = capacity;
    }
    // The file may have shrunk since its size was taken: only what was read counts.
    const qint64 before = size;
    while (size < end) {
        const qint64 read = m_file.read(reinterpret_cast<char *>(bytes.get() + size), end - size);
        if (read <= 0)
            break;
        size += read;
    }
    return size > before;
}

bool FilePrefix::readSegments()
{
    if (!extendTo(2) || size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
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

class OzExifPrivate
{
public:
    // The offset of p in the data, or -1 when p does not point into it.
    qint64 offsetOf(const unsigned char *p) const;
    // Whether length bytes from offset lie inside the data.
    bool fits(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= qint64(size) && length <= qint64(size) - offset;
    }
    // The byte at offset from the TIFF base, when length bytes from there lie inside the data.
    unsigned char *fromBase(quint64 offset, qint64 length);
    // The entry count of a directory that lies wholly inside the data (tail: with its
    // next-directory offset); -1 otherwise.
    int entryCount(OzExif &exif, const unsigned char *ifd, bool tail) const;
    // The thumbnail described in IFD1 and its length, when it lies wholly inside the data.
    unsigned char *thumbnail(OzExif &exif, quint32 &length);

    // The file from its start to the end of its first APP1 segment; size is the number of bytes read.
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
    qint64 tiffBase = -1;
    bool littleEndian = false;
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

unsigned char *OzExifPrivate::fromBase(quint64 offset, qint64 length)
{
    if (tiffBase < 0 || offset > quint64(std::numeric_limits<qint64>::max() / 2))
        return nullptr;
    const qint64 at = tiffBase + qint64(offset);
    return fits(at, length) ? bytes.get() + at : nullptr;
}

int OzExifPrivate::entryCount(OzExif &exif, const unsigned char *ifd, bool tail) const
{
    const qint64 at = offsetOf(ifd);
    if (!fits(at, 2))
        return -1;
    const int count = exif.get2Byte(const_cast<unsigned char *>(ifd));
    return fits(at, 2 + qint64(EntrySize) * count + (tail ? 4 : 0)) ? count : -1;
}

unsigned char *OzExifPrivate::thumbnail(OzExif &exif, quint32 &length)
{
    unsigned char *ifd1 = exif.findNextIFD(exif.findFirstIFD());
    quint32 offset = 0;
    length = 0;
    // Exactly one LONG each; anything else would leave a value unread.
    if (exif.getIFD(ifd1, ThumbnailOffsetTag, LongType, &offset, 4) != 4
        || exif.getIFD(ifd1, ThumbnailLengthTag, LongType, &length, 4) != 4 || length == 0) {
        length = 0;
        return nullptr;
    }
    unsigned char *start = fromBase(offset, length);
    if (!start)
        length = 0;
    return start;
}

OzExif::OzExif()
    : d(std::make_unique<OzExifPrivate>())
{
}

OzExif::OzExif(const QString &file)
    : OzExif()
{
    load(file);
}

OzExif::~OzExif() = default;

bool OzExif::load(const QString &file)
{
    // Only a regular file: a FIFO or a device at the path would block the caller.
    const int fd = OzPlatform::openRegularFile(file, O_RDONLY);
    if (fd < 0)
        return false;
    QFile input;
    if (!input.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const qint64 size = input.size();
    if (size <= 0 || size > qint64(std::numeric_limits<unsigned int>::max()))
        return false;
    FilePrefix prefix(input, size);
    if (!prefix.readSegments())
        return false;
    d->bytes = std::move(prefix.bytes);
    d->size = size_t(prefix.size);
    d->tiffBase = -1;
    d->littleEndian = false;
    return true;
}

unsigned char *OzExif::findAPP1()
{
    if (!d->bytes)
        return nullptr;
    const WalkStop stop = walkSegments(d->bytes.get(), qint64(d->size), 2);
    return stop.kind == WalkStop::App1 ? d->bytes.get() + stop.at : nullptr;
}

unsigned char *OzExif::findFirstIFD()
{
    unsigned char *segment = findAPP1();
    const qint64 at = d->offsetOf(segment);
    if (!d->fits(at, 18) || std::memcmp(segment + 4, "Exif\0\0", 6) != 0)
        return nullptr;
    const unsigned char order = segment[10];
    if (order != segment[11] || (order != 'I' && order != 'M'))
        return nullptr;
    d->littleEndian = order == 'I';
    d->tiffBase = at + 10;
    if (get2Byte(segment + 12) != 42)
        return nullptr;
    return d->fromBase(get4Byte(segment + 14), 2);
}

unsigned char *OzExif::findNextIFD(unsigned char *ifd)
{
    const int count = d->entryCount(*this, ifd, true);
    if (count < 0)
        return nullptr;
    const quint32 next = get4Byte(ifd + 2 + EntrySize * count);
    unsigned char *following = next ? d->fromBase(next, 2) : nullptr;
    // Each step goes forward, so no chain of directories can send a walk round for ever.
    return following && d->offsetOf(following) > d->offsetOf(ifd) ? following : nullptr;
}

unsigned char *OzExif::findIFDTag(unsigned char *ifd, unsigned short tag)
{
    const int count = d->entryCount(*this, ifd, false);
    for (int i = 0; i < count; ++i) {
        unsigned char *entry = ifd + 2 + EntrySize * i;
        if (get2Byte(entry) == tag)
            return entry;
    }
    return nullptr;
}

unsigned int OzExif::getIFD(unsigned char *ifd, unsigned short tag, unsigned short type, void *buffer,
                            unsigned int bufferSize)
{
    unsigned char *entry = findIFDTag(ifd, tag);
    if (!entry || get2Byte(entry + 2) != type)
        return 0;
    const int valueSize = getIFDTypeSize(short(type));
    const quint64 total = quint64(get4Byte(entry + 4)) * quint64(valueSize);
    if (total == 0 || total > d->size)
        return 0;
    const unsigned char *values = total <= 4 ? entry + 8 : d->fromBase(get4Byte(entry + 8), qint64(total));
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
        auto *in = const_cast<unsigned char *>(values + i);
        if (step == 2) {
            const quint16 value = get2Byte(in);
            std::memcpy(out + i, &value, 2);
        } else if (step == 4) {
            const quint32 value = get4Byte(in);
            std::memcpy(out + i, &value, 4);
        } else {
            out[i] = *in;
        }
    }
    return unsigned(total);
}

int OzExif::getIFDTypeSize(short type)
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

unsigned char *OzExif::getThumbnail()
{
    quint32 length = 0;
    return d->thumbnail(*this, length);
}

int OzExif::getThumbnailLength()
{
    quint32 length = 0;
    d->thumbnail(*this, length);
    return length > quint32(std::numeric_limits<int>::max()) ? 0 : int(length);
}

unsigned short OzExif::get2Byte(unsigned char *bytes)
{
    return static_cast<unsigned short>(getNByte(bytes, 2));
}

unsigned int OzExif::get4Byte(unsigned char *bytes)
{
    return getNByte(bytes, 4);
}

unsigned int OzExif::getNByte(unsigned char *bytes, int n)
{
    if (!bytes || n < 1 || n > 4)
        return 0;
    unsigned int value = 0;
    for (int i = 0; i < n; ++i) {
        const int at = d->littleEndian ? n - 1 - i : i;
        value = (value << 8) | bytes[at];
    }
    return value;
}
