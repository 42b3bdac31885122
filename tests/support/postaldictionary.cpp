/*
 * Builds binary postal-code dictionaries and patches from plain rows. prepare checks the rows and
 * sorts them by code, TextCoder picks the one-byte characters, writeCodeSections lays out record
 * blocks with their code index, and writeAddressSections indexes the same blocks by municipality
 * name. Each section is appended to one growing byte array and its place written into the zeroed
 * header, so code sections must come before address sections, and finish comes last because it
 * stores the total size. A dictionary adds an area index and a table of code runs; a patch adds a
 * table of changed codes with their neighbours.
 */
#include "postaldictionary.h"

#include "ozpostaltext_p.h"
#include "ydic_address_p.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace OzTest {

namespace {

const char *const prefectureNames[47] = {
    "北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県", "栃木県", "群馬県",
    "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県", "石川県", "福井県", "山梨県", "長野県",
    "岐阜県", "静岡県", "愛知県", "三重県", "滋賀県", "京都府", "大阪府", "兵庫県", "奈良県", "和歌山県",
    "鳥取県", "島根県", "岡山県", "広島県", "山口県", "徳島県", "香川県", "愛媛県", "高知県", "福岡県",
    "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県"};

// The marks run from 100 ('d') to 106 ('j'), the one-byte characters from 109 to 160 (109 + 51),
// and the first byte of a two-byte character starts at 161 (0x21 | 0x80). Record numbers take 0 to
// 99, so the first byte of each item in a text tells its kind.
enum : unsigned char { KeyUnlisted = 'd', SpanShown = 'e', RecordEnd = 'f', SpanHidden = 'g', PrefixOnly = 'h',
                       FullAddress = 'i', Exclusion = 'j', Ask1jiFirst = 109 };
enum : int { HeaderSize = 256, Level1Size = 303, Ask1jiCount = 52, AreaIndexSize = 202, BlockLimit = 5120 };
enum : quint16 { Separator = 0x213F };

// A text as JIS characters (7-bit pairs as 16-bit values) and span marks (their format bytes).
using Tokens = std::vector<quint16>;

// Returns null for a character without a JIS value and for unbalanced span marks. An opening and a
// closing brace become the same byte, so their pairing has to be checked here: "{" and "}" around
// one character give g, the character, g. With spans false, braces and brackets are looked up like
// other characters.
std::optional<Tokens> tokenize(const QString &text, bool spans)
{
    Tokens tokens;
    bool hidden = false;
    bool shown = false;
    for (char32_t ch : text.toUcs4()) {
        if (spans && (ch == U'{' || ch == U'}')) {
            if ((ch == U'{') == hidden)
                return std::nullopt;
            hidden = !hidden;
            tokens.push_back(SpanHidden);
            continue;
        }
        if (spans && (ch == U'[' || ch == U']')) {
            if ((ch == U'[') == shown)
                return std::nullopt;
            shown = !shown;
            tokens.push_back(SpanShown);
            continue;
        }
        const quint16 value = OzPostal::jisFromUnicode(ch);
        if (!value)
            return std::nullopt;
        tokens.push_back(value);
    }
    if (hidden || shown)
        return std::nullopt;
    return tokens;
}

Tokens prefectureTokens(int prefecture)
{
    return *tokenize(QString::fromUtf8(prefectureNames[prefecture - 1]), false);
}

// Big-endian, lowest byte last: 0x1234 at width 2 becomes 12 34. The bytes must already exist, and
// bits above the width are dropped, so the value has to fit.
void putBe(QByteArray &bytes, qsizetype at, quint32 value, int width)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[at + i] = char(value & 0xFF);
}

void appendBe(QByteArray &bytes, quint32 value, int width)
{
    bytes.append(QByteArray(width, '\0'));
    putBe(bytes, bytes.size() - width, value, width);
}

// A row made ready for writing.
struct Prepared
{
    // Points into the caller's list, which must stay alive and unchanged while the prepared rows
    // are in use.
    const PostalRow *row = nullptr;
    quint32 code = 0;
    Tokens municipality;
    Tokens town;
};

