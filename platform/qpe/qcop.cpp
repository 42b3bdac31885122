#include "qpe/qcopchannel.h"
#include "qpe/qcopenvelope.h"

#include "qcop_p.h"
#include "qcophub_p.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QPointer>

namespace {

const char busPath[] = "/org/oz/QCop";
const char busInterface[] = "org.oz.QCop";
const char busSignal[] = "message";

OzPlatform::QCopObserver &observer()
{
    static OzPlatform::QCopObserver current;
    return current;
}

// Processes of one user share a session bus; the home folder tells apart environments
// that share a bus but not a user's files (such as tests running side by side). One folder
// named through a link is still one home.
QString busDomain()
{
    const QString home = QDir::homePath();
    const QString canonical = QFileInfo(home).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(home) : canonical;
}

// A call the bus daemon answers at once; its answer comes after everything sent before it.
QDBusMessage busRoundTrip()
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
}

} // namespace

namespace OzPlatform {

QCopObserver setQCopObserver(QCopObserver newObserver)
{
    QCopObserver previous = std::move(observer());
    observer() = std::move(newObserver);
    return previous;
}

void deliverQCopLocally(const QByteArray &channel, const QByteArray &message, const QByteArray &data)
{
    if (QCopHub *hub = QCopHub::instance())
        hub->deliver(channel, message, data);
}

} // namespace OzPlatform

QCopHub::QCopHub()
    : QObject(QCoreApplication::instance())
{
    connectBus();
    // Messages still on their way when the program ends would be lost with it.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &QCopHub::flushBus);
}

QCopHub::~QCopHub()
{
    flushBus();
}

QCopHub *QCopHub::instance()
{
    static QPointer<QCopHub> hub;
    if (!hub && QCoreApplication::instance())
        hub = new QCopHub; // a child of the application, deleted with it
    return hub;
}

void QCopHub::connectBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_busConnected = bus.connect(QString(), QLatin1String(busPath), QLatin1String(busInterface),
                                 QLatin1String(busSignal), this, SLOT(busMessage(QDBusMessage)));
    // The subscription reaches the daemon on its own time; once this answer is back, other
    // processes' messages reach this one.
    if (m_busConnected)
        bus.call(busRoundTrip());
}

void QCopHub::flushBus()
{
    if (!m_unflushed)
        return;
    m_unflushed = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.call(busRoundTrip());
}

void QCopHub::registerChannel(QCopChannel *channel)
{
    m_channels[channel->channel()].append(channel);
}

void QCopHub::unregisterChannel(QCopChannel *channel)
{
    const auto it = m_channels.find(channel->channel());
    if (it == m_channels.end())
        return;
    it->removeAll(channel);
    if (it->isEmpty())
        m_channels.erase(it);
}

bool QCopHub::isRegistered(const QByteArray &channel) const
{
    return m_channels.contains(channel);
}

void QCopHub::send(const QByteArray &channel, const QByteArray &message, const QByteArray &data)
{
    if (const OzPlatform::QCopObserver &watch = observer())
        watch(channel, message, data);
    QMetaObject::invokeMethod(this, [this, channel, message, data] { deliver(channel, message, data); },
                              Qt::QueuedConnection);
    if (!m_busConnected)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(busPath), QLatin1String(busInterface),
                                                     QLatin1String(busSignal));
    signal << busDomain() << channel << message << data;
    QDBusConnection::sessionBus().send(signal);
    m_unflushed = true;
    // Without a running event loop nothing tells when the program ends: a sender in main(),
    // or in a destructor after exec(), may be just about to.
    if (thread()->loopLevel() == 0)
        flushBus();
}

void QCopHub::deliver(const QByteArray &channel, const QByteArray &message, const QByteArray &data)
{
    // A receiver may create or delete channels while it runs: walk a guarded copy.
    QList<QPointer<QCopChannel>> receivers;
    for (QCopChannel *receiver : m_channels.value(channel))
        receivers.append(receiver);
    for (const QPointer<QCopChannel> &receiver : receivers) {
        if (receiver)
            receiver->receive(message, data);
    }
}

void QCopHub::busMessage(const QDBusMessage &message)
{
    if (message.service() == QDBusConnection::sessionBus().baseService())
        return; // our own, already delivered locally
    const QList<QVariant> args = message.arguments();
    if (args.size() != 4 || args.at(0).toString() != busDomain())
        return;
    deliver(args.at(1).toByteArray(), args.at(2).toByteArray(), args.at(3).toByteArray());
}

class QCopChannelPrivate
{
public:
    QByteArray channel;
};

QCopChannel::QCopChannel(const QByteArray &channel, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<QCopChannelPrivate>())
{
    d->channel = channel;
    if (QCopHub *hub = QCopHub::instance())
        hub->registerChannel(this);
}

QCopChannel::~QCopChannel()
{
    if (QCopHub *hub = QCopHub::instance())
        hub->unregisterChannel(this);
}

QByteArray QCopChannel::channel() const
{
    return d->channel;
}

bool QCopChannel::isRegistered(const QByteArray &channel)
{
    const QCopHub *hub = QCopHub::instance();
    return hub && hub->isRegistered(channel);
}

bool QCopChannel::send(const QByteArray &channel, const QByteArray &message)
{
    return send(channel, message, QByteArray());
}

bool QCopChannel::send(const QByteArray &channel, const QByteArray &message, const QByteArray &data)
{
    QCopHub *hub = QCopHub::instance();
    if (!hub)
        return false;
    hub->send(channel, message, data);
    return true;
}

void QCopChannel::receive(const QByteArray &message, const QByteArray &data)
{
    Q_EMIT received(message, data);
}

class QCopEnvelopePrivate
{
public:
    QCopEnvelopePrivate(const QByteArray &channel, const QByteArray &message)
        : channel(channel)
        , message(message)
    {
        buffer.setBuffer(&data);
        buffer.open(QIODevice::WriteOnly);
    }

    QByteArray channel;
    QByteArray message;
    QByteArray data;
    QBuffer buffer;
};

QCopEnvelope::QCopEnvelope(const QByteArray &channel, const QByteArray &message)
    : d(std::make_unique<QCopEnvelopePrivate>(channel, message))
{
    setDevice(&d->buffer);
}

QCopEnvelope::~QCopEnvelope()
{
    setDevice(nullptr);
    d->buffer.close();
    QCopChannel::send(d->channel, d->message, d->data);
}
