#ifndef OZ_YDIC_ADDRESS_P_H
#define OZ_YDIC_ADDRESS_P_H

#include "ydic_p.h"

#include <vector>

// The address search and its notation variants. Texts are handled as JIS X 0208 characters, one
// 16-bit value (two 7-bit bytes) each.
namespace OzPostal {

enum : int {
    QueryChars = 40,   // 80 bytes
    TextChars = 44,    // 88 bytes: the longest record text compared, and the converted text
    MarkCount = QueryChars + 2,
    GroupLimit = 10240,
    CandidateLimit = 100,
    YuragiRows = 243,
};

// JIS X 0208 characters the normalization knows by name.
namespace Jis {
enum : quint16 {
    Ban = 0x4856, Chi = 0x434F, Oo = 0x4267, Ko = 0x3E2E, Aza = 0x3B7A, Bun = 0x4A38, Man = 0x4B7C,
    Ju = 0x3D3D, Kyo = 0x357E, To = 0x4554, Shi = 0x3B54, Ku = 0x3668, U = 0x3126, Nishi = 0x403E,
    Yama = 0x3B33, Shina = 0x324A, Fushi = 0x497A, Mi = 0x382B, Ru = 0x246B, RuKatakana = 0x256B,
    Agaru = 0x3E65, Sagaru = 0x323C, Iru = 0x467E, Higashi = 0x456C, Minami = 0x466E, Kita = 0x4B4C,
    Ura = 0x4E22, Gawa = 0x4226, Machi = 0x442E, Tsuji = 0x4454, Suji = 0x365A, Me = 0x4C5C,
    Cho = 0x437A, Dori = 0x444C, Jo = 0x3E72, No = 0x244E, NoKatakana = 0x254E, Shi2 = 0x4737,
    LongVowel = 0x213C, Minus = 0x215D, Dash = 0x213D, Hyphen = 0x213E, Ri = 0x246A, Ka = 0x3C2F,
    Shima = 0x4567, ShimaOld = 0x4568, Mura = 0x423C, Ken = 0x3829, Fu = 0x495C, Do = 0x463B,
    Zero = 0x2330, One = 0x2331, Nine = 0x2339, Separator = 0x213F,
};
} // namespace Jis

// Variant marks with a fixed meaning.
enum : quint16 {
    MarkZero = 0xEA00,
    MarkTen = 0xEB00,
    MarkTenFor10 = 0xEC00,
    MarkTenInserted = 0xED00,
    MarkTenForX0 = 0xEE00,
    MarkTenFor1X = 0xEF00,
    MarkGroupFirst = 0xFB00,
};

// Flags of the search state.
enum : unsigned {
    FlagVariants = 0x01,
    FlagWordRemoved = 0x02,
    FlagTen = 0x04,
    FlagShorter = 0x08,
    FlagLonger = 0x10,
    FlagKyoto = 0x20,
    FlagKashima = 0x80,
};

struct YuragiRow
{
    quint16 jis;
    quint16 value;
};
extern const YuragiRow Yuragi_dat[YuragiRows];

struct Candidate
{
    quint32 code;
    int score;
    int ending;
};

// The state of one address search.
struct AddressState
{
    // Header values of the file being searched.
    quint32 groupBase = 0;
    quint32 level1Offset = 0;
    quint32 level1Length = 0;
    quint32 level2Base = 0;
    quint32 specialStart = 0;
    quint32 specialEnd = 0;
    quint64 fileSize = 0;
    unsigned char ask1ji[Ask1jiSize] = {};

    int queryLength = 0; // characters
    int queryPrefecture = 0;
    int entryPrefecture = 0;
    unsigned flags = 0;
    int matched = 0;
    int tsuPosition = 0;
    int ending = 0;
    quint16 marks[MarkCount] = {};
    quint16 query[QueryChars + 2] = {};
    quint16 text[TextChars + 2] = {};
    int textLength = 0;
    unsigned char boundary[MarkCount] = {};
    int separators[2] = {};
    std::vector<Candidate> candidates;
    FILE *file = nullptr;
};

// Normalizes the query in place and fills its length, flags, marks, boundary and separator positions.
void yuragi_check(AddressState *state);
// Rewrites text (length characters) into the query's notation from query position from into
// state->text; 0 and *converted set, or -1 when the text cannot be read as the query.
int yuragi_conv(const quint16 *text, int length, int kind, int from, AddressState *state, int *converted);

bool isKanjiNumeral(quint16 c);
bool isWideDigit(quint16 c);
// The character a group (0xFB00-0xFF00) is normalized to.
quint16 groupCanonical(quint16 value);
// The row of c in Yuragi_dat, or -1.
int yuragiRow(quint16 c);

} // namespace OzPostal

#endif
