/*
 * Records messages by taking over the QCop observer: the constructor keeps the previous observer,
 * each message is stored and then passed on to it, and the destructor puts it back, so nested
 * recorders must be destroyed in reverse order of construction.
 */
#include "qcoprecorder.h"

#include "qcop_p.h"

namespace OzTest {

QCopRecorder::QCopRecorder()
{
    m_previous = OzPlatform::setQCopObserver(
        [this](const QByteArray &channel, const QByteArray &message, const QByteArray &data) {
            m_messages.append(Message{channel, message, data});
            // Empty when no observer was set before; calling an empty std::function would throw.
            if (m_previous)
                m_previous(channel, message, data);
        });
}

QCopRecorder::~QCopRecorder()
{
    OzPlatform::setQCopObserver(std::move(m_previous));
}

QList<QCopRecorder::Message> QCopRecorder::sent(const QByteArray &channel, const QByteArray &message) const
{
    QList<Message> matching;
    for (const Message &m : m_messages) {
        if (m.channel == channel && m.message == message)
            matching.append(m);
    }
    return matching;
}

int QCopRecorder::count(const QByteArray &channel, const QByteArray &message) const
{
    return int(sent(channel, message).size());
}

void QCopRecorder::inject(const QByteArray &channel, const QByteArray &message, const QByteArray &data)
{
    OzPlatform::deliverQCopLocally(channel, message, data);
}

} // namespace OzTest
