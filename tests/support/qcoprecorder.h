#ifndef OZTEST_QCOPRECORDER_H
#define OZTEST_QCOPRECORDER_H

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QList>

#include <functional>

namespace OzTest {

// Captures every QCop message sent while it lives, and delivers messages as if another
// process had sent them. Recorders may nest: each one that lives sees every message.
class QCopRecorder
{
public:
    struct Message
    {
        QByteArray channel;
        QByteArray message;
        QByteArray data;
    };

    QCopRecorder();
    ~QCopRecorder();
    QCopRecorder(const QCopRecorder &) = delete;
    QCopRecorder &operator=(const QCopRecorder &) = delete;

    const QList<Message> &messages() const { return m_messages; }
    // The messages sent on channel with this signature, in order.
    QList<Message> sent(const QByteArray &channel, const QByteArray &message) const;
    int count(const QByteArray &channel, const QByteArray &message) const;
    void clear() { m_messages.clear(); }

    // Hands the message to this process's receivers at once.
    static void inject(const QByteArray &channel, const QByteArray &message, const QByteArray &data = QByteArray());

    // Streams the arguments as a QCopEnvelope would.
    template<typename... Args>
    static QByteArray pack(const Args &...args)
    {
        QByteArray data;
        QDataStream stream(&data, QIODevice::WriteOnly);
        (stream << ... << args);
        return data;
    }

private:
    QList<Message> m_messages;
    // The recorder this one nests in, if any; it sees every message too.
    std::function<void(const QByteArray &, const QByteArray &, const QByteArray &)> m_previous;
};

} // namespace OzTest

#endif
