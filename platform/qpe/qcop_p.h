#ifndef QPE_QCOP_P_H
#define QPE_QCOP_P_H

#include <QByteArray>

#include <functional>

// Test access to the message bus: watch what is sent, and deliver as if it had arrived.
namespace OzPlatform {

using QCopObserver = std::function<void(const QByteArray &channel, const QByteArray &message,
                                        const QByteArray &data)>;

// Installs a function called synchronously for every message sent; returns the previous one.
QCopObserver setQCopObserver(QCopObserver observer);

// Delivers a message to this process's receivers at once, as though another process had sent it.
void deliverQCopLocally(const QByteArray &channel, const QByteArray &message, const QByteArray &data);

} // namespace OzPlatform

#endif
