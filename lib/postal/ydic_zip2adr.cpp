#include "ydic_p.h"

#include <cstring>

namespace OzPostal {

namespace {

// The caller's limit and what has been written to its buffer so far.
struct ResultState
{
    int max = 0;
    int count = 0;
    int used = 0;
};

// One 6-byte code level-2 entry.
struct Level2Entry
{
    quint32 middle = 0;
    quint32 block = 0;
    quint32 lowest = 0;
};

Level2Entry ydic_2idxGet(const unsigned char *level2, int index)
{
    const unsigned char *p = level2 + std::size_t(index) * Level2EntrySize;
    return {be16(p), be24(p + 2), p[5]};
}

// The text of one output record, cut at the record limit.
class RecordText
{
public:
    void put(unsigned char byte)
    {
        if (m_length < RecordTextLimit)
            m_bytes[m_length++] = byte;
    }
    // One text byte of the format: an ask1ji character or one byte of a JIS pair. Marks add nothing.
    void putTextByte(unsigned char byte, const unsigned char *ask1ji)
    {
        if (byte >= Ask1jiFirst && byte <= Ask1jiLast) {
            put(ask1ji[2 * (byte - Ask1jiFirst)]);
            put(ask1ji[2 * (byte - Ask1jiFirst) + 1]);
        } else if (byte > Ask1jiLast) {
            put(byte & 0x7F);
        }
    }
    const unsigned char *bytes() const { return m_bytes; }
    int length() const { return m_length; }

private:
    unsigned char m_bytes[RecordTextLimit];
    int m_length = 0;
};

// What one search in one file reads and writes.
struct BlockScan
{
    const unsigned char *ask1ji = nullptr;
    const unsigned char *prefecture = nullptr; // Tdfk_tbl row
    const unsigned char *bytes = nullptr;      // the blocks read, from the first chosen block's offset
    ZipDigits digits;
    char *out = nullptr;
    ResultState state;
    char *found = nullptr;
};

// Decodes text from pos until the record ends; returns where the next record begins.
std::size_t decodeRecordText(const BlockScan &scan, std::size_t pos, std::size_t end, RecordText &text)
{
    bool hidden = false;
    while (pos < end) {
        const unsigned char byte = scan.bytes[pos];
        if (byte < KeyLimit)
            return pos;
        ++pos;
        if (byte == RecordEnd)
            return pos;
        if (byte == SpanHidden)
            hidden = !hidden;
        else if (!hidden)
            text.putTextByte(byte, scan.ask1ji);
    }
    return pos;
}

void putSharedText(const BlockScan &scan, std::size_t begin, std::size_t end, RecordText &text)
{
    bool hidden = false;
    for (std::size_t pos = begin; pos < end; ++pos) {
        const unsigned char byte = scan.bytes[pos];
        if (byte == SpanHidden)
            hidden = !hidden;
        else if (!hidden)
            text.putTextByte(byte, scan.ask1ji);
    }
}

void putPrefix(const BlockScan &scan, std::size_t sharedBegin, std::size_t sharedEnd, RecordText &text)
{
    for (int i = 0; i < 9 && scan.prefecture[i]; ++i)
        text.put(scan.prefecture[i]);
    text.put(0x21);
    text.put(0x3F);
    putSharedText(scan, sharedBegin, sharedEnd, text);
}

// The position of the record after the one at pos: the next byte below 100, where an 'i' carries its
// three code bytes with it.
std::size_t ydic_dictSkip(std::size_t pos, std::size_t end, const unsigned char *bytes)
{
    std::size_t next = pos + 1;
    while (next < end && bytes[next] >= KeyLimit)
        next += bytes[next] == BodyFullAddress ? 4 : 1;
    return next < end ? next : end;
}

// Removes every record equal to an earlier one; the first occurrences keep their order.
int ydic_uniq(char *out, ResultState *state)
{
    int offset = 0;
    for (int i = 0; i < state->count; ++i) {
        const char *record = out + offset;
        const int recordLength = int(strlen(record)) + 1;
        int later = offset + recordLength;
        for (int j = i + 1; j < state->count;) {
            const int laterLength = int(strlen(out + later)) + 1;
            if (laterLength == recordLength && memcmp(record, out + later, std::size_t(recordLength)) == 0) {
                memmove(out + later, out + later + laterLength, std::size_t(state->used - later - laterLength));
                state->used -= laterLength;
                --state->count;
            } else {
                later += laterLength;
                ++j;
            }
        }
        offset += recordLength;
    }
    if (state->used < 1)
        out[0] = '\0';
    return state->count;
}

// Writes the record at pos when it is listed; returns where the next record begins.
std::size_t ydic_output(BlockScan &scan, std::size_t pos, std::size_t sharedBegin, std::size_t sharedEnd,
                        std::size_t end)
{
    const unsigned char body = pos + 1 < end ? scan.bytes[pos + 1] : 0;
    RecordText text;
    std::size_t next;
    switch (body) {
    case MarkUnlisted:
    case MarkExclusion:
        return ydic_dictSkip(pos, end, scan.bytes);
    case BodyFullAddress:
        next = decodeRecordText(scan, std::min(pos + 5, end), end, text);
        break;
    case BodyPrefixOnly:
        putPrefix(scan, sharedBegin, sharedEnd, text);
        next = ydic_dictSkip(pos, end, scan.bytes);
        break;
    default:
        putPrefix(scan, sharedBegin, sharedEnd, text);
        next = decodeRecordText(scan, pos + 1, end, text);
        break;
    }
    memcpy(scan.out + scan.state.used, text.bytes(), std::size_t(text.length()));
    scan.out[scan.state.used + text.length()] = '\0';
    scan.state.used += text.length() + 1;
    ++scan.state.count;
    return next;
}

enum class ScanEnd { Continue, Stop };

// Lists the records of the sought code in the block [begin, end) of scan.bytes.
ScanEnd ydic_sch(BlockScan &scan, std::size_t begin, std::size_t end)
{
    std::size_t pos = begin + 3; // the block prefix
    const std::size_t sharedBegin = pos;
    while (pos < end && scan.bytes[pos] > KeyLimit)
        ++pos;
    const std::size_t sharedEnd = pos;
    while (pos < end) {
        const unsigned char key = scan.bytes[pos];
        if (key > scan.digits.last)
            return ScanEnd::Stop;
        if (key < scan.digits.last) {
            pos = ydic_dictSkip(pos, end, scan.bytes);
            continue;
        }
        *scan.found = 1;
        pos = ydic_output(scan, pos, sharedBegin, sharedEnd, end);
        if (scan.state.count >= scan.state.max && ydic_uniq(scan.out, &scan.state) >= scan.state.max)
            return ScanEnd::Stop;
    }
    return ScanEnd::Continue;
}

// Chooses the entries whose blocks can hold the code: [*first, *end). False when none can.
bool ydic_2idxSch(const unsigned char *level2, int entries, const ZipDigits &digits, int *first, int *end)
{
    // Entries are sorted by middle digits: skip those below the sought middle by halving.
    int begin = 0;
    for (int count = entries - 1; count > 0;) {
        const int half = count / 2;
        if (ydic_2idxGet(level2, begin + half).middle < digits.middle) {
            begin += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    int chosen = -1;
    int stop = entries - 1;
    for (int i = begin; i < entries - 1; ++i) {
        const Level2Entry entry = ydic_2idxGet(level2, i);
        if (entry.middle < digits.middle)
            continue;
        if (entry.middle > digits.middle || entry.lowest > digits.last) {
            stop = i;
            break;
        }
        if (chosen < 0 || entry.lowest > ydic_2idxGet(level2, chosen).lowest)
            chosen = i;
    }
    *first = chosen;
    *end = stop;
    return chosen >= 0;
}

} // namespace

} // namespace OzPostal

extern "C" int Zip2AdrSearchBody(const char *zip, int max, char *out, FILE *file, char *found)
{
    using namespace OzPostal;
    if (!out)
        return -3;
    out[0] = '\0';
    char unused = 0;
    if (!found)
        found = &unused;
    HeaderWords words;
    if (header_Read(file, &words) != 1)
        return -2;
    unsigned char ask1ji[Ask1jiSize];
    const int ask1jiRead = ask1ji_tblRead(file, words, ask1ji);
    if (ask1jiRead != 1)
        return ask1jiRead == -1 ? -2 : -3;
    unsigned char level1[Level1Size];
    if (ydic_1idxRead(file, words, level1) != 1)
        return -2;
    ZipDigits digits;
    if (zipCode_Check(zip, &digits) != 1 || max < 1)
        return -3;

    const unsigned char *area = level1 + digits.area * 3;
    const quint32 a = be16(area + 1);
    const quint32 b = be16(area + 4);
    if (a == b)
        return 0;
    if (b < a || (b - a) % Level2EntrySize != 0 || area[0] > 48)
        return -3;
    const quint64 level2Length = quint64(b - a) + Level2EntrySize;
    if (level2Length >= words.level2Bound)
        return -2;
    Buffer level2 = allocate(level2Length);
    if (!level2)
        return -1;
    if (!readPart(file, words, quint64(words.level2Base) + a, level2.get(), level2Length))
        return -2;

    int first = 0;
    int end = 0;
    if (!ydic_2idxSch(level2.get(), int((b - a) / Level2EntrySize) + 1, digits, &first, &end))
        return 0;
    const quint32 c0 = ydic_2idxGet(level2.get(), first).block;
    const quint32 c1 = ydic_2idxGet(level2.get(), end).block;
    if (c1 < c0)
        return -3;
    if (c1 - c0 >= BlockLimit)
        return -2;
    // The blocks one search spans are bounded, so their buffer lives on the stack.
    unsigned char blocks[BlockLimit];
    if (!readPart(file, words, quint64(words.recordBase) + c0, blocks, c1 - c0))
        return -2;

    BlockScan scan;
    scan.ask1ji = ask1ji;
    scan.prefecture = Tdfk_tbl[area[0]];
    scan.bytes = blocks;
    scan.digits = digits;
    scan.out = out;
    scan.state.max = max;
    scan.found = found;
    for (int i = first; i < end; ++i) {
        const quint32 begin = ydic_2idxGet(level2.get(), i).block;
        const quint32 next = ydic_2idxGet(level2.get(), i + 1).block;
        if (begin < c0 || next < begin || next > c1 || next - begin < 3)
            return -3;
        if (ydic_sch(scan, begin - c0, next - c0) == ScanEnd::Stop)
            break;
    }
    if (scan.state.count >= 2)
        ydic_uniq(out, &scan.state);
    return scan.state.count;
}

extern "C" int Zip2AdrSearch(const char *zip, int max, char *out, ydic_info *dic)
{
    if (!out)
        return -3;
    out[0] = '\0';
    if (!dic || !dic->mainFile)
        return -4;
    char found = 0;
    if (dic->patchInUse) {
        const int patched = Zip2AdrSearchBody(zip, max, out, dic->patchFile, &found);
        if (found || patched < 0)
            return patched;
    }
    found = 0;
    return Zip2AdrSearchBody(zip, max, out, dic->mainFile, &found);
}
