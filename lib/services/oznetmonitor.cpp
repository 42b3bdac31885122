/*
 * Neutral defaults: each int call returns 0 apart from the icon index, 1, and there is neither a
 * pixmap nor a failure text.
 */
#include "oz/oznetmonitor.h"

OzNetMonitor::OzNetMonitor() = default;

OzNetMonitor::~OzNetMonitor() = default;

int OzNetMonitor::monitor()
{
    return 0;
}

int OzNetMonitor::netMessage(const QByteArray &, QDataStream &)
{
    return 0;
}

void OzNetMonitor::rescaling(int)
{
}

int OzNetMonitor::icon_index() const
{
    return 1;
}

QPixmap *OzNetMonitor::icon_pixmap(int) const
{
    return nullptr;
}

const QString &OzNetMonitor::failure() const
{
    // Returned by reference, so it must outlive the call.
    static const QString none;
    return none;
}

void OzNetMonitor::setCarta(const QString &) const
{
}
