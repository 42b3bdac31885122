/*
 * Writes small files under the test's root in place of the device's /proc files and checks what
 * OzDeviceInfo makes of them. The cases cover how a line is cut out of a file, how the product
 * number is chosen from two files and how the CPU family is recognised. Files are rewritten or
 * removed between cases, and the accessors are expected to follow the new contents at once.
 */
#include <oz/ozdeviceinfo.h>

#include "environment.h"

#include <QFile>

namespace {

class OzDeviceInfoTest : public OzTest::Environment
{
protected:
    void writeInfo(const char *name, const QByteArray &bytes)
    {
        writeDeviceFile(QLatin1String("/proc/deviceinfo/") + QLatin1String(name), bytes);
    }
};

TEST_F(OzDeviceInfoTest, AccessorsReadTheFirstLineOfTheirFile)
{
    struct Case { const char *file; QString (*read)(); };
    const Case cases[] = {
        {"filever", OzDeviceInfo::getFormatVersion}, {"vendor", OzDeviceInfo::getVendorName},
        {"product", OzDeviceInfo::getProductName},   {"product", OzDeviceInfo::modelName},
        {"hardno", OzDeviceInfo::getHardNumberStr},  {"locale", OzDeviceInfo::getLanguage},
        {"checksum", OzDeviceInfo::getCheckSum},
    };
    for (const Case &c : cases) {
        // The blank before the line end must survive: only the newline and what follows it are
        // dropped.
        writeInfo(c.file, QByteArray(c.file) + " value \nsecond line\n");
        EXPECT_EQ(c.read(), QString::fromLatin1(c.file) + QLatin1String(" value ")) << c.file;
    }
}

TEST_F(OzDeviceInfoTest, MissingOrOddFilesGiveTheirDocumentedText)
{
    EXPECT_TRUE(OzDeviceInfo::getVendorName().isEmpty());
    // A missing file gives an empty string that is still not null, so callers can't use isNull()
    // to detect it.
    EXPECT_FALSE(OzDeviceInfo::getVendorName().isNull());

    writeInfo("vendor", "\nSomething");
    EXPECT_EQ(OzDeviceInfo::getVendorName(), QString());

    // The explicit length keeps the bytes after the NUL in the file; the value has to stop at that
    // NUL.
    writeInfo("vendor", QByteArray("ab\0cd", 5));
    EXPECT_EQ(OzDeviceInfo::getVendorName(), QStringLiteral("ab"));

    // A line is cut at 511 characters; the case below shows that exactly 511 plus a newline still
    // fits whole.
    writeInfo("vendor", QByteArray(600, 'v'));
    EXPECT_EQ(OzDeviceInfo::getVendorName(), QString(511, QLatin1Char('v')));

    writeInfo("vendor", QByteArray(511, 'w') + "\n");
    EXPECT_EQ(OzDeviceInfo::getVendorName().size(), 511);
}

TEST_F(OzDeviceInfoTest, GetDevInfoReturnsTheSharedLastValue)
{
    writeInfo("vendor", "first\n");
    writeInfo("product", "second\n");
    // Held by reference across the second call, which overwrites the shared string. Callers that
    // need the value longer have to copy it.
    const QString &value = OzDeviceInfo::getDevInfo("/proc/deviceinfo/vendor");
    EXPECT_EQ(value, QStringLiteral("first"));
    OzDeviceInfo::getDevInfo("/proc/deviceinfo/product");
    EXPECT_EQ(value, QStringLiteral("second"));
}

TEST_F(OzDeviceInfoTest, ProductNumberFromHardnoOrProduct)
{
    // A null pointer means the file is absent, while "" creates an empty one.
    struct Case { const char *hardno; const char *product; int number; };
    const Case cases[] = {
        {"7\n", "OZ-2200\n", 7},          // a number wins, with or without a table row
        {"3", nullptr, 3},
        {"abc\n", "OZ-2200\n", 2},        // letters fall back to the product name
        {"", "OZ-2100X", 1},
        {nullptr, "OZ-2200", 2},
        {nullptr, "OZ-K410", 3},
        {nullptr, "OZ-2300\n", 4},
        {nullptr, "OZ-M800", 5},
        {nullptr, "OZ-2200 \n", 0},       // a trailing blank is part of the name
        {nullptr, "oz-2200", 0},
        {"99999999999999\n", "OZ-2300", 4}, // too large for an int
        {nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        // Leftovers would decide later rows: the last one expects 0, but the OZ-2300 file of the
        // row before would give 4.
        QFile::remove(sysRoot() + QLatin1String("/proc/deviceinfo/hardno"));
        QFile::remove(sysRoot() + QLatin1String("/proc/deviceinfo/product"));
        if (c.hardno)
            writeInfo("hardno", c.hardno);
        if (c.product)
            writeInfo("product", c.product);
        EXPECT_EQ(OzDeviceInfo::getProductNumber(), c.number)
            << (c.hardno ? c.hardno : "-") << " / " << (c.product ? c.product : "-");
    }
}

TEST_F(OzDeviceInfoTest, CpuFamilyFromTheFirstLineOfCpuinfo)
{
    struct Case { const char *text; int cpu; };
    // The match is case-sensitive, and a name on the second line doesn't count.
    const Case cases[] = {
        {"Processor\t: StrongARM-1110 rev 8 (v4l)\n", OzDeviceInfo::StrongARM},
        {"Processor\t: XScale-PXA255 rev 6 (v5l)\n", OzDeviceInfo::XScale},
        {"Processor\t: ARMv7 Processor\nHardware: XScale\n", OzDeviceInfo::UnknownCpu},
        {"processor\t: 0 strongarm\n", OzDeviceInfo::UnknownCpu},
    };
    for (const Case &c : cases) {
        writeDeviceFile(QStringLiteral("/proc/cpuinfo"), c.text);
        EXPECT_EQ(OzDeviceInfo::getCpuNumber(), c.cpu) << c.text;
    }
    QFile::remove(sysRoot() + QLatin1String("/proc/cpuinfo"));
    EXPECT_EQ(OzDeviceInfo::getCpuNumber(), OzDeviceInfo::UnknownCpu);
}

} // namespace
