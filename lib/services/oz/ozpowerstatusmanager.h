#ifndef OZ_OZPOWERSTATUSMANAGER_H
#define OZ_OZPOWERSTATUSMANAGER_H

#include <oz/ozpowerstatus.h>

// Fills the process-wide OzPowerStatus from the device's APM files and device on demand.
class OzPowerStatusManager
{
public:
    // Reads every slot whose source existed when the shared status was first made, and returns
    // the shared status. The reference stays valid; its figures change at the next call.
    static const OzPowerStatus &readStatus();

    ~OzPowerStatusManager();
    OzPowerStatusManager(const OzPowerStatusManager &) = delete;
    OzPowerStatusManager &operator=(const OzPowerStatusManager &) = delete;

private:
    OzPowerStatusManager();

    // Refreshes every available slot of the shared status.
    void getStatusExt();
    // Reads one slot into the given fields; figures a source does not give keep their values.
    bool getProcApmStatusExt(OzPowerStatus::BatteryType type, OzPowerStatus::ACStatus &ac,
                             OzPowerStatus::BatteryStatus &status, int &percent, int &seconds, bool &accurate,
                             bool &present);
};

#endif
