/*
 * Shows an image in a scroll area, scaled, transformed, drawn on or full screen, and saves it. A
 * picture within the decode limit is kept whole in source, and the pixmap shown is derived from it
 * through the scaled size and the matrix. A larger one has no source: a window of it is decoded
 * and replaced as the view scrolls, or a reduced copy is decoded from the file. After the pixmap
 * changes it is handed to the drawing widget again, with killFlicker hiding the widget in between.
 */
#include "oz/ozscrollimageedit.h"
#include "ozimagelogging_p.h"

#include "oz/ozdlgwait.h"
#include "oz/ozimage.h"
#include "oz/ozimageedit.h"
#include "oz/ozmisc.h"

#include <qpe/modal.h>
#include <qpe/ozplatform.h>
#include <qpe/safefile.h>
#include <qtext/qimageextinfo.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

namespace {

// No image is decoded larger than this.
const int MaxDecodeWidth = 1024;
const int MaxDecodeHeight = 768;

// One side over the limit is enough: 1025 x 10 is too large, 1024 x 768 is not.
bool overDecodeLimit(const QSize &size)
{
    return size.width() > MaxDecodeWidth || size.height() > MaxDecodeHeight;
}

// The integer factor a reduced decode of real uses for a picture of target's size: the smaller
// of the two whole ratios. 0 for an empty target.
int reductionFactor(const QSize &real, const QSize &target)
{
    if (target.width() <= 0 || target.height() <= 0)
        return 0;
    // Real 4000 x 3000 for a target of 1000 x 500 gives min(4, 6) = 4. The smaller ratio keeps the
    // reduced picture no smaller than the target on either side. A target larger than the real
    // size on one side gives 0.
    return qMin(real.width() / target.width(), real.height() / target.height());
}

// Whether real reduced by the factor n stays within the decode limit.
bool reducedWithinLimit(const QSize &real, int n)
{
    // n must not be 0: one caller tests for at least 2 first, the other raises it to 2.
    return !overDecodeLimit(QSize(real.width() / n, real.height() / n));
}

QSize desktopSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

// The factor that fits width x height into the screen; 0 when either is empty.
double fitFactor(double width, double height)
{
    const QSize desktop = desktopSize();
    if (width <= 0 || height <= 0 || desktop.isEmpty())
        return 0;
    // On an 800 x 480 screen a 1600 x 600 picture gets min(0.5, 0.8) = 0.5. The factor exceeds 1
    // for a picture smaller than the screen, which is then enlarged.
    return qMin(desktop.width() / width, desktop.height() / height);
}

QImage smoothScaled(const QImage &image, int width, int height)
{
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The format a save without one uses: the target's suffix, else the existing file's format.
// Only a regular file is looked into: a FIFO at the target would block the save.
QByteArray saveFormat(const QString &target)
{
    const QByteArray suffix = QFileInfo(target).suffix().toLower().toLatin1();
    // A suffix counts only if there is a writer for it; the lower-casing lets "JPG" match "jpg".
    if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix))
        return suffix;
    QFile existing;
    // The format is read from the file's content. An empty result makes saveImage fail before it
    // writes.
    return OzPlatform::openRegularFile(existing, target) ? QImageReader::imageFormat(&existing) : QByteArray();
}

} // namespace

class OzScrollImageEditPrivate
{
public:
    // The wait notice around a long step, shown in dialog mode; gone when the step returns.
    std::unique_ptr<OzDlgWait> showWait(OzScrollImageEdit *viewer) const;
    QPoint contentsPosition(const OzScrollImageEdit *viewer) const;
    // Makes the pixmap on first use; the drawing widget holds it from then on.
    void ensurePixmap();

    // The widget may be deleted on its own, which the destructor has to notice.
    QPointer<OzImageEdit> edit;
    // The picture before scaling and transforming. It is null for a window or a reduced copy and
    // after newImage; the pixmap is then the only copy in memory.
    QImage source;
    std::unique_ptr<QPixmap> pixmap;
    // In viewport coordinates: the pointer's position on the drawing widget less the scroll
    // offset.
    QPoint dragAnchor;
    // The transforms so far, combined; reloadImage applies them after scaling.
    QTransform matrix;
    // The size asked for before the matrix is applied. For a picture shown through a window it is
    // the size of the whole, not of the window.
    int scaledWidth = 0;
    int scaledHeight = 0;
    bool fullScreen = false;
    // The scaled size to go back to when full screen ends.
    int normalWidth = 0;
    int normalHeight = 0;
    bool dialogMode = true;
    bool reloadsEnabled = true;
    QString fileName;
    // A window is being decoded; the scrolling its notice may cause starts no second one.
    bool reloading = false;
};

