/*
 * Brings Japanese address spellings to one form so that a query and a source text can be compared
 * character by character. yuragi_check runs first: it edits the query in place and records in the
 * AddressState what each character was, where numbers must not be split and which dashes separate
 * numbers. yuragi_conv then walks a source text beside the query, uses those records to accept
 * known differences, and writes the agreed spelling to state->text. The records are indexed by
 * query position, so edits that change the query's length come before the marking steps.
 */
#include "ydic_address_p.h"

#include <algorithm>

namespace OzPostal {

namespace {

const quint16 kanjiNumerals[9] = {0x306C, 0x4673, 0x3B30, 0x3B4D, 0x385E, 0x4F3B, 0x3C37, 0x482C, 0x3665};

// A numeral mark is either the table row itself or that row plus 0x8000; yuragi_conv masks the
// high bit off to get the row back.
bool isNumeralMark(quint16 mark) { return (mark >= 1 && mark <= 9) || (mark >= 0x8001 && mark <= 0x8009); }
bool isTenMark(quint16 mark) { return mark >= MarkZero && mark <= MarkTenFor1X; }
bool isCompass(quint16 c) { return c == Jis::Higashi || c == Jis::Nishi || c == Jis::Minami || c == Jis::Kita; }
bool isDash(quint16 c) { return c == Jis::LongVowel || c == Jis::Minus || c == Jis::Dash || c == Jis::Hyphen; }

// A text of characters edited in place within a fixed capacity.
struct Chars
{
    quint16 *chars;
    int length;
    int capacity;

