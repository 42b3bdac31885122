/*
 * A menu whose single entry is a colour selector. Setters are handed down to the selector, and its
 * four signals come back through slots that close the menu. A new choice is then emitted again for
 * the menu's users, while a repeated one only closes it.
 */
#include "oz/ozcolorselectorpopup.h"

#include "oz/ozcolorselector.h"

#include <QWidgetAction>

class OzColorSelectorPopupPrivate
{
public:
    OzColorSelector *selector = nullptr;
};

OzColorSelectorPopup::OzColorSelectorPopup(bool transparentButton, QWidget *parent, const char *name,
                                           Qt::WindowFlags flags)
    : QMenu(parent)
    , d(std::make_unique<OzColorSelectorPopupPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // QMenu's constructor takes no window flags, so they go to the selector.
    d->selector = new OzColorSelector(transparentButton, this, nullptr, flags);
    auto *item = new QWidgetAction(this);
    // The action takes ownership of the widget, so d->selector is only a borrowed pointer.
    item->setDefaultWidget(d->selector);
    addAction(item);
    connect(d->selector, &OzColorSelector::selected, this, &OzColorSelectorPopup::slotSelected);
    connect(d->selector, &OzColorSelector::transparentSelected, this, &OzColorSelectorPopup::slotTransparentSelected);
    connect(d->selector, &OzColorSelector::transparentReSelected, this,
            &OzColorSelectorPopup::slotTransparentReSelected);
    connect(d->selector, &OzColorSelector::reSelected, this, &OzColorSelectorPopup::slotReSelected);
}

OzColorSelectorPopup::~OzColorSelectorPopup() = default;

void OzColorSelectorPopup::setCurrentColor(QRgb color)
{
    d->selector->setCurrentColor(color);
}

void OzColorSelectorPopup::setCurrentColorTransparent()
{
    // Switching the button on from code takes the same path as a click: the menu closes and emits
    // transparentSelected.
    d->selector->setCurrentColorTransparent();
}

void OzColorSelectorPopup::slotSelected(QRgb color)
{
    close();
    Q_EMIT selected(color);
}

void OzColorSelectorPopup::slotReSelected(QRgb)
{
    close();
}

void OzColorSelectorPopup::slotTransparentSelected()
{
    close();
    Q_EMIT transparentSelected();
}

void OzColorSelectorPopup::slotTransparentReSelected()
{
    close();
}