// Turns token texts into the format's text bytes, with the 52 most frequent characters as ask1ji bytes.
class TextCoder
{
public:
    explicit TextCoder(const std::vector<Prepared> &rows)
    {
        QHash<quint16, int> counts;
        const auto count = [&counts](const Tokens &tokens) {
            for (quint16 token : tokens) {
                // Marks and the separator are not counted, so the separator keeps its two-byte
                // form A1 BF in records.
                if (token > 0xFF && token != Separator)
                    ++counts[token];
            }
        };
        for (const Prepared &row : rows) {
            count(row.municipality);
            count(row.town);
        }
        std::vector<std::pair<int, quint16>> ranked;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            ranked.emplace_back(-it.value(), it.key());
        // The counts are negated, so an ascending sort puts the most frequent character first and
        // breaks ties by the lower character code; the table then does not depend on the hash's
        // order.
        std::sort(ranked.begin(), ranked.end());
        // Fill with characters no text uses, so the table is always complete and valid.
        for (quint16 filler = 0x2421; ranked.size() < Ask1jiCount; ++filler) {
            // Skips characters already ranked, since a repeat would take two places in the table.
            // With no text at all the fillers are 0x2421 to 0x2454.
            if (!counts.contains(filler))
                ranked.emplace_back(0, filler);
        }
        for (int i = 0; i < Ask1jiCount; ++i) {
            m_table.append(char(ranked[i].second >> 8));
            m_table.append(char(ranked[i].second & 0xFF));
            m_index.insert(ranked[i].second, i);
        }
    }
    const QByteArray &table() const { return m_table; }
    void append(QByteArray &bytes, const Tokens &tokens) const
    {
        for (quint16 token : tokens) {
            if (token <= 0xFF) {
                bytes.append(char(token));
            } else if (m_index.contains(token)) {
                bytes.append(char(Ask1jiFirst + m_index.value(token)));
            } else {
                bytes.append(char((token >> 8) | 0x80));
                bytes.append(char((token & 0xFF) | 0x80));
            }
        }
    }

private:
    QByteArray m_table;
    QHash<quint16, int> m_index;
};

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool validCode(const QByteArray &code)
{
    return code.size() == 7 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool prepare(const QList<PostalRow> &rows, std::vector<Prepared> *out, QString *error)
{
    for (const PostalRow &row : rows) {
        if (!validCode(row.code))
            return fail(error, QStringLiteral("bad code %1").arg(QString::fromLatin1(row.code)));
        if (row.prefecture < 1 || row.prefecture > 47)
            return fail(error, QStringLiteral("bad prefecture for %1").arg(QString::fromLatin1(row.code)));
        const auto municipality = tokenize(row.municipality, false);
        const auto town = tokenize(row.town, true);
        if (!municipality || !town)
            return fail(error, QStringLiteral("text outside JIS X 0208 for %1").arg(QString::fromLatin1(row.code)));
        out->push_back({&row, row.code.toUInt(), *municipality, *town});
    }
    // Later steps rely on this order: writeCodeSections collects neighbouring rows of one code,
    // and existingCodes drops repeats by looking at the code before. The stable sort keeps the
    // rows of one code in the order they were given.
    std::stable_sort(out->begin(), out->end(), [](const Prepared &a, const Prepared &b) { return a.code < b.code; });
    return true;
}

// values must not be empty, as the result is read from the map without a check. On a tie the
// smaller value wins, because max_element keeps the first maximum of an ordered map: 14 and 13,
// once each, give 13.
template<typename T>
T mostFrequent(const std::vector<T> &values)
{
    std::map<T, int> counts;
    for (const T &value : values)
        ++counts[value];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto &a, const auto &b) { return a.second < b.second; })
        ->first;
}

bool listed(const PostalRow &row) { return row.kind == PostalRow::Listed || row.kind == PostalRow::FullAddress; }

enum : quint16 { JisCity = 0x3B54, JisWard = 0x3668, JisTown = 0x442E, JisVillage = 0x423C };

// The type byte of a municipality name in the address index: 1-4 for a closing 市, 区, 町 or 村.
int closingType(const Tokens &name)
{
    // The index has four bits for the number of characters after the first two, so at most 15, and
    // 2 + 15 gives 17. A name of two characters needs no type.
    if (name.size() < 3 || name.size() > 17)
        return 0;
    switch (name.back()) {
    case JisCity: return 1;
    case JisWard: return 2;
    case JisTown: return 3;
    case JisVillage: return 4;
    default: return 0;
    }
}

// The address index can name a block's municipality: two characters, or a closing 市区町村.
bool nameable(const Tokens &name)
{
    return name.size() == 2 || closingType(name) != 0;
}

