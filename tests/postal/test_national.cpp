#include "postalfixture.h"
#include "postalnationallist.h"

#include <QDir>
#include <QFile>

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