    // Gives 0 outside the text, so the rules can look one or two characters behind or ahead
    // without their own bounds checks.
    quint16 at(int i) const { return i >= 0 && i < length ? chars[i] : 0; }
    // Does no range check: at + count must not exceed length.
    void remove(int at, int count)
    {
        std::copy(chars + at + count, chars + length, chars + at);
        length -= count;
    }
    bool insert(int at, quint16 c)
    {
        // A full text is left unchanged and the caller is told, since the shift below writes one
        // place past the current end.
        if (length >= capacity)
            return false;
        std::copy_backward(chars + at, chars + length, chars + length + 1);
        chars[at] = c;
        ++length;
        return true;
    }
};

// Where a two-digit number got its 十, and how.
struct TenNote
{
    // Stays -1 while nothing is rewritten. Each rewrite replaces the note, so the last one in the
    // text is what remains.
    int position = -1;
    quint16 kind = 0;
};

// Rewrites two-digit full-width numbers with 十: １０ → 十, １Y → 十Y, X０ → X十, XY → X十Y (the
// last only while the text stays within maxBytes). Numbers of three digits or more stay as they are.
unsigned rewriteTens(Chars &text, bool zeroFirst, int maxBytes, TenNote *note)
{
    unsigned flags = 0;
    int i = 0;
    while (i + 1 < text.length) {
        if (!isWideDigit(text.at(i)) || !isWideDigit(text.at(i + 1))) {
            ++i;
            continue;
        }
        // A third digit means a longer number. The whole run is passed over, otherwise the tail of
        // １２３ would be taken for the pair ２３.
        if (isWideDigit(text.at(i + 2))) {
            i += 3;
            while (isWideDigit(text.at(i)))
                ++i;
            continue;
        }
        const int x = text.at(i) - Jis::Zero;
        const int y = text.at(i + 1) - Jis::Zero;
        if (x == 1 && y == 0) {
            text.chars[i] = Jis::Ju;
            text.remove(i + 1, 1);
            *note = {i, MarkTenFor10};
            flags |= FlagVariants | FlagTen | FlagShorter;
            i += 1;
        } else if (x == 1) {
            text.chars[i] = Jis::Ju;
            *note = {i, MarkTenFor1X};
            flags |= FlagVariants | FlagTen;
            i += 2;
        } else if ((x >= 2 || (zeroFirst && x == 0)) && y == 0) {
            // With zeroFirst, ００ becomes ０十 and, in the branch below, ０５ becomes ０十５; without it
            // such pairs are skipped unchanged.
            text.chars[i + 1] = Jis::Ju;
            *note = {i + 1, MarkTenForX0};
            flags |= FlagVariants | FlagTen;
            i += 2;
        } else if (x >= 2 || (zeroFirst && x == 0)) {
            // One more character costs two bytes. With a limit of 79, a text of 38 characters may
            // grow to 39 (78 bytes), but one of 39 would need 80. Leaving the loop also leaves
            // later numbers as they are.
            if (2 * text.length + 2 > maxBytes || !text.insert(i + 1, Jis::Ju))
                break;
            *note = {i + 1, MarkTenInserted};
            flags |= FlagVariants | FlagTen | FlagLonger;
            i += 3;
        } else {
            i += 2;
        }
    }
    return flags;
}

// Drops the Chi of Ban Chi, then the pairs Oo Aza and Ko Aza, then a lone Aza. The pairs must go
// first: the last pass would take their Aza and leave the Oo or Ko behind. The Aza passes start at
// index 1, so a word that opens the query is kept.
void removeWords(Chars &q, unsigned *flags)
{
    for (int i = 0; i + 1 < q.length && 2 * i <= 76; ++i) {
        if (q.at(i) == Jis::Ban && q.at(i + 1) == Jis::Chi) {
            q.remove(i + 1, 1);
            *flags |= FlagWordRemoved;
        }
    }
    for (int i = 1; i + 1 < q.length;) {
        if ((q.at(i) == Jis::Oo || q.at(i) == Jis::Ko) && q.at(i + 1) == Jis::Aza) {
            // The index stays put after a removal, because the next character has moved into this
            // place.
            q.remove(i, 2);
            *flags |= FlagWordRemoved;
        } else {
            ++i;
        }
    }
    for (int i = 1; i < q.length;) {
        const quint16 before = q.at(i - 1);
        if (q.at(i) == Jis::Aza && before != Jis::Bun && before != Jis::Man && before != Jis::Ju) {
            q.remove(i, 1);
            *flags |= FlagWordRemoved;
        } else {
            ++i;
        }
    }
}

// The end of a Kyoto street description that ends at p, or -1.
int kyotoStreetEnd(const Chars &q, int p)
{
    const quint16 c = q.at(p);
    const quint16 before = q.at(p - 1);
    if ((c == Jis::Ru || c == Jis::RuKatakana) && (before == Jis::Agaru || before == Jis::Sagaru || before == Jis::Iru))
        return p + 1;
    // A Ru after Iru is optional and belongs to the description, so the returned end, one past the
    // last character, includes it when present.
    if (c == Jis::Iru && isCompass(before))
        return q.at(p + 1) == Jis::Ru || q.at(p + 1) == Jis::RuKatakana ? p + 2 : p + 1;
    // Ura and Gawa also occur in ordinary names, so they count only after a compass character,
    // with text following, and with no Machi next to the phrase.
    if ((c == Jis::Ura || c == Jis::Gawa) && isCompass(before) && p + 1 < q.length && q.at(p + 1) != Jis::Machi
        && q.at(p - 2) != Jis::Machi && !(q.at(p + 1) == Jis::Tsuji && q.at(p + 2) == Jis::Machi))
        return p + 1;
    if (c == Jis::Me && before == Jis::Suji)
        return p + 1;
    return -1;
}

void removeKyotoStreet(Chars &q, unsigned *flags)
{
    if (q.length < 6 || q.at(0) != Jis::Kyo || q.at(1) != Jis::To || q.at(2) != Jis::Shi)
        return;
    if (q.at(5) == Jis::Ku) {
        const quint16 a = q.at(3);
        const quint16 b = q.at(4);
        if ((a == Jis::U && b == Jis::Kyo) || (a == Jis::Nishi && b == Jis::Kyo) || (a == Jis::Yama && b == Jis::Shina)
            || (a == Jis::Fushi && b == Jis::Mi))
            return;
    }
    // Three characters of city name come first, then the ward: a one-character ward has its Ku at
    // index 4 and the street starts at 5, otherwise it starts at 6.
    const int start = q.at(4) == Jis::Ku ? 5 : 6;
    int end = -1;
    // Searching backwards finds the last ending, so several street phrases in a row are removed in
    // one cut.
    for (int p = q.length - 1; p >= start + 2 && end < 0; --p)
        end = kyotoStreetEnd(q, p);
    if (end < 0)
        return;
    // One character followed by Cho Me goes too, but only if a Machi comes later. With end at 10,
    // Cho at 11 and Me at 12, a Machi from 13 on moves end to 13; without one it stays 10.
    if (end + 2 < q.length && q.at(end + 1) == Jis::Cho && q.at(end + 2) == Jis::Me) {
        if (std::find(q.chars + end + 3, q.chars + q.length, Jis::Machi) != q.chars + q.length)
            end += 3;
    } else if (end + 1 < q.length && q.at(end + 1) == Jis::Cho && q.at(end + 2) != Jis::Machi) {
        end += 2;
    }
    end = std::min(end, q.length);
    q.remove(start, end - start);
    *flags |= FlagKyoto;
}

// Puts variants into their canonical form and stores a mark telling how each character may differ.
// The length does not change, so marks and characters stay aligned.
void markCharacters(AddressState *state, Chars &q)
{
    for (int i = 0; i < q.length; ++i) {
        const quint16 c = q.chars[i];
        quint16 mark = 0;
        if (c == Jis::Ju) {
            mark = MarkTen;
            state->flags |= FlagVariants | FlagTen;
        } else if (c == Jis::Zero) {
            mark = MarkZero;
        } else if (const int row = yuragiRow(c); row > 0) {
            state->flags |= FlagVariants;
            const quint16 value = Yuragi_dat[row].value;
            // A value below 0x8000 is the row of the canonical character: the query takes that
            // character, while the mark keeps the row of the variant it replaced.
            if (value < 0x8000) {
                q.chars[i] = Yuragi_dat[value].jis;
                mark = quint16(row);
            } else if (value >= MarkGroupFirst) {
                q.chars[i] = groupCanonical(value);
                mark = value;
            } else {
                mark = value;
            }
        }
        state->marks[i] = mark;
    }
}

// Sets boundary[h + 1] when the cut between h and h + 1 would fall inside a number. Two kanji
// numerals alone are not enough: a third, the end of the query, Cho or Ban must follow.
void markBoundaries(AddressState *state, const Chars &q)
{
    const auto markAt = [state, &q](int i) -> quint16 { return i >= 0 && i < q.length ? state->marks[i] : 0; };
    for (int h = 0; h < q.length; ++h) {
        const quint16 c = q.at(h);
        const quint16 next = markAt(h + 1);
        bool inside = false;
        if (isWideDigit(c))
            inside = (next >= 1 && next <= 9) || isTenMark(next);
        else if (isKanjiNumeral(c))
            inside = (isKanjiNumeral(q.at(h + 1)) && isKanjiNumeral(q.at(h + 2)))
                     || (isKanjiNumeral(q.at(h + 1))
                         && (h + 2 == q.length || q.at(h + 2) == Jis::Cho || q.at(h + 2) == Jis::Ban))
                     || isTenMark(next);
        else if (c == Jis::Ju)
            inside = isWideDigit(q.at(h + 1)) || isKanjiNumeral(q.at(h + 1)) || state->marks[h] == MarkTenInserted
                     || state->marks[h] == MarkTenFor1X;
        if (inside && h + 1 < MarkCount)
            state->boundary[h + 1] = 1;
    }
}

// Finds at most two dashes or NoKatakana standing between numbers and unifies them. Position 0
// cannot qualify, which lets 0 mean that no separator was found.
void markSeparators(AddressState *state, Chars &q)
{
    int found = 0;
    for (int i = 1; i + 1 < q.length && found < 2; ++i) {
        const quint16 c = q.at(i);
        if (c != Jis::NoKatakana && !isDash(c))
            continue;
        const quint16 before = state->marks[i - 1];
        const quint16 after = state->marks[i + 1];
        // The two lists differ on purpose: the 十 of X十 ends a number and can only stand before a
        // separator, while the 十 of 十Y begins one and can only follow it.
        if ((isNumeralMark(before) || before == MarkTen || before == MarkTenFor10 || before == MarkTenForX0)
            && (isNumeralMark(after) || after == MarkTen || after == MarkTenFor10 || after == MarkTenFor1X)) {
            q.chars[i] = Jis::NoKatakana;
            state->separators[found++] = i;
        }
    }
}

} // namespace

quint16 groupCanonical(quint16 value)
{
    switch (value) {
    case 0xFB00: return 0x4546; // 兎
    case 0xFC00: return 0x3775; // 剣
    case 0xFD00: return Jis::NoKatakana;
    case 0xFE00: return 0x2544; // ツ
    default: return 0x2531;     // ケ
    }
}

bool isWideDigit(quint16 c)
{
    return c >= Jis::Zero && c <= Jis::Nine;
}

bool isKanjiNumeral(quint16 c)
{
    return std::find(std::begin(kanjiNumerals), std::end(kanjiNumerals), c) != std::end(kanjiNumerals);
}

// Halving search, so Yuragi_dat must stay sorted by jis. Callers test for a row above 0, as a mark
// of 0 means no variant.
int yuragiRow(quint16 c)
{
    int lo = 0;
    int hi = YuragiRows;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (Yuragi_dat[mid].jis == c)
            return mid;
        if (Yuragi_dat[mid].jis < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// Clears marks, boundaries and separators itself, but only adds to flags and leaves tsuPosition
// alone when no Dori is found.
void yuragi_check(AddressState *state)
{
    Chars q{state->query, state->queryLength, QueryChars};
    removeWords(q, &state->flags);
    removeKyotoStreet(q, &state->flags);
    TenNote ten;
    if (q.length >= 2)
        state->flags |= rewriteTens(q, false, 79, &ten);
    for (int i = 1; i < q.length; ++i) {
        if (q.at(i) == Jis::Dori) {
            // Holds the index just after the last Dori, where yuragi_conv lets a Ri be present or
            // absent. It is taken after the edits above, which shift positions.
            state->tsuPosition = i + 1;
            state->flags |= FlagVariants;
        }
    }
    std::fill(std::begin(state->marks), std::end(state->marks), 0);
    std::fill(std::begin(state->boundary), std::end(state->boundary), 0);
    state->separators[0] = state->separators[1] = 0;
    markCharacters(state, q);
    state->queryLength = q.length;
    state->query[q.length] = 0;
    // Must follow markCharacters, which gives each 十 the plain MarkTen and would overwrite this
    // more exact kind.
    if (ten.position > 0)
        state->marks[ten.position] = ten.kind;
    markBoundaries(state, q);
    markSeparators(state, q);
}

// The source's first character is matched with query position from. Returns 0 and the length
// written, or -1 on a mismatch or when state->text is full; *converted is then not set, though
// state->text may be partly written.
int yuragi_conv(const quint16 *source, int length, int kind, int from, AddressState *state, int *converted)
{
    quint16 buffer[TextChars + 2];
    Chars text{buffer, std::min(length, int(TextChars)), TextChars};
    std::copy(source, source + text.length, buffer);
    // The source gets the same 十 form only if the query contains a ten, so that both sides spell
    // the number alike.
    if (kind == 1 && (state->flags & FlagTen)) {
        TenNote ignored;
        rewriteTens(text, true, 2 * TextChars, &ignored);
    }
    for (int n = 0; n < 2; ++n) {
        const int at = state->separators[n] - from;
        if (!state->separators[n] || at < 0 || at >= text.length)
            continue;
        const quint16 c = text.at(at);
        if (c == Jis::Ban || c == Jis::Minus || c == Jis::No || (n == 0 && c == Jis::Shi2)) {
            text.chars[at] = Jis::NoKatakana;
        } else if (n == 0 && c == Jis::Cho) {
            text.chars[at] = Jis::NoKatakana;
            // Cho Me shrinks to the single character the query has there. This also shifts the
            // rest into line before the second separator's index is used.
            if (text.at(at + 1) == Jis::Me)
                text.remove(at + 1, 1);
        }
    }

    int written = 0;
    const auto write = [state, &written](quint16 c) {
        if (written >= TextChars)
            return false;
        state->text[written++] = c;
        return true;
    };
    int q = from;
    for (int j = 0; j < text.length;) {
        const quint16 mark = q >= 0 && q < state->queryLength ? state->marks[q] : 0;
        const quint16 wanted = q >= 0 && q < state->queryLength ? state->query[q] : 0;
        const quint16 c = text.at(j);
        const bool last = j == text.length - 1;
        if (mark >= 1 && mark < MarkZero) {
            const int row = mark & 0x7FFF;
            // For kind 0 numerals are not converted and must equal the query's character as it
            // stands.
            const bool indexNumeral = row >= 1 && row <= 9 && kind == 0;
            if (!indexNumeral && row < YuragiRows && c == Yuragi_dat[row].jis
                && Yuragi_dat[row].value < YuragiRows) {
                if (!write(Yuragi_dat[Yuragi_dat[row].value].jis))
                    return -1;
                ++j;
                ++q;
                continue;
            }
        } else if (mark >= MarkGroupFirst) {
            const int row = yuragiRow(c);
            if (row > 0 && Yuragi_dat[row].value == mark) {
                if (!write(groupCanonical(mark)))
                    return -1;
                ++j;
                ++q;
                continue;
            }
        }
        if (c == wanted) {
            if (!write(c))
                return -1;
            ++j;
            ++q;
        } else if (state->tsuPosition && q == state->tsuPosition && c == Jis::Ri) {
            ++j;
        } else if (state->tsuPosition && q == state->tsuPosition && wanted == Jis::Ri) {
            // The output follows the query's spelling, so its Ri is written although the source
            // lacks it; only q advances.
            if (!write(Jis::Ri))
                return -1;
            ++q;
        } else if (last && c == Jis::Machi
                   && (q == state->queryLength || (mark >= 1 && mark <= 9) || mark == MarkTenFor1X
                       || mark == MarkTenFor10 || mark == MarkTen || text.length > 2)) {
            // The source's closing Machi is dropped from the output, and ending records that it
            // was.
            state->ending = 1;
            ++j;
        } else if (last && c == Jis::Ban && q == state->queryLength) {
            state->ending = 1;
            ++j;
        } else if (state->entryPrefecture == 1 && c == Jis::Jo && q > 0
                   && (isNumeralMark(state->marks[q - 1]) || state->marks[q - 1] == MarkTenForX0
                       || state->marks[q - 1] == MarkTenFor10 || state->marks[q - 1] == MarkTenFor1X
                       || state->marks[q - 1] == MarkTen)) {
            // After a number, a closing Jo may give way to the query's dash or No. That character
            // is not consumed, so q stays on it.
            if (last && (isDash(wanted) || wanted == Jis::No || wanted == Jis::NoKatakana)) {
                ++j;
            } else if (last && q == state->queryLength) {
                state->ending = 2;
                ++j;
            } else if (!last && isCompass(text.at(j + 1))) {
                ++j;
            } else {
                return -1;
            }
        } else {
            return -1;
        }
    }
    // A 通 at the text's end stands for the query's 通り.
    if (state->tsuPosition && q == state->tsuPosition && q < state->queryLength && state->query[q] == Jis::Ri
        && !write(Jis::Ri))
        return -1;
    *converted = written;
    return 0;
}

} // namespace OzPostal
