/*
 * Finds the postal codes that fit an address. The prefecture is taken off the front, the rest is
 * normalized, and its first two characters lead through the level-1 index to a range of level-2
 * entries, whose references name the groups of records to compare. Fitting records are collected
 * as scored candidates, and set_kouho() writes the codes with the best score. The main file is
 * searched before the patch file with one shared AddressState, so that exclusion records in the
 * patch can cancel candidates from the main file. Negative results are errors and end the search.
 */
#include "ydic_address_p.h"

#include <algorithm>
#include <cstring>

namespace OzPostal {

namespace {

// Prefecture names for recognising one at the start of an address: the forty two-character names
// with 県, the three three-character ones, the two with 府, the one with 道 and the one with 都,
// each group sorted by its bytes.
struct TdfkRow
{
    unsigned char name[8];
    unsigned char code;
};

// check_tdfk() relies on the positions: rows 0-39 are searched by halving and must stay sorted,
// 40-42 have three characters before 県, 43-44 end in 府, 45 in 道 and 46 in 都. The codes are the JIS
// X 0401 prefecture numbers.
const TdfkRow Tdfk_dat[47] = {
    {{0x30, 0x26, 0x43, 0x4E, 0x38, 0x29}, 23}, // 愛知県
    {{0x30, 0x26, 0x49, 0x32, 0x38, 0x29}, 38}, // 愛媛県
    {{0x30, 0x71, 0x3E, 0x6B, 0x38, 0x29}, 8}, // 茨城県
    {{0x32, 0x2C, 0x3B, 0x33, 0x38, 0x29}, 33}, // 岡山県
    {{0x32, 0x2D, 0x46, 0x6C, 0x38, 0x29}, 47}, // 沖縄県
    {{0x34, 0x64, 0x3C, 0x6A, 0x38, 0x29}, 3}, // 岩手県
    {{0x34, 0x74, 0x49, 0x6C, 0x38, 0x29}, 21}, // 岐阜県
    {{0x35, 0x5C, 0x3A, 0x6A, 0x38, 0x29}, 45}, // 宮崎県
    {{0x35, 0x5C, 0x3E, 0x6B, 0x38, 0x29}, 4}, // 宮城県
    {{0x37, 0x27, 0x4B, 0x5C, 0x38, 0x29}, 43}, // 熊本県
    {{0x37, 0x32, 0x47, 0x4F, 0x38, 0x29}, 10}, // 群馬県
    {{0x39, 0x2D, 0x45, 0x67, 0x38, 0x29}, 34}, // 広島県
    {{0x39, 0x61, 0x40, 0x6E, 0x38, 0x29}, 37}, // 香川県
    {{0x39, 0x62, 0x43, 0x4E, 0x38, 0x29}, 39}, // 高知県
    {{0x3A, 0x34, 0x32, 0x6C, 0x38, 0x29}, 41}, // 佐賀県
    {{0x3A, 0x6B, 0x36, 0x4C, 0x38, 0x29}, 11}, // 埼玉県
    {{0x3B, 0x30, 0x3D, 0x45, 0x38, 0x29}, 24}, // 三重県
    {{0x3B, 0x33, 0x37, 0x41, 0x38, 0x29}, 6}, // 山形県
    {{0x3B, 0x33, 0x38, 0x7D, 0x38, 0x29}, 35}, // 山口県
    {{0x3B, 0x33, 0x4D, 0x7C, 0x38, 0x29}, 19}, // 山梨県
    {{0x3C, 0x22, 0x32, 0x6C, 0x38, 0x29}, 25}, // 滋賀県
    {{0x3D, 0x29, 0x45, 0x44, 0x38, 0x29}, 5}, // 秋田県
    {{0x3F, 0x37, 0x33, 0x63, 0x38, 0x29}, 15}, // 新潟県
    {{0x40, 0x44, 0x3F, 0x39, 0x38, 0x29}, 2}, // 青森県
    {{0x40, 0x45, 0x32, 0x2C, 0x38, 0x29}, 22}, // 静岡県
    {{0x40, 0x50, 0x40, 0x6E, 0x38, 0x29}, 17}, // 石川県
    {{0x40, 0x69, 0x4D, 0x55, 0x38, 0x29}, 12}, // 千葉県
    {{0x42, 0x67, 0x4A, 0x2C, 0x38, 0x29}, 44}, // 大分県
    {{0x44, 0x39, 0x3A, 0x6A, 0x38, 0x29}, 42}, // 長崎県
    {{0x44, 0x39, 0x4C, 0x6E, 0x38, 0x29}, 20}, // 長野県
    {{0x44, 0x3B, 0x3C, 0x68, 0x38, 0x29}, 31}, // 鳥取県
    {{0x45, 0x67, 0x3A, 0x2C, 0x38, 0x29}, 32}, // 島根県
    {{0x46, 0x41, 0x45, 0x67, 0x38, 0x29}, 36}, // 徳島県
    {{0x46, 0x4A, 0x4C, 0x5A, 0x38, 0x29}, 9}, // 栃木県
    {{0x46, 0x60, 0x4E, 0x49, 0x38, 0x29}, 29}, // 奈良県
    {{0x49, 0x59, 0x3B, 0x33, 0x38, 0x29}, 16}, // 富山県
    {{0x4A, 0x21, 0x30, 0x66, 0x38, 0x29}, 18}, // 福井県
    {{0x4A, 0x21, 0x32, 0x2C, 0x38, 0x29}, 40}, // 福岡県
    {{0x4A, 0x21, 0x45, 0x67, 0x38, 0x29}, 7}, // 福島県
    {{0x4A, 0x3C, 0x38, 0x4B, 0x38, 0x29}, 28}, // 兵庫県
    {{0x3C, 0x2F, 0x3B, 0x79, 0x45, 0x67, 0x38, 0x29}, 46}, // 鹿児島県
    {{0x3F, 0x40, 0x46, 0x60, 0x40, 0x6E, 0x38, 0x29}, 14}, // 神奈川県
    {{0x4F, 0x42, 0x32, 0x4E, 0x3B, 0x33, 0x38, 0x29}, 30}, // 和歌山県
    {{0x35, 0x7E, 0x45, 0x54, 0x49, 0x5C}, 26}, // 京都府
    {{0x42, 0x67, 0x3A, 0x65, 0x49, 0x5C}, 27}, // 大阪府
    {{0x4B, 0x4C, 0x33, 0x24, 0x46, 0x3B}, 1}, // 北海道
    {{0x45, 0x6C, 0x35, 0x7E, 0x45, 0x54}, 13}, // 東京都
};

enum TdfkKind { TwoCharacters, ThreeCharacters, EndingFu, EndingDo, EndingTo };

// The characters of a prefecture name (before 県, 府, 道 or 都) compare equal with name's.
int compareName(const quint16 *chars, const unsigned char *name, int count)
{
    for (int i = 0; i < count; ++i) {
        // High byte first, so that comparing values gives the same order as the table's sorting by
        // bytes.
        const quint16 c = quint16(name[2 * i] << 8 | name[2 * i + 1]);
        if (chars[i] != c)
            return chars[i] < c ? -1 : 1;
    }
    return 0;
}

// Returns 1 and sets queryPrefecture on a hit. Otherwise it stays 0 for an address without a known
// prefecture, and entries of every prefecture are then accepted. The closing character isn't
// compared here, as set_moji() chose the kind by it.
int check_tdfk(const quint16 *chars, TdfkKind kind, AddressState *state)
{
    const auto hit = [state](const TdfkRow &row) {
        state->queryPrefecture = row.code;
        return 1;
    };
    if (kind == TwoCharacters) {
        int lo = 0;
        int hi = 40;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const int order = compareName(chars, Tdfk_dat[mid].name, 2);
            if (order == 0)
                return hit(Tdfk_dat[mid]);
            if (order < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        return 0;
    }
    const int first = kind == ThreeCharacters ? 40 : kind == EndingFu ? 43 : kind == EndingDo ? 45 : 46;
    const int last = kind == ThreeCharacters ? 43 : kind == EndingFu ? 45 : kind == EndingDo ? 46 : 47;
    for (int row = first; row < last; ++row) {
        if (compareName(chars, Tdfk_dat[row].name, kind == ThreeCharacters ? 3 : 2) == 0)
            return hit(Tdfk_dat[row]);
    }
    return 0;
}

// Takes the address after a prefecture name at its start into the query. -3 for an odd number of
// bytes or more than the query holds.
int set_moji(const char *address, AddressState *state)
{
    const std::size_t size = strlen(address);
    quint16 head[4] = {};
    // The top bits are dropped, so EUC-JP bytes are read the same as 7-bit JIS.
    for (std::size_t i = 0; i < 4 && 2 * i + 1 < size; ++i)
        head[i] = quint16((address[2 * i] & 0x7F) << 8 | (address[2 * i + 1] & 0x7F));
    // The closing character is looked for in third place and then, for 県, in fourth: 広島県 skips
    // three characters and 鹿児島県 four. If the name isn't in the table, nothing is skipped and the
    // characters stay in the query.
    int skip = 0;
    if (head[2] == Jis::Ken)
        skip = check_tdfk(head, TwoCharacters, state) ? 3 : 0;
    else if (head[2] == Jis::To)
        skip = check_tdfk(head, EndingTo, state) ? 3 : 0;
    else if (head[2] == Jis::Fu)
        skip = check_tdfk(head, EndingFu, state) ? 3 : 0;
    else if (head[2] == Jis::Do)
        skip = check_tdfk(head, EndingDo, state) ? 3 : 0;
    else if (head[3] == Jis::Ken)
        skip = check_tdfk(head, ThreeCharacters, state) ? 4 : 0;
    // The limit counts what is left after the prefecture: 80 bytes, or 40 characters.
    const std::size_t rest = size - std::min<std::size_t>(size, std::size_t(2 * skip));
    if (rest % 2 != 0 || rest > 2 * QueryChars)
        return -3;
    const char *text = address + 2 * skip;
    for (std::size_t i = 0; i < rest / 2; ++i)
        state->query[i] = quint16((text[2 * i] & 0x7F) << 8 | (text[2 * i + 1] & 0x7F));
    state->queryLength = int(rest / 2);
    state->query[state->queryLength] = 0;
    return 0;
}

// Runs again for the patch file, replacing the offsets of the main file, which would be wrong
// there.
int InitDicData(AddressState *state)
{
    unsigned char header[HeaderSize];
    // No size limit can be given yet, because the file size itself comes from this header. Later
    // reads go through read(), which passes it on.
    if (!readAt(state->file, 0, header, HeaderSize, std::numeric_limits<quint64>::max()))
        return -2;
    state->fileSize = be32(header + 96);
    state->groupBase = be24(header + 25);
    state->level1Offset = be24(header + 41);
    state->level1Length = be24(header + 45);
    state->level2Base = be24(header + 49);
    state->specialStart = be16(header + 86);
    state->specialEnd = be16(header + 90);
    memcpy(state->ask1ji, header + Ask1jiOffset, Ask1jiSize);
    return 0;
}

bool read(const AddressState &state, quint64 offset, unsigned char *buffer, std::size_t size)
{
    return readAt(state.file, offset, buffer, size, state.fileSize);
}

int equalCharacters(const quint16 *a, const quint16 *b, int count)
{
    int k = 0;
    while (k < count && a[k] == b[k])
        ++k;
    return k;
}

// An exclusion adds nothing: it sets the score to 0, which means dropped, on candidates stored
// earlier with the same code, score and ending. It therefore works only after the record it
// cancels has been compared. Once 100 candidates are held, further ones are ignored.
void zip_store(quint32 code, int score, int ending, bool exclusion, AddressState *state)
{
    if (exclusion) {
        for (Candidate &candidate : state->candidates) {
            if (candidate.code == code && candidate.score == score && candidate.ending == ending)
                candidate.score = 0;
        }
        return;
    }
    if (state->candidates.size() < CandidateLimit)
        state->candidates.push_back({code, score, ending});
}

// Decodes text bytes from pos: ask1ji bytes, JIS pairs and 'e' spans left out; other marks ignored
// unless keepOthers. Stops at a byte below stopBelow or at end. Returns the characters decoded.
int decodeText(const unsigned char *bytes, std::size_t pos, std::size_t end, unsigned stopBelow, bool keepOthers,
               const AddressState &state, quint16 *out)
{
    unsigned char raw[2 * TextChars];
    std::size_t length = 0;
    const auto put = [&](unsigned char b) {
        // Bytes beyond 44 characters are dropped, which keeps the result within the caller's
        // array.
        if (length < sizeof raw)
            raw[length++] = b;
    };
    while (pos < end && bytes[pos] >= stopBelow) {
        const unsigned char b = bytes[pos++];
        if (b == 'e') {
            while (pos < end && bytes[pos] != 'e')
                ++pos;
            pos += pos < end ? 1 : 0;
        } else if (b >= Ask1jiFirst && b <= Ask1jiLast) {
            // One byte stands for a whole character here: it picks a pair of bytes from the table
            // in the file's header.
            put(state.ask1ji[2 * (b - Ask1jiFirst)]);
            put(state.ask1ji[2 * (b - Ask1jiFirst) + 1]);
        } else if (b > Ask1jiLast || (keepOthers && b != 'f' && b != 'g')) {
            put(b & 0x7F);
        }
    }
    // A single byte left over at the end makes no character and is ignored.
    for (std::size_t i = 0; i + 1 < length; i += 2)
        out[i / 2] = quint16(raw[i] << 8 | raw[i + 1]);
    return int(length / 2);
}

// Accepts the values 1 to 9, with or without the top bit.
bool numeralMark(quint16 mark) { return (mark >= 1 && mark <= 9) || (mark >= 0x8001 && mark <= 0x8009); }

// Compares a decoded record text with the query from matched and stores its code when it fits.
bool compareRecord(quint32 code, int length, bool exclusion, bool single, AddressState *state)
{
    const int matched = state->matched;
    const int rest = std::max(0, state->queryLength - matched);
    // The first matched characters were already found through the index, so only what follows them
    // is compared. k is where the record and the query part, and mark is the variant mark at that
    // place.
    const int k = equalCharacters(state->text, state->query + matched, std::min(length, rest));
    const quint16 mark = matched + k < MarkCount ? state->marks[matched + k] : 0;
    const bool atEnd = matched + k == state->queryLength;
    const auto store = [&](int score, int ending) {
        // The score is the number of query characters covered. The ending is kept apart so that
        // set_kouho() can rank such a match below an exact one.
        zip_store(code, score, ending, exclusion, state);
        return true;
    };
    if (k == length) {
        // The record fits entirely, but a boundary flag right behind it refuses the match.
        if (matched + length < MarkCount && state->boundary[matched + length])
            return false;
        return store(matched + length, 0);
    }
    // The record may end in a 町 that the query leaves out. A record 本町 against a query ending in 本
    // has length 2 and k 1, so it is stored with one more character matched and an ending of 1. In
    // the middle of a query this needs a fitting mark or a record of more than two characters.
    if (k == length - 1 && state->text[length - 1] == Jis::Machi
        && (atEnd || (!single && numeralMark(mark)) || mark == MarkTenFor1X || mark == MarkTenFor10
            || mark == MarkTen || length > 2))
        return store(matched + k, 1);
    if (k == length - 1 && state->text[length - 1] == Jis::Ban && atEnd)
        return store(matched + k, 1);
    // Conversion is tried only if the query has variants and something at this place or in the
    // whole query calls for it.
    if (!(state->flags & FlagVariants)
        || !(mark != 0 || state->tsuPosition || state->entryPrefecture == 1 || state->separators[0]))
        return false;
    // yuragi_conv() writes its result into state->text, where the record text lies, so it has to
    // read from a copy.
    quint16 original[TextChars + 2];
    std::copy(state->text, state->text + length, original);
    state->ending = 0;
    int converted = 0;
    // The converted text must fit into the rest of the query and agree with it completely; a
    // partial match counts for nothing here.
    if (yuragi_conv(original, length, 1, matched, state, &converted) != 0 || converted > rest
        || equalCharacters(state->text, state->query + matched, converted) != converted)
        return false;
    if (matched + converted < MarkCount && state->boundary[matched + converted])
        return false;
    return store(matched + converted, state->ending);
}

// The number of characters, 0 to 4, by which a record may be longer than the query and still be
// worth comparing. Each flag or position that is set adds one.
int allowance(const AddressState &state)
{
    return ((state.flags & FlagShorter) ? 1 : 0) + (state.tsuPosition ? 1 : 0) + (state.separators[0] ? 1 : 0)
           + (state.separators[1] ? 1 : 0);
}

// Compares the records of a group with the query. 1 when a single-record group matched.
int dic_knsk(const unsigned char *group, std::size_t size, bool single, AddressState *state)
{
    const int slack = allowance(*state);
    if (single) {
        // The first byte is passed over. Then come an optional exclusion mark, the body mark with
        // a three-byte code, an optional unlisted mark and the full address text.
        std::size_t pos = 1;
        const bool exclusion = pos < size && group[pos] == MarkExclusion;
        pos += exclusion ? 1 : 0;
        if (pos + 4 > size || group[pos] != BodyFullAddress)
            return 0;
        const quint32 code = be24(group + pos + 1);
        pos += 4;
        if (pos < size && group[pos] == MarkUnlisted)
            ++pos;
        if (pos >= size || group[pos] <= 108 || code > LargestCode)
            return 0;
        // Pass over the prefecture and its separator: the comparison starts at the municipality.
        while (pos < size) {
            // 0xA1 0xBF is the full-width slash with its top bits set. Two-byte characters are
            // passed as pairs, so the second byte of one and the first of the next are never taken
            // for the slash.
            const unsigned char b = group[pos];
            if (b == 0xA1 && pos + 1 < size && group[pos + 1] == 0xBF) {
                pos += 2;
                break;
            }
            pos += b > Ask1jiLast ? 2 : 1;
        }
        // The text is a full address, so it is compared from the query's first character instead
        // of behind the index match.
        state->matched = 0;
        state->ending = 0;
        const int length = decodeText(group, pos, size, 0, true, *state, state->text);
        // The extra 1 leaves room for a closing 町 or 番 that the query lacks: with five characters
        // and no allowance, a record of six is still compared.
        if (length > state->queryLength + slack + 1)
            return 0;
        return compareRecord(code, length, exclusion, true, state) ? 1 : 0;
    }
    if (size < 3)
        return 0;
    // The records of a group share the leading digits: a prefix of 10000 and a key of 1 give the
    // code 1000001.
    const quint32 prefix = be24(group);
    std::size_t pos = 3;
    while (pos < size && group[pos] > 108)
        ++pos;
    while (pos < size) {
        const unsigned char key = group[pos++];
        // Keys lie below KeyLimit and body bytes at or above it, which is how the loop finds where
        // one record ends and the next begins.
        if (key >= KeyLimit)
            break;
        const bool exclusion = pos < size && group[pos] == MarkExclusion;
        pos += exclusion ? 1 : 0;
        if (pos < size && group[pos] == MarkUnlisted)
            ++pos;
        const quint32 code = prefix * 100 + key;
        const unsigned char body = pos < size ? group[pos] : 0;
        if (body == BodyFullAddress) {
            // Passed by its length, because the three code bytes may be below KeyLimit and would
            // be taken for keys.
            pos += 4;
        } else if (body == BodyPrefixOnly) {
            // A record without text fits by the index match alone and scores just those
            // characters, so a record that matches further ranks higher.
            if (code <= LargestCode)
                zip_store(code, state->matched, 0, exclusion, state);
        } else {
            const int length = decodeText(group, pos, size, KeyLimit, false, *state, state->text);
            state->ending = 0;
            // The length is measured against what is left of the query behind the index match. Key
            // 0 is not compared by text.
            if (key != 0 && code <= LargestCode && length <= state->queryLength - state->matched + slack + 1)
                compareRecord(code, length, exclusion, false, state);
        }
        while (pos < size && group[pos] >= KeyLimit)
            ++pos;
    }
    return 0;
}

// A level-2 entry that fits: how many references it has, where they start in the level-2 buffer,
// and how many query characters its name covers.
struct Match
{
    int references;
    std::size_t referenceOffset;
    int characters;
    int prefecture;
};

// Types 1 to 4 stand for 市, 区, 町 and 村; the caller must rule out other values before the lookup.
quint16 closingCharacter(unsigned type)
{
    static const quint16 closing[4] = {Jis::Shi, Jis::Ku, Jis::Machi, Jis::Mura};
    return closing[type - 1];
}

// The level-2 entries of [begin, end) whose names the query begins with.
int idx2_knsk(const unsigned char *level2, std::size_t size, AddressState *state, std::vector<Match> *matches)
{
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        // The 16 bits hold the prefecture in the upper six, m in the next four and the number of
        // references in the lower six.
        const quint32 header = be16(level2 + pos);
        const int prefecture = int(header >> 10);
        const int m = int((header >> 6) & 0xF);
        const int count = int(header & 0x3F);
        // The name takes m - 1 characters of two bytes and one type byte, and a reference takes
        // five: m 3 with two references makes 2 + 5 + 10 = 17 bytes.
        const std::size_t length = 2 + (m > 0 ? 2 * m - 1 : 0) + 5 * std::size_t(count);
        if (length > size - pos)
            break;
        const std::size_t entry = pos;
        pos += length;
        if (state->queryPrefecture && prefecture != state->queryPrefecture)
            continue;
        // No name follows, so the two characters from the level-1 index are the whole match.
        if (m == 0) {
            matches->push_back({count, entry + 2, 2, prefecture});
            continue;
        }
        const int tail = m - 1;
        if (state->queryLength < tail + 2)
            continue;
        // m has four bits, so at most 14 characters are stored here.
        quint16 name[16];
        for (int i = 0; i < tail; ++i)
            name[i] = quint16((level2[entry + 2 + 2 * i] & 0x7F) << 8 | (level2[entry + 3 + 2 * i] & 0x7F));
        const unsigned type = level2[entry + 2 + 2 * tail];
        // An unknown type means the entries can't be read reliably, so the matches already
        // gathered from this range are dropped as well.
        if (type < 1 || type > 4) {
            matches->clear();
            return 0;
        }
        int matchedTail = -1;
        // The comparison starts at the third character, as the level-1 index has matched the first
        // two.
        const int k = equalCharacters(name, state->query + 2, tail);
        if (k == tail) {
            // Another notation is tried only if the query has a variant mark exactly where the
            // names part.
            matchedTail = tail;
        } else if ((state->flags & FlagVariants) && state->marks[2 + k]) {
            int converted = 0;
            if (yuragi_conv(name, tail, 0, 2, state, &converted) == 0
                && equalCharacters(state->text, state->query + 2, converted) == converted)
                matchedTail = converted;
        }
        // The query must go on with the closing character. For 千代田区 with the tail 田, matchedTail
        // is 1, 区 has to be at index 3, and the match covers four characters.
        if (matchedTail < 0 || 2 + matchedTail >= state->queryLength
            || state->query[2 + matchedTail] != closingCharacter(type))
            continue;
        matches->push_back({count, entry + 1 + 2 * m, 2 + matchedTail + 1, prefecture});
    }
    return int(matches->size());
}

// Searches the level-2 range [begin, end) and compares the groups its matching entries name.
int knsk_sub(quint32 begin, quint32 end, AddressState *state)
{
    if (end <= begin)
        return 0;
    const std::size_t size = end - begin;
    Buffer level2 = allocate(size);
    Buffer groups = allocate(GroupLimit);
    if (!level2 || !groups)
        return -1;
    if (!read(*state, quint64(state->level2Base) + begin, level2.get(), size))
        return -2;
    state->matched = 2;
    std::vector<Match> matches;
    idx2_knsk(level2.get(), size, state, &matches);
    for (const Match &match : matches) {
        state->entryPrefecture = match.prefecture;
        const unsigned char *references = level2.get() + match.referenceOffset;
        // Neighbouring groups are read together to save file accesses, as long as the span fits
        // the 10240-byte buffer. Groups of 6000 and 5000 bytes lying one after the other would
        // need 11000 and are read separately.
        for (int first = 0; first < match.references;) {
            const quint32 spanStart = be24(references + 5 * first);
            quint32 spanEnd = spanStart;
            int last = first;
            for (; last < match.references; ++last) {
                const quint32 offset = be24(references + 5 * last);
                // The lower 15 bits are the length; the top bit tells dic_knsk() that the group
                // holds a single record.
                const quint32 length = be16(references + 5 * last + 3) & 0x7FFF;
                if (offset < spanStart || quint64(offset) + length - spanStart > GroupLimit)
                    break;
                spanEnd = std::max(spanEnd, offset + length);
            }
            if (last == first)
                return 0; // a group longer than the buffer, or out of order: the range ends
            if (!read(*state, quint64(state->groupBase) + spanStart, groups.get(), spanEnd - spanStart))
                return -2;
            for (int i = first; i < last; ++i) {
                const quint32 offset = be24(references + 5 * i) - spanStart;
                const quint32 word = be16(references + 5 * i + 3);
                // Set anew for each group, because a single-record group resets it to 0.
                state->matched = match.characters;
                dic_knsk(groups.get() + offset, word & 0x7FFF, (word & 0x8000) != 0, state);
            }
            first = last;
        }
    }
    return 0;
}

// Finds the first two query characters in the level-1 index: 1 with the level-2 range, 0 none.
int idx1_knsk(quint32 *begin, quint32 *end, AddressState *state)
{
    // Entries have six bytes, four of key and two of offset, so any other length means a damaged
    // index.
    if (state->level1Length % 6 != 0 || state->level1Length > GroupLimit)
        return -3;
    if (state->queryLength < 2 || state->level1Length == 0)
        return 0;
    Buffer index = allocate(state->level1Length);
    if (!index)
        return -1;
    if (!read(*state, state->level1Offset, index.get(), state->level1Length))
        return -2;
    // High bytes first, so that memcmp() follows the order of the index.
    const unsigned char key[4] = {static_cast<unsigned char>(state->query[0] >> 8),
                                  static_cast<unsigned char>(state->query[0] & 0xFF),
                                  static_cast<unsigned char>(state->query[1] >> 8),
                                  static_cast<unsigned char>(state->query[1] & 0xFF)};
    const int n = int(state->level1Length / 6);
    int lo = 0;
    int hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const unsigned char *entry = index.get() + 6 * mid;
        const int order = memcmp(key, entry, 4);
        if (order == 0) {
            // A range ends where the next entry's begins: offsets of 120 and 180 give 120 to 180.
            // The last entry has no successor and only closes the one before it.
            if (mid + 1 >= n)
                return 0;
            *begin = be16(entry + 4);
            *end = be16(entry + 10);
            return 1;
        }
        if (order < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

// Searches one file. The header and the query are set up from scratch, while the candidates stay
// and add up over both files.
int ydic_rev_knsk(const char *address, AddressState *state)
{
    if (const int initialised = InitDicData(state); initialised != 0)
        return initialised;
    if (const int taken = set_moji(address, state); taken != 0)
        return taken;
    state->tsuPosition = 0;
    // 鹿島市 and 鹿嶋市 are both looked up under 嶋. If 島 was written, the flag records it, since that
    // spelling may also mean the city in prefecture 41.
    const bool kashima = state->queryLength >= 3 && state->query[0] == Jis::Ka
                         && (state->query[1] == Jis::Shima || state->query[1] == Jis::ShimaOld)
                         && state->query[2] == Jis::Shi;
    if (kashima && state->query[1] == Jis::Shima)
        state->flags |= FlagKashima;
    yuragi_check(state);
    // Done after yuragi_check(), which rewrites the query in place.
    if (kashima)
        state->query[1] = Jis::ShimaOld;
    quint32 begin = 0;
    quint32 end = 0;
    const int found = idx1_knsk(&begin, &end, state);
    if (found <= 0)
        return found;
    if (const int searched = knsk_sub(begin, end, state); searched < 0)
        return searched;
    // The second search covers the special range from the header, unless the address named a
    // prefecture other than 41. Its matches join those of the first.
    if ((state->flags & FlagKashima) && (state->queryPrefecture == 41 || state->queryPrefecture == 0)
        && state->specialStart != 0) {
        state->marks[1] = 0;
        return knsk_sub(state->specialStart, state->specialEnd, state);
    }
    return 0;
}

// Ranks the candidates and writes the codes with the best score.
int set_kouho(int max, char *out, AddressState *state)
{
    std::vector<Candidate> &candidates = state->candidates;
    int best = 0;
    // The best score is taken after subtracting the ending, so a match that needed a supplied
    // ending counts for less.
    for (const Candidate &c : candidates)
        best = c.score > 0 ? std::max(best, c.score - c.ending) : best;
    for (Candidate &c : candidates) {
        // Only candidates with an ending can fall here. With scores of 6 and endings of 0 and 1,
        // best is 6 and the second, worth 5, is dropped; standing alone it would set best to 5 and
        // stay.
        if (c.ending != 0 && c.score - c.ending < best)
            c.score = 0;
    }
    // A code may have been stored more than once. The higher score is kept, and on a tie the
    // earlier one, so no code is written twice.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            if (candidates[i].score == 0 || candidates[j].code != candidates[i].code)
                continue;
            if (candidates[j].score > candidates[i].score)
                candidates[i].score = 0;
            else
                candidates[j].score = 0;
        }
    }
    int top = 0;
    for (const Candidate &c : candidates)
        top = std::max(top, c.score);
    int written = 0;
    for (const Candidate &c : candidates) {
        if (top <= 0 || written >= max)
            break;
        // Codes go out in the order they were found, eight bytes apart, so out needs room for 8 *
        // max bytes.
        if (c.score == top)
            int2ascii(c.code, out + 8 * written++);
    }
    return written;
}

} // namespace

} // namespace OzPostal

// Returns the number of codes written, 0 if none fits, -3 for unusable arguments or -4 without an
// open dictionary; errors from the search are passed on.
extern "C" int Adr2ZipSearch(const char *address, int max, char *out, ydic_info *dic)
{
    using namespace OzPostal;
    if (!out)
        return -3;
    // Cleared before the other checks, so the caller finds an empty string even after an error.
    out[0] = '\0';
    if (!address || max < 1)
        return -3;
    if (!dic || !dic->mainFile)
        return -4;
    AddressState state;
    state.file = dic->mainFile;
    if (const int result = ydic_rev_knsk(address, &state); result < 0)
        return result;
    // The same state is used again, so the ranking below sees the candidates of both files
    // together.
    if (dic->patchInUse) {
        state.file = dic->patchFile;
        if (const int result = ydic_rev_knsk(address, &state); result < 0)
            return result;
    }
    return set_kouho(max, out, &state);
}