// The caller keeps the returned pointer until its work is done, since destroying it ends the
// notice. Outside dialog mode it is null, which callers need not test.
std::unique_ptr<OzDlgWait> OzScrollImageEditPrivate::showWait(OzScrollImageEdit *viewer) const
{
    if (!dialogMode)
        return nullptr;
    auto wait = std::make_unique<OzDlgWait>(viewer, OzScrollImageEdit::tr("Please wait..."), true, true);
    wait->exec();
    return wait;
}

QPoint OzScrollImageEditPrivate::contentsPosition(const OzScrollImageEdit *viewer) const
{
    return QPoint(viewer->horizontalScrollBar()->value(), viewer->verticalScrollBar()->value());
}

void OzScrollImageEditPrivate::ensurePixmap()
{
    if (pixmap)
        return;
    pixmap = std::make_unique<QPixmap>();
    // The widget gets a raw pointer, so later code assigns into this same object; putting a new
    // one in its place would leave the widget with a dangling pointer.
    edit->setPixmap(pixmap.get());
}

OzScrollImageEdit::OzScrollImageEdit(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QScrollArea(parent)
    , d(std::make_unique<OzScrollImageEditPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    if (flags)
        setWindowFlags(flags);
    d->edit = new OzImageEdit(this);
    d->edit->resize(0, 0);
    setFrameStyle(QFrame::NoFrame);
    setWidgetResizable(false);
    setWidget(d->edit);
    // The drawing widget paints every pixel itself.
    d->edit->setAutoFillBackground(false);
    d->edit->setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette black = viewport()->palette();
    black.setColor(QPalette::Window, Qt::black);
    viewport()->setPalette(black);
    viewport()->setAutoFillBackground(false);
    // Focus given to the drawing widget goes to the viewer, whose keyPressEvent does the
    // scrolling. The event filter covers full screen, when the widget is a window of its own.
    d->edit->setFocusProxy(this);
    d->edit->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);

    connect(d->edit, &OzImageEdit::clicked, this, &OzScrollImageEdit::clicked);
    connect(d->edit, &OzImageEdit::undoStatusChanged, this, &OzScrollImageEdit::undoStatusChanged);
    connect(d->edit, &OzImageEdit::modifyStatusChanged, this, &OzScrollImageEdit::modifyStatusChanged);
    connect(d->edit, &OzImageEdit::dragStart, this, &OzScrollImageEdit::slotDragStart);
    connect(d->edit, &OzImageEdit::dragExec, this, &OzScrollImageEdit::slotDragExec);
    connect(d->edit, &OzImageEdit::scrollFinished, this, &OzScrollImageEdit::slotScrollFinished);
    // Both signals are needed: while a slider is held down slotScrollFinished ignores the value
    // changes, so the release has to start the reload.
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()}) {
        connect(bar, &QScrollBar::sliderReleased, this, &OzScrollImageEdit::slotScrollFinished);
        connect(bar, &QScrollBar::valueChanged, this, &OzScrollImageEdit::slotScrollFinished);
    }
}

OzScrollImageEdit::~OzScrollImageEdit()
{
    // Full screen, the drawing widget is a window of its own and no child to delete with us.
    if (d->edit && !d->edit->parent())
        delete d->edit;
}

OzImageEdit *OzScrollImageEdit::image() const
{
    return d->edit;
}

