/*
 * Stacks an optional checkable button for "transparent" above a colour table and reports the
 * choices made in either as signals. The table's signals are passed on unchanged, while the
 * button's toggled signal goes through slotTransparentToggled, which splits it into two signals.
 */
#include "oz/ozcolorselector.h"
#include "ozimagelogging_p.h"

#include "oz/ozcolortable.h"

#include <QDebug>
#include <QPushButton>
#include <QVBoxLayout>

class OzColorSelectorPrivate
{
public:
    OzColorTable *table = nullptr;
    QPushButton *transparent = nullptr;
};

OzColorSelector::OzColorSelector(bool transparentButton, QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_unique<OzColorSelectorPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (transparentButton) {
        // Stays null when no button was asked for, so the setters test it before use.
        d->transparent = new QPushButton(tr("Transparent"), this);
        d->transparent->setCheckable(true);
        d->transparent->setChecked(false);
        connect(d->transparent, &QPushButton::toggled, this,
                [this](bool on) { slotTransparentToggled(on ? Qt::Checked : Qt::Unchecked); });
        layout->addWidget(d->transparent);
    }
    // Null colours select the table's built-in palette, which is 6 rows of 8.
    d->table = new OzColorTable(this, nullptr, {}, 6, 8, nullptr);
    layout->addWidget(d->table);
    connect(d->table, &OzColorTable::selected, this, &OzColorSelector::selected);
    connect(d->table, &OzColorTable::reSelected, this, &OzColorSelector::reSelected);
}

OzColorSelector::~OzColorSelector() = default;

void OzColorSelector::setCurrentColor(QRgb color)
{
    // An already unchecked button emits nothing here; a checked one toggles and so emits
    // transparentReSelected.
    if (d->transparent)
        d->transparent->setChecked(false);
    // Moves only the table's current cell, so selected is not emitted.
    d->table->setCurrentColor(color);
}

void OzColorSelector::setCurrentColorTransparent()
{
    if (!d->transparent) {
        qCDebug(lcOzImage, "GOD");
        return;
    }
    d->transparent->setChecked(true);
}

void OzColorSelector::slotTransparentToggled(int state)
{
    if (state == Qt::Checked)
        Q_EMIT transparentSelected();
    else
        Q_EMIT transparentReSelected();
}
