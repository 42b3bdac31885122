// The postal dictionary reader under libFuzzer: ZipInit on a fuzzed file, then the code, nearest-code
// and address searches.
// An input is one of three kinds, by its first byte: a whole file (its magic, type and length field
// mended so it passes the first checks), or edits to a generated dictionary, alone or with a patch, so
// damage reaches every section from the first run.
#include <oz/ydic.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The generated dictionary, patch and addresses that fuzz_postal_samples wrote at build time.
struct Samples
{
    QTemporaryDir root;
    QByteArray dictionary;
    QByteArray patch;
    QList<QByteArray> addresses;
};

Samples &samples()
{
    static Samples instance;
    return instance;
}

QByteArray readSample(const char *name)
{
    QFile file(QStringLiteral(OZ_POSTAL_FUZZ_SAMPLES "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

void searchAddresses(ydic_info *dic)
{
    for (const QByteArray &address : samples().addresses) {
        char out[3 * 8];
        Adr2ZipSearch(address.constData(), 3, out, dic);
    }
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
    s.dictionary = readSample("dictionary.dat");
    s.patch = readSample("patch.dat");
    s.addresses = readSample("addresses.txt").split('\n');
    if (s.dictionary.isEmpty() || s.patch.isEmpty()) {
        fprintf(stderr, "fuzz_postal: no samples in %s\n", OZ_POSTAL_FUZZ_SAMPLES);
        abort();
    }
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
        searchAddresses(dic);
    }
    ZipFin(dic);
    return 0;
}
