/*
 * Compares the postal code lookup with a complete list of codes instead of small samples. The
 * fixture reads the source rows, links the dictionary converted from them into the test root and
 * opens it, so the rows serve as expected answers. Codes are checked through search() and step(),
 * addresses through addressCodes(), first as the list writes them and then in altered spellings.
 * Rows are drawn with fixed seeds or at a fixed stride, which makes a failing row easy to meet
 * again.
 */
#include "postalfixture.h"
#include "postalnationallist.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <functional>
#include <random>

using namespace OzTest;

namespace {

// The national list that the CTest fixture postal_national_list fetches and converts, installed as
// the internal dictionary; its tests are skipped, saying why, where it could not be had.
class NationalList : public PostalTest
{
protected:
    void SetUp() override
    {
        PostalTest::SetUp();
        const QString dir = QStringLiteral(OZ_POSTAL_NATIONAL_DIR);
        const QString dictionary = dir + QLatin1String("/yubin02.dat");
        if (!QFile::exists(dictionary)) {
            QFile reason(dir + QLatin1String("/unavailable"));
            const QByteArray why = reason.open(QIODevice::ReadOnly) ? reason.readAll().trimmed()
                                                                   : QByteArray("not fetched (run it through ctest)");
            GTEST_SKIP() << "no national list in " << qPrintable(dir) << ": " << why.constData();
        }
        m_rows = readNationalList(dir + QLatin1String("/package/zipdata"));
        // A fatal failure in SetUp() keeps the test body from running. SampledCodes relies on
        // this, as its random range from 0 to size - 2 needs at least two rows.
        ASSERT_GT(m_rows.size(), 100000);
        const QString installed = sysRoot() + QLatin1String(Path_hrom_dic);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).absolutePath()));
        // link() fails if something already has that name, so the test root must start without an
        // internal dictionary.
        ASSERT_TRUE(QFile::link(dictionary, installed));
        ASSERT_EQ(open(), 1);
        for (const PostalRow &row : m_rows)
            ++m_shared[row.municipality + row.town];
    }
    const QList<PostalRow> &rows() const { return m_rows; }
    // An address that several codes share (the floors of a building) may have more codes than fit.
    bool sharedByMany(const PostalRow &row) const { return m_shared.value(row.municipality + row.town) > 20; }

private:
    QList<PostalRow> m_rows;
    // Rows per municipality and town. The prefecture is not in the key, because a search without
    // it cannot tell such rows apart. The address tests ask for 20 codes: a group of 20 still
    // fits, while in a group of 21 the wanted code could be cut off.
    QHash<QString, int> m_shared;
};

// Codes sampled from the list list their addresses and step to their neighbours in the list.
TEST_F(NationalList, SampledCodes)
{
    const QList<PostalRow> &rows = this->rows();
    std::mt19937 random(20261215);
    // The last row is left out because the loop reads index + 1: with 100001 rows the highest
    // index drawn is 99999, whose next row is 100000.
    std::uniform_int_distribution<qsizetype> pick(0, rows.size() - 2);
    for (int i = 0; i < 200; ++i) {
        const qsizetype index = pick(random);
        const PostalRow &row = rows.at(index);
        const PostalAnswer answer = search(row.code.constData(), 4);
        EXPECT_EQ(answer.result, 1) << row.code.constData();
        EXPECT_EQ(answer.records, QList<QByteArray>{PostalDictionaryWriter::listedText(row)}) << row.code.constData();
        // Direction 0 moves up the list and 1 moves down. The expected neighbour is the adjacent
        // row, which holds as long as the rows are ordered by code and no code occurs twice.
        const PostalAnswer next = step(row.code.constData(), 0, 4);
        EXPECT_EQ(next.near, rows.at(index + 1).code) << row.code.constData();
        EXPECT_EQ(next.records, QList<QByteArray>{PostalDictionaryWriter::listedText(rows.at(index + 1))});
        if (index > 0) {
            EXPECT_EQ(step(row.code.constData(), 1, 4).near, rows.at(index - 1).code) << row.code.constData();
        }
    }
}

// Addresses taken from the national list find their own code, with and without the prefecture.
TEST_F(NationalList, SampledAddresses)
{
    const QList<PostalRow> &rows = this->rows();
    std::mt19937 random(20261216);
    std::uniform_int_distribution<qsizetype> pick(0, rows.size() - 1);
    int tried = 0;
    while (tried < 200) {
        const PostalRow &row = rows.at(pick(random));
        if (row.town.isEmpty() || row.town.contains(QChar(0xFF08)) || row.municipality.size() + row.town.size() > 38
            || sharedByMany(row))
            continue;
        ++tried;
        for (const bool withPrefecture : {true, false}) {
            QByteArray address = PostalDictionaryWriter::jis(row.municipality + row.town);
            if (withPrefecture)
                address.prepend(PostalDictionaryWriter::prefectureName(row.prefecture));
            int found = 0;
            const QList<QByteArray> codes = addressCodes(address, 20, &found);
            EXPECT_TRUE(codes.contains(row.code))
                << row.code.constData() << " " << qPrintable(row.municipality + row.town) << " "
                << (withPrefecture ? "with" : "without") << " prefecture: " << found;
        }
    }
}

