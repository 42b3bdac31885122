#ifndef OZ_OZPOWERSTATUSMANAGER_H
#define OZ_OZPOWERSTATUSMANAGER_H

#include <oz/ozglobal.h>
#include <oz/ozpowerstatus.h>

// Fills the process-wide OzPowerStatus from the device's APM files and device on demand.
class OZ_EXPORT OzPowerStatusManager
{
public:
    // Reads every slot whose source existed when the shared status was first made, and returns
    // the shared status. The reference stays valid; its figures change at the next call.
    static const OzPowerStatus &readStatus();

    // Becomes the manager readStatus() uses, and makes the shared status (probing the sources)
    // unless it exists already, so references handed out earlier stay valid.
    OzPowerStatusManager();
    ~OzPowerStatusManager();
    OzPowerStatusManager(const OzPowerStatusManager &) = delete;
    OzPowerStatusManager &operator=(const OzPowerStatusManager &) = delete;

    // Refreshes every available slot of the shared status.
    void getStatusExt();
    // Reads one slot into the given fields; figures a source does not give keep their values.
    // False for a type above 2, for the third battery, or when the slot's file does not open.
    bool getProcApmStatusExt(OzPowerStatus::BatteryType type, OzPowerStatus::ACStatus &ac,
                             OzPowerStatus::BatteryStatus &status, int &percent, int &seconds, bool &accurate,
                             bool &present);
};

#endif
