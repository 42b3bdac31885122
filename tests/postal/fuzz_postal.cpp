// The postal dictionary reader under libFuzzer: ZipInit on a fuzzed file, then the searches.
// An input is one of three kinds, by its first byte: a whole file (its magic, type and length field
// mended so it passes the first checks), or edits to a generated dictionary, alone or with a patch, so
// damage reaches every section from the first run.
#include "postaldictionary.h"

#include <oz/ydic.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Samples
{
    QTemporaryDir root;
    QByteArray dictionary;
    QByteArray patch;
};

Samples &samples()
{
    static Samples instance;
    return instance;
}

QList<OzTest::PostalRow> rows()
{
    const auto row = [](const char *code, int prefecture, const char *municipality, const char *town,
                        OzTest::PostalRow::Kind kind = OzTest::PostalRow::Listed) {
        return OzTest::PostalRow{code, prefecture, QString::fromUtf8(municipality), QString::fromUtf8(town), kind};
    };
    return {row("0010000", 1, "札幌市北区", ""), row("0010010", 1, "札幌市北区", "北十条西"),
            row("1000003", 13, "千代田区", "一ツ橋{（１丁目）}"), row("1000004", 13, "千代田区", "大手町[（除く）]"),
            row("1000005", 13, "千代田区", "丸の内", OzTest::PostalRow::FullAddress),
            row("1000006", 11, "川口市", "本町"), row("1000008", 13, "千代田区", "永田町", OzTest::PostalRow::Unlisted),
            row("1000009", 13, "千代田区", "霞が関", OzTest::PostalRow::Exclusion), row("9999999", 47, "国頭郡", "東町")};
}

void writeFile(const char *devicePath, const QByteArray &bytes)
{
    const QString path = samples().root.path() + QLatin1String(devicePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

void removeFile(const char *devicePath)
{
    QFile::remove(samples().root.path() + QLatin1String(devicePath));
}

// Edits of three bytes each: a 16-bit offset into the file and the byte to put there.
QByteArray edited(QByteArray file, const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const int offset = (data[i] << 8 | data[i + 1]) % file.size();
        file[offset] = char(data[i + 2]);
    }
    return file;
}

void mendHeader(QByteArray &file, char type)
{
    if (file.size() < 100)
        return;
    file[0] = char(0xFF);
    file[1] = 0x00;
    file[2] = 0x28;
    file[3] = type;
    const quint32 size = quint32(file.size());
    for (int i = 0; i < 4; ++i)
        file[96 + i] = char(size >> (24 - 8 * i));
}

void search(ydic_info *dic, const char *zip)
{
    for (int max : {1, 3, 20}) {
        std::vector<char> out(std::size_t(max) * 81);
        char near[8];
        Zip2AdrSearch(zip, max, out.data(), dic);
        Zip2AdrSearchNP(zip, max, 0, near, out.data(), dic);
        Zip2AdrSearchNP(zip, max, 1, near, out.data(), dic);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Samples &s = samples();
    qputenv("OZ_SYSROOT", QFile::encodeName(s.root.path()));
    OzTest::PostalFileOptions options;
    options.version = 3;
    options.blockBytes = 24;
    s.dictionary = OzTest::PostalDictionaryWriter::dictionary(rows(), options);
    options.base = 3;
    options.version = 4;
    s.patch = OzTest::PostalDictionaryWriter::patch(
        {OzTest::PostalRow{"1000050", 13, QStringLiteral("千代田区"), QStringLiteral("新設町")}}, {"1000004"}, rows(),
        options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Samples &s = samples();
    const uint8_t kind = data[0] % 3;
    ++data;
    --size;
    removeFile(Path_cfsh_pch);
    if (kind == 0) {
        QByteArray file(reinterpret_cast<const char *>(data), int(size));
        mendHeader(file, 2);
        writeFile(Path_hrom_dic, file);
    } else if (kind == 1) {
        writeFile(Path_hrom_dic, edited(s.dictionary, data, size));
    } else {
        writeFile(Path_hrom_dic, s.dictionary);
        writeFile(Path_cfsh_pch, edited(s.patch, data, size));
    }

    ydic_info *dic = nullptr;
    if (ZipInit(&dic) > 0) {
        for (const char *zip : {"0010010", "1000004", "1000050", "1000007", "5000000", "9999999", "0000000"})
            search(dic, zip);
    }
    ZipFin(dic);
    return 0;
}