// Drops the edits, the transform and the old picture before it reads anything, so a failed load
// shows no picture rather than the previous one, and the old pixels do not take up memory during
// the decode.
bool OzScrollImageEdit::loadImage(const QString &file)
{
    killFlicker(true);
    d->edit->editClear();
    d->reloadsEnabled = true;
    d->matrix.reset();
    d->ensurePixmap();
    *d->pixmap = QPixmap();
    d->source = QImage();
    const std::unique_ptr<OzDlgWait> wait = d->showWait(this);

    // The pixmap is null wherever this is called. It still has to be handed over and
    // killFlicker(true) undone, or the widget would stay hidden with its updates off.
    const auto fail = [this] {
        d->edit->clearPartialInfo();
        d->edit->setPixmap(d->pixmap.get());
        killFlicker(false);
        d->edit->update();
        return false;
    };

    // The size comes first, so that a large file is never decoded whole.
    QImageExtInfo info;
    const bool sized = OzImage::imageInfo(file, info);
    const QSize size(info.width(), info.height());
    if (sized && overDecodeLimit(size)) {
        if (OzImage::isExtParamSupportedImage(file)) {
            // A 3000 x 500 picture starts with a window of 1024 x 500 at its top left corner.
            const QRect window(0, 0, qMin(size.width(), MaxDecodeWidth), qMin(size.height(), MaxDecodeHeight));
            if (loadPartialImage(file, size, window)) {
                updateForImage();
                killFlicker(false);
                d->scaledWidth = size.width();
                d->scaledHeight = size.height();
                // fullScreen() returns at once while the flag is set, so it is cleared to fit the
                // new picture to the screen. The scaled size must be set by then, as fullScreen()
                // stores it as the normal size.
                if (d->fullScreen) {
                    d->fullScreen = false;
                    fullScreen();
                }
                d->edit->update();
                return true;
            }
            qCDebug(lcOzImage, "partial read error");
        }
        qCDebug(lcOzImage, "too large image:%dx%d", size.width(), size.height());
        return fail();
    }

    OzImage decoded;
    if (!decoded.load(file, 16, 0, 0)) {
        qCDebug(lcOzImage, "load failed");
        return fail();
    }
    // Catches a file whose size could not be told before decoding.
    if (overDecodeLimit(decoded.size())) {
        qCDebug(lcOzImage, "too large image:%dx%d", decoded.width(), decoded.height());
        return fail();
    }
    // With the alpha channel gone, source and what is derived from it are opaque.
    d->source = decoded.hasAlphaChannel() ? decoded.convertToFormat(QImage::Format_RGB32) : QImage(decoded);
    d->scaledWidth = d->source.width();
    d->scaledHeight = d->source.height();

    if (d->fullScreen) {
        // Leaving full screen scales to this size, so the new picture then appears unscaled, not
        // at the size of the one before it.
        d->normalWidth = d->scaledWidth;
        d->normalHeight = d->scaledHeight;
        const double factor = fitFactor(d->source.width(), d->source.height());
        *d->pixmap = QPixmap::fromImage(
            smoothScaled(d->source, int(d->source.width() * factor), int(d->source.height() * factor)));
        if (d->pixmap->isNull())
            return fail();
    } else {
        *d->pixmap = QPixmap::fromImage(d->source);
        if (d->pixmap->isNull()) {
            qCDebug(lcOzImage, "convert failed");
            return fail();
        }
    }
    // isPartialRequired goes by the real size the drawing widget keeps; what an earlier large file
    // left there would make this picture count as partial.
    d->edit->clearPartialInfo();
    d->edit->setPixmap(d->pixmap.get());
    updateForImage();
    killFlicker(false);
    d->edit->update();
    return true;
}

// Decodes window, given in pixels of the real image, and shows it at its place in an image of
// realSize. The old window is released first, so two are never held at once. On failure the pixmap
// stays null and fileName keeps its old value.
bool OzScrollImageEdit::loadPartialImage(const QString &file, const QSize &realSize, const QRect &window)
{
    d->ensurePixmap();
    *d->pixmap = QPixmap();
    OzImage decoded;
    if (!decoded.load(file, window, 16, 0, 0))
        return false;
    const QPixmap converted = QPixmap::fromImage(decoded, Qt::ColorOnly);
    if (converted.isNull()) {
        qCDebug(lcOzImage, "convertFromImage error");
        return false;
    }
    *d->pixmap = converted;
    d->edit->setPartialPixmap(d->pixmap.get(), realSize, window);
    // Later windows and reduced copies are decoded from this file again.
    d->fileName = file;
    return true;
}

