// Writes the generated dictionary, patch and addresses that fuzz_postal starts from.
// Usage: fuzz_postal_samples <folder>
#include "postaldictionary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

OzTest::PostalRow row(const char *code, int prefecture, const char *municipality, const char *town,
                      OzTest::PostalRow::Kind kind = OzTest::PostalRow::Listed)
{
    return {code, prefecture, QString::fromUtf8(municipality), QString::fromUtf8(town), kind};
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Empty bytes count as a failure and are tested first, so a dictionary that could not be
    // generated leaves no file behind. A short write fails too.
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    // Mixes the row kinds with empty towns, bracket marks and numerals, to give the searches
    // different paths to take.
    const QList<OzTest::PostalRow> rows = {
        row("0010000", 1, "札幌市北区", ""), row("0010010", 1, "札幌市北区", "北十条西"),
        row("1000003", 13, "千代田区", "一ツ橋{（１丁目）}"), row("1000004", 13, "千代田区", "大字大手町[（除く）]"),
        row("1000005", 13, "千代田区", "丸の内", OzTest::PostalRow::FullAddress),
        row("1000006", 11, "川口市", "本町"), row("1000008", 13, "千代田区", "永田町", OzTest::PostalRow::Unlisted),
        row("1000009", 13, "千代田区", "霞が関", OzTest::PostalRow::Exclusion), row("3140000", 8, "鹿嶋市", ""),
        row("8490000", 41, "鹿島市", ""), row("6048001", 26, "京都市中京区", "秋野々町"),
        row("3000003", 8, "水戸市", "栄町三ノ五"), row("9999999", 47, "国頭郡", "東町")};
    OzTest::PostalFileOptions options;
    options.version = 3;
    options.blockBytes = 24;
    const QByteArray dictionary = OzTest::PostalDictionaryWriter::dictionary(rows, options);
    // The options are reused for the patch: it builds on version 3, the dictionary above, and is
    // itself version 4.
    options.base = 3;
    options.version = 4;
    // Adds 1000050 and removes 1000004, two of the codes that fuzz_postal looks up.
    const QByteArray patch = OzTest::PostalDictionaryWriter::patch({row("1000050", 13, "千代田区", "新設町")},
                                                                   {"1000004"}, rows, options);
    QByteArray addresses;
    // Several addresses are spelt differently from their rows, such as １０ for 十 or ３-５ for 三ノ五.
    // Each ends with a newline, at which fuzz_postal splits, so its list closes with an empty
    // address.
    for (const char *address : {"東京都千代田区大手町", "千代田区一ツ橋（１丁目）", "川口市本町", "鹿島市", "北区北１０条西",
                                "京都市中京区烏丸通二条下る秋野々町", "水戸市栄町３-５", "千代田区新設町"})
        addresses += OzTest::PostalDictionaryWriter::jis(QString::fromUtf8(address)) + '\n';
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    if (!write(folder + QLatin1String("/dictionary.dat"), dictionary) || !write(folder + QLatin1String("/patch.dat"), patch)
        || !write(folder + QLatin1String("/addresses.txt"), addresses)) {
        fprintf(stderr, "fuzz_postal_samples: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
