/*
 * Turns what a user types into the forms the postal dictionary takes, and turns its answers into
 * OZAddressItem lists. Text goes out through UnicodeToYDicJis() as two 7-bit bytes per character
 * and comes back through YDicJisToUnicode(). Postal codes are reduced to plain digits by
 * EncodeZipStr() before a search. An address must pass through EncodeAdrStr() before it is given
 * to GetOzAddressListFromAdr(), which finds codes first and then looks up the records of each
 * code.
 */
#include "oz/ozaddressitem.h"

#include "ozpostaltext_p.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace OzPostal {

namespace {

quint16 encodeOne(char32_t ch)
{
    QStringEncoder encoder("EUC-JP");
    const QByteArray bytes = encoder.encode(QString::fromUcs4(&ch, 1));
    // ASCII encodes to one byte and JIS X 0212 to three, so the size test turns both away.
    if (encoder.hasError() || bytes.size() != 2 || quint8(bytes[1]) < 0xA1 || quint8(bytes[1]) > 0xFE)
        return 0;
    // JIS X 0208 proper: rows 1-8 (symbols) and 16-84 (kanji), not a vendor's extension rows.
    const int row = quint8(bytes[0]) - 0xA0;
    // Half-width katakana also take two bytes, but their lead byte 0x8E gives a negative row and
    // fails here.
    if (row < 1 || (row > 8 && row < 16) || row > 84)
        return 0;
    // Clearing both top bits turns EUC-JP into 7-bit JIS: 亜 is 0xB0A1 in EUC-JP, row 16, and
    // returns 0x3021.
    return quint16((quint8(bytes[0]) & 0x7F) << 8 | (quint8(bytes[1]) & 0x7F));
}

// The minus and the wave dash have two Unicode spellings; converters map JIS to one or the other.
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

char32_t fullWidth(char32_t ch)
{
    // Tested before the general range, which would turn '-' into U+FF0D instead of U+2212.
    if (ch == U'-')
        return 0x2212;
    if (ch == U' ')
        return 0x3000;
    // The full-width forms keep ASCII order at a fixed distance: 'A' (0x41) becomes U+FF21.
    if (ch > 0x20 && ch < 0x7F)
        return ch + 0xFEE0;
    return ch;
}

} // namespace

quint16 jisFromUnicode(char32_t ch)
{
    // Keyed by the full-width form, so '5' and '５' share an entry. Failures are kept too, as 0.
    static QHash<char32_t, quint16> cache;
    ch = fullWidth(ch);
    const auto known = cache.constFind(ch);
    if (known != cache.constEnd())
        return *known;
    quint16 value = encodeOne(ch);
    if (!value && otherSpelling(ch))
        value = encodeOne(otherSpelling(ch));
    cache.insert(ch, value);
    return value;
}

namespace {

enum : int { MaxRecords = 20, SearchBuffer = 1620 };

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Splits a record at its first full-width slash: 東京都／千代田区 gives the state 東京都 and the city 千代田区.
OZAddressItem itemOf(const char *record, const QString &zip, bool showZip)
{
    const QString text = YDicJisToUnicode(record);
    const qsizetype separator = text.indexOf(QChar(0xFF0F));
    OZAddressItem item;
    item.state = separator < 0 ? text : text.left(separator);
    item.city = separator < 0 ? text : text.mid(separator + 1);
    item.zip = zip;
    item.showZip = showZip;
    return item;
}

// The records lie back to back, each ended by a NUL, so count must not exceed the number of
// strings in the buffer.
void appendItems(QList<OZAddressItem> *items, const char *records, int count, const QString &zip, bool showZip)
{
    for (int i = 0; i < count; ++i) {
        items->append(itemOf(records, zip, showZip));
        records += strlen(records) + 1;
    }
}

// The next existing code after code and its records: the number of records, 0 or an error.
int nextCode(ydic_info *dic, const QByteArray &code, char *near, char *records)
{
    return Zip2AdrSearchNP(code.constData(), MaxRecords, 0, near, records, dic);
}

} // namespace

} // namespace OzPostal

// Keeps ASCII and full-width digits, drops other characters and fills up with zeros to seven:
// "123-4" gives "1234000". More than seven digits are not cut. Text without a digit gives a null
// string, which callers take as no code.
QString EncodeZipStr(const QString &text)
{
    QString code;
    for (QChar c : text) {
        if (OzPostal::isAsciiDigit(c))
            code += c;
        else if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
            code += QChar(c.unicode() - 0xFF10 + '0');
    }
    if (code.isEmpty())
        return QString();
    while (code.size() < 7)
        code += QLatin1Char('0');
    return code;
}

