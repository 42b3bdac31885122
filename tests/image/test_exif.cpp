// The Exif thumbnail reader on JPEG files made here, whole, damaged and cut short.

#include <builders.h>
#include <environment.h>

#include <oz/ozexif.h>

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The parts of a camera-like JPEG file with an Exif block, and the file they make.
struct ExifFile
{
    // Governs the integers of the TIFF part and, unless order is set, the two byte-order bytes.
    // The JPEG segment lengths stay big-endian.
    bool littleEndian = false;
    bool jfif = false;
    bool exifHeader = true;
    bool secondDirectory = true;
    // Changing this does not change how the integers are written, so "IM" differs from a good
    // big-endian file in one byte.
    QByteArray order;          // the two byte-order bytes; empty: "II" or "MM"
    quint16 magic = 42;
    // Changes to the thumbnail entries of IFD1.
    quint16 offsetType = 4;
    quint32 offsetCount = 1;
    // Kept in 64 bits for shifts close to 2^32; the sum is cut to 32 bits when the entry is
    // written.
    qint64 offsetShift = 0;    // added to the thumbnail's real offset
    bool selfLoop = false;     // IFD0 names itself as the next directory
    // A restart marker and a comment larger than a first read between FF D8 and the Exif block.
    bool moreSegments = false;
    QSize pictureSize = QSize(320, 240);
    // Where the APP1 segment's length says it ends; the rest of the Exif block follows in the
    // file all the same.
    enum SegmentEnd { AfterThumbnail, InsideThumbnail, BeforeThumbnail, BeforeIfd1, InsideHeader };
    // Used by build() as an index into its array of ends, which must keep the order of the
    // enumerators.
    SegmentEnd segmentEnd = AfterThumbnail;

    // This and the offsets below are filled by build() and mean nothing before it has run.
    QByteArray thumbnail;
    // Offsets in the file of the boundaries between its pieces, and of the thumbnail.
    std::vector<int> boundaries;
    int app1Start = 0;
    int thumbnailStart = 0;

    // Assembles the file from the fields above and records where its pieces lie. A second call
    // starts the records afresh.
    QByteArray build();

private:
    // Takes 32 bits and keeps the low 16, so that entry() can pass its value through unchanged.
    QByteArray u16(quint32 v) const;
    QByteArray u32(quint32 v) const;
    QByteArray entry(quint16 tag, quint16 type, quint32 count, quint32 value) const;
};

QByteArray ExifFile::u16(quint32 v) const
{
    char b[2];
    if (littleEndian)
        qToLittleEndian(quint16(v), b);
    else
        qToBigEndian(quint16(v), b);
    // The explicit length matters: big-endian 1 is the bytes 00 01, which would end at once if
    // read as a C string.
    return QByteArray(b, 2);
}

QByteArray ExifFile::u32(quint32 v) const
{
    char b[4];
    if (littleEndian)
        qToLittleEndian(v, b);
    else
        qToBigEndian(v, b);
    return QByteArray(b, 4);
}

// One directory entry of 2 + 2 + 4 + 4 = 12 bytes. Big-endian, entry(0x0112, 3, 1, 1) gives 01 12,
// 00 03, 00 00 00 01, 00 01 00 00.
QByteArray ExifFile::entry(quint16 tag, quint16 type, quint32 count, quint32 value) const
{
    // A SHORT value stands left-aligned in the value field.
    const QByteArray field = type == 3 && count == 1 ? u16(value) + QByteArray(2, '\0') : u32(value);
    return u16(tag) + u16(type) + u32(count) + field;
}

