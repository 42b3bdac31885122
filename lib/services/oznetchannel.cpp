/*
 * Follows the network's state through messages on one QCop channel and starts or ends connections.
 * The constructor joins the channel and sends a query; receive() then keeps the state, the
 * established flag and the list of available services up to date and emits the signals. Connect()
 * decides from that state whether to send a request directly, run a dialog or do nothing, so its
 * result depends on the messages received so far.
 */
#include "oz/oznetchannel.h"
#include "ozserviceslogging_p.h"

#include "oz/connectdialog.h"
#include "oznetchannel_p.h"

#include <qpe/network.h>
#include <qpe/qcopenvelope.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QPointer>
#include <QWidget>

namespace {

const QByteArray networkChannel("QPE/Network");

} // namespace

// A minute covers a slow dial-up; a server that has not connected by then will not.
int OzNetChannelPrivate::dialogTimeout = 60000;

void OzNetChannelPrivate::sendConnectRequest(const QString &name)
{
    // value(0) gives an empty string when there are no arguments. The bytes are held in a variable
    // because constData() below points into them.
    const QByteArray program = QCoreApplication::arguments().value(0).toLocal8Bit();
    QCopEnvelope envelope(networkChannel, "connectRequest(QString,QString)");
    // The program name travels as a byte string, as the server reads it.
    envelope << program.constData() << name;
}

OzNetChannel::OzNetChannel(QWidget *parent)
    : QCopChannel(networkChannel, parent)
    , d(std::make_unique<OzNetChannelPrivate>())
{
    d->dialogParent = parent;
    QCopEnvelope envelope(networkChannel, "query(int)");
    envelope << qint32(6);
}

OzNetChannel::~OzNetChannel() = default;

int OzNetChannel::status() const
{
    return d->state;
}

bool OzNetChannel::isEstablish() const
{
    return d->established;
}

bool OzNetChannel::isReady() const
{
    return isReady(d->state);
}

void OzNetChannel::receive(const QByteArray &message, const QByteArray &data)
{
    QDataStream in(data);
    const int before = d->state;
    // Most messages report a change only when the state moved; a few confirm it anyway.
    bool confirm = false;
    if (message == "up()") {
        d->state = 4;
    } else if (message == "down()") {
        // With services available, the state drops to 2 and is announced even if it was 2 already,
        // while state 1 is kept.
        if (!d->availableList.isEmpty()) {
            if (d->state != 1) {
                d->state = 2;
                confirm = true;
            }
        } else if (d->state == 2) {
            d->state = 1;
        }
        d->established = false;
    } else if (message == "failed()") {
        d->state = 2;
        d->established = false;
    } else if (message == "progress(QString,int)") {
        // Progress implies state 3. The change is emitted before the progress signal, and the
        // return avoids a second changed() at the end.
        if (d->state != 3) {
            d->state = 3;
            Q_EMIT changed(3);
        }
        QString text;
        qint32 value = 0;
        in >> text >> value;
        Q_EMIT progress(text, value);
        return;
    } else if (message == "status(int,QString)") {
        // Decoded into a local first, so a message that is damaged or out of range leaves the
        // state as it was.
        qint32 state = 0;
        in >> state;
        // Only the states this channel knows: anything else would leave every test above false.
        if (in.status() != QDataStream::Ok || state < 0 || state > 4)
            return;
        d->state = state;
        if (d->state <= 3)
            d->established = false;
    } else if (message == "establish(int)") {
        qint32 flag = 0;
        in >> flag;
        // A nonzero flag in state 2 moves to 4 and emits changed(4). A repeat finds established
        // already set and stays silent.
        if ((flag != 0 || d->state == 4) && !d->established) {
            d->state = 4;
            confirm = true;
        }
        d->established = true;
    } else if (message == "available(QStringList)") {
        QStringList list;
        in >> list;
        d->availableList = list;
        // An empty list forces state 1. A filled one lifts 1 to 2 and leaves other states alone.
        if (list.isEmpty())
            d->state = 1;
        else if (d->state == 1)
            d->state = 2;
        if (list.isEmpty() || d->state <= 3)
            d->established = false;
    } else if (message == "connectResult(int,QString)") {
        qint32 code = 0;
        QString text;
        in >> code >> text;
        Q_EMIT response(code, text);
        return;
    } else {
        return;
    }
    if (confirm || d->state != before)
        Q_EMIT changed(d->state);
}

// Returns 1 when a connection is already established, the dialog's result when one was run, and
// otherwise 0. The status pointer is optional.
int OzNetChannel::Connect(const QString &name, int *status)
{
    // Set first for the paths without a dialog; the dialog path overwrites it with the dialog's
    // own status.
    if (status)
        *status = d->state;
    qCDebug(lcOzServices, "OzNetChannel::Connect (%d)", d->state);
    int result = 0;
    switch (d->state) {
    case 1:
        OzNetChannelPrivate::sendConnectRequest(name);
        break;
    case 4:
        if (d->established) {
            result = 1;
            break;
        }
        // State 4 without an established connection is handled by the dialog as well.
        Q_FALLTHROUGH();
    case 0:
    case 2:
    case 3: {
        // The dialog's loop runs everything else: the parent, and with it this channel and
        // the dialog, may be gone when it returns.
        const QPointer<OzNetChannel> self(this);
        QPointer<connectDialog> dialog = new connectDialog(this, d->dialogParent);
        result = dialog->exec(name);
        // Fetched before the dialog is deleted; 0 stands in if it has already gone.
        const int onExec = dialog ? dialog->statusOnExec() : 0;
        delete dialog.data();
        // Once the channel is gone, d must not be touched; result is a local and can still be
        // returned.
        if (!self)
            return result;
        if (status)
            *status = onExec;
        // A status of 1 leads to the same request that Connect() sends directly in state 1.
        if (onExec == 1)
            OzNetChannelPrivate::sendConnectRequest(name);
        break;
    }
    default:
        break;
    }
    qCDebug(lcOzServices, "OzNetChannel::Connect == %d", result);
    return result;
}

void OzNetChannel::Connect()
{
    QCopChannel::send(networkChannel, "connectRequest()");
}

// Does nothing in states 0 to 2. Otherwise request chooses between asking over the channel and
// calling Network::stop() directly.
void OzNetChannel::Disconnect(bool request)
{
    if (d->state <= 2)
        return;
    if (request)
        QCopChannel::send(networkChannel, "disconnectRequest()");
    else
        Network::stop();
}