void OzScrollImageEdit::newImage(int width, int height, const QColor &color)
{
    killFlicker(true);
    d->edit->editClear();
    // A new image has no source; the first reloadImage makes one from the pixmap, with what was
    // drawn by then.
    d->source = QImage();
    d->ensurePixmap();
    d->scaledWidth = width;
    d->scaledHeight = height;
    *d->pixmap = width > 0 && height > 0 ? QPixmap(width, height) : QPixmap();
    d->matrix.reset();
    d->pixmap->fill(color);
    d->edit->clearPartialInfo();
    d->edit->setPixmap(d->pixmap.get());
    updateForImage();
    killFlicker(false);
    d->edit->update();
}

void OzScrollImageEdit::clearImage()
{
    if (!d->pixmap)
        return;
    d->scaledWidth = 0;
    d->scaledHeight = 0;
    killFlicker(true);
    // Pending edits are dropped, not saved into the picture.
    d->edit->editClear();
    *d->pixmap = QPixmap();
    d->source = QImage();
    d->matrix.reset();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    d->edit->clearPartialInfo();
    d->edit->setPixmap(d->pixmap.get());
    killFlicker(false);
    d->edit->update();
}

// Encodes the picture in memory and writes the file only once that has worked, so a failed
// encoding leaves the target untouched. On success pixmap and source are left empty and the caller
// has to load or create an image to go on; on failure the picture is put back.
bool OzScrollImageEdit::saveImage(const QString &file, const char *format)
{
    if (!d->pixmap || d->pixmap->isNull() || !d->edit->pixmap())
        return false;
    // A window or a reduced copy would replace the whole picture with the part shown.
    if (isPartialRequired() || d->edit->isPartialPixmap())
        return false;
    const QString target = OzMisc::getCanonicalPath(file);
    // A file marked read-only is not replaced, not even by a user the system would let; nor is
    // anything but a regular file, which is told before the picture is touched.
    const QFileInfo targetInfo(target);
    if (target.isEmpty() || !OzPlatform::mayWriteAsRegularFile(target)
        || (targetInfo.exists() && (!targetInfo.isWritable() || !(targetInfo.permissions() & QFileDevice::WriteOwner))))
        return false;
    // A stroke not yet in the pixmap would be missing from the saved picture.
    d->edit->flushEdit();

    // From here picture is the one copy needed; dropping source and pixmap makes room for the
    // encoded data.
    d->source = QImage();
    const QImage picture = d->pixmap->toImage();
    *d->pixmap = QPixmap();
    const QByteArray chosenFormat = format ? QByteArray(format) : saveFormat(target);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    QImageWriter writer(&buffer, chosenFormat);
    if (!chosenFormat.isEmpty() && buffer.open(QIODevice::WriteOnly) && writer.write(picture)) {
        buffer.close();
        QString error;
        if (OzPlatform::SafeFileWriter::writeFile(target, encoded, &error))
            return true;
        qCWarning(lcOzImage, "%s", qPrintable(error));
    }
    // The picture stays, as it now is, the image the viewer works from.
    d->source = picture;
    // The picture already has the scaling and the transform in it; a matrix kept here would be
    // applied a second time by the next reload.
    d->matrix.reset();
    d->scaledWidth = picture.width();
    d->scaledHeight = picture.height();
    *d->pixmap = QPixmap::fromImage(picture);
    d->edit->setPixmap(d->pixmap.get());
    d->edit->update();
    return false;
}

void OzScrollImageEdit::scale(int width, int height)
{
    if (!d->pixmap || width <= 0 || height <= 0)
        return;
    d->scaledWidth = width;
    d->scaledHeight = height;
    const std::unique_ptr<OzDlgWait> wait = d->showWait(this);
    if (isPartialRequired())
        reloadPartialImage(false);
    else
        reloadImage(false);
    // The reloads were told not to repaint, so the widget is shown again here, once for either
    // path.
    killFlicker(false);
    d->edit->update();
}

void OzScrollImageEdit::scale(double sx, double sy, bool fromSource)
{
    // The factor applies to the original or to the current size: for an original 400 wide now
    // shown at 200, 0.5 gives 200 from the source and 100 otherwise.
    const double width = fromSource ? orgImageWidth() : d->scaledWidth;
    const double height = fromSource ? orgImageHeight() : d->scaledHeight;
    scale(int(width * sx), int(height * sy));
}

