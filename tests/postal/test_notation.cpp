/*
 * Tests how differing spellings of an address are brought to one form and compared. yuragi_check()
 * rewrites the query inside an AddressState and leaves flags, marks and positions there.
 * yuragi_conv() then takes that state to decide whether a dictionary text can be read as the
 * query, so the tests normalize first. Marks can refer to rows of Yuragi_dat, whose links between
 * variant characters have a test of their own.
 */
#include "postalfixture.h"

#include "ydic_address_p.h"

using namespace OzTest;
using namespace OzPostal;

namespace {

QList<quint16> characters(const char *text)
{
    const QByteArray jis = PostalDictionaryWriter::jis(QString::fromUtf8(text));
    QList<quint16> chars;
    // Two bytes form one character, high byte first. The casts to quint8 keep a byte of 0x80 or
    // more from being sign-extended over the other half.
    for (qsizetype i = 0; i + 1 < jis.size(); i += 2)
        chars.append(quint16(quint8(jis[i]) << 8 | quint8(jis[i + 1])));
    return chars;
}

AddressState normalized(const char *query)
{
    AddressState state;
    const QList<quint16> chars = characters(query);
    std::copy(chars.begin(), chars.end(), state.query);
    state.queryLength = int(chars.size());
    yuragi_check(&state);
    return state;
}

QList<quint16> queryOf(const AddressState &state)
{
    return QList<quint16>(state.query, state.query + state.queryLength);
}

TEST(PostalNotation, TableIsConsistent)
{
    EXPECT_EQ(Yuragi_dat[0].jis, 0);
    for (int row = 1; row < YuragiRows; ++row) {
        const YuragiRow &r = Yuragi_dat[row];
        EXPECT_LT(Yuragi_dat[row - 1].jis, r.jis) << row;
        EXPECT_EQ(yuragiRow(r.jis), row);
        // A value below 0x8000 is the row of the canonical character. From 0x8000 up to
        // MarkGroupFirst it belongs to a canonical character and holds a partner row in the low 15
        // bits; from there on it names a group. 嶋 in row 99 points to 島, whose value is 0x8063,
        // that is 0x8000 + 99.
        if (r.value < 0x8000) {
            // A variant names its canonical row, which names a variant partner of the same canonical row.
            ASSERT_LT(r.value, YuragiRows) << row;
            const quint16 canonical = Yuragi_dat[r.value].value;
            EXPECT_TRUE(canonical >= 0x8000 && canonical < MarkGroupFirst) << row;
            const int partner = canonical & 0x7FFF;
            ASSERT_LT(partner, YuragiRows) << row;
            EXPECT_EQ(Yuragi_dat[partner].value, r.value) << row;
        } else if (r.value < MarkGroupFirst) {
            const int partner = r.value & 0x7FFF;
            ASSERT_LT(partner, YuragiRows) << row;
            EXPECT_EQ(Yuragi_dat[partner].value, row) << row;
        } else {
            EXPECT_EQ(yuragiRow(groupCanonical(r.value)) >= 0, true) << row;
            EXPECT_EQ(Yuragi_dat[yuragiRow(groupCanonical(r.value))].value, r.value) << row;
        }
    }
    // The full-width digits lead to the kanji numerals.
    for (int digit = 1; digit <= 9; ++digit) {
        EXPECT_EQ(Yuragi_dat[digit].jis, Jis::Zero + digit);
        // For digit 3, row 3 names the row of 三, whose value 0x8003 points back to row 3.
        EXPECT_EQ(Yuragi_dat[Yuragi_dat[digit].value].value, 0x8000 + digit);
    }
}

TEST(PostalNotation, Normalization)
{
    struct Case
    {
        const char *query;
        const char *normalized;
        unsigned flags;
    };
    // １０ shrinks to 十 and sets FlagShorter, １２ keeps its length as 十二, and ２３ grows to 二十三 and
    // sets FlagLonger. Three digits such as １２３ are converted one by one, without 十.
    const Case cases[] = {
        {"水戸市大字中央", "水戸市中央", FlagWordRemoved},
        {"水戸市小字中央", "水戸市中央", FlagWordRemoved},
        {"水戸市字中央", "水戸市中央", FlagWordRemoved},
        {"水戸市南町３番地", "水戸市南町三番", FlagWordRemoved | FlagVariants},
        {"十字町", "十字町", FlagTen | FlagVariants},
        {"京都市中京区烏丸通二条下る秋野々町", "京都市中京区秋野々町", FlagKyoto},
        {"京都市北区紫野東藤ノ森町", "京都市北区紫野東藤ノ森町", FlagVariants},
        {"京都市右京区西院東中水町", "京都市右京区西院東中水町", 0},
        {"京都市上京区今出川通寺町西入大原口町", "京都市上京区大原口町", FlagKyoto},
        {"西町１０", "西町十", FlagTen | FlagShorter | FlagVariants},
        {"西町１２", "西町十二", FlagTen | FlagVariants},
        {"西町２０", "西町二十", FlagTen | FlagVariants},
        {"西町２３", "西町二十三", FlagTen | FlagLonger | FlagVariants},
        {"西町１２３", "西町一二三", FlagVariants},
        {"栄町３-５", "栄町三ノ五", FlagVariants},
        {"栄町３ー５", "栄町三ノ五", FlagVariants},
        {"栄町三の五", "栄町三ノ五", FlagVariants},
        {"大嶋", "大島", FlagVariants},
        {"茅ヶ崎市", "茅ケ崎市", FlagVariants},
        {"寺町通", "寺町通", FlagVariants},
    };
    for (const Case &c : cases) {
        const AddressState state = normalized(c.query);
        EXPECT_EQ(queryOf(state), characters(c.normalized)) << c.query;
        // The exact comparison covers the low six bits without FlagVariants. That flag is checked
        // in one direction: a case that names it requires it, and a case that does not name it
        // passes either way.
        EXPECT_EQ(state.flags & ~FlagVariants & 0x3F, c.flags & ~FlagVariants & 0x3F) << c.query;
        if (c.flags & FlagVariants) {
            EXPECT_TRUE(state.flags & FlagVariants) << c.query;
        }
    }
}

TEST(PostalNotation, Marks)
{
    // １２ after another character: 十 marked as the １ it replaced, the digit as its row.
    AddressState twelve = normalized("西１２");
    EXPECT_EQ(twelve.marks[1], MarkTenFor1X);
    EXPECT_EQ(twelve.marks[2], 2);
    EXPECT_EQ(twelve.marks[3], 0);
    // 嶋 becomes 島, marked with 嶋's row; 島 itself carries its partner.
    EXPECT_EQ(normalized("大嶋").marks[1], 99);
    EXPECT_EQ(normalized("大島").marks[1], 0x8063);
    // No match may end inside 二十三.
    const AddressState number = normalized("見川二十三");
    // Entry n stands for the gap before character n: 二 is at 2, so entries 3 and 4 lie inside the
    // number and 5 is its end.
    EXPECT_EQ(number.boundary[3], 1);
    EXPECT_EQ(number.boundary[4], 1);
    EXPECT_EQ(number.boundary[5], 0);
    // The separator between numbers is kept as the first separator position.
    const AddressState separated = normalized("栄町３-５");
    EXPECT_EQ(separated.separators[0], 3);
    EXPECT_EQ(separated.separators[1], 0);
    EXPECT_EQ(normalized("寺町通").tsuPosition, 3);
}

TEST(PostalNotation, Conversion)
{
    struct Case
    {
        const char *query;
        // Characters at the start of the query taken by the municipality: 3 for 水戸市, 6 for 京都市中京区.
        int matched;
        const char *text;
        const char *converted; // null: the text cannot be read as the query
        int ending;
    };
    const Case cases[] = {
        {"水戸市中町", 3, "仲町", "中町", 0},
        {"水戸市大島", 3, "大嶋", "大島", 0},
        {"水戸市南町一番", 3, "南町１番", "南町一番", 0},
        {"水戸市見川十二", 3, "見川１２", "見川十二", 0},
        {"京都市中京区寺町通", 6, "寺町通り", "寺町通", 0},
        {"京都市中京区寺町通り", 6, "寺町通", "寺町通り", 0},
        {"水戸市栄町三の五", 3, "栄町三番五", "栄町三ノ五", 0},
        {"水戸市内幸", 3, "内幸町", "内幸", 1},
        {"水戸市中町", 3, "東町", nullptr, 0},
    };
    for (const Case &c : cases) {
        AddressState state = normalized(c.query);
        state.matched = c.matched;
        const QList<quint16> text = characters(c.text);
        int converted = 0;
        const int result = yuragi_conv(text.constData(), int(text.size()), 1, c.matched, &state, &converted);
        if (!c.converted) {
            EXPECT_EQ(result, -1) << c.query;
            continue;
        }
        ASSERT_EQ(result, 0) << c.query << " " << c.text;
        // On success state.text holds the dictionary text in the query's notation: 南町１番 comes back
        // as 南町一番. 内幸町 against a query that stops at 内幸 comes back shortened, with ending set to
        // 1.
        EXPECT_EQ(QList<quint16>(state.text, state.text + converted), characters(c.converted))
            << c.query << " " << c.text;
        EXPECT_EQ(state.ending, c.ending) << c.query;
    }
}

TEST(PostalNotation, HokkaidoBlocks)
{
    AddressState state = normalized("北区一西");
    state.entryPrefecture = 1;
    const QList<quint16> text = characters("一条西");
    int converted = 0;
    ASSERT_EQ(yuragi_conv(text.constData(), int(text.size()), 1, 2, &state, &converted), 0);
    EXPECT_EQ(QList<quint16>(state.text, state.text + converted), characters("一西"));
    // State and text are otherwise the same as above, so the prefecture alone decides whether the
    // left-out 条 is accepted.
    state.entryPrefecture = 13;
    EXPECT_EQ(yuragi_conv(text.constData(), int(text.size()), 1, 2, &state, &converted), -1);
}

} // namespace
