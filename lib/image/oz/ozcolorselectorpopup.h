#ifndef OZ_OZCOLORSELECTORPOPUP_H
#define OZ_OZCOLORSELECTORPOPUP_H

#include <oz/ozglobal.h>

#include <QColor>
#include <QMenu>

#include <memory>

class OzColorSelectorPopupPrivate;

// A popup menu holding one colour selector; it closes as soon as a choice is made.
class OZ_EXPORT OzColorSelectorPopup : public QMenu
{
    Q_OBJECT

public:
    explicit OzColorSelectorPopup(bool transparentButton = false, QWidget *parent = nullptr,
                                  const char *name = nullptr, Qt::WindowFlags flags = {});
    ~OzColorSelectorPopup() override;

    void setCurrentColor(QRgb color);
    void setCurrentColorTransparent();

Q_SIGNALS:
    // A colour, or Transparent, was newly chosen.
    void selected(QRgb color);
    void transparentSelected();

private Q_SLOTS:
    void slotSelected(QRgb color);
    void slotReSelected(QRgb color);
    void slotTransparentSelected();
    void slotTransparentReSelected();

private:
    std::unique_ptr<OzColorSelectorPopupPrivate> d;
};

#endif
