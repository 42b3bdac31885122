#include "ydic_p.h"

#include <qpe/ozplatform.h>

#include <QFile>

#include <limits>

#include <sys/stat.h>

namespace OzPostal {

bool readAt(FILE *file, quint64 offset, void *buffer, std::size_t size, quint64 fileSize)
{
    if (!inFile(offset, size, fileSize) || offset > quint64(std::numeric_limits<off_t>::max()))
        return false;
    if (fseeko(file, off_t(offset), SEEK_SET) != 0)
        return false;
    return fread(buffer, 1, size, file) == size;
}

QByteArray devicePath(const char *path)
{
    return QFile::encodeName(OzPlatform::devicePath(QString::fromLatin1(path)));
}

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
    struct stat info;
    if (!file || fstat(fileno(file), &info) != 0 || info.st_size < 0)
        return -1;
    HeaderWords words;
    words.fileSize = quint64(info.st_size);
    unsigned char header[HeaderReadSize];
    if (!readAt(file, 0, header, sizeof header, words.fileSize))
        return -1;
    words.level1Offset = be32(header + 16);
    words.level2Base = be32(header + 24);
    words.recordBase = be32(header + 32);
    words.areaIndexOffset = be32(header + 56);
    words.areaIndexLength = be32(header + 60);
    words.runTableOffset = be32(header + 64);
    words.patchTableOffset = be32(header + 72);
    words.patchTableLength = be32(header + 76);
    words.level2Bound = be32(header + 80);
    *out = words;
    return 1;
}

int ask1ji_tblRead(FILE *file, const HeaderWords &words, unsigned char *buffer)
{
    if (!readAt(file, Ask1jiOffset, buffer, Ask1jiSize, words.fileSize))
        return -1;
    for (int i = 0; i < Ask1jiSize; ++i) {
        if (buffer[i] < 0x21 || buffer[i] > 0x7E)
            return -3;
    }
    return 1;
}

int ydic_1idxRead(FILE *file, const HeaderWords &words, unsigned char *buffer)
{
    return readAt(file, words.level1Offset, buffer, Level1Size, words.fileSize) ? 1 : -1;
}

int numsch_1idxRead(FILE *file, const HeaderWords &words, unsigned char *buffer)
{
    return readAt(file, words.areaIndexOffset, buffer, AreaIndexSize, words.fileSize) ? 1 : -1;
}

void int2ascii(quint32 number, char *out)
{
    for (int i = 6; i >= 0; --i) {
        out[i] = char('0' + number % 10);
        number /= 10;
    }
    out[7] = '\0';
}

} // namespace OzPostal
