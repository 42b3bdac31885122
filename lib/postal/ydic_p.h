#ifndef OZ_YDIC_P_H
#define OZ_YDIC_P_H

#include "oz/ydic.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <new>

// Internals of the postal dictionary engine. Every file it reads comes from a card: each offset and
// count is taken as unsigned, checked against the file size and its buffer before it is used.
namespace OzPostal {

enum : int { HeadSize = 1024 };

// The header fields the searches use and the file's first bytes, read once for one call.
struct HeaderWords
{
    quint32 level1Offset = 0;     // field 16: the code level-1 index
    quint32 level2Base = 0;       // field 24
    quint32 recordBase = 0;       // field 32
    quint32 areaIndexOffset = 0;  // field 56
    quint32 areaIndexLength = 0;  // field 60
    quint32 runTableOffset = 0;   // field 64
    quint32 patchTableOffset = 0; // field 72
    quint32 patchTableLength = 0; // field 76
    quint32 level2Bound = 0;      // field 80
    quint64 fileSize = 0;         // field 96, checked against the file's size when it was chosen
    unsigned char head[HeadSize];
    std::size_t headLength = 0;
};

// A postal code split into its area, middle and last digits.
struct ZipDigits
{
    unsigned area = 0;
    unsigned middle = 0;
    unsigned last = 0;

    quint32 number() const { return area * 100000 + middle * 100 + last; }
};

enum : int {
    HeaderSize = 256,
    HeaderReadSize = 128,
    Ask1jiOffset = 128,
    Ask1jiSize = 104,
    Level1Size = 303,
    Level2EntrySize = 6,
    BlockLimit = 5120,
    RecordTextLimit = 80,
    AreaIndexSize = 202,
    RunSize = 4,
    PatchEntrySize = 4,
    LargestCode = 9999999,
};

// Text bytes of the record format.
enum : unsigned char {
    KeyLimit = 100,       // a byte below this begins a record
    MarkUnlisted = 'd',
    SpanShown = 'e',
    RecordEnd = 'f',
    SpanHidden = 'g',
    BodyPrefixOnly = 'h',
    BodyFullAddress = 'i',
    MarkExclusion = 'j',
    Ask1jiFirst = 109,
    Ask1jiLast = 160,
};

inline quint32 be16(const unsigned char *p) { return quint32(p[0]) << 8 | p[1]; }
inline quint32 be24(const unsigned char *p) { return quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2]; }
inline quint32 be32(const unsigned char *p) { return quint32(p[0]) << 24 | be24(p + 1); }

// A buffer owned for one call; null when the memory is not there.
using Buffer = std::unique_ptr<unsigned char[]>;
inline Buffer allocate(std::size_t size) { return Buffer(new (std::nothrow) unsigned char[size]); }

// True when [offset, offset + size) lies inside a file of fileSize bytes.
inline bool inFile(quint64 offset, quint64 size, quint64 fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

// Reads size bytes at offset with one positioned read, refusing any range outside the file.
bool readAt(FILE *file, quint64 offset, void *buffer, std::size_t size, quint64 fileSize);
// The same for a file whose header was read: ranges within its first bytes come from words.head.
bool readPart(FILE *file, const HeaderWords &words, quint64 offset, void *buffer, std::size_t size);

// The candidate path with the device root put before it.
QByteArray devicePath(const char *path);

// 1 for a valid code (seven digits, or three, a hyphen and four), -1 otherwise.
int zipCode_Check(const char *zip, ZipDigits *digits);
// 1 or -1: the header words and first bytes of file.
int header_Read(FILE *file, HeaderWords *out);
// 1, -1 read failed, -3 a character outside JIS X 0208's byte range.
int ask1ji_tblRead(FILE *file, const HeaderWords &words, unsigned char *buffer);
// 1 or -1: the code level-1 index.
int ydic_1idxRead(FILE *file, const HeaderWords &words, unsigned char *buffer);
// 1 or -1: the area index of a dictionary, AreaIndexSize bytes.
int numsch_1idxRead(FILE *file, const HeaderWords &words, unsigned char *buffer);


// Nearest existing code from the dictionary's run table: 0 none, 2 found (near written),
// -1 read failed, -3 damaged table.
int near_numberSch(const ZipDigits &digits, char *near, int direction, FILE *file, const HeaderWords &words,
                   const unsigned char *areaIndex);
// Nearest existing code from a patch's code table: 0 none, 1 left to the dictionary, 2 found,
// -1 read failed, -3 damaged table.
int near_numberSchPch(quint32 code, char *near, int direction, FILE *patch, const HeaderWords &words);

// The engine's plain functions, reached from inside the namespace too.
using ::check_fileStatus;
using ::int2ascii;
using ::latestVersion;
using ::verchk_withPatch;
using ::Zip2AdrSearchBody;

// Row n (JIS X 0401 prefecture code) of the prefecture names, JIS text padded with NULs.
extern const unsigned char Tdfk_tbl[49][9];

} // namespace OzPostal

#endif
