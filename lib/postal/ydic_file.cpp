/*
 * Reads and checks the raw parts of a postal dictionary file and converts codes between text and
 * numbers. header_Read has to come first: it fills the HeaderWords with offsets, the declared file
 * size and a copy of the file's start, which the table readers depend on. Those readers go through
 * readPart, which answers from that copy where it can and otherwise falls back to readAt. File
 * reads use pread, so the FILE's own position does not move.
 */
#include "ydic_p.h"

#include <qpe/ozplatform.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace OzPostal {

bool readAt(FILE *file, quint64 offset, void *buffer, std::size_t size, quint64 fileSize)
{
    // The end must also fit in off_t, or the cast for pread below would yield a wrong offset.
    if (!file || !inFile(offset, size, fileSize) || offset + size > quint64(std::numeric_limits<off_t>::max()))
        return false;
    const int fd = fileno(file);
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the request was filled, so a partly filled buffer
        // counts as failure.
        if (got <= 0)
            return false;
        bytes += got;
        offset += quint64(got);
        size -= std::size_t(got);
    }
    return true;
}

bool readPart(FILE *file, const HeaderWords &words, quint64 offset, void *buffer, std::size_t size)
{
    if (!inFile(offset, size, words.fileSize))
        return false;
    // Only the first headLength bytes of head are file content; a part crossing that border is
    // read whole from the file.
    if (offset + size <= words.headLength) {
        memcpy(buffer, words.head + offset, size);
        return true;
    }
    return readAt(file, offset, buffer, size, words.fileSize);
}

QByteArray devicePath(const char *path)
{
    return QFile::encodeName(OzPlatform::devicePath(QString::fromLatin1(path)));
}

// Accepts seven digits with an optional hyphen after the third and splits them 2-3-2: "123-4567"
// gives area 12, middle 345, last 67. On failure digits stays untouched.
int zipCode_Check(const char *zip, ZipDigits *digits)
{
    if (!zip)
        return -1;
    ZipDigits split;
    int count = 0;
    int position = 0;
    for (; zip[position] && position < 8; ++position) {
        const char c = zip[position];
        if (c == '-' && position == 3)
            continue;
        if (c < '0' || c > '9')
            return -1;
        const unsigned digit = unsigned(c - '0');
        if (count < 2)
            split.area = split.area * 10 + digit;
        else if (count < 5)
            split.middle = split.middle * 10 + digit;
        else
            split.last = split.last * 10 + digit;
        ++count;
    }
    if (count != 7 || zip[position] != '\0')
        return -1;
    *digits = split;
    return 1;
}

int header_Read(FILE *file, HeaderWords *out)
{
    if (!file)
        return -1;
    ssize_t got;
    do {
        got = pread(fileno(file), out->head, HeadSize, 0);
    } while (got < 0 && errno == EINTR);
    if (got < HeaderReadSize)
        return -1;
    const unsigned char *header = out->head;
    out->fileSize = be32(header + 96);
    // Bytes beyond the declared size do not count, so a declared size below HeaderReadSize makes
    // the final test fail.
    out->headLength = std::min<quint64>(quint64(got), out->fileSize);
    out->level1Offset = be32(header + 16);
    out->level2Base = be32(header + 24);
    out->recordBase = be32(header + 32);
    out->areaIndexOffset = be32(header + 56);
    out->areaIndexLength = be32(header + 60);
    out->runTableOffset = be32(header + 64);
    out->patchTableOffset = be32(header + 72);
    out->patchTableLength = be32(header + 76);
    out->level2Bound = be32(header + 80);
    return out->headLength >= HeaderReadSize ? 1 : -1;
}

int ask1ji_tblRead(FILE *file, const HeaderWords &words, unsigned char *buffer)
{
    if (!readPart(file, words, Ask1jiOffset, buffer, Ask1jiSize))
        return -1;
    // Bytes outside printable ASCII give -3, which sets bad content apart from a failed read (-1).
    for (int i = 0; i < Ask1jiSize; ++i) {
        if (buffer[i] < 0x21 || buffer[i] > 0x7E)
            return -3;
    }
    return 1;
}

int ydic_1idxRead(FILE *file, const HeaderWords &words, unsigned char *buffer)
{
    return readPart(file, words, words.level1Offset, buffer, Level1Size) ? 1 : -1;
}

int numsch_1idxRead(FILE *file, const HeaderWords &words, unsigned char *buffer)
{
    return readPart(file, words, words.areaIndexOffset, buffer, AreaIndexSize) ? 1 : -1;
}

} // namespace OzPostal

// Writes exactly seven digits, zero-padded, plus the terminator, so out needs 8 bytes: 600001
// becomes "0600001". Digits above the seventh are dropped.
extern "C" void int2ascii(unsigned number, char *out)
{
    for (int i = 6; i >= 0; --i) {
        out[i] = char('0' + number % 10);
        number /= 10;
    }
    out[7] = '\0';
}
