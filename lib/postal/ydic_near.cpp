#include "ydic_p.h"

#include <algorithm>

namespace OzPostal {

namespace {

enum : int { DirectionPrevious = 1 };
enum : int { AnswerNone = 0, AnswerUndecided = 1, AnswerFound = 2, AnswerReadFailed = -1, AnswerDamaged = -3,
             AnswerNoMemory = -5 };

int writeNear(quint32 code, char *near)
{
    if (code > LargestCode)
        return AnswerDamaged;
    int2ascii(code, near);
    return AnswerFound;
}

// One run of the run table: first .. last, all existing codes.
struct Run
{
    quint32 first = 0;
    quint32 last = 0;
};

} // namespace

int near_numberSch(const ZipDigits &digits, char *near, int direction, FILE *file, const HeaderWords &words,
                   const unsigned char *areaIndex)
{
    near[0] = '\0';
    const quint32 runCount = be16(areaIndex + 200);
    const quint32 first = be16(areaIndex + 2 * digits.area);
    const quint32 end = be16(areaIndex + 2 * (digits.area + 1));
    if (end < first || runCount < end)
        return AnswerDamaged;
    // The area's runs with one neighbour on each side: the run table is contiguous over the areas, so
    // the run before the area's first and the one after its last answer the steps out of the area.
    const quint32 low = first > 0 ? first - 1 : 0;
    const quint32 high = end < runCount ? end + 1 : end;
    if (low == high)
        return AnswerNone;
    const quint64 bytes = quint64(high - low) * RunSize;
    if (!inFile(quint64(words.runTableOffset) + quint64(low) * RunSize, bytes, words.fileSize))
        return AnswerReadFailed;
    Buffer raw = allocate(bytes);
    if (!raw)
        return AnswerNoMemory;
    if (!readPart(file, words, quint64(words.runTableOffset) + quint64(low) * RunSize, raw.get(), bytes))
        return AnswerReadFailed;
    // Only the runs the search looks at are decoded, and each is checked when it is.
    const quint32 count = high - low;
    bool damaged = false;
    const auto runAt = [&raw, &damaged](quint32 i) {
        const unsigned char *p = raw.get() + std::size_t(i) * RunSize;
        const quint32 start = be24(p);
        if (p[3] == 0 || start + p[3] - 1 > LargestCode) {
            damaged = true;
            return Run{};
        }
        return Run{start, start + p[3] - 1};
    };
    // The first run for which below() is false.
    const auto firstNotBelow = [&](auto below) {
        quint32 lo = 0;
        quint32 hi = count;
        while (lo < hi && !damaged) {
            const quint32 mid = lo + (hi - lo) / 2;
            if (below(runAt(mid)))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const quint32 code = digits.number();
    if (direction == DirectionPrevious) {
        const quint32 after = firstNotBelow([code](const Run &run) { return run.first < code; });
        if (damaged)
            return AnswerDamaged;
        if (after == 0)
            return AnswerNone;
        const Run run = runAt(after - 1);
        return damaged ? AnswerDamaged : writeNear(std::min(run.last, code - 1), near);
    }
    const quint32 holder = firstNotBelow([code](const Run &run) { return run.last <= code; });
    if (damaged)
        return AnswerDamaged;
    if (holder == count)
        return AnswerNone;
    const Run run = runAt(holder);
    return damaged ? AnswerDamaged : writeNear(std::max(run.first, code + 1), near);
}

namespace {

// One entry of a patch code table; a missing neighbour has no flag.
struct PatchEntry
{
    quint32 code = 0;
    int flag = -1;

    bool exists() const { return flag == 0 || flag == 1; }
    bool none() const { return flag < 0; }
};

class PatchTable
{
public:
    PatchTable(FILE *file, const HeaderWords &words)
        : m_file(file), m_words(words), m_count(words.patchTableLength / PatchEntrySize)
    {
    }
    bool valid() const
    {
        return m_words.patchTableLength % PatchEntrySize == 0
               && inFile(m_words.patchTableOffset, m_words.patchTableLength, m_words.fileSize);
    }
    quint64 count() const { return m_count; }
    // Reads entries [index - 1, index + 1] as far as they exist, in one read.
    bool readAround(quint64 index, PatchEntry *prev, PatchEntry *cur, PatchEntry *next) const
    {
        const quint64 low = index > 0 ? index - 1 : 0;
        const quint64 high = std::min(index + 2, m_count);
        unsigned char raw[3 * PatchEntrySize];
        if (!read(low, high - low, raw))
            return false;
        *prev = index > 0 ? decode(raw) : PatchEntry{0, -1};
        *cur = decode(raw + (index - low) * PatchEntrySize);
        *next = index + 1 < m_count ? decode(raw + (index + 1 - low) * PatchEntrySize) : PatchEntry{LargestCode, -1};
        return true;
    }
    // The first existing code from index on, walking up (step 1) or down (step -1).
    int walk(qint64 index, int step, char *near) const
    {
        for (; index >= 0 && quint64(index) < m_count; index += step) {
            unsigned char raw[PatchEntrySize];
            if (!read(quint64(index), 1, raw))
                return AnswerReadFailed;
            const PatchEntry entry = decode(raw);
            if (entry.exists())
                return writeNear(entry.code, near);
        }
        return AnswerNone;
    }

private:
    static PatchEntry decode(const unsigned char *p) { return {be24(p), p[3]}; }
    bool read(quint64 index, quint64 entries, unsigned char *raw) const
    {
        return readPart(m_file, m_words, quint64(m_words.patchTableOffset) + index * PatchEntrySize, raw,
                        std::size_t(entries * PatchEntrySize));
    }

    FILE *m_file;
    const HeaderWords &m_words;
    quint64 m_count;
};

enum : int { NotHere = -100 };

// cur's neighbourhood seen in the direction of the search: ahead is the neighbour the search moves
// towards, behind the other one. Positions are codes for the next code and negated codes for the
// previous one, so one rule decides both directions.
struct Neighbourhood
{
    PatchEntry behind;
    PatchEntry cur;
    PatchEntry ahead;
    int step = 1;

    qint64 position(const PatchEntry &entry) const { return step * qint64(entry.code); }
};

// The patch's answer when the code lies next to cur; NotHere when it does not.
int decide(const PatchTable &table, quint64 mid, qint64 code, const Neighbourhood &n, char *near)
{
    const auto walk = [&] { return table.walk(qint64(mid) + 2 * n.step, n.step, near); };
    if (n.position(n.cur) <= code && code < n.position(n.ahead)) {
        if (n.cur.flag == 0) {
            if (n.ahead.flag == 0 || n.ahead.none())
                return AnswerUndecided;
            return n.ahead.flag == 1 ? writeNear(n.ahead.code, near) : walk();
        }
        if (n.ahead.none())
            return AnswerNone;
        return n.ahead.exists() ? writeNear(n.ahead.code, near) : walk();
    }
    if (n.position(n.behind) < code && code < n.position(n.cur)) {
        if (n.cur.flag == 0)
            return n.behind.flag == 0 || n.behind.none() ? AnswerUndecided : writeNear(n.cur.code, near);
        if (n.cur.flag == 1)
            return writeNear(n.cur.code, near);
        if (n.ahead.exists())
            return writeNear(n.ahead.code, near);
        return n.ahead.none() ? AnswerNone : walk();
    }
    return NotHere;
}

} // namespace

int near_numberSchPch(quint32 code, char *near, int direction, FILE *patch, const HeaderWords &words)
{
    near[0] = '\0';
    const PatchTable table(patch, words);
    if (!table.valid())
        return AnswerDamaged;
    if (table.count() == 0)
        return AnswerUndecided;
    qint64 lo = 0;
    qint64 hi = qint64(table.count()) - 1;
    while (lo <= hi) {
        const quint64 mid = quint64(lo + (hi - lo) / 2);
        PatchEntry prev, cur, next;
        if (!table.readAround(mid, &prev, &cur, &next))
            return AnswerReadFailed;
        const bool previous = direction == DirectionPrevious;
        const Neighbourhood around = previous ? Neighbourhood{next, cur, prev, -1} : Neighbourhood{prev, cur, next, 1};
        const int answer = decide(table, mid, previous ? -qint64(code) : qint64(code), around, near);
        if (answer != NotHere)
            return answer;
        if (cur.code < code)
            lo = qint64(mid) + 1;
        else
            hi = qint64(mid) - 1;
    }
    return AnswerUndecided;
}

namespace {

int dictionaryAnswer(const ZipDigits &digits, char *near, int direction, FILE *file)
{
    HeaderWords words;
    if (header_Read(file, &words) != 1)
        return -2;
    if (words.areaIndexLength != AreaIndexSize)
        return -3;
    Buffer areaIndex = allocate(AreaIndexSize);
    if (!areaIndex)
        return -1;
    if (numsch_1idxRead(file, words, areaIndex.get()) != 1)
        return -2;
    const int answer = near_numberSch(digits, near, direction, file, words, areaIndex.get());
    if (answer == AnswerReadFailed)
        return -2;
    return answer == AnswerNoMemory ? -1 : answer;
}

} // namespace

} // namespace OzPostal

extern "C" int Zip2AdrSearchNP(const char *zip, int max, int direction, char *near, char *out, ydic_info *dic)
{
    using namespace OzPostal;
    if (!near || !out)
        return -3;
    near[0] = '\0';
    out[0] = '\0';
    ZipDigits digits;
    if (zipCode_Check(zip, &digits) != 1 || max < 1)
        return -3;
    if (!dic || !dic->mainFile)
        return -4;
    direction &= 0xFF;

    if (dic->patchInUse) {
        HeaderWords words;
        if (header_Read(dic->patchFile, &words) != 1)
            return -2;
        const int answer = near_numberSchPch(digits.number(), near, direction, dic->patchFile, words);
        if (answer == AnswerReadFailed)
            return -2;
        if (answer == AnswerDamaged || answer == AnswerNone)
            return answer == AnswerDamaged ? -3 : 0;
        if (answer == AnswerFound) {
            char found = 0;
            const int patched = Zip2AdrSearchBody(near, max, out, dic->patchFile, &found);
            if (patched != 0)
                return patched;
            found = 0;
            return Zip2AdrSearchBody(near, max, out, dic->mainFile, &found);
        }
    }
    const int answer = dictionaryAnswer(digits, near, direction, dic->mainFile);
    if (answer != AnswerFound)
        return answer;
    // The patch's records of the code replace the dictionary's, as in a plain search.
    return Zip2AdrSearch(near, max, out, dic);
}
