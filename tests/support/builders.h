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

} // namespace OzTest

#endif
