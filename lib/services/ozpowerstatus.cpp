#include "oz/ozpowerstatus.h"

#include "ozpowerstatus_p.h"

#include <qpe/ozplatform.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool isSlot(OzPowerStatus::BatteryType type)
{
    return type >= 0 && type < OzPowerStatusPrivate::slotCount;
}

// Whether the source opens for reading. Only its presence counts here (the reads that follow
// take regular files only), so the open never waits on whatever stands under the name.
bool canRead(const char *devicePath)
{
    const QByteArray path = QFile::encodeName(OzPlatform::devicePath(QLatin1String(devicePath)));
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

void OzPowerStatusPrivate::probeSources()
{
    // The third slot's figures come from the APM device, but the kernel announces that
    // interface with its proc file.
    const char *const sources[slotCount] = {"/proc/apm", "/proc/apm_bp", "/proc/apm_bios"};
    for (int slot = 0; slot < slotCount; ++slot)
        available[slot] = canRead(sources[slot]);
}

OzPowerStatus::OzPowerStatus()
    : d(std::make_unique<OzPowerStatusPrivate>())
{
    d->probeSources();
}

OzPowerStatus::OzPowerStatus(const OzPowerStatus &other)
    : d(std::make_unique<OzPowerStatusPrivate>(*other.d))
{
}

OzPowerStatus &OzPowerStatus::operator=(const OzPowerStatus &other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

OzPowerStatus::~OzPowerStatus() = default;

bool OzPowerStatus::operator!=(const OzPowerStatus &other) const
{
    return d->ac != other.d->ac || d->status != other.d->status || d->percent != other.d->percent
        || d->seconds != other.d->seconds;
}

OzPowerStatus::ACStatus OzPowerStatus::acStatusExt(BatteryType type) const
{
    return isSlot(type) ? d->ac[MainBattery] : Offline;
}

OzPowerStatus::BatteryStatus OzPowerStatus::batteryStatusExt(BatteryType type) const
{
    return isSlot(type) ? d->status[type] : NotPresent;
}

bool OzPowerStatus::batteryPercentAccurateExt(BatteryType type) const
{
    return isSlot(type) && d->accurate[type];
}

int OzPowerStatus::batteryPercentRemainingExt(BatteryType type) const
{
    // While charging the figure says nothing about the charge left.
    if (!isSlot(type) || d->status[type] == Charging)
        return -1;
    return d->percent[type];
}

int OzPowerStatus::batteryTimeRemainingExt(BatteryType type) const
{
    return isSlot(type) ? d->seconds[type] : -1;
}

bool OzPowerStatus::exists(BatteryType type) const
{
    return isSlot(type) && d->present[type];
}

OzPowerStatus::ACStatus OzPowerStatus::acStatus() const
{
    return acStatusExt(MainBattery);
}

OzPowerStatus::BatteryStatus OzPowerStatus::batteryStatus() const
{
    return batteryStatusExt(MainBattery);
}

bool OzPowerStatus::batteryPercentAccurate() const
{
    return batteryPercentAccurateExt(MainBattery);
}

int OzPowerStatus::batteryPercentRemaining() const
{
    return batteryPercentRemainingExt(MainBattery);
}

int OzPowerStatus::batteryTimeRemaining() const
{
    return batteryTimeRemainingExt(MainBattery);
}
