#ifndef OZ_OZPOWERSTATUS_H
#define OZ_OZPOWERSTATUS_H

#include <oz/ozglobal.h>

#include <memory>

class OzPowerStatusPrivate;

// The mains (AC) and battery state of the device for its three battery slots; a value that
// copies deeply. OzPowerStatusManager::readStatus() gives the current one.
class OZ_EXPORT OzPowerStatus
{
public:
    enum BatteryType : int { MainBattery = 0, SecondBattery = 1, ThirdBattery = 2 };
    // As the APM interface reports the AC line.
    enum ACStatus : int { Offline = 0, Online = 1, Backup = 2 };
    enum BatteryStatus : int {
        High = 0x01,
        Low = 0x02,
        VeryLow = 0x04,
        Critical = 0x08,
        Charging = 0x10,
        NotPresent = 0x20
    };

    // Nothing read yet (AC off-line, no battery, no figures); notes which APM sources exist.
    OzPowerStatus();
    OzPowerStatus(const OzPowerStatus &other);
    OzPowerStatus &operator=(const OzPowerStatus &other);
    ~OzPowerStatus();

    // True when any slot's AC status, battery status, percent or seconds differ.
    bool operator!=(const OzPowerStatus &other) const;

    // The AC status read with the main battery, whichever slot is asked; Offline for an unknown type.
    ACStatus acStatusExt(BatteryType type) const;
    // NotPresent for an unknown type.
    BatteryStatus batteryStatusExt(BatteryType type) const;
    bool batteryPercentAccurateExt(BatteryType type) const;
    // The remaining charge in percent; -1 while charging, when unknown or for an unknown type.
    int batteryPercentRemainingExt(BatteryType type) const;
    // The remaining time in seconds; -1 when unknown or for an unknown type.
    int batteryTimeRemainingExt(BatteryType type) const;
    // Whether the battery of the slot is present.
    bool exists(BatteryType type) const;

    // The main battery's figures.
    ACStatus acStatus() const;
    BatteryStatus batteryStatus() const;
    bool batteryPercentAccurate() const;
    int batteryPercentRemaining() const;
    int batteryTimeRemaining() const;

private:
    friend class OzPowerStatusManager;
    std::unique_ptr<OzPowerStatusPrivate> d;
};

#endif
