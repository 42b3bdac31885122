#ifndef QPE_QCOPENVELOPE_H
#define QPE_QCOPENVELOPE_H

#include "qpe/qpeglobal.h"

#include <QByteArray>
#include <QDataStream>

#include <memory>

class QCopEnvelopePrivate;

// A message under construction: stream the arguments in; it is sent when destroyed.
class QPE_EXPORT QCopEnvelope : public QDataStream
{
public:
    QCopEnvelope(const QByteArray &channel, const QByteArray &message);
    ~QCopEnvelope();
    QCopEnvelope(const QCopEnvelope &) = delete;
    QCopEnvelope &operator=(const QCopEnvelope &) = delete;

private:
    std::unique_ptr<QCopEnvelopePrivate> d;
};

#endif
