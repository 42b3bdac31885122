#include "postaldictionary.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringEncoder>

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

enum : unsigned char { KeyUnlisted = 'd', SpanShown = 'e', RecordEnd = 'f', SpanHidden = 'g', PrefixOnly = 'h',
                       FullAddress = 'i', Exclusion = 'j', Ask1jiFirst = 109 };
enum : int { HeaderSize = 256, Level1Size = 303, Ask1jiCount = 52, AreaIndexSize = 202, BlockLimit = 5120 };
enum : quint16 { Separator = 0x213F };

// A text as JIS characters (7-bit pairs as 16-bit values) and span marks (their format bytes).
using Tokens = std::vector<quint16>;

quint16 encodeOne(char32_t ch)
{
    QStringEncoder encoder("EUC-JP");
    const QByteArray bytes = encoder.encode(QString::fromUcs4(&ch, 1));
    if (encoder.hasError() || bytes.size() != 2 || quint8(bytes[1]) < 0xA1 || quint8(bytes[1]) > 0xFE)
        return 0;
    // JIS X 0208 proper: rows 1-8 (symbols) and 16-84 (kanji), not a vendor's extension rows.
    const int row = quint8(bytes[0]) - 0xA0;
    if (row < 1 || (row > 8 && row < 16) || row > 84)
        return 0;
    return quint16((quint8(bytes[0]) & 0x7F) << 8 | (quint8(bytes[1]) & 0x7F));
}

// The minus and wave dash have two Unicode spellings; converters map JIS to one or the other.
char32_t otherSpelling(char32_t ch)
{
    switch (ch) {
    case 0x2212: return 0xFF0D;
    case 0xFF0D: return 0x2212;
    case 0x301C: return 0xFF5E;
    case 0xFF5E: return 0x301C;
    default: return 0;
    }
}

quint16 jisCharacter(char32_t ch)
{
    static QHash<char32_t, quint16> cache;
    const auto known = cache.constFind(ch);
    if (known != cache.constEnd())
        return *known;
    quint16 value = encodeOne(ch);
    if (!value && otherSpelling(ch))
        value = encodeOne(otherSpelling(ch));
    cache.insert(ch, value);
    return value;
}

char32_t normalised(char32_t ch)
{
    if (ch == U'-')
        return 0x2212;
    if (ch == U' ')
        return 0x3000;
    if (ch > 0x20 && ch < 0x7F)
        return ch + 0xFEE0;
    return ch;
}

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
        const quint16 value = jisCharacter(normalised(ch));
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
        std::sort(ranked.begin(), ranked.end());
        // Fill with characters no text uses, so the table is always complete and valid.
        for (quint16 filler = 0x2421; ranked.size() < Ask1jiCount; ++filler) {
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
    std::stable_sort(out->begin(), out->end(), [](const Prepared &a, const Prepared &b) { return a.code < b.code; });
    return true;
}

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

QByteArray recordBytes(const Prepared &prepared, int areaPrefecture, const Tokens &shared, const TextCoder &coder)
{
    const PostalRow &row = *prepared.row;
    QByteArray bytes(1, char(prepared.code % 100));
    const bool ownAddress = row.kind == PostalRow::FullAddress || row.prefecture != areaPrefecture
                            || prepared.municipality != shared;
    const auto appendFullAddress = [&] {
        bytes.append(char(FullAddress));
        appendBe(bytes, prepared.code, 3);
        Tokens text = prefectureTokens(row.prefecture);
        text.push_back(Separator);
        text.insert(text.end(), prepared.municipality.begin(), prepared.municipality.end());
        text.insert(text.end(), prepared.town.begin(), prepared.town.end());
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
            coder.append(bytes, prepared.town);
        break;
    case PostalRow::FullAddress:
    case PostalRow::Listed:
        if (ownAddress) {
            appendFullAddress();
        } else if (prepared.town.empty()) {
            bytes.append(char(PrefixOnly));
            bytes.append(char(RecordEnd));
        } else {
            coder.append(bytes, prepared.town);
        }
        break;
    }
    return bytes;
}

// One record block before layout.
struct Block
{
    quint32 middle = 0;
    quint32 lowest = 0;
    QByteArray bytes;
};

