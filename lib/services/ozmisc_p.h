#ifndef OZ_OZMISC_P_H
#define OZ_OZMISC_P_H

#include <QList>
#include <QSize>
#include <QString>

// Seams of OzMisc for what a test cannot change on a host screen.
namespace OzMiscPrivate {

// The desktop's size: the primary screen's, unless overridden.
QSize desktopSize();
// Overrides the desktop's size (a rotated screen in tests); an invalid size restores the screen's.
void setDesktopSize(const QSize &size);

// The point sizes the font database offers for a family, in its order.
using PointSizesFunction = QList<int> (*)(const QString &family);
QList<int> pointSizes(const QString &family);
// Replaces the font database's answer; nullptr restores it. Returns the previous function.
PointSizesFunction setPointSizesFunction(PointSizesFunction function);

} // namespace OzMiscPrivate

#endif
