#include "oz/ozpowerstatusmanager.h"

#include "ozdevicefile_p.h"
#include "ozpowerstatus_p.h"

#include <qpe/ozplatform.h>

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <limits>

namespace {

// Requests of the APM device.
constexpr unsigned long apmSecondBatteryPresent = 0x4122;
constexpr unsigned long apmThirdBatteryStatus = 0x4120;
// The status code APM uses for a battery that is very low but not yet critical.
constexpr unsigned apmVeryLowCode = 0x7F;
// No APM line is longer; the rest of a damaged file is not looked at.
constexpr qint64 apmLineLimit = 256;

// The manager readStatus() uses: the latest one made, or the one readStatus() made itself.
OzPowerStatusManager *ozPowerManager = nullptr;
std::unique_ptr<OzPowerStatusManager> ownManager;
std::unique_ptr<OzPowerStatus> ozPs;

// The figures of one line of "/proc/apm"; what the line does not reach keeps these values.
struct ApmLine
{
    unsigned acLine = 0xFF;
    unsigned code = 0xFF;
    int percent = -1;
    int time = -1;
    char unit = 0;
};

ApmLine parseApmLine(const QByteArray &line)
{
    ApmLine apm;
    // The kernel's own format: driver version, BIOS version, APM flags, AC line, battery
    // status, battery flag, percent, time and its unit.
    std::sscanf(line.constData(), "%*[^ ] %*d.%*d 0x%*x 0x%x 0x%x 0x%*x %d%% %i %c", &apm.acLine, &apm.code,
                &apm.percent, &apm.time, &apm.unit);
    return apm;
}

bool batteryStatusFromCode(unsigned code, OzPowerStatus::BatteryStatus *status)
{
    switch (code) {
    case 0: *status = OzPowerStatus::High; return true;
    case 1: *status = OzPowerStatus::Low; return true;
    case 2: *status = OzPowerStatus::Critical; return true;
    case 3: *status = OzPowerStatus::Charging; return true;
    case 4: *status = OzPowerStatus::NotPresent; return true;
    case apmVeryLowCode: *status = OzPowerStatus::VeryLow; return true;
    default: return false;
    }
}

// The percent to assume when the line gives none.
bool defaultPercentForCode(unsigned code, int *percent)
{
    switch (code) {
    case 0: *percent = 100; return true;
    case 1: *percent = 30; return true;
    case 2: *percent = 5; return true;
    case 3: *percent = -1; return true;
    case apmVeryLowCode: *percent = 10; return true;
    default: return false;
    }
}

// Seconds from a time and its unit letter; -1 when unknown or out of range.
int secondsFromTime(int time, char unit)
{
    qint64 seconds = -1;
    if (unit == 'm')
        seconds = qint64(time) * 60;
    else if (unit == 's')
        seconds = time;
    if (seconds > std::numeric_limits<int>::max() || seconds < std::numeric_limits<int>::min())
        return -1;
    return int(seconds);
}

// Issues one request on the APM device opened with flags; false when it does not open.
bool apmRequest(int flags, unsigned long request, int *result)
{
    const OzDeviceFile device(QStringLiteral("/dev/apm_bios"), flags);
    if (!device.isOpen())
        return false;
    *result = device.ioctl(request, nullptr);
    return true;
}

} // namespace

void OzPowerStatusManagerPrivate::reset()
{
    ownManager.reset();
    ozPowerManager = nullptr;
    ozPs.reset();
}

OzPowerStatusManager::OzPowerStatusManager()
{
    ozPowerManager = this;
    if (!ozPs)
        ozPs = std::make_unique<OzPowerStatus>();
}

OzPowerStatusManager::~OzPowerStatusManager()
{
    if (ozPowerManager == this)
        ozPowerManager = nullptr;
}

const OzPowerStatus &OzPowerStatusManager::readStatus()
{
    if (!ozPowerManager)
        ownManager = std::make_unique<OzPowerStatusManager>();
    ozPowerManager->getStatusExt();
    return *ozPs;
}

void OzPowerStatusManager::getStatusExt()
{
    OzPowerStatusPrivate &shared = *ozPs->d;
    for (int slot = 0; slot < OzPowerStatusPrivate::slotCount; ++slot) {
        if (shared.available[slot]) {
            getProcApmStatusExt(OzPowerStatus::BatteryType(slot), shared.ac[slot], shared.status[slot],
                                shared.percent[slot], shared.seconds[slot], shared.accurate[slot],
                                shared.present[slot]);
        }
    }
}

bool OzPowerStatusManager::getProcApmStatusExt(OzPowerStatus::BatteryType type, OzPowerStatus::ACStatus &ac,
                                               OzPowerStatus::BatteryStatus &status, int &percent, int &seconds,
                                               bool &accurate, bool &present)
{
    if (type < OzPowerStatus::MainBattery || type > OzPowerStatus::ThirdBattery)
        return false;
    present = true;

    if (type == OzPowerStatus::SecondBattery) {
        int answer = 0;
        present = apmRequest(O_RDONLY, apmSecondBatteryPresent, &answer) && answer == 1;
        // A removed battery keeps the last figures read while it was there.
        if (!present)
            return true;
    }

    if (type == OzPowerStatus::ThirdBattery) {
        // The third battery reports its status only.
        int code = 0;
        if (apmRequest(O_WRONLY, apmThirdBatteryStatus, &code) && code >= 0)
            batteryStatusFromCode(unsigned(code), &status);
        return false;
    }

    QFile file;
    const char *const source = type == OzPowerStatus::MainBattery ? "/proc/apm" : "/proc/apm_bp";
    if (!OzPlatform::openRegularFile(file, OzPlatform::devicePath(QLatin1String(source))))
        return false;
    const ApmLine apm = parseApmLine(file.readLine(apmLineLimit));
    file.close();

    batteryStatusFromCode(apm.code, &status);
    if (apm.acLine <= OzPowerStatus::Backup)
        ac = OzPowerStatus::ACStatus(apm.acLine);
    const int reported = apm.percent > 100 ? -1 : apm.percent;
    if (reported >= 0)
        percent = reported;
    else
        defaultPercentForCode(apm.code, &percent);
    accurate = false;
    seconds = secondsFromTime(apm.time, apm.unit);
    return true;
}
