#ifndef OZTEST_IMAGETEST_H
#define OZTEST_IMAGETEST_H

#include <environment.h>
#include <messagelog.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <initializer_list>

namespace ImageTest {

// Stylus events sent straight to a widget, with the left button held between press and release.
void press(QWidget *widget, const QPoint &position);
void move(QWidget *widget, const QPoint &position);
void release(QWidget *widget, const QPoint &position);
// A press, the moves and a release at the last point.
void stroke(QWidget *widget, std::initializer_list<QPoint> points);

// The widget as it would appear on the screen.
QImage render(QWidget *widget);

bool isColor(const QImage &image, const QPoint &position, const QColor &color);
// Whether two colours match within what JPEG and 16-bit decoding lose.
bool isNear(QRgb a, QRgb b);

// A pattern image (OzTest::makePattern) of the given size and format, written once per test
// program into a folder of its own and shared by the tests that only read it.
QString sampleImage(int width, int height, const char *format);

using OzTest::MessageLog;

} // namespace ImageTest

#endif