// For JPEG segment lengths, which are big-endian whatever byte order the Exif block has.
QByteArray u16Big(quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray jpegOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

QByteArray ExifFile::build()
{
    // The tests decode the thumbnail found and expect this 40 x 30 size, which no picture written
    // after the block has.
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    thumbnail = jpegOf(small);

    // The TIFF structure: header, IFD0 with one entry, IFD1 with the thumbnail's two entries.
    const quint32 ifd0 = 8;
    // A directory is a 2-byte count, 12 bytes for each entry and the 4-byte offset of the next
    // directory: 18 bytes here and 30 for IFD1. Offsets count from the start of the TIFF header,
    // which puts IFD1 at 8 + 18 = 26 and the thumbnail at 26 + 30 = 56. These sums must follow any
    // change to the entries written below.
    const quint32 ifd0Size = 2 + 12 + 4;
    const quint32 ifd1 = ifd0 + ifd0Size;
    const quint32 ifd1Size = 2 + 2 * 12 + 4;
    const quint32 thumbnailOffset = ifd1 + ifd1Size;
    // 2 bytes of order, 2 of magic and 4 of offset make the 8 bytes after which IFD0 begins.
    QByteArray tiff = (order.isEmpty() ? QByteArray(littleEndian ? "II" : "MM") : order) + u16(magic) + u32(ifd0);
    // The last field is the link to the next directory: 8 for the loop, 26 for IFD1, or 0 for the
    // end of the chain. selfLoop wins over secondDirectory.
    tiff += u16(1) + entry(0x0112, 3, 1, 1) + u32(selfLoop ? ifd0 : secondDirectory ? ifd1 : 0);
    tiff += u16(2) + entry(0x0201, offsetType, offsetCount, quint32(thumbnailOffset + offsetShift))
            + entry(0x0202, 4, 1, quint32(thumbnail.size())) + u32(0);
    tiff += thumbnail;

    // The length of 6 keeps the two zero bytes. The wrong name differs in one letter and has the
    // same length, so the offsets after it do not move.
    const QByteArray body = (exifHeader ? QByteArray("Exif\0\0", 6) : QByteArray("Exig\0\0", 6)) + tiff;
    QByteArray file("\xFF\xD8", 2);
    boundaries = {2};
    if (jfif) {
        // The length field 0x10 counts itself and the data but not the marker: 2 + 16 = 18 bytes.
        file += QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
        boundaries.push_back(file.size());
    }
    if (moreSegments) {
        const QByteArray comment(5000, 'c');
        // FF D0 is a marker with no length field, so a reader must step over two bytes there,
        // whereas the comment after it is skipped by its length, 5002.
        file += QByteArray("\xFF\xD0\xFF\xFE", 4) + u16Big(quint16(comment.size() + 2)) + comment;
        boundaries.push_back(file.size());
    }
    const int tiffInBody = 6;
    // How many bytes of body the segment claims, in the order of SegmentEnd. Body offsets are TIFF
    // offsets plus the 6 bytes of the Exif name: the thumbnail starts at 62 and IFD1 at 32, while
    // 4 falls inside the name itself.
    const int ends[] = {int(body.size()), int(body.size()) - 1, tiffInBody + int(thumbnailOffset),
                        tiffInBody + int(ifd1), 4};
    // The length field counts its own two bytes, so a claim of 4 body bytes is written as 6.
    const quint16 length = quint16(ends[segmentEnd] + 2);
    app1Start = file.size();
    file += QByteArray("\xFF\xE1", 2) + u16Big(length);
    boundaries.push_back(file.size());
    // The base for the TIFF offsets. With no segment before the Exif block it is 2 + 4 + 6 = 12,
    // which puts the thumbnail at 12 + 56 = 68 in the file.
    const int tiffStart = file.size() + tiffInBody;
    boundaries.push_back(tiffStart);
    file += body;
    for (quint32 at : {ifd0, ifd1, thumbnailOffset})
        boundaries.push_back(tiffStart + int(at));
    thumbnailStart = tiffStart + int(thumbnailOffset);
    boundaries.push_back(file.size());
    // The picture itself, without its own start marker.
    const QImage picture = OzTest::makePattern(pictureSize.width(), pictureSize.height());
    // The first two bytes are the start marker, and the file already begins with one.
    file += jpegOf(picture).mid(2);
    boundaries.push_back(file.size());
    return file;
}

class ExifTest : public OzTest::Environment
{
protected:
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("photo.jpg"))
    {
        // Calls without a name share one path, so the loops below overwrite the same photo again
        // and again.
        return writeFile(root() + QLatin1Char('/') + name, bytes);
    }
};

