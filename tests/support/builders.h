#ifndef OZTEST_BUILDERS_H
#define OZTEST_BUILDERS_H

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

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

} // namespace OzTest

#endif