// The town with the words an address search drops from a query (大字, 小字, 字, the 地 of 番地)
// put in 'e' spans: listed, but left out of the comparison.
Tokens searchable(const Tokens &town)
{
    enum : quint16 { Oo = 0x4267, Ko = 0x3E2E, Aza = 0x3B7A, Bun = 0x4A38, Man = 0x4B7C, Ju = 0x3D3D, Ban = 0x4856,
                     Chi = 0x434F };
    Tokens out;
    bool inSpan = false;
    for (std::size_t i = 0; i < town.size(); ++i) {
        const quint16 c = town[i];
        // The neighbours decide about single characters: 字 after Bun, Man or Ju belongs to another
        // word and stays in the comparison, and 地 is set apart just after Ban.
        const quint16 before = i > 0 ? town[i - 1] : 0;
        const quint16 after = i + 1 < town.size() ? town[i + 1] : 0;
        if (c == SpanShown)
            inSpan = !inSpan;
        // Both characters go into one span and the second is skipped, so 大字本町 becomes e 大字 e 本町.
        // Inside a span already open nothing is added, because another mark would close it early.
        if (!inSpan && (c == Oo || c == Ko) && after == Aza) {
            out.insert(out.end(), {SpanShown, c, Aza, SpanShown});
            ++i;
        } else if (!inSpan && ((c == Aza && before != Bun && before != Man && before != Ju) || (c == Chi && before == Ban))) {
            out.insert(out.end(), {SpanShown, c, SpanShown});
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A record of a block as written, and whether it carries its own full address.
struct RecordBytes
{
    QByteArray bytes;
    bool ownAddress = false;
};

// A record opens with the last two digits of its code as one byte; the first five stand in the
// block's head. What follows depends on whether the area's prefecture and the block's shared
// municipality describe the row; if not, a listed or exclusion record spells out its whole
// address.
RecordBytes recordBytes(const Prepared &prepared, int areaPrefecture, const Tokens &shared, const TextCoder &coder)
{
    const PostalRow &row = *prepared.row;
    QByteArray bytes(1, char(prepared.code % 100));
    // A shared name that is not nameable also forces full addresses: writeAddressSections leaves
    // such a block out of the index, so its records can be listed there just by entries of their
    // own.
    const bool ownAddress = row.kind == PostalRow::FullAddress || row.prefecture != areaPrefecture
                            || prepared.municipality != shared || !nameable(shared);
    const auto appendFullAddress = [&] {
        bytes.append(char(FullAddress));
        appendBe(bytes, prepared.code, 3);
        Tokens text = prefectureTokens(row.prefecture);
        text.push_back(Separator);
        text.insert(text.end(), prepared.municipality.begin(), prepared.municipality.end());
        const Tokens town = searchable(prepared.town);
        text.insert(text.end(), town.begin(), town.end());
        coder.append(bytes, text);
    };
    switch (row.kind) {
    case PostalRow::Unlisted:
        bytes.append(char(KeyUnlisted));
        coder.append(bytes, prepared.town);
        break;
    case PostalRow::Exclusion:
        bytes.append(char(Exclusion));
        if (ownAddress)
            appendFullAddress();
        else
            coder.append(bytes, searchable(prepared.town));
        break;
    case PostalRow::FullAddress:
    case PostalRow::Listed:
        if (ownAddress) {
            appendFullAddress();
        } else if (prepared.town.empty()) {
            bytes.append(char(PrefixOnly));
            bytes.append(char(RecordEnd));
        } else {
            coder.append(bytes, searchable(prepared.town));
        }
        break;
    }
    // An Unlisted record holds no full address even when its row differs from the block, so it
    // must not be reported for the address index.
    return {bytes, ownAddress && row.kind != PostalRow::Unlisted};
}

// A full-address record inside a block, for the address index.
struct OwnRecord
{
    qsizetype offset;
    qsizetype size;
    int prefecture;
    Tokens municipality;
};

// One record block before layout.
struct Block
{
    quint32 middle = 0;
    quint32 lowest = 0;
    QByteArray bytes;
    int prefecture = 0;
    Tokens shared;
    std::vector<OwnRecord> own;
    quint32 groupOffset = 0; // from the base in field 24, once laid out
};

// What the address index refers to: blocks and full-address records, as groups.
struct GroupReference
{
    quint32 offset;
    quint32 word; // length, with 0x8000 for a single record
};

// Writes the code level-1 index, level-2 entries and record blocks of rows into file; *laidOut
// receives the blocks with their group offsets.
bool writeCodeSections(QByteArray &file, const std::vector<Prepared> &rows, const TextCoder &coder,
                       const PostalFileOptions &options, std::vector<Block> *laidOut, QString *error)
{
    // The first two digits pick the area, the next three the middle, the last two the record:
    // 1234567 is area 12, prefix 12345, middle 345, number 67. Ordered maps keep areas and
    // prefixes ascending in the file.
    std::map<int, std::vector<const Prepared *>> areas;
    for (const Prepared &row : rows)
        areas[int(row.code / 100000)].push_back(&row);

    std::vector<std::vector<Block>> areaBlocks(100);
    int areaPrefecture[100] = {};
    for (auto &[area, members] : areas) {
        std::vector<int> prefectures;
        for (const Prepared *row : members)
            prefectures.push_back(row->row->prefecture);
        areaPrefecture[area] = mostFrequent(prefectures);
        std::map<quint32, std::vector<const Prepared *>> prefixes;
        for (const Prepared *row : members)
            prefixes[row->code / 100].push_back(row);
        for (auto &[prefix, prefixRows] : prefixes) {
            std::vector<Tokens> municipalities;
            for (const Prepared *row : prefixRows) {
                if (row->row->prefecture == areaPrefecture[area])
                    municipalities.push_back(row->municipality);
            }
            // Only rows of the area's prefecture vote, since the head names no prefecture of its
            // own. Without such rows the shared name is empty and not nameable, so the prefix's
            // listed and exclusion records carry full addresses.
            const Tokens shared = municipalities.empty() ? Tokens() : mostFrequent(municipalities);
            QByteArray head;
            appendBe(head, prefix, 3);
            coder.append(head, shared);
            // Codes stay whole within a block; a code too large for one block fills blocks of its own,
            // which share its lowest value and are read as one run.
            std::vector<Block> &blocks = areaBlocks[area];
            const quint32 middle = prefix % 1000;
            const int prefecture = areaPrefecture[area];
            const auto startBlock = [&](quint32 lowest) {
                blocks.push_back({middle, lowest, head, prefecture, shared, {}, 0});
            };
            std::size_t i = 0;
            bool open = false;
            while (i < prefixRows.size()) {
                const quint32 last = prefixRows[i]->code % 100;
                qsizetype groupSize = 0;
                std::vector<std::pair<RecordBytes, const Prepared *>> records;
                for (; i < prefixRows.size() && prefixRows[i]->code % 100 == last; ++i) {
                    records.emplace_back(recordBytes(*prefixRows[i], areaPrefecture[area], shared, coder),
                                         prefixRows[i]);
                    groupSize += records.back().first.bytes.size();
                }
                // open starts false for each prefix, so a block never mixes prefixes.
                if (!open || blocks.back().bytes.size() + groupSize > options.blockBytes) {
                    startBlock(last);
                    open = true;
                }
                for (const auto &[record, source] : records) {
                    // A block holding just its head takes the record whatever its size, so no
                    // block is left without records. With a limit of 100, a 10-byte head and three
                    // 50-byte records of one code, each record gets a block, as 60 + 50 is over
                    // 100.
                    if (blocks.back().bytes.size() > head.size()
                        && blocks.back().bytes.size() + record.bytes.size() > options.blockBytes) {
                        startBlock(last);
                    }
                    // Fetched after startBlock, whose push_back can move the blocks. The record's
                    // offset is the block's size before its bytes are added.
                    Block &block = blocks.back();
                    if (record.ownAddress)
                        block.own.push_back({block.bytes.size(), record.bytes.size(), source->row->prefecture,
                                             source->municipality});
                    block.bytes += record.bytes;
                }
            }
        }
    }

    // A code's search reads the blocks from its chosen entry up to the next entry of another lowest.
    for (const std::vector<Block> &blocks : areaBlocks) {
        qsizetype run = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // Within one area, blocks with equal middle and lowest come from one code split over
            // them, so their sizes add up; a run of 5120 bytes or more is refused.
            const bool sameRun = i > 0 && blocks[i].middle == blocks[i - 1].middle
                                 && blocks[i].lowest == blocks[i - 1].lowest;
            run = sameRun ? run + blocks[i].bytes.size() : blocks[i].bytes.size();
            if (run >= BlockLimit)
                return fail(error, QStringLiteral("records of one code exceed a search's block limit"));
        }
    }

    const qsizetype level1 = file.size();
    file.append(QByteArray(Level1Size, '\0'));
    const qsizetype level2Base = file.size();
    quint32 entryOffset = 0;
    quint32 blockOffset = 0;
    quint32 largestArea = 0;
    QByteArray level2;
    QByteArray records;
    // The hundred areas get three bytes each, prefecture and start in level 2, and one more entry
    // holds the end: 101 * 3 is 303. An area without rows has prefecture 0 and the same start as
    // the next one.
    for (int area = 0; area <= 100; ++area) {
        if (entryOffset > 0xFFFF)
            return fail(error, QStringLiteral("code level-2 index beyond 64 KiB"));
        file[level1 + area * 3] = char(area < 100 ? areaPrefecture[area] : 0);
        putBe(file, level1 + area * 3 + 1, entryOffset, 2);
        if (area == 100)
            break;
        for (Block &block : areaBlocks[area]) {
            appendBe(level2, block.middle, 2);
            appendBe(level2, blockOffset, 3);
            level2.append(char(block.lowest));
            records += block.bytes;
            // Counted from the first record for now, and shifted to the level-2 base further down,
            // once the size of level 2 is known.
            block.groupOffset = blockOffset;
            blockOffset += quint32(block.bytes.size());
        }
        const quint32 areaBytes = quint32(level2.size()) - entryOffset;
        largestArea = std::max(largestArea, areaBytes);
        entryOffset = quint32(level2.size());
    }
    // The closing entry gives the end of area 99's last block.
    appendBe(level2, 0, 2);
    appendBe(level2, blockOffset, 3);
    level2.append('\0');
    file += level2;
    const qsizetype recordBase = file.size();
    file += records;
    putBe(file, 16, quint32(level1), 4);
    putBe(file, 24, quint32(level2Base), 4);
    putBe(file, 32, quint32(recordBase), 4);
    putBe(file, 80, largestArea + 6 + 1, 4);
    // Groups are found from the level-2 base: the records follow the level-2 entries.
    const quint32 recordsFromLevel2 = quint32(recordBase - level2Base);
    for (std::vector<Block> &blocks : areaBlocks) {
        for (Block &block : blocks) {
            // Two blocks of 40 and 30 bytes make three six-byte entries, the closing one included,
            // so the records begin 18 bytes after the base and the groups lie at 18 and 58.
            block.groupOffset += recordsFromLevel2;
            laidOut->push_back(std::move(block));
        }
    }
    return true;
}

// A character in the form the address search normalizes it to.
quint16 canonical(quint16 c)
{
    const int row = OzPostal::yuragiRow(c);
    if (row <= 0)
        return c;
    const quint16 value = OzPostal::Yuragi_dat[row].value;
    // A value under 0x8000 is the row of the character to use instead and is followed once; a
    // higher one names a mark group or leaves the character as it is.
    if (value < 0x8000)
        return OzPostal::Yuragi_dat[value].jis;
    return value >= OzPostal::MarkGroupFirst ? OzPostal::groupCanonical(value) : c;
}

// The level-1 key of a name: its first two characters as a normalized address has them. 鹿嶋市 keeps
// its 嶋, as the search sets it back; 鹿島市 is keyed 鹿島, the special range.
Tokens indexKey(const Tokens &name)
{
    if (name.size() >= 3 && name[0] == 0x3C2F && name[1] == 0x4568 && name[2] == JisCity)
        return {name[0], name[1]};
    return {canonical(name[0]), canonical(name[1])};
}

// One municipality of the address index: its name and prefecture, and its groups.
using IndexKey = std::pair<Tokens, int>;

void appendEntry(QByteArray &level2, const IndexKey &key, const std::vector<GroupReference> &groups)
{
    const Tokens &name = key.first;
    const int type = closingType(name);
    const int m = type ? int(name.size()) - 2 : 0;
    // The count has six bits, so the groups go out in entries of up to 63 that repeat the header
    // and name: 130 groups make entries of 63, 63 and 4.
    for (std::size_t first = 0; first < groups.size(); first += 63) {
        const std::size_t count = std::min<std::size_t>(63, groups.size() - first);
        // Six bits of prefecture, four of m, six of count: prefecture 13, a three-character name
        // with a closing type and 2 groups give 13 * 1024 + 64 + 2 = 13378.
        appendBe(level2, quint32(key.second) << 10 | quint32(m) << 6 | quint32(count), 2);
        if (m > 0) {
            // The first two characters are the level-1 key and the last becomes the type byte, so
            // just those between are written, though m counts the closing one too.
            for (std::size_t i = 2; i + 1 < name.size(); ++i)
                appendBe(level2, name[i], 2);
            level2.append(char(type));
        }
        for (std::size_t i = first; i < first + count; ++i) {
            appendBe(level2, groups[i].offset, 3);
            appendBe(level2, groups[i].word, 2);
        }
    }
}

// Writes the address level-1 and level-2 indexes over the laid-out blocks; names beginning 鹿島 also
// form the special range, which a search for 鹿島市 reads besides 鹿嶋市's entries.
bool writeAddressSections(QByteArray &file, const std::vector<Block> &blocks, QString *error)
{
    std::map<Tokens, std::map<IndexKey, std::vector<GroupReference>>> byFirstTwo;
    const auto add = [&byFirstTwo](const Tokens &name, int prefecture, GroupReference reference) {
        if (name.size() < 2)
            return;
        // A longer name that the index cannot describe is filed as its first two characters alone,
        // which appendEntry writes with m at 0.
        const Tokens indexed = nameable(name) ? name : Tokens(name.begin(), name.begin() + 2);
        byFirstTwo[indexKey(name)][{indexed, prefecture}].push_back(reference);
    };
    for (const Block &block : blocks) {
        // A block without a nameable municipality is skipped, as its listed and exclusion records
        // have full addresses and are added one by one below. Bit 0x8000 marks a single record, so
        // a block's length must stay under it.
        if (nameable(block.shared) && block.bytes.size() <= 0x7FFF)
            add(block.shared, block.prefecture, {block.groupOffset, quint32(block.bytes.size())});
        for (const OwnRecord &record : block.own)
            add(record.municipality, record.prefecture,
                {block.groupOffset + quint32(record.offset), quint32(record.size) | 0x8000});
    }
    const Tokens kashima = {0x3C2F, 0x4567};
    QByteArray level1;
    QByteArray level2;
    quint32 specialStart = 0;
    quint32 specialEnd = 0;
    // An empty entry first keeps every real range above offset 0, which means "no special range".
    appendBe(level2, 0, 2);
    for (const auto &[firstTwo, entries] : byFirstTwo) {
        if (level2.size() > 0xFFFF)
            return fail(error, QStringLiteral("address level-2 index beyond 64 KiB"));
        appendBe(level1, firstTwo[0], 2);
        appendBe(level1, firstTwo[1], 2);
        appendBe(level1, quint32(level2.size()), 2);
        if (firstTwo == kashima)
            specialStart = quint32(level2.size());
        for (const auto &[key, groups] : entries)
            appendEntry(level2, key, groups);
        if (firstTwo == kashima)
            specialEnd = quint32(level2.size());
    }
    if (level2.size() > 0xFFFF || level1.size() + 6 > 10240)
        return fail(error, QStringLiteral("address index beyond its limits"));
    // A key of FF FF FF FF sorts after the real ones, and its offset gives the end of the last
    // range.
    level1.append(QByteArray(4, char(0xFF)));
    appendBe(level1, quint32(level2.size()), 2);
    const qsizetype level1Offset = file.size();
    file += level1;
    const qsizetype level2Base = file.size();
    file += level2;
    putBe(file, 40, quint32(level1Offset), 4);
    putBe(file, 44, quint32(level1.size()), 4);
    putBe(file, 48, quint32(level2Base), 4);
    putBe(file, 84, specialStart, 4);
    putBe(file, 88, specialEnd, 4);
    return true;
}

using Runs = std::vector<std::pair<quint32, int>>;

// Runs of consecutive existing codes, never across an area, at most 255 codes each.
Runs runsOf(const std::vector<quint32> &codes)
{
    Runs runs;
    for (quint32 code : codes) {
        // Expects ascending codes without repeats. The run table has one byte for the count, so
        // 300 codes in a row become runs of 255 and 45; 0699999 and 0700000 stay apart because
        // their areas are 6 and 7.
        if (!runs.empty() && runs.back().first + quint32(runs.back().second) == code && runs.back().second < 255
            && code / 100000 == runs.back().first / 100000)
            ++runs.back().second;
        else
            runs.emplace_back(code, 1);
    }
    return runs;
}

// The area index goes right after the header, among the first bytes a search reads anyway.
void writeAreaIndex(QByteArray &file, const Runs &runs)
{
    const qsizetype areaIndex = file.size();
    std::size_t run = 0;
    for (quint32 area = 0; area <= 100; ++area) {
        // An area without runs gets the index of the next run, so its start equals the following
        // entry's. With runs in areas 6, 6 and 10, areas 0 to 6 store 0, areas 7 to 10 store 2 and
        // the rest store 3.
        while (run < runs.size() && runs[run].first / 100000 < area)
            ++run;
        appendBe(file, quint32(area < 100 ? run : runs.size()), 2);
    }
    putBe(file, 56, quint32(areaIndex), 4);
    putBe(file, 60, AreaIndexSize, 4);
}

void writeRunTable(QByteArray &file, const Runs &runs)
{
    putBe(file, 64, quint32(file.size()), 4);
    for (const auto &[first, count] : runs) {
        appendBe(file, first, 3);
        file.append(char(count));
    }
}

QByteArray finish(QByteArray file, const TextCoder &coder, int type, const PostalFileOptions &options,
                  QString *error)
{
    // Offsets in the indexes have three bytes, which hold values below 1 << 24.
    if (file.size() >= (1 << 24)) {
        fail(error, QStringLiteral("file beyond 16 MiB"));
        return {};
    }
    file[0] = char(0xFF);
    file[1] = 0x00;
    file[2] = 0x28;
    file[3] = char(type);
    file[4] = char(options.base);
    file[5] = char(options.version);
    file[15] = char(options.sequence);
    putBe(file, 96, quint32(file.size()), 4);
    // The table is exactly 104 bytes, 52 pairs, so replacing keeps the file's length and the
    // stored offsets stay right.
    file.replace(128, Ask1jiCount * 2, coder.table());
    return file;
}

std::vector<quint32> existingCodes(const std::vector<Prepared> &rows)
{
    std::vector<quint32> codes;
    for (const Prepared &row : rows) {
        if (listed(*row.row) && (codes.empty() || codes.back() != row.code))
            codes.push_back(row.code);
    }
    return codes;
}

} // namespace

QByteArray PostalDictionaryWriter::dictionary(const QList<PostalRow> &rows, const PostalFileOptions &options,
                                              QString *error)
{
    std::vector<Prepared> prepared;
    if (!prepare(rows, &prepared, error))
        return {};
    const TextCoder coder(prepared);
    QByteArray file(HeaderSize, '\0');
    const Runs runs = runsOf(existingCodes(prepared));
    writeAreaIndex(file, runs);
    std::vector<Block> blocks;
    if (!writeCodeSections(file, prepared, coder, options, &blocks, error))
        return {};
    writeRunTable(file, runs);
    if (!writeAddressSections(file, blocks, error))
        return {};
    return finish(file, coder, 2, options, error);
}

QByteArray PostalDictionaryWriter::patch(const QList<PostalRow> &rows, const QList<QByteArray> &removed,
                                         const QList<PostalRow> &dictionaryRows, const PostalFileOptions &options,
                                         QString *error)
{
    std::vector<Prepared> dictionaryPrepared;
    if (!prepare(dictionaryRows, &dictionaryPrepared, error))
        return {};
    const std::vector<quint32> before = existingCodes(dictionaryPrepared);

    // A removed or changed code carries exclusion copies of the dictionary's records: the code search
    // then finds the code in the patch, and the address search cancels the dictionary's candidates.
    QList<PostalRow> patchRows = rows;
    QSet<QByteArray> replaced;
    for (const PostalRow &row : rows)
        replaced.insert(row.code);
    QSet<quint32> gone;
    for (const QByteArray &code : removed) {
        if (!validCode(code)) {
            fail(error, QStringLiteral("bad removed code"));
            return {};
        }
        gone.insert(code.toUInt());
        replaced.insert(code);
    }
    // The set's order can vary, but the copies of one code are added together in dictionary order
    // and prepare sorts by code, so the patch does not depend on it.
    for (const QByteArray &code : replaced) {
        bool copied = false;
        for (const PostalRow &row : dictionaryRows) {
            if (row.code == code && listed(row)) {
                PostalRow exclusion = row;
                exclusion.kind = PostalRow::Exclusion;
                patchRows.append(exclusion);
                copied = true;
            }
        }
        // A removed code without a listed record in the dictionary still needs a row to appear in
        // the patch. The 13 satisfies prepare's range check; the record itself does not store it.
        if (!copied && gone.contains(code.toUInt()))
            patchRows.append({code, 13, QString(), QString(), PostalRow::Unlisted});
    }
    std::vector<Prepared> prepared;
    if (!prepare(patchRows, &prepared, error))
        return {};

    // The codes that exist after the patch, and the codes it adds or removes.
    std::set<quint32> after(before.begin(), before.end());
    std::map<quint32, bool> patchListed;
    // A code counts as listed when at least one of its rows is, so a changed code stays listed
    // beside its exclusion copies.
    for (const Prepared &row : prepared)
        patchListed[row.code] = patchListed[row.code] || listed(*row.row);
    std::map<quint32, int> table;
    for (const auto &[code, isListed] : patchListed) {
        const bool existed = after.count(code) > 0;
        // 1 marks a code the patch adds, 2 one it takes away. A code that existed and stays gets
        // no entry here, even when its text changes.
        if (isListed && !existed)
            table[code] = 1;
        if ((!isListed || gone.contains(code)) && existed)
            table[code] = 2;
    }
    for (const auto &[code, flag] : table) {
        if (flag == 1)
            after.insert(code);
        else
            after.erase(code);
    }
    // Copied first, since the loop adds neighbours to table and those must not bring in neighbours
    // of their own.
    std::vector<quint32> changed;
    for (const auto &entry : table)
        changed.push_back(entry.first);
    // The nearest codes on both sides that exist after the patch join with flag 0, and emplace
    // leaves a flag already there alone. With codes 10, 20 and 30 before and 20 removed, the table
    // holds 10 with 0, 20 with 2 and 30 with 0.
    for (quint32 code : changed) {
        const auto above = after.upper_bound(code);
        if (above != after.end())
            table.emplace(*above, 0);
        const auto below = after.lower_bound(code);
        if (below != after.begin())
            table.emplace(*std::prev(below), 0);
    }

    const TextCoder coder(prepared);
    QByteArray file(HeaderSize, '\0');
    std::vector<Block> blocks;
    if (!writeCodeSections(file, prepared, coder, options, &blocks, error) || !writeAddressSections(file, blocks, error))
        return {};
    // Stands in for the area index and run table, whose header fields stay zero in a patch.
    const qsizetype patchTable = file.size();
    for (const auto &[code, flag] : table) {
        appendBe(file, code, 3);
        file.append(char(flag));
    }
    putBe(file, 72, quint32(patchTable), 4);
    putBe(file, 76, quint32(file.size() - patchTable), 4);
    return finish(file, coder, 3, options, error);
}

QByteArray PostalDictionaryWriter::jis(const QString &text)
{
    const auto tokens = tokenize(text, false);
    QByteArray bytes;
    if (!tokens)
        return bytes;
    for (quint16 token : *tokens) {
        bytes.append(char(token >> 8));
        bytes.append(char(token & 0xFF));
    }
    return bytes;
}

QByteArray PostalDictionaryWriter::prefectureName(int prefecture)
{
    if (prefecture < 1 || prefecture > 47)
        return {};
    return jis(QString::fromUtf8(prefectureNames[prefecture - 1]));
}

QByteArray PostalDictionaryWriter::listedText(const PostalRow &row)
{
    QString town;
    bool hidden = false;
    for (QChar ch : row.town) {
        // Text in braces is dropped, while text in square brackets stays without its marks:
        // 本町{北}[東] gives 本町東.
        if (ch == QLatin1Char('{') || ch == QLatin1Char('}'))
            hidden = ch == QLatin1Char('{');
        else if (ch != QLatin1Char('[') && ch != QLatin1Char(']') && !hidden)
            town += ch;
    }
    // Each part consists of two-byte characters, so cutting at 80 bytes keeps 40 whole ones.
    return (prefectureName(row.prefecture) + jis(QStringLiteral("／")) + jis(row.municipality) + jis(town)).left(80);
}

} // namespace OzTest