struct ThumbnailCase
{
    const char *name;
    // Applied to a default ExifFile before build(), so a case names just what sets it apart from a
    // good file.
    std::function<void(ExifFile &)> change;
    bool found;
};

TEST_F(ExifTest, FindsTheThumbnailOnlyInAWellFormedBlock)
{
    // The refused cases each spoil one thing. A count of 0x40000000 LONGs would take 2^32 bytes,
    // which is 0 in 32-bit arithmetic. The wrapping offset is 56 + 0xFFFFFFF0 - 62 = 0xFFFFFFEA,
    // to which the thumbnail's length cannot be added in 32 bits without overflow. The SHORT
    // offset still holds the right value, 56, and fails on its type alone.
    const ThumbnailCase cases[] = {
        {"big-endian", [](ExifFile &) {}, true},
        {"little-endian", [](ExifFile &f) { f.littleEndian = true; }, true},
        {"after a JFIF segment", [](ExifFile &f) { f.jfif = true; }, true},
        {"not Exif", [](ExifFile &f) { f.exifHeader = false; }, false},
        {"no IFD1", [](ExifFile &f) { f.secondDirectory = false; }, false},
        {"IFD0 names itself next", [](ExifFile &f) { f.selfLoop = true; }, false},
        {"byte order I M", [](ExifFile &f) { f.order = "IM"; }, false},
        {"byte order X X", [](ExifFile &f) { f.order = "XX"; }, false},
        {"43, not 42", [](ExifFile &f) { f.magic = 43; }, false},
        {"offset as SHORT", [](ExifFile &f) { f.offsetType = 3; }, false},
        {"two offsets", [](ExifFile &f) { f.offsetCount = 2; }, false},
        {"huge offset count", [](ExifFile &f) { f.offsetCount = 0x40000000; }, false},
        {"thumbnail past the end", [](ExifFile &f) { f.offsetShift = 1000000; }, false},
        {"offset wraps round", [](ExifFile &f) { f.offsetShift = 0xFFFFFFF0LL - 62; }, false},
        {"after a restart marker and a long comment", [](ExifFile &f) { f.moreSegments = true; }, true},
        {"a camera-sized picture after the block", [](ExifFile &f) { f.pictureSize = QSize(2400, 1800); }, true},
        // The Exif data lies in the file, but not inside its segment.
        {"last thumbnail byte past the segment", [](ExifFile &f) { f.segmentEnd = ExifFile::InsideThumbnail; }, false},
        {"thumbnail past the segment", [](ExifFile &f) { f.segmentEnd = ExifFile::BeforeThumbnail; }, false},
        {"IFD1 past the segment", [](ExifFile &f) { f.segmentEnd = ExifFile::BeforeIfd1; }, false},
        {"segment ends in its header", [](ExifFile &f) { f.segmentEnd = ExifFile::InsideHeader; }, false},
    };
    for (const ThumbnailCase &c : cases) {
        SCOPED_TRACE(c.name);
        ExifFile file;
        c.change(file);
        // Comes before the checks because it also fills the thumbnail and offsets they compare
        // with.
        const QByteArray bytes = file.build();
        OzExif exif(write(bytes));
        const unsigned char *thumbnail = exif.getThumbnail();
        if (!c.found) {
            // A refusal shows in both getters: a null pointer and a length of 0.
            EXPECT_EQ(thumbnail, nullptr);
            EXPECT_EQ(exif.getThumbnailLength(), 0);
            continue;
        }
        ASSERT_NE(thumbnail, nullptr);
        ASSERT_EQ(exif.getThumbnailLength(), file.thumbnail.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(thumbnail), exif.getThumbnailLength()), file.thumbnail);
        EXPECT_EQ(QImage::fromData(thumbnail, exif.getThumbnailLength()).size(), QSize(40, 30));
        const unsigned char *app1 = exif.findAPP1();
        ASSERT_NE(app1, nullptr);
        // The reader hands out pointers into its own memory, so distances are compared, not
        // positions. In the default file this is 68 - 2 = 66.
        EXPECT_EQ(thumbnail - app1, file.thumbnailStart - file.app1Start);
    }
}

