#ifndef QPE_ALARMSERVER_H
#define QPE_ALARMSERVER_H

#include "qpe/qpeglobal.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// The platform's alarm server: registers a QCop message to be sent at a moment. Here the
// registrations are kept in $HOME/Settings/alarmserver, one a line; sending them when they are
// due is the platform server's work.
class QPE_EXPORT AlarmServer
{
public:
    struct Registration
    {
        QDateTime when;
        QByteArray channel;
        QByteArray message;
        int data = 0;

        bool operator==(const Registration &other) const;
    };

    // Registers the message; the same registration twice is kept once.
    static void addAlarm(QDateTime when, const QByteArray &channel, const QByteArray &message, int data);
    static void deleteAlarm(QDateTime when, const QByteArray &channel, const QByteArray &message, int data);
    // Drops every registration.
    static void deleteAllAlarm();

    // The registrations in the order they were made.
    static QList<Registration> registrations();
};

#endif