QString EncodeZipLabel(const QString &text)
{
    if (text.isEmpty())
        return QString();
    const QString code = EncodeZipStr(text);
    QString label;
    // The length of text is a limit too, so that padding zeros don't show: "12" is labelled "１２－",
    // not with seven digits.
    for (qsizetype i = 0; i < text.size() && i < code.size(); ++i) {
        if (OzPostal::isAsciiDigit(code.at(i)))
            label += QChar(code.at(i).unicode() + 0xFEE0);
    }
    // QString::insert() past the end would fill the gap with spaces, hence the limit for labels
    // under three digits.
    label.insert(std::min<qsizetype>(3, label.size()), QChar(0xFF0D));
    return label;
}

// Each QChar of the result holds one byte, so toLatin1() later yields the dictionary's bytes: "1"
// becomes 0x23 0x31. A single character without a JIS code makes the whole result null, rather
// than leaving a gap in the address.
QString UnicodeToYDicJis(const QString &text)
{
    QString jis;
    for (char32_t ch : text.toUcs4()) {
        const quint16 value = OzPostal::jisFromUnicode(ch);
        if (!value)
            return QString();
        jis += QChar(value >> 8);
        jis += QChar(value & 0xFF);
    }
    return jis;
}

QString EncodeAdrStr(const QString &address)
{
    return UnicodeToYDicJis(address);
}

QString YDicJisToUnicode(const char *jis)
{
    if (!jis)
        return QString();
    // Reads at most 90 bytes, or 45 characters. Setting the top bits then makes EUC-JP of the JIS
    // bytes, 0x3021 becoming 0xB0A1.
    QByteArray euc(jis, int(strnlen(jis, 2 * 45)));
    for (char &byte : euc)
        byte = char(byte | 0x80);
    QStringDecoder decoder("EUC-JP");
    return decoder.decode(euc);
}

// Mode 1 looks up the code itself with fallbacks; modes 0 and 255 step to a neighbouring code and
// differ in the direction argument. Other modes give an empty list. foundZip receives the code
// whose records are returned, or a null string when the search finds none.
QList<OZAddressItem> GetOzAddressListFromZip(ydic_info *dic, const QString &zip, QString *foundZip, int mode)
{
    using namespace OzPostal;
    QList<OZAddressItem> items;
    const QByteArray code = EncodeZipStr(zip).toLatin1();
    if (code.isEmpty() || (mode != 0 && mode != 1 && mode != 255))
        return items;
    char records[SearchBuffer];
    char near[8] = {};
    QByteArray found;
    int count = 0;
    if (mode != 1) {
        count = Zip2AdrSearchNP(code.constData(), MaxRecords, mode == 255 ? 1 : 0, near, records, dic);
        found = near;
    } else if ((count = Zip2AdrSearch(code.constData(), MaxRecords, records, dic)) > 0) {
        found = code;
    } else if (count == 0) {
        // A code that does not exist: the next one in its first three digits, else the code of those
        // three digits, or the one after it.
        count = nextCode(dic, code, near, records);
        // Suppose 1008999 doesn't exist and the search finds 1010021: the first three digits
        // differ, so 1000000 is tried next.
        if (near[0] && qstrncmp(near, code.constData(), 3) == 0) {
            found = near;
        } else if (near[0] && count >= 0) {
            const QByteArray area = EncodeZipStr(QString::fromLatin1(code.left(3))).toLatin1();
            count = Zip2AdrSearch(area.constData(), MaxRecords, records, dic);
            if (count > 0) {
                found = area;
            } else if (count == 0) {
                count = nextCode(dic, area, near, records);
                found = near;
            }
        } else {
            count = 0;
        }
    }
    // Errors are negative, so they end up as an empty list just like a search without a hit.
    if (count <= 0) {
        if (foundZip)
            *foundZip = QString();
        return items;
    }
    appendItems(&items, records, count, QString::fromLatin1(found), false);
    if (foundZip)
        *foundZip = QString::fromLatin1(found);
    return items;
}

// Takes the output of EncodeAdrStr(), not readable text. With more than one code found, each item
// is marked to show its code, since the address alone no longer tells the rows apart.
QList<OZAddressItem> GetOzAddressListFromAdr(ydic_info *dic, const QString &jisAddress, bool *multi, int mode)
{
    using namespace OzPostal;
    QList<OZAddressItem> items;
    if (multi)
        *multi = false;
    if (mode != 1 || jisAddress.isNull())
        return items;
    char codes[SearchBuffer];
    const int found = Adr2ZipSearch(jisAddress.toLatin1().constData(), MaxRecords, codes, dic);
    const bool several = found > 1;
    for (int i = 0; i < found; ++i) {
        // The codes stand eight bytes apart, seven digits and a NUL.
        const char *code = codes + 8 * i;
        char records[SearchBuffer];
        const int count = Zip2AdrSearch(code, MaxRecords, records, dic);
        if (count <= 0)
            continue;
        if (several && multi)
            *multi = true;
        const QString zip = QString::fromLatin1(code, 3) + QLatin1Char('-') + QString::fromLatin1(code + 3);
        appendItems(&items, records, count, zip, several);
    }
    return items;
}
