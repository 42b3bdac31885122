#ifndef OZ_OZNETCHANNEL_H
#define OZ_OZNETCHANNEL_H

#include <oz/ozglobal.h>

#include <qpe/qcopchannel.h>

#include <QString>
#include <QStringList>

#include <memory>

class OzNetChannelPrivate;
class QWidget;

// Follows the device's network connection through the network server's messages on
// "QPE/Network" and asks the server for connections.
//
// The state: 0 no answer from the server yet, 1 nothing available, 2 available but down,
// 3 connecting, 4 up.
class OZ_EXPORT OzNetChannel : public QCopChannel
{
    Q_OBJECT

public:
    // Joins "QPE/Network" as a child of parent and asks the server for the state ("query(int)"
    // with 6). parent is also the parent of the connection dialog.
    explicit OzNetChannel(QWidget *parent = nullptr);
    ~OzNetChannel() override;

    // Connects to the network setting name. When the connection is not up yet, shows the
    // modal progress dialog until it is up, refused, impossible, timed out or cancelled.
    // 1 connected, 0 not (or the request was only sent), or the server's refusing code (0 or
    // less). status, when given, receives the state before the call, or after a dialog the
    // state the dialog began with.
    int Connect(const QString &name, int *status = nullptr);
    // Takes an open or opening connection down: through the server with request, directly
    // (Network::stop) without.
    void Disconnect(bool request = true);

    int status() const;
    // Whether the server confirmed the connection as established.
    bool isEstablish() const;
    // Whether the server has answered.
    bool isReady() const;

    static bool isReady(int state) { return state > 0; }
    static bool isAvailable(int state) { return state > 1; }
    static bool isConnected(int state) { return state > 3; }
    static bool isDown(int state) { return state == 2; }

    void receive(const QByteArray &message, const QByteArray &data) override;

Q_SIGNALS:
    // The state changed (or was confirmed, for a few messages) to state.
    void changed(int state);
    // The server's progress text while connecting.
    void progress(const QString &text, int value);
    // The server's answer to a connect request.
    void response(int code, const QString &text);

protected Q_SLOTS:
    // Asks the server to connect with its default setting ("connectRequest()").
    void Connect();

private:
    std::unique_ptr<OzNetChannelPrivate> d;
};

#endif