// Writes the code level-1 index, level-2 entries and record blocks of rows into file.
bool writeCodeSections(QByteArray &file, const std::vector<Prepared> &rows, const TextCoder &coder,
                       const PostalFileOptions &options, QString *error)
{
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
            const Tokens shared = municipalities.empty() ? Tokens() : mostFrequent(municipalities);
            QByteArray head;
            appendBe(head, prefix, 3);
            coder.append(head, shared);
            // Codes stay whole within a block; a code too large for one block fills blocks of its own,
            // which share its lowest value and are read as one run.
            std::vector<Block> &blocks = areaBlocks[area];
            const quint32 middle = prefix % 1000;
            const auto startBlock = [&](quint32 lowest) { blocks.push_back({middle, lowest, head}); };
            std::size_t i = 0;
            bool open = false;
            while (i < prefixRows.size()) {
                const quint32 last = prefixRows[i]->code % 100;
                QByteArray group;
                std::vector<QByteArray> records;
                for (; i < prefixRows.size() && prefixRows[i]->code % 100 == last; ++i)
                    records.push_back(recordBytes(*prefixRows[i], areaPrefecture[area], shared, coder));
                for (const QByteArray &record : records)
                    group += record;
                if (!open || blocks.back().bytes.size() + group.size() > options.blockBytes) {
                    startBlock(last);
                    open = true;
                }
                for (const QByteArray &record : records) {
                    if (blocks.back().bytes.size() > head.size()
                        && blocks.back().bytes.size() + record.size() > options.blockBytes) {
                        startBlock(last);
                    }
                    blocks.back().bytes += record;
                }
            }
        }
    }

    // A code's search reads the blocks from its chosen entry up to the next entry of another lowest.
    for (const std::vector<Block> &blocks : areaBlocks) {
        qsizetype run = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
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
    for (int area = 0; area <= 100; ++area) {
        if (entryOffset > 0xFFFF)
            return fail(error, QStringLiteral("code level-2 index beyond 64 KiB"));
        file[level1 + area * 3] = char(area < 100 ? areaPrefecture[area] : 0);
        putBe(file, level1 + area * 3 + 1, entryOffset, 2);
        if (area == 100)
            break;
        for (const Block &block : areaBlocks[area]) {
            appendBe(level2, block.middle, 2);
            appendBe(level2, blockOffset, 3);
            level2.append(char(block.lowest));
            records += block.bytes;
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
    return true;
}

void writeRunSections(QByteArray &file, const std::vector<quint32> &codes)
{
    std::vector<std::pair<quint32, int>> runs;
    for (quint32 code : codes) {
        if (!runs.empty() && runs.back().first + quint32(runs.back().second) == code && runs.back().second < 255
            && code / 100000 == runs.back().first / 100000)
            ++runs.back().second;
        else
            runs.emplace_back(code, 1);
    }
    const qsizetype areaIndex = file.size();
    std::size_t run = 0;
    for (quint32 area = 0; area <= 100; ++area) {
        while (run < runs.size() && runs[run].first / 100000 < area)
            ++run;
        appendBe(file, quint32(area < 100 ? run : runs.size()), 2);
    }
    const qsizetype runTable = file.size();
    for (const auto &[first, count] : runs) {
        appendBe(file, first, 3);
        file.append(char(count));
    }
    putBe(file, 56, quint32(areaIndex), 4);
    putBe(file, 60, AreaIndexSize, 4);
    putBe(file, 64, quint32(runTable), 4);
}

QByteArray finish(QByteArray file, const TextCoder &coder, int type, const PostalFileOptions &options,
                  QString *error)
{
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
    if (!writeCodeSections(file, prepared, coder, options, error))
        return {};
    writeRunSections(file, existingCodes(prepared));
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

    QList<PostalRow> patchRows = rows;
    QSet<quint32> gone;
    for (const QByteArray &code : removed) {
        if (!validCode(code)) {
            fail(error, QStringLiteral("bad removed code"));
            return {};
        }
        gone.insert(code.toUInt());
        const auto original = std::find_if(dictionaryRows.begin(), dictionaryRows.end(),
                                           [&code](const PostalRow &row) { return row.code == code; });
        PostalRow unlisted;
        unlisted.code = code;
        unlisted.prefecture = original != dictionaryRows.end() ? original->prefecture : 13;
        unlisted.municipality = original != dictionaryRows.end() ? original->municipality : QString();
        unlisted.kind = PostalRow::Unlisted;
        patchRows.append(unlisted);
    }
    std::vector<Prepared> prepared;
    if (!prepare(patchRows, &prepared, error))
        return {};

    // The codes that exist after the patch, and the codes it adds or removes.
    std::set<quint32> after(before.begin(), before.end());
    std::map<quint32, bool> patchListed;
    for (const Prepared &row : prepared)
        patchListed[row.code] = patchListed[row.code] || listed(*row.row);
    std::map<quint32, int> table;
    for (const auto &[code, isListed] : patchListed) {
        const bool existed = after.count(code) > 0;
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
    std::vector<quint32> changed;
    for (const auto &entry : table)
        changed.push_back(entry.first);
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
    if (!writeCodeSections(file, prepared, coder, options, error))
        return {};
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
        if (ch == QLatin1Char('{') || ch == QLatin1Char('}'))
            hidden = ch == QLatin1Char('{');
        else if (ch != QLatin1Char('[') && ch != QLatin1Char(']') && !hidden)
            town += ch;
    }
    return (prefectureName(row.prefecture) + jis(QStringLiteral("／")) + jis(row.municipality) + jis(town)).left(80);
}

} // namespace OzTest