bool OzScrollImageEdit::isScaleAvailable(double sx, double sy, bool fromSource)
{
    const double width = fromSource ? orgImageWidth() : d->scaledWidth;
    const double height = fromSource ? orgImageHeight() : d->scaledHeight;
    const QSize target(int(width * sx), int(height * sy));
    if (target.isEmpty())
        return false;
    if (!isPartialRequired())
        return true;
    const QSize real = d->edit->partialRealImageSize();
    const int n = reductionFactor(real, target);
    // A large picture can be scaled only through a reduced decode by 2 or more. Real 2000 x 1500
    // for 1000 x 750 gives 2 and fits the limit; for 1500 x 1125 it gives 1 and is refused.
    return n >= 2 && reducedWithinLimit(real, n);
}

void OzScrollImageEdit::reloadImage(bool repaint)
{
    if (!d->pixmap)
        return;
    killFlicker(true);
    // Without a source (a new image, or one transformed after drawing) the picture shown is
    // the source from now on, so a rescale keeps what was drawn.
    if (d->source.isNull() && !d->pixmap->isNull()) {
        d->source = d->pixmap->toImage();
        // That pixmap was already transformed, so the matrix starts over as identity.
        d->matrix.reset();
    }
    *d->pixmap = QPixmap();
    QPixmap converted;
    if (d->scaledWidth == d->source.width() || d->scaledHeight == d->source.height())
        converted = QPixmap::fromImage(d->source);
    else
        converted = QPixmap::fromImage(smoothScaled(d->source, d->scaledWidth, d->scaledHeight));
    *d->pixmap = converted.transformed(d->matrix);
    d->edit->setPixmap(d->pixmap.get());
    updateForImage();
    // Without repaint the widget stays hidden, and the caller must call killFlicker(false).
    if (repaint) {
        killFlicker(false);
        d->edit->update();
    }
}

void OzScrollImageEdit::reloadPartialImage(bool repaint)
{
    if (!d->pixmap)
        return;
    *d->pixmap = QPixmap();
    const QSize real = d->edit->partialRealImageSize();
    // If either side equals the real one, the picture is shown at full size through a window;
    // otherwise the whole of it is decoded reduced and then scaled to the exact size.
    if (d->scaledWidth != real.width() && d->scaledHeight != real.height()) {
        const QSize target(d->scaledWidth, d->scaledHeight);
        if (target.isEmpty())
            return;
        // The reduction is at least by 2: a whole-size decode is a window's job.
        const int n = qMax(reductionFactor(real, target), 2);
        // Real 3000 x 2000 for 1000 x 666 gives 3, and 1000 x 666 fits. For 2000 x 1333 the ratio
        // 1 is raised to 2, and 1500 x 1000 is over the limit.
        if (!reducedWithinLimit(real, n)) {
            qCDebug(lcOzImage, "still in this scale, pixmap size is over...");
            d->edit->setPartialPixmapEnabled(false);
            d->edit->update();
            OzPlatform::warning(this, tr("Error"), tr("can not view in this scale."));
            return;
        }
        OzImage reduced;
        if (reduced.load(d->fileName, 16, 1, n)) {
            *d->pixmap = QPixmap::fromImage(smoothScaled(reduced, d->scaledWidth, d->scaledHeight));
            // The partial info is not cleared: later scaling still needs the real size.
            d->edit->setPixmap(d->pixmap.get());
        } else {
            qCDebug(lcOzImage, "error in extended decoding");
        }
    } else {
        // The window keeps its former size but starts again at the top left corner, where
        // updateForImage scrolls to.
        loadPartialImage(d->fileName, real, QRect(QPoint(0, 0), d->edit->partialImageRect().size()));
    }
    updateForImage();
    if (repaint)
        d->edit->update();
}

bool OzScrollImageEdit::isPartialRequired() const
{
    // Judges the real size of the file, not the pixmap, so it is true for a reduced copy as well.
    return overDecodeLimit(d->edit->partialRealImageSize());
}

void OzScrollImageEdit::updateForImage()
{
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    // The black is painted only where the picture leaves part of the viewer bare; under a picture
    // that covers it, filling would just flicker.
    viewport()->setAutoFillBackground(d->edit->width() < width() || d->edit->height() < height());
}

