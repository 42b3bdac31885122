#ifndef OZ_OZSCROLLIMAGEEDIT_H
#define OZ_OZSCROLLIMAGEEDIT_H

#include <oz/ozglobal.h>

#include <QScrollArea>
#include <QString>
#include <QTransform>

#include <memory>

class QColor;
class QKeyEvent;
class OzImageEdit;
class OzScrollImageEditPrivate;

// A scrolling image viewer around one drawing widget: loads, creates, saves, rescales,
// rotates and mirrors images, shows them full screen and scrolls by keys and by dragging.
//
// Nothing is decoded at more than 1024 x 768. A larger file whose format decodes regions and
// reduced sizes is shown as a window of at most 1024 x 768 at full size, decoded again around the
// view when scrolled out of it, or reduced by a whole factor; any other large file is refused.
// Such a view holds only part of the picture, so it is never saved or transformed.
class OZ_EXPORT OzScrollImageEdit : public QScrollArea
{
    Q_OBJECT

public:
    explicit OzScrollImageEdit(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});
    ~OzScrollImageEdit() override;

    // The drawing widget.
    OzImageEdit *image() const;

    bool loadImage(const QString &file);
    // A blank image of the given size filled with color.
    void newImage(int width, int height, const QColor &color);
    // Shows no picture.
    void clearImage();
    // Saves through "<file>.new", flushed and renamed over the file; format null: the file's
    // suffix (else the existing file's format) decides. A failure leaves the file untouched.
    // Refused for a window or a reduced view of a large image and for a read-only file.
    bool saveImage(const QString &file, const char *format = nullptr);

    // Shows the image at width x height, rendered again from the source image (or the file).
    void scale(int width, int height);
    // Scales by the factors, of the source size (fromSource) or of the current scaled size.
    void scale(double sx, double sy, bool fromSource);
    // Whether scale(sx, sy, fromSource) can show a large image without decoding over the limit.
    bool isScaleAvailable(double sx, double sy, bool fromSource);
    // Applies matrix on top of the transformations so far (rotation, mirroring).
    void xFormPixmap(const QTransform &matrix);

    // Shows the drawing widget alone on the whole screen, the image fitted to it.
    void fullScreen();
    // Leaves full screen; keepScale keeps the fitted size instead of the size before.
    void normalScreen(bool keepScale);
    void normalScreen();

    // The full size of the image (of the file, for a large one).
    unsigned int orgImageWidth() const;
    unsigned int orgImageHeight() const;
    int scaledWidth() const;
    int scaledHeight() const;

    // Whether the wait notice shows around long steps.
    void setDialogMode(bool on);
    // Whether scrolling decodes a new window of a large image; loadImage() turns it on.
    void setEnabledImage(bool on);
    bool isModified() const;
    // Scrolls the contents by (dx, dy); true when their position changed. (This hides
    // QWidget::scroll, which scrolls a widget's own pixels.)
    bool scroll(int dx, int dy);

    // The steps the operations above share.
    bool loadPartialImage(const QString &file, const QSize &realSize, const QRect &window);
    void reloadImage(bool repaint);
    void reloadPartialImage(bool repaint);
    // The image is too large to decode whole (over 1024 x 768).
    bool isPartialRequired() const;
    void updateForImage();
    // Suspends (on) or resumes painting of the drawing widget while the pixmap is rebuilt.
    void killFlicker(bool on);

Q_SIGNALS:
    // A key the viewer does not use, or any key while full screen.
    void keyPressed(QKeyEvent *event);
    void undoStatusChanged(bool available);
    void modifyStatusChanged(bool modified);
    void resized(int width, int height);
    void clicked(const QPoint &position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Full screen, the drawing widget is a window of its own: its keys come here.
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void slotDragStart(const QPoint &position);
    void slotDragExec(const QPoint &position);
    void slotScrollFinished();

private:
    std::unique_ptr<OzScrollImageEditPrivate> d;
};

#endif
