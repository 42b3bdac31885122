#ifndef OZTEST_BUILDERS_H
#define OZTEST_BUILDERS_H

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace OzTest {

// Makes files and folders under root: an entry ending in "/" is a folder, any other a file
// holding its own name. Returns false when something could not be made.
bool makeTree(const QString &root, const QStringList &entries);

// A picture of the given size with a pattern that shows scaling and clipping faults.
QImage makePattern(int width, int height);

// Saves makePattern(width, height) to path in format ("JPEG", "PNG", ...).
bool writeImage(const QString &path, int width, int height, const char *format, int quality = 90);

// A FIFO at path, as a user, a card or another program may leave one where a file is expected.
// With contents it is held open at both ends, so opening it never waits and code that takes it
// for a regular file reads the bytes (and then waits for more); without, nothing holds it, so
// opening it waits for a partner. Code that refuses anything but a regular file touches neither.
class GuardedFifo
{
public:
    explicit GuardedFifo(const QString &path, const std::optional<QByteArray> &contents = std::nullopt);
    ~GuardedFifo();
    GuardedFifo(const GuardedFifo &) = delete;
    GuardedFifo &operator=(const GuardedFifo &) = delete;

    // Made, and opened and filled where it has contents.
    bool isValid() const { return m_valid; }
    // Runs call and tells whether it returned without waiting on the FIFO. A call still inside
    // after a long grace is let go (the holder closes; partners come and go, so an open returns
    // and a read sees the end), so a call that waits fails its test instead of hanging it.
    bool returnsAtOnce(const std::function<void()> &call);
    // The bytes nobody has read; -1 without a holder.
    qint64 unread() const;

private:
    void release(std::unique_lock<std::mutex> &lock, const bool &done);

    QByteArray m_path;
    int m_holder = -1;
    int m_partner = -1;
    bool m_valid = false;
};

} // namespace OzTest

#endif
