#ifndef QPE_QCOPHUB_P_H
#define QPE_QCOPHUB_P_H

#include <QByteArray>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>

class QCopChannel;

// The process's end of the message bus: the registry of receivers, queued local delivery
// and the session-bus transport to the user's other processes.
class QCopHub : public QObject
{
    Q_OBJECT
public:
    // The hub of this process, created on first use; null without an application object.
    static QCopHub *instance();

    void registerChannel(QCopChannel *channel);
    void unregisterChannel(QCopChannel *channel);
    bool isRegistered(const QByteArray &channel) const;

    void send(const QByteArray &channel, const QByteArray &message, const QByteArray &data);
    void deliver(const QByteArray &channel, const QByteArray &message, const QByteArray &data);

private Q_SLOTS:
    void busMessage(const QDBusMessage &message);
    // Waits until everything sent has left this process.
    void flushBus();

private:
    QCopHub();
    ~QCopHub() override;
    void connectBus();

    QHash<QByteArray, QList<QCopChannel *>> m_channels;
    bool m_busConnected = false;
    // Something was sent since the last flush.
    bool m_unflushed = false;
};

#endif