// On hides the image and stops updates, off reverses both. Calls do not nest: a single off ends
// any number of ons.
void OzScrollImageEdit::killFlicker(bool on)
{
    // Posted events, such as layout changes, are delivered while updates are still off, so their
    // steps do not show. Handlers run inside this call, so the viewer's state must be consistent
    // before it.
    if (!on)
        QCoreApplication::sendPostedEvents();
    d->edit->setUpdatesEnabled(!on);
    d->edit->setImageVisible(!on);
}

void OzScrollImageEdit::xFormPixmap(const QTransform &matrix)
{
    if (isPartialRequired() || d->edit->isPartialPixmap() || !d->pixmap || d->pixmap->isNull())
        return;
    // The new transform comes after the earlier ones: in Qt the left operand is applied first.
    d->matrix = d->matrix * matrix;
    if (!d->source.isNull()) {
        // With nothing drawn the result is derived from source again, so repeated rotations do not
        // add up losses.
        if (!d->edit->isModified()) {
            reloadImage(true);
            return;
        }
        // Drawing exists only in the pixmap, so the old source no longer matches. The pixmap is
        // transformed itself, and the next reloadImage takes it as the source.
        d->source = QImage();
    }
    d->edit->flushEdit();
    killFlicker(true);
    *d->pixmap = d->pixmap->transformed(matrix);
    d->edit->setPixmap(d->pixmap.get());
    updateForImage();
    killFlicker(false);
    d->edit->update();
    // The strokes are now part of the transformed picture and can no longer be taken back.
    Q_EMIT undoStatusChanged(false);
}

void OzScrollImageEdit::fullScreen()
{
    if (d->fullScreen || !d->pixmap)
        return;
    d->normalWidth = d->scaledWidth;
    d->normalHeight = d->scaledHeight;
    const QSize desktop = desktopSize();
    d->edit->setMinimumSize(desktop.width(), desktop.height());
    // The corner is mapped to get the size after rotation: for 400 x 300 turned by 90 degrees it
    // is (-300, 400), hence the absolute values.
    const QPointF corner = d->matrix.map(QPointF(orgImageWidth(), orgImageHeight()));
    const double factor = fitFactor(qAbs(corner.x()), qAbs(corner.y()));
    // The unrotated size is scaled, as reloadImage applies the matrix afterwards. Without a source
    // the factor is 0 and the scale stays as it is.
    if (factor > 0)
        scale(int(orgImageWidth() * factor), int(orgImageHeight() * factor));
    // The scroll area must give the widget up first; only without a parent can it become a
    // full-screen window. From then on the destructor has to delete it.
    takeWidget();
    hide();
    // The viewer is hidden now and would otherwise get no keys.
    grabKeyboard();
    d->edit->setParent(nullptr);
    d->edit->move(0, 0);
    d->edit->showFullScreen();
    d->fullScreen = true;
}

void OzScrollImageEdit::normalScreen(bool keepScale)
{
    if (!d->fullScreen)
        return;
    d->edit->showNormal();
    d->edit->setMinimumSize(width(), height());
    if (!keepScale)
        scale(d->normalWidth, d->normalHeight);
    // Makes the widget a child of the scroll area again, which then owns it.
    setWidget(d->edit);
    // QScrollArea::setWidget turns this property on, so it is switched off after each such call.
    d->edit->setAutoFillBackground(false);
    releaseKeyboard();
    show();
    d->fullScreen = false;
}

void OzScrollImageEdit::normalScreen()
{
    normalScreen(false);
}

unsigned int OzScrollImageEdit::orgImageWidth() const
{
    // Without a source this is 0, as after newImage until a reload makes one.
    return unsigned(isPartialRequired() ? d->edit->partialRealImageSize().width() : d->source.width());
}

unsigned int OzScrollImageEdit::orgImageHeight() const
{
    return unsigned(isPartialRequired() ? d->edit->partialRealImageSize().height() : d->source.height());
}

int OzScrollImageEdit::scaledWidth() const { return d->scaledWidth; }
int OzScrollImageEdit::scaledHeight() const { return d->scaledHeight; }
void OzScrollImageEdit::setDialogMode(bool on) { d->dialogMode = on; }
// Off stops scrolling from decoding new windows; loadImage turns it on again.
void OzScrollImageEdit::setEnabledImage(bool on) { d->reloadsEnabled = on; }
bool OzScrollImageEdit::isModified() const { return d->edit->isModified(); }