// One place where the segment stops and how far the walk through the block gets with it.
struct SegmentEndCase
{
    ExifFile::SegmentEnd end;
    // What is found: the APP1 marker, IFD0, IFD1, the thumbnail's offset entry, the thumbnail.
    bool app1, ifd0, ifd1, entry, thumbnail;
};

// Only the Exif segment is loaded: what lies past its end counts as missing, even where the
// file goes on with the rest of the block.
TEST_F(ExifTest, NothingPastTheExifSegmentIsFound)
{
    // The findings fall away from the back as the segment shrinks. Without the last thumbnail
    // byte, the entry that names the thumbnail is still found but the thumbnail is not. Cut at
    // IFD1, IFD0 is whole and links to a directory that is not there. Cut in the Exif name, the
    // marker alone remains.
    const SegmentEndCase cases[] = {
        {ExifFile::AfterThumbnail, true, true, true, true, true},
        {ExifFile::InsideThumbnail, true, true, true, true, false},
        {ExifFile::BeforeThumbnail, true, true, true, true, false},
        {ExifFile::BeforeIfd1, true, true, false, false, false},
        {ExifFile::InsideHeader, true, false, false, false, false},
    };
    for (const SegmentEndCase &c : cases) {
        SCOPED_TRACE(int(c.end));
        ExifFile file;
        file.segmentEnd = c.end;
        OzExif exif(write(file.build()));
        EXPECT_EQ(exif.findAPP1() != nullptr, c.app1);
        unsigned char *ifd0 = exif.findFirstIFD();
        EXPECT_EQ(ifd0 != nullptr, c.ifd0);
        // In the last case ifd0 is null here, and in the last two ifd1 is null below; both finders
        // accept that and return null.
        unsigned char *ifd1 = exif.findNextIFD(ifd0);
        EXPECT_EQ(ifd1 != nullptr, c.ifd1);
        EXPECT_EQ(exif.findIFDTag(ifd1, 0x0201) != nullptr, c.entry);
        EXPECT_EQ(exif.getThumbnail() != nullptr, c.thumbnail);
        EXPECT_EQ(exif.getThumbnailLength(), c.thumbnail ? file.thumbnail.size() : 0);
    }
}