// Addresses of the national list written the other ways people write them still find their code.
TEST_F(NationalList, AddressVariants)
{
    const QList<PostalRow> &rows = this->rows();
    const QString wideDigits = QStringLiteral("０１２３４５６７８９");
    const QString kanjiDigits = QStringLiteral("〇一二三四五六七八九");
    // A single digit before 丁目 in the other notation.
    const auto swapBlockNumber = [&](const QString &town, const QString &from, const QString &to) {
        // This object just supplies the pattern text; the expression that is matched is built
        // below, with the wanted digits in place of %1.
        static const QRegularExpression block(QStringLiteral("(^|[^０-９〇-九十])([%1])丁目"));
        QString result = town;
        const QRegularExpressionMatch match =
            QRegularExpression(block.pattern().arg(from)).match(town);
        if (!match.hasMatch())
            return QString();
        result[match.capturedStart(2)] = to.at(from.indexOf(match.captured(2)));
        return result;
    };
    struct Variant
    {
        const char *name;
        std::function<QString(const PostalRow &)> write; // the municipality and town, or null
    };
    const Variant variants[] = {
        {"大字 left out",
         [](const PostalRow &r) {
             return r.town.contains(QStringLiteral("大字")) ? r.municipality + QString(r.town).remove(QStringLiteral("大字"))
                                                            : QString();
         }},
        {"番地 as 番",
         [](const PostalRow &r) {
             return r.town.contains(QStringLiteral("番地"))
                        ? r.municipality + QString(r.town).replace(QStringLiteral("番地"), QStringLiteral("番"))
                        : QString();
         }},
        {"digit as kanji",
         [&](const PostalRow &r) {
             const QString town = swapBlockNumber(r.town, wideDigits.mid(1), kanjiDigits.mid(1));
             return town.isNull() ? town : r.municipality + town;
         }},
        {"kanji as digit",
         [&](const PostalRow &r) {
             const QString town = swapBlockNumber(r.town, kanjiDigits.mid(1), wideDigits.mid(1));
             return town.isNull() ? town : r.municipality + town;
         }},
        {"dash as ノ",
         [](const PostalRow &r) {
             // １－２ becomes １ノ２. In １－２－３ the first match uses up the ２, so the second dash stays.
             static const QRegularExpression dash(QStringLiteral("([０-９])－([０-９])"));
             return dash.match(r.town).hasMatch() ? r.municipality + QString(r.town).replace(dash, QStringLiteral("\\1ノ\\2"))
                                                  : QString();
         }},
        {"島 as 嶋",
         [](const PostalRow &r) {
             return r.town.contains(QChar(0x5CF6)) ? r.municipality + QString(r.town).replace(QChar(0x5CF6), QChar(0x5D8B))
                                                   : QString();
         }},
        {"Kyoto street description",
         [](const PostalRow &r) {
             // Accepts ward names of one or two characters before 区, such as 北区 or 中京区, except the
             // four in the lookahead. The street words go between ward and town, where the search
             // has to drop them.
             static const QRegularExpression ward(QStringLiteral("^京都市(?!右京区|西京区|山科区|伏見区)..?区$"));
             return ward.match(r.municipality).hasMatch() && !r.town.isEmpty()
                        ? r.municipality + QStringLiteral("烏丸通二条下る") + r.town
                        : QString();
         }},
    };
    for (const Variant &variant : variants) {
        int tried = 0;
        // The stride of 7 spreads the samples over more of the list than consecutive rows would.
        // Empty towns need no test here, because each variant returns null for them.
        for (qsizetype i = 0; i < rows.size() && tried < 25; i += 7) {
            const PostalRow &row = rows.at(i);
            if (row.town.contains(QChar(0xFF08)) || sharedByMany(row))
                continue;
            const QString written = variant.write(row);
            if (written.isNull() || written.size() > 38)
                continue;
            ++tried;
            const QByteArray address = PostalDictionaryWriter::jis(written);
            int found = 0;
            const QList<QByteArray> codes = addressCodes(address, 20, &found);
            EXPECT_TRUE(codes.contains(row.code)) << variant.name << ": " << row.code.constData() << " "
                                                  << qPrintable(written) << " gave " << found;
        }
        // Without this, a variant that fits no row would pass without a single search.
        EXPECT_GT(tried, 0) << variant.name;
    }
}

} // namespace
