#ifndef QPE_QCOPCHANNEL_H
#define QPE_QCOPCHANNEL_H

#include "qpe/qpeglobal.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class QCopChannelPrivate;

// A named channel of the platform's message bus. Messages sent to a channel reach every
// QCopChannel of that name, in this process and in the user's other processes, from the
// event loop after the sender has returned.
class QPE_EXPORT QCopChannel : public QObject
{
    Q_OBJECT
public:
    explicit QCopChannel(const QByteArray &channel, QObject *parent = nullptr);
    ~QCopChannel() override;

    QByteArray channel() const;

    // True when this process has a receiver on channel.
    static bool isRegistered(const QByteArray &channel);

    // Sends message (a signature such as "reload()") with optional data (a QDataStream of
    // the arguments). False when there is no application object to deliver from.
    static bool send(const QByteArray &channel, const QByteArray &message);
    static bool send(const QByteArray &channel, const QByteArray &message, const QByteArray &data);

    // Called for each message on this channel; emits received() unless overridden.
    virtual void receive(const QByteArray &message, const QByteArray &data);

Q_SIGNALS:
    void received(const QByteArray &message, const QByteArray &data);

private:
    std::unique_ptr<QCopChannelPrivate> d;
};

#endif
