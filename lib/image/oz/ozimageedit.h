#ifndef OZ_OZIMAGEEDIT_H
#define OZ_OZIMAGEEDIT_H

#include <oz/ozglobal.h>

#include <QBrush>
#include <QPen>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

class QPixmap;
class OzImageEditPrivate;

// Shows a pixmap of its caller and lets the user draw on it with the stylus, keeping the last
// finished operation pending (shown, not yet in the pixmap) so that undo() can drop it. The next
// press or flushEdit() commits it. For a large image it can show one loaded window of the image
// at its place in a widget as large as the whole image ("partial" display).
//
// Tool positions are widget coordinates; a pixmap smaller than the widget is shown centred and
// drawings are committed into it at the place they were drawn on the screen. In partial display
// the tools that draw (pen, eraser, line, box, ellipse) and clearSelectedImage() are off: the
// window is a copy of a part of the file, and drawings on it would be lost or misplaced.
class OZ_EXPORT OzImageEdit : public QWidget
{
    Q_OBJECT

public:
    // The tool a press creates; any other value creates nothing.
    enum OzImageEditTool {
        Pen = 0,
        Eraser = 1,
        Selector = 2,
        Scroller = 3,
        Line = 4,
        Box = 5,
        Ellipse = 6,
    };

    explicit OzImageEdit(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});
    ~OzImageEdit() override;

    // The pixmap to edit; the caller keeps it. Null keeps the current one (and does nothing in
    // partial display). Ends partial display and grows the widget to the pixmap.
    void setPixmap(QPixmap *pixmap);
    QPixmap *pixmap() const;

    void setTool(OzImageEditTool tool);
    OzImageEditTool tool() const;

    // Pens and brushes of the tools that later presses create.
    void setPenAttr(const QPen &pen);
    void setEraserAttr(const QPen &pen);
    QPen penAttr() const;
    QPen eraserAttr() const;
    void setPenBrush(const QBrush &brush);
    void setEraserBrush(const QBrush &brush);
    QBrush penBrush() const;
    QBrush eraserBrush() const;
    void setPenColor(const QColor &color);
    void setPenWidth(unsigned int width);
    QColor penColor() const;
    unsigned int penWidth() const;

    // A selection is shown.
    bool isSelected() const;
    // An operation is between press and release.
    bool isTracing() const;
    // The picture changed since it was set (the modification count is not 0).
    bool isModified() const;

    // Clears the selection, or the whole pixmap, to white as an operation that can be undone.
    bool clearSelectedImage();
    // There is no clipboard: these four change nothing and return false.
    bool cutSelectedImage();
    bool copySelectedImage();
    bool selectToClipBoard();
    bool pasteImage();

    // The smallest size setPixmap() gives the widget; hides QWidget's function of the same
    // name and leaves the widget's Qt minimum size alone.
    void setMinimumSize(int width, int height);

    // Draws the selection frame onto device, clipped: white under XOR, so drawing it twice
    // removes it.
    void drawSelectFrame(const QPaintDevice *device, const QRect &clip);

    // Commits the pending operation into the pixmap.
    void flushEdit();
    // Drops the pending operation. The modification count goes down only when the operation
    // dropped was counted (a drawing or a clearing, not a selection or a scroll) and none of it
    // is in the pixmap yet.
    void undo();
    // Drops the pending operation and forgets every change and the shown selection.
    void editClear();

    // Whether the picture is painted; when off only black is. (This is not QWidget::setVisible:
    // it neither shows nor hides the widget.) The owner turns painting off while it rebuilds
    // the pixmap.
    void setImageVisible(bool visible);

    // Partial display: window is the loaded part of an image of realSize, shown at its place.
    void setPartialPixmap(QPixmap *window, const QSize &realSize, const QRect &windowRect);
    bool isPartialPixmap() const;
    void setPartialPixmapEnabled(bool enabled);
    QSize partialRealImageSize() const;
    QRect partialImageRect() const;
    // Forgets the window, the real size and the window rectangle (not the partial flag).
    void clearPartialInfo();

Q_SIGNALS:
    // A selector stroke ended with this rectangle (corners as dragged).
    void selected(QRect &rect);
    void dragStart(const QPoint &position);
    void dragExec(const QPoint &position);
    // Whether there is an operation that undo() would drop.
    void undoStatusChanged(bool available);
    // Declared for the caller's use; the widget does not emit it.
    void modifyStatusChanged(bool modified);
    // A scroller stroke ended.
    void scrollFinished();
    void pressed(const QPoint &position);
    void clicked(const QPoint &position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<OzImageEditPrivate> d;
};

#endif
