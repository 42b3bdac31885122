/*
 * Reads the device's identity as single lines from files under /proc and derives model and
 * processor numbers from it. The getters go through getDevInfo(), which returns a reference to one
 * shared string that the next read overwrites. The named getters return copies, so only direct
 * callers have to copy the text before reading again.
 */
#include "oz/ozdeviceinfo.h"

#include <qpe/ozplatform.h>

#include <QFile>

#include <array>
#include <cstring>

namespace {

// The text of the last device file read; getDevInfo() hands out references to it.
QString &lastDevInfo()
{
    static QString value;
    return value;
}

struct ProductName
{
    const char *name;
    int number;
};

const ProductName productNames[] = {
    {"OZ-2100X", OzDeviceInfo::OZ2100X},
    {"OZ-2200", OzDeviceInfo::OZ2200},
    {"OZ-K410", OzDeviceInfo::OZK410},
    {"OZ-2300", OzDeviceInfo::OZ2300},
    {"OZ-M800", OzDeviceInfo::OZM800},
};

} // namespace

const QString &OzDeviceInfo::getDevInfo(const char *path)
{
    QString &value = lastDevInfo();
    // Reset before anything can fail, or an unreadable file would return the previous file's text.
    value = QLatin1String("");
    QFile file;
    if (!OzPlatform::openRegularFile(file, OzPlatform::devicePath(QFile::decodeName(path))))
        return value;
    // One block is read; its last byte always ends the text, so a value has at most 511 bytes.
    std::array<char, 512> buffer{};
    if (file.read(buffer.data(), qint64(buffer.size()) - 1) <= 0)
        return value;
    // The scan ends at the newline or at the zero the array was filled with: "OZ-2200" and a
    // newline give 7.
    const qsizetype length = qsizetype(std::strcspn(buffer.data(), "\n"));
    value = QString::fromLocal8Bit(buffer.data(), length);
    return value;
}

QString OzDeviceInfo::getFormatVersion() { return getDevInfo("/proc/deviceinfo/filever"); }
QString OzDeviceInfo::getVendorName() { return getDevInfo("/proc/deviceinfo/vendor"); }
QString OzDeviceInfo::getProductName() { return getDevInfo("/proc/deviceinfo/product"); }
QString OzDeviceInfo::modelName() { return getProductName(); }
QString OzDeviceInfo::getHardNumberStr() { return getDevInfo("/proc/deviceinfo/hardno"); }
QString OzDeviceInfo::getLanguage() { return getDevInfo("/proc/deviceinfo/locale"); }
QString OzDeviceInfo::getCheckSum() { return getDevInfo("/proc/deviceinfo/checksum"); }

int OzDeviceInfo::getProductNumber()
{
    bool ok = false;
    const int hardNumber = getHardNumberStr().toInt(&ok, 10);
    // Any hardware number that parses wins, even one outside the table; the product name, matched
    // exactly, is only the fallback.
    if (ok)
        return hardNumber;
    const QString product = getProductName();
    for (const ProductName &entry : productNames) {
        if (product == QLatin1String(entry.name))
            return entry.number;
    }
    return UnknownProduct;
}

int OzDeviceInfo::getCpuNumber()
{
    // Only the first line is searched, so a processor named further down gives UnknownCpu.
    const QString firstLine = getDevInfo("/proc/cpuinfo");
    if (firstLine.contains(QLatin1String("StrongARM")))
        return StrongARM;
    if (firstLine.contains(QLatin1String("XScale")))
        return XScale;
    return UnknownCpu;
}
