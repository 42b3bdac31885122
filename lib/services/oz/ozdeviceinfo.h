#ifndef OZ_OZDEVICEINFO_H
#define OZ_OZDEVICEINFO_H

#include <oz/ozglobal.h>

#include <QString>

// The device's identity as its kernel publishes it under "/proc/deviceinfo", and its
// processor family. Never instantiated.
class OZ_EXPORT OzDeviceInfo
{
public:
    OzDeviceInfo() = delete;

    // Model numbers of getProductNumber(); per-model tables index by them.
    enum Product { UnknownProduct = 0, OZ2100X = 1, OZ2200 = 2, OZK410 = 3, OZ2300 = 4, OZM800 = 5 };
    // Processor families of getCpuNumber().
    enum Cpu { UnknownCpu = 0, StrongARM = 1, XScale = 2 };

    // The first line (at most 511 bytes, untrimmed) of a device file, or an empty string.
    // The reference stays valid but changes at the next read.
    static const QString &getDevInfo(const char *path);

    static QString getFormatVersion();
    static QString getVendorName();
    static QString getProductName();
    // The same as getProductName().
    static QString modelName();
    static QString getHardNumberStr();
    static QString getLanguage();
    static QString getCheckSum();

    // The number in "hardno" when it holds one, else the model's number from "product".
    static int getProductNumber();
    // The processor family named on the first line of "/proc/cpuinfo".
    static int getCpuNumber();
};

#endif
