#ifndef OZ_OZNETMONITOR_H
#define OZ_OZNETMONITOR_H

#include <oz/ozglobal.h>

#include <QByteArray>
#include <QString>

class Config;
class QDataStream;
class QPixmap;

// The base of a network plug-in's connection monitor (see OzNetworkInterface::monitor), with
// defaults for everything but start.
class OZ_EXPORT OzNetMonitor
{
public:
    OzNetMonitor();
    virtual ~OzNetMonitor();

    // Begins watching the connection of the setting cfg; false when it cannot.
    virtual bool start(Config &cfg) = 0;
    // Polls the connection once; 0 when there is nothing to report.
    virtual int monitor();
    // A message on "QPE/Network"; 0 when the monitor does not handle it.
    virtual int netMessage(const QByteArray &msg, QDataStream &data);
    // The screen scale changed to scale.
    virtual void rescaling(int scale);
    // The icon to show for the connection's state.
    virtual int icon_index() const;
    // The pixmap of icon index, owned by the monitor; null when it has none.
    virtual QPixmap *icon_pixmap(int index) const;
    // Why the connection failed; null when it did not.
    virtual const QString &failure() const;
    // The card (or carrier) the connection runs over.
    virtual void setCarta(const QString &carta) const;
};

#endif