// A FIFO named like a photo, as a folder scan for thumbnails meets it: refused at once.
TEST_F(ExifTest, AFifoIsRefusedWithoutWaiting)
{
    // Opening a FIFO for reading normally waits for a writer, so the reader has to recognise it
    // without such an open.
    ExifFile file;
    const QString photo = write(file.build());
    const QString pipe = root() + QLatin1String("/pipe.jpg");
    OzTest::GuardedFifo fifo(pipe);
    ASSERT_TRUE(fifo.isValid());

    OzExif exif(photo);
    // Starts as true so that the false expected below has to come from load() itself.
    bool loaded = true;
    EXPECT_TRUE(fifo.returnsAtOnce([&] { loaded = exif.load(pipe); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(exif.getThumbnailLength(), file.thumbnail.size()) << "the photo loaded before stays";

    // Held by pointer so that the construction runs inside the timed call while the object remains
    // to be looked at after it.
    std::unique_ptr<OzExif> constructed;
    EXPECT_TRUE(fifo.returnsAtOnce([&] { constructed = std::make_unique<OzExif>(pipe); }));
    ASSERT_NE(constructed, nullptr);
    EXPECT_EQ(constructed->findAPP1(), nullptr);
}

TEST_F(ExifTest, PlainJpegHasNoExif)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    OzExif exif(write(jpegOf(picture)));
    // No Exif segment is an ordinary answer: each step of the walk gives null and the length is 0.
    EXPECT_EQ(exif.findAPP1(), nullptr);
    EXPECT_EQ(exif.findFirstIFD(), nullptr);
    EXPECT_EQ(exif.getThumbnail(), nullptr);
    EXPECT_EQ(exif.getThumbnailLength(), 0);
}

// A file cut anywhere, at a boundary of its pieces or in between, gives the thumbnail only
// when the whole of it is there.
TEST_F(ExifTest, TruncatedFilesNeverReadPastTheirEnd)
{
    for (bool little : {false, true}) {
        ExifFile file;
        file.littleEndian = little;
        file.jfif = true;
        const QByteArray bytes = file.build();
        // The first length at which the thumbnail is complete. The picture that follows may be
        // missing altogether.
        const int thumbnailEnd = file.thumbnailStart + int(file.thumbnail.size());
        std::vector<int> cuts;
        // One byte before, at and after each boundary catches comparisons that are off by one. The
        // largest cut is one more than the file has, and left() then returns the whole file.
        for (int boundary : file.boundaries) {
            for (int cut : {boundary - 1, boundary, boundary + 1})
                cuts.push_back(cut);
        }
        // Steps of 7 add cuts inside the directories, entries and thumbnail, away from the
        // boundaries.
        for (int cut = 2; cut < thumbnailEnd + 4; cut += 7)
            cuts.push_back(cut);
        for (int cut : {thumbnailEnd - 1, thumbnailEnd})
            cuts.push_back(cut);
        for (int cut : cuts) {
            SCOPED_TRACE(cut);
            OzExif exif(write(bytes.left(cut)));
            // The expected answer rests on the thumbnail's last byte alone: at thumbnailEnd - 1
            // there is nothing, at thumbnailEnd there is everything.
            const bool whole = cut >= thumbnailEnd;
            EXPECT_EQ(exif.getThumbnail() != nullptr, whole);
            EXPECT_EQ(exif.getThumbnailLength(), whole ? int(file.thumbnail.size()) : 0);
        }
    }
}

TEST_F(ExifTest, FailedLoadKeepsTheLoadedFile)
{
    ExifFile file;
    OzExif exif;
    EXPECT_EQ(exif.getThumbnail(), nullptr);
    EXPECT_EQ(exif.findAPP1(), nullptr);
    ASSERT_TRUE(exif.load(write(file.build())));
    // Another kind of file, a single byte, no bytes, no file, and a directory. The three written
    // here have names of their own, so the good photo.jpg stays as it was.
    const QString bad[] = {write("GIF89a", QStringLiteral("a.gif")), write("\xFF", QStringLiteral("one")),
                           write(QByteArray(), QStringLiteral("empty")), root() + QLatin1String("/missing"),
                           root()};
    for (const QString &path : bad) {
        SCOPED_TRACE(qPrintable(path));
        EXPECT_FALSE(exif.load(path));
        // The data loaded before must still answer after each failure, so load() may not give it
        // up until the new file has proved good.
        EXPECT_EQ(exif.getThumbnailLength(), file.thumbnail.size());
    }
    // With nothing loaded earlier to keep, the constructor leaves an empty reader that answers
    // null.
    OzExif empty(bad[0]);
    EXPECT_EQ(empty.findAPP1(), nullptr);
}

TEST_F(ExifTest, DirectoryWalk)
{
    ExifFile file;
    file.jfif = true;
    OzExif exif(write(file.build()));
    unsigned char *app1 = exif.findAPP1();
    ASSERT_NE(app1, nullptr);
    EXPECT_EQ(app1[1], 0xE1);
    unsigned char *ifd0 = exif.findFirstIFD();
    // From the marker: 2 bytes of marker, 2 of length and 6 of Exif name make 10, then 8 of TIFF
    // header.
    ASSERT_EQ(ifd0, app1 + 10 + 8);
    unsigned char *ifd1 = exif.findNextIFD(ifd0);
    // IFD0 takes 2 + 12 + 4 = 18 bytes, and IFD1 follows directly. Its own link is 0, which ends
    // the chain.
    ASSERT_EQ(ifd1, ifd0 + 18);
    EXPECT_EQ(exif.findNextIFD(ifd1), nullptr);
    EXPECT_EQ(exif.findNextIFD(nullptr), nullptr);
    // The entries start after the 2-byte count, so the first is at 2 and the second at 2 + 12 =
    // 14.
    EXPECT_EQ(exif.findIFDTag(ifd0, 0x0112), ifd0 + 2);
    EXPECT_EQ(exif.findIFDTag(ifd1, 0x0202), ifd1 + 14);
    EXPECT_EQ(exif.findIFDTag(ifd1, 0x0112), nullptr);
    EXPECT_EQ(exif.findIFDTag(nullptr, 0x0112), nullptr);
    // The finders take raw pointers, so one that does not point into the loaded data must be
    // refused before it is followed.
    unsigned char outside[32] = {};
    EXPECT_EQ(exif.findIFDTag(outside, 0), nullptr) << "a directory not in the file";
    EXPECT_EQ(exif.getIFD(outside, 0, 1, nullptr, 0), 0u);
}

// A hand-made big-endian block: IFD0 holds a SHORT of three values (out of line), a SHORT of
// two (in the entry), a RATIONAL and a BYTE. The segment's length leaves out the last
// outsideSegment bytes of the block.
QByteArray valuesFile(int outsideSegment = 0)
{
    // 8 bytes of header, 2 of count, 4 * 12 of entries and 4 of link put the first value area at
    // 62; its three SHORTs take 6 bytes, so the RATIONAL lies at 68.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x04", 2);
    tiff += QByteArray("\x01\x00\x00\x03\x00\x00\x00\x03\x00\x00\x00\x3E", 12); // 3 SHORTs at 62
    tiff += QByteArray("\x01\x01\x00\x03\x00\x00\x00\x02\x12\x34\x56\x78", 12); // 2 SHORTs inline
    tiff += QByteArray("\x01\x02\x00\x05\x00\x00\x00\x01\x00\x00\x00\x44", 12); // RATIONAL at 68
    tiff += QByteArray("\x01\x03\x00\x01\x00\x00\x00\x01\x7F\x00\x00\x00", 12); // BYTE inline
    tiff += QByteArray(4, '\0');
    tiff += QByteArray("\x00\x0A\x00\x0B\x00\x0C", 6);                           // at 62
    tiff += QByteArray("\x00\x00\x00\x03\x00\x00\x00\x04", 8);                   // at 68
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    // Only the length shrinks with outsideSegment; the bytes stay in the file. The 2 added is the
    // length field itself.
    return QByteArray("\xFF\xD8\xFF\xE1", 4) + u16Big(quint16(body.size() - outsideSegment + 2)) + body
           + QByteArray("\xFF\xD9", 2);
}

TEST_F(ExifTest, EntryValuesAreCopiedByType)
{
    OzExif exif(write(valuesFile()));
    unsigned char *ifd0 = exif.findFirstIFD();
    ASSERT_NE(ifd0, nullptr);
    // A recognisable filling, to show whether a refused copy has touched the buffer.
    quint16 shorts[3] = {0xAAAA, 0xAAAA, 0xAAAA};
    // Three SHORTs need 6 bytes and 4 are offered: the size needed comes back and nothing is
    // copied.
    EXPECT_EQ(exif.getIFD(ifd0, 0x0100, 3, shorts, 4), 6u);
    EXPECT_EQ(shorts[0], 0xAAAA) << "too small a buffer is left alone";
    EXPECT_EQ(exif.getIFD(ifd0, 0x0100, 3, nullptr, 0), 6u) << "a size of 0 asks for the size";
    // A null buffer is allowed for the size question alone; with a size given it is refused.
    EXPECT_EQ(exif.getIFD(ifd0, 0x0100, 3, nullptr, 6), 0u);
    EXPECT_EQ(exif.getIFD(ifd0, 0x0100, 3, shorts, 6), 6u);
    // The values arrive in the machine's own byte order, though the file holds them big-endian.
    EXPECT_EQ(shorts[0], 10);
    EXPECT_EQ(shorts[1], 11);
    EXPECT_EQ(shorts[2], 12);
    quint16 inlined[2] = {};
    // Two SHORTs fill the 4-byte value field exactly, so they are read from the entry and not
    // through an offset.
    EXPECT_EQ(exif.getIFD(ifd0, 0x0101, 3, inlined, 4), 4u);
    EXPECT_EQ(inlined[0], 0x1234);
    EXPECT_EQ(inlined[1], 0x5678);
    quint32 rational[2] = {};
    // A RATIONAL is two LONGs, 8 bytes, too many for the value field; each half is converted by
    // itself.
    EXPECT_EQ(exif.getIFD(ifd0, 0x0102, 5, rational, 8), 8u);
    EXPECT_EQ(rational[0], 3u);
    EXPECT_EQ(rational[1], 4u);
    unsigned char byte = 0;
    EXPECT_EQ(exif.getIFD(ifd0, 0x0103, 1, &byte, 1), 1u);
    EXPECT_EQ(byte, 0x7F);
    quint32 wrong = 0;
    // The type asked for must match the entry's; a mismatch and an absent tag both give 0.
    EXPECT_EQ(exif.getIFD(ifd0, 0x0100, 4, &wrong, 4), 0u) << "LONG asked of a SHORT entry";
    EXPECT_EQ(exif.getIFD(ifd0, 0x0999, 3, shorts, 6), 0u);

    // The value areas at 62 and 68 past the segment's end: only the values in the entries stay.
    ASSERT_TRUE(exif.load(write(valuesFile(14))));
    // Looked up again because the pointer found before belongs to the data of the earlier file.
    // The 14 bytes left out are the 6 and 8 of the two value areas.
    ifd0 = exif.findFirstIFD();
    ASSERT_NE(ifd0, nullptr);
    // Even the question for the size fails when the values lie outside the segment.
    EXPECT_EQ(exif.getIFD(ifd0, 0x0100, 3, nullptr, 0), 0u);
    EXPECT_EQ(exif.getIFD(ifd0, 0x0102, 5, rational, 8), 0u);
    EXPECT_EQ(exif.getIFD(ifd0, 0x0101, 3, inlined, 4), 4u);
    EXPECT_EQ(exif.getIFD(ifd0, 0x0103, 1, &byte, 1), 1u);
}

struct TypeCase
{
    short type;
    int size;
};

TEST_F(ExifTest, TypeSizesAndByteOrder)
{
    // 11 and -1 show the answer for types without a size of their own here: 1.
    const TypeCase types[] = {{1, 1}, {2, 1}, {3, 2}, {4, 4}, {5, 8}, {7, 1}, {9, 4}, {10, 8}, {11, 1}, {-1, 1}};
    for (const TypeCase &t : types)
        EXPECT_EQ(OzExif::getIFDTypeSize(t.type), t.size) << t.type;

    unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78};
    unsigned char fortyTwo[] = {0x2A, 0x00};
    unsigned char eight[] = {0x00, 0x00, 0x00, 0x08};
    OzExif exif;
    // The first byte is the highest: 0x12, 0x34, 0x56 become 0x123456.
    EXPECT_EQ(exif.getNByte(bytes, 3), 0x123456u) << "big-endian before any file says otherwise";
    EXPECT_EQ(exif.get4Byte(eight), 8u);
    // Five bytes do not fit a 32-bit result and zero bytes hold no number; both give 0.
    EXPECT_EQ(exif.getNByte(bytes, 5), 0u);
    EXPECT_EQ(exif.getNByte(bytes, 0), 0u);

    ExifFile little;
    little.littleEndian = true;
    ASSERT_TRUE(exif.load(write(little.build())));
    // Asked for first, so that the little-endian header has certainly been read before the
    // conversions are checked.
    ASSERT_NE(exif.findFirstIFD(), nullptr);
    // The same three bytes now count from the other end; a single byte, below, is the same in both
    // orders.
    EXPECT_EQ(exif.getNByte(bytes, 3), 0x563412u);
    EXPECT_EQ(exif.get2Byte(fortyTwo), 42);
    EXPECT_EQ(exif.getNByte(bytes, 1), 0x12u);
}

} // namespace
