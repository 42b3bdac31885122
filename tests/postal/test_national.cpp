#include "postalfixture.h"
#include "postalnationallist.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <random>

using namespace OzTest;

namespace {

// The national list that bench/postal fetches and converts; the test runs only where it is present.
TEST_F(PostalTest, NationalListSampledCodes)
{
    const QString dir = QStringLiteral(OZ_POSTAL_NATIONAL_DIR);
    const QString dictionary = dir + QLatin1String("/yubin02.dat");
    if (!QFile::exists(dictionary))
        GTEST_SKIP() << "no national list at " << qPrintable(dir);
    const QList<PostalRow> rows = readNationalList(dir + QLatin1String("/package/zipdata"));
    ASSERT_GT(rows.size(), 100000);
    const QString installed = sysRoot() + QLatin1String(Path_hrom_dic);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).absolutePath()));
    ASSERT_TRUE(QFile::link(dictionary, installed));
    ASSERT_EQ(open(), 1);

    std::mt19937 random(20261215);
    std::uniform_int_distribution<qsizetype> pick(0, rows.size() - 2);
    for (int i = 0; i < 200; ++i) {
        const qsizetype index = pick(random);
        const PostalRow &row = rows.at(index);
        const PostalAnswer answer = search(row.code.constData(), 4);
        EXPECT_EQ(answer.result, 1) << row.code.constData();
        EXPECT_EQ(answer.records, QList<QByteArray>{PostalDictionaryWriter::listedText(row)}) << row.code.constData();
        const PostalAnswer next = step(row.code.constData(), 0, 4);
        EXPECT_EQ(next.near, rows.at(index + 1).code) << row.code.constData();
        EXPECT_EQ(next.records, QList<QByteArray>{PostalDictionaryWriter::listedText(rows.at(index + 1))});
        if (index > 0) {
            EXPECT_EQ(step(row.code.constData(), 1, 4).near, rows.at(index - 1).code) << row.code.constData();
        }
    }
}

} // namespace

namespace {

// Addresses taken from the national list find their own code, with and without the prefecture.
TEST_F(PostalTest, NationalListSampledAddresses)
{
    const QString dir = QStringLiteral(OZ_POSTAL_NATIONAL_DIR);
    const QString dictionary = dir + QLatin1String("/yubin02.dat");
    if (!QFile::exists(dictionary))
        GTEST_SKIP() << "no national list at " << qPrintable(dir);
    const QList<PostalRow> rows = readNationalList(dir + QLatin1String("/package/zipdata"));
    const QString installed = sysRoot() + QLatin1String(Path_hrom_dic);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).absolutePath()));
    ASSERT_TRUE(QFile::link(dictionary, installed));
    ASSERT_EQ(open(), 1);

    // An address that several codes share (the floors of a building) may have more codes than fit.
    QHash<QString, int> shared;
    for (const PostalRow &row : rows)
        ++shared[row.municipality + row.town];
    std::mt19937 random(20261216);
    std::uniform_int_distribution<qsizetype> pick(0, rows.size() - 1);
    int tried = 0;
    while (tried < 200) {
        const PostalRow &row = rows.at(pick(random));
        if (row.town.isEmpty() || row.town.contains(QChar(0xFF08)) || row.municipality.size() + row.town.size() > 38
            || shared.value(row.municipality + row.town) > 20)
            continue;
        ++tried;
        for (const bool withPrefecture : {true, false}) {
            QByteArray address = PostalDictionaryWriter::jis(row.municipality + row.town);
            if (withPrefecture)
                address.prepend(PostalDictionaryWriter::prefectureName(row.prefecture));
            std::vector<char> out(20 * 8);
            const int found = Adr2ZipSearch(address.constData(), 20, out.data(), dic());
            QList<QByteArray> codes;
            for (int i = 0; i < found; ++i)
                codes.append(QByteArray(out.data() + 8 * i));
            EXPECT_TRUE(codes.contains(row.code))
                << row.code.constData() << " " << qPrintable(row.municipality + row.town) << " "
                << (withPrefecture ? "with" : "without") << " prefecture: " << found;
        }
    }
}

} // namespace
