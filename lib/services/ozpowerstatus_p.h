#ifndef OZ_OZPOWERSTATUS_P_H
#define OZ_OZPOWERSTATUS_P_H

#include "oz/ozpowerstatus.h"

#include <array>

class OzPowerStatusPrivate
{
public:
    static constexpr int slotCount = 3;

    // One flag per slot: whether its APM source file exists.
    void probeSources();

    std::array<OzPowerStatus::ACStatus, slotCount> ac{OzPowerStatus::Offline, OzPowerStatus::Offline,
                                                      OzPowerStatus::Offline};
    std::array<OzPowerStatus::BatteryStatus, slotCount> status{
        OzPowerStatus::NotPresent, OzPowerStatus::NotPresent, OzPowerStatus::NotPresent};
    std::array<int, slotCount> percent{-1, -1, -1};
    std::array<int, slotCount> seconds{-1, -1, -1};
    std::array<bool, slotCount> accurate{};
    std::array<bool, slotCount> available{};
    std::array<bool, slotCount> present{};
};

// The manager's process-wide state, for tests.
class OzPowerStatusManagerPrivate
{
public:
    // Drops the manager and the shared status; the next readStatus() probes the sources anew.
    static void reset();
};

#endif
