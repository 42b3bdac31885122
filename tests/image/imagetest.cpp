/*
 * Feeds left-button mouse events straight into widgets, reads back what they paint, and supplies
 * pattern images to load. Press, move and release share one sender, and a stroke chains them in
 * that order.
 */
#include "imagetest.h"

#include <builders.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QPixmap>

namespace ImageTest {

namespace {

void send(QWidget *widget, QEvent::Type type, const QPoint &position, Qt::MouseButton button,
          Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(position), QPointF(widget->mapToGlobal(position)), button, buttons,
                      Qt::NoModifier);
    // Delivered synchronously, so the widget has handled the event before it goes out of scope.
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

void press(QWidget *widget, const QPoint &position)
{
    send(widget, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton);
}

void move(QWidget *widget, const QPoint &position)
{
    send(widget, QEvent::MouseMove, position, Qt::NoButton, Qt::LeftButton);
}

void release(QWidget *widget, const QPoint &position)
{
    send(widget, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton);
}

void stroke(QWidget *widget, std::initializer_list<QPoint> points)
{
    // The list needs at least one point; with exactly one, the release follows the press directly.
    const QPoint *point = points.begin();
    press(widget, *point);
    for (++point; point != points.end(); ++point)
        move(widget, *point);
    release(widget, *(points.end() - 1));
}

QImage render(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool isColor(const QImage &image, const QPoint &position, const QColor &color)
{
    // A position outside the image gives false instead of being read.
    return image.valid(position) && QColor(image.pixel(position)) == color;
}

bool isNear(QRgb a, QRgb b)
{
    // The limits are exclusive: red may differ by 23 but not 24, blue by 47. Alpha is ignored.
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 && qAbs(qBlue(a) - qBlue(b)) < 48;
}

QString sampleImage(int width, int height, const char *format)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("%1x%2.%3").arg(width).arg(height).arg(
        QString::fromLatin1(format).toLower()));
    // An existing file is reused; a failed write yields a null string.
    if (!QFile::exists(path) && !OzTest::writeImage(path, width, height, format))
        return QString();
    return path;
}

} // namespace ImageTest
