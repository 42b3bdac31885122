#ifndef QPE_QCOPENVELOPE_H
#define QPE_QCOPENVELOPE_H

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

// A message under construction: stream the arguments in; it is sent when destroyed.
class QCopEnvelope : public QDataStream
{
public:
    QCopEnvelope(const QByteArray &channel, const QByteArray &message);
    ~QCopEnvelope();
    QCopEnvelope(const QCopEnvelope &) = delete;
    QCopEnvelope &operator=(const QCopEnvelope &) = delete;

private:
    QByteArray m_channel;
    QByteArray m_message;
    QByteArray m_data;
    QBuffer m_buffer;
};

#endif