bool OzScrollImageEdit::scroll(int dx, int dy)
{
    const QPoint before = d->contentsPosition(this);
    horizontalScrollBar()->setValue(before.x() + dx);
    verticalScrollBar()->setValue(before.y() + dy);
    // The scroll bars clamp the values, so at an edge nothing moves and the result is false.
    return d->contentsPosition(this) != before;
}

void OzScrollImageEdit::keyPressEvent(QKeyEvent *event)
{
    // Full screen, the owner gets every key and nothing scrolls here.
    if (d->fullScreen) {
        Q_EMIT keyPressed(event);
        return;
    }
    const int step = 10 * OzMisc::getResolutionScale();
    // Exactly Shift: Up and Down then go to the owner, while with other modifiers they scroll.
    const bool shiftOnly = event->modifiers() == Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Home:
        // Home and End move by one view width, not to the edge.
        scroll(-viewport()->width(), 0);
        break;
    case Qt::Key_End:
        scroll(viewport()->width(), 0);
        break;
    case Qt::Key_Left:
        scroll(-step, 0);
        break;
    case Qt::Key_Right:
        scroll(step, 0);
        break;
    case Qt::Key_Up:
        if (shiftOnly)
            Q_EMIT keyPressed(event);
        else
            scroll(0, -step);
        break;
    case Qt::Key_Down:
        if (shiftOnly)
            Q_EMIT keyPressed(event);
        else
            scroll(0, step);
        break;
    case Qt::Key_PageUp:
        scroll(0, -viewport()->height());
        break;
    case Qt::Key_PageDown:
        scroll(0, viewport()->height());
        break;
    default:
        Q_EMIT keyPressed(event);
        break;
    }
}

void OzScrollImageEdit::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    Q_EMIT resized(width(), height());
}

bool OzScrollImageEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (d->fullScreen && watched == d->edit && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        // The key is consumed, so the drawing widget does not handle it as well.
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void OzScrollImageEdit::slotDragStart(const QPoint &position)
{
    d->dragAnchor = position - d->contentsPosition(this);
}

void OzScrollImageEdit::slotDragExec(const QPoint &position)
{
    // The widget moves under the pointer as it scrolls, so positions are compared in viewport
    // coordinates. Pressed at (150,80) with offset 100 the anchor is (50,80); at (130,80) here is
    // (30,80) and the view scrolls by 20. The same pointer is then at (150,80) with offset 120,
    // again (30,80), and nothing more moves.
    const QPoint here = position - d->contentsPosition(this);
    const QPoint by = d->dragAnchor - here;
    scroll(by.x(), by.y());
    d->dragAnchor = here;
}

void OzScrollImageEdit::slotScrollFinished()
{
    // No window is loaded while a slider is held or a stroke is being traced, as the pixmap would
    // change under the stroke. A pixmap that is no window has nothing to load.
    if (!d->reloadsEnabled || d->reloading || horizontalScrollBar()->isSliderDown()
        || verticalScrollBar()->isSliderDown() || d->edit->isTracing() || !d->edit->isPartialPixmap())
        return;
    const QPoint position = d->contentsPosition(this);
    const QSize view = viewport()->size();
    // Clipped to the drawing widget: a view larger than the picture would otherwise never lie
    // inside the window, and each scroll would decode again.
    const QRect visible(position, QSize(qMin(view.width(), d->edit->width() - position.x()),
                                        qMin(view.height(), d->edit->height() - position.y())));
    const QRect window = d->edit->partialImageRect();
    if (window.contains(visible))
        return;
    d->reloading = true;
    const std::unique_ptr<OzDlgWait> wait = d->showWait(this);
    const QSize real = d->edit->partialRealImageSize();
    // The new window is centred on the view and kept inside the image.
    int left = qMax(0, position.x() - (window.width() - view.width()) / 2);
    int top = qMax(0, position.y() - (window.height() - view.height()) / 2);
    // For a picture 3000 wide, a window of 1024 and a view of 400, half the spare width is 312.
    // Scrolled to 1500 the window starts at 1188; at 2600 it would start at 2288 and is pulled
    // back to 1976, so that it ends at 3000.
    left = qMin(left, real.width() - window.width());
    top = qMin(top, real.height() - window.height());
    loadPartialImage(d->fileName, real, QRect(QPoint(left, top), window.size()));
    d->edit->update();
    d->reloading = false;
}
