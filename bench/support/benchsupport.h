#ifndef OZBENCH_BENCHSUPPORT_H
#define OZBENCH_BENCHSUPPORT_H

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace OzBench {

// A photo-like picture: smooth gradients and soft shapes with a little grain, so that its
// JPEG has the size and detail of a camera picture rather than of noise.
QImage makePhoto(int width, int height);

// An install folder root/qpe whose type table holds mimeTypes ("image/png png" lines), made
// QPEDIR, with home made HOME; the type cache is refreshed to read the table. False when the
// table cannot be written.
bool makeInstall(const QString &root, const QByteArray &mimeTypes, const QString &home);

// Milliseconds work takes, on the steady clock.
double millisecondsOf(const std::function<void()> &work);

// A memory figure of /proc/self/status ("VmRSS", "VmHWM"), in bytes; -1 when unreadable.
qint64 memoryStatus(const QByteArray &field);

// Resets the kernel's high-water mark of resident memory (VmHWM) to the current size.
void resetResidentPeak();

// Makes large buffers come from and go back to the kernel, so each operation's peak shows in
// the resident size instead of hiding in memory the allocator kept from the last one.
void useKernelForLargeBuffers();

} // namespace OzBench

#endif
