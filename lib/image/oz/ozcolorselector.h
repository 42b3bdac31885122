#ifndef OZ_OZCOLORSELECTOR_H
#define OZ_OZCOLORSELECTOR_H

#include <oz/ozglobal.h>

#include <QColor>
#include <QWidget>

#include <memory>

class OzColorSelectorPrivate;

// The default palette as a 6 x 8 colour table, with an optional "Transparent" toggle above it.
class OZ_EXPORT OzColorSelector : public QWidget
{
    Q_OBJECT

public:
    explicit OzColorSelector(bool transparentButton = false, QWidget *parent = nullptr, const char *name = nullptr,
                             Qt::WindowFlags flags = {});
    ~OzColorSelector() override;

    // Switches Transparent off and makes the first cell of color current.
    void setCurrentColor(QRgb color);
    // Switches Transparent on (nothing without the button).
    void setCurrentColorTransparent();

Q_SIGNALS:
    void selected(QRgb color);
    void reSelected(QRgb color);
    // Transparent was switched on, or off.
    void transparentSelected();
    void transparentReSelected();

private Q_SLOTS:
    // state 2: on; anything else: off.
    void slotTransparentToggled(int state);

private:
    std::unique_ptr<OzColorSelectorPrivate> d;
};

#endif
