#ifndef OZTEST_BUILDERS_H
#define OZTEST_BUILDERS_H

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace OzTest {

// Makes files and folders under root: an entry ending in "/" is a folder, any other a file
// holding its own name. Returns false when something could not be made.
bool makeTree(const QString &root, const QStringList &entries);

// A picture of the given size with a pattern that shows scaling and clipping faults.
QImage makePattern(int width, int height);

// Saves makePattern(width, height) to path in format ("JPEG", "PNG", ...).
bool writeImage(const QString &path, int width, int height, const char *format, int quality = 90);

// A FIFO at path that holds bytes and stays open at both ends while the object lives, so
// opening it never blocks. Code that takes it for a regular file reads the bytes (and then
// waits for more); code that refuses anything but a regular file never touches them.
class FilledFifo
{
public:
    FilledFifo(const QString &path, const QByteArray &bytes);
    ~FilledFifo();
    FilledFifo(const FilledFifo &) = delete;
    FilledFifo &operator=(const FilledFifo &) = delete;

    // Made, opened and filled.
    bool isValid() const { return m_valid; }
    // The bytes nobody has read.
    qint64 unread() const;

private:
    int m_fd = -1;
    bool m_valid = false;
};

// A FIFO at path with no writer, as a user, a card or another program may leave one where a
// file is expected: opening it to read waits for a writer. Removed with the object.
class WriterlessFifo
{
public:
    explicit WriterlessFifo(const QString &path);
    ~WriterlessFifo();
    WriterlessFifo(const WriterlessFifo &) = delete;
    WriterlessFifo &operator=(const WriterlessFifo &) = delete;

    bool isValid() const { return m_valid; }
    // Runs call and tells whether it returned without waiting on the FIFO. A call still
    // running after a long grace period is let go (a writer opens the FIFO and leaves, so an
    // open returns and a read sees the end), so a reader that waits fails its test instead of
    // hanging it.
    bool returnsAtOnce(const std::function<void()> &call) const;

private:
    QByteArray m_path;
    bool m_valid = false;
};

} // namespace OzTest

#endif
