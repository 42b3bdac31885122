// libFuzzer target for the Exif thumbnail reader: every input is a file to load, walk and read.
#include <oz/ozexif.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Tags whose values the walk reads: orientation, the Exif and GPS pointers, the thumbnail.
const unsigned short Tags[] = {0x0100, 0x0112, 0x011A, 0x0201, 0x0202, 0x8769, 0x8825, 0x9003};

// Kept as plain bytes: the exit handler that removes the file runs after static objects are gone.
char g_input[4096];

QString inputPath()
{
    return QFile::decodeName(g_input);
}

void removeInput()
{
    ::unlink(g_input);
}

// Reads every value the reader hands out, so a pointer past the loaded bytes shows.
unsigned touch(const unsigned char *bytes, long length)
{
    unsigned sum = 0;
    for (long i = 0; i < length; ++i)
        sum += bytes[i];
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/fuzz_exif-%1.jpg").arg(::getpid()));
    qstrncpy(g_input, path.constData(), sizeof g_input);
    std::atexit(removeInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(inputPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    OzExif exif;
    if (!exif.load(inputPath()))
        return 0;
    volatile unsigned sink = 0;
    if (unsigned char *app1 = exif.findAPP1())
        sink = sink + touch(app1, 2);
    for (unsigned char *ifd = exif.findFirstIFD(); ifd; ifd = exif.findNextIFD(ifd)) {
        for (unsigned short tag : Tags) {
            if (unsigned char *entry = exif.findIFDTag(ifd, tag))
                sink = sink + touch(entry, 12);
            for (unsigned short type = 1; type <= 12; ++type) {
                const unsigned needed = exif.getIFD(ifd, tag, type, nullptr, 0);
                if (needed == 0 || needed > 4096)
                    continue;
                unsigned char *buffer = static_cast<unsigned char *>(std::malloc(needed));
                if (exif.getIFD(ifd, tag, type, buffer, needed) == needed)
                    sink = sink + touch(buffer, long(needed));
                std::free(buffer);
            }
        }
    }
    if (const unsigned char *thumbnail = exif.getThumbnail())
        sink = sink + touch(thumbnail, exif.getThumbnailLength());
    return 0;
}
