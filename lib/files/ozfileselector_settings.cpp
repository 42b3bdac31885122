/*
 * Keeps the selector's switches in the shared private state and answers small queries from it;
 * scale, focus mode and the system channel also act at once on the widgets or objects behind them.
 * Keys arrive in slotKeyPressed(), which lets listeners decide first and then handles moves of the
 * focus and to the parent folder. Whether a path belongs to a storage is settled by comparing it
 * with the folders of the combo, in their order.
 */
#include "oz/ozfileselector.h"

#include "oz/ozfileiconview.h"
#include "oz/ozfilelistview.h"
#include "ozfileicons_p.h"
#include "ozfileoperations_p.h"
#include "ozfileselector_p.h"

#include <oz/ozmisc.h>
#include <qpe/mimetype.h>
#include <qpe/qcopchannel.h>
#include <qpe/qpeapplication.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>

namespace {

constexpr int baseDpi = 72;

// path is root itself or lies below it.
bool isAtOrBelow(const QString &path, const QString &root)
{
    // The root needs its own case: it already ends in the separator, so looking for one behind it
    // would turn down "/home".
    if (root == QLatin1String("/"))
        return path.startsWith(root);
    // The character behind root keeps siblings apart: "/mnt/card2/a" starts with "/mnt/card", but
    // position 9 holds "2", not "/". The index is in range, since a path that has the prefix and
    // is not equal to it must be longer.
    return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}

} // namespace

bool OzFileSelector::recursive() const
{
    return d->recursive;
}

// Stores the pointer and nothing more; the listing on screen is not filtered again here.
void OzFileSelector::setFilter(OzFileSelectorFilter *filter)
{
    d->filter = filter;
}

OzFileSelectorFilter *OzFileSelector::filter()
{
    return d->filter;
}

void OzFileSelector::setDesktopMode(DesktopMode mode)
{
    d->desktopMode = mode;
}

void OzFileSelector::setEnableSD(bool enable)
{
    d->enableSD = enable;
}

void OzFileSelector::setEnableCF(bool enable)
{
    d->enableCF = enable;
}

bool OzFileSelector::getEnableSD()
{
    return d->enableSD;
}

bool OzFileSelector::getEnableCF()
{
    return d->enableCF;
}

void OzFileSelector::setScale(int scale)
{
    const int dpi = OzMisc::getDpi();
    if (dpi == baseDpi || (scale != 0 && scale != -1) || scale == d->iconScale)
        return;
    d->iconScale = scale;
    // At 144 dpi, scale 0 gives k = 2, so a grid of 130 by 120 and icons of 64; scale -1 halves
    // the dpi to 72, so k = 1, 65 by 60 and 32.
    const int iconDpi = scale == 0 ? dpi : dpi / 2;
    OzFileIcons::setIconDpi(iconDpi);
    // No size may become 0 on a screen below twice the base dpi.
    const int k = qMax(1, iconDpi / baseDpi);
    d->iconView->setGridSize(QSize(65 * k, 60 * k));
    OzFileIcons::setFileBigIconSize(32 * k);
    MimeType::refreshCache();
    QFont font = d->iconView->font();
    font.setPointSize(OzFileIcons::iconViewFontSize());
    d->iconView->setFont(font);
}

int OzFileSelector::scale() const
{
    return d->iconScale;
}

void OzFileSelector::setFocusMode(FocusMode mode)
{
    const bool controlsTakeFocus = mode == FocusAll;
    const bool viewsTakeFocus = mode == FocusAll || mode == FocusViews;
    for (QWidget *control : {static_cast<QWidget *>(d->dirCombo), static_cast<QWidget *>(d->recentButton),
                             static_cast<QWidget *>(d->upButton)})
        control->setFocusPolicy(controlsTakeFocus ? Qt::StrongFocus : Qt::NoFocus);
    for (QWidget *view : {static_cast<QWidget *>(d->listView), static_cast<QWidget *>(d->iconView)})
        view->setFocusPolicy(viewsTakeFocus ? Qt::StrongFocus : Qt::NoFocus);
    d->focusMode = mode;
    d->focusShownView(FocusViews);
}

void OzFileSelector::showWritableFile(bool on)
{
    d->showWritable = on;
    // The top page is no place to write to, nor to refuse.
    if (on && d->currentPath != QLatin1String(".") && !OzFileOperations::isWritable(d->currentPath))
        dMenuChanged(0);
}

void OzFileSelector::setEnabledSystemChannel(bool on)
{
    if (on) {
        if (d->systemChannel)
            return;
        d->systemChannel = new QCopChannel("QPE/System", this);
        connect(d->systemChannel, &QCopChannel::received, this, &OzFileSelector::systemMessage);
        return;
    }
    if (d->systemChannel) {
        // Disconnected now, deleted once its current delivery is over.
        d->systemChannel->disconnect(this);
        d->systemChannel->deleteLater();
        // Cleared at once, so that switching on again before the deletion makes a new channel
        // instead of keeping the one about to go.
        d->systemChannel = nullptr;
    }
}

bool OzFileSelector::isEnablePaste()
{
    return !isTopDir() && !d->clipboard.isEmpty();
}

void OzFileSelector::showUpDirBtn(bool show)
{
    d->upButton->setVisible(show);
}

void OzFileSelector::upDirClicked()
{
    upDir();
}

void OzFileSelector::updateFile(const QString &path)
{
    OzFileIcons::removeIconCache(path);
}

void OzFileSelector::sendKeyPressEvent(QKeyEvent *e)
{
    // The views' key handling is protected; an event delivered to the view reaches it.
    QCoreApplication::sendEvent(d->iconViewCurrent() ? static_cast<QWidget *>(d->iconView) : d->listView, e);
}

OzMisc::ColumnList OzFileSelector::columnWidthInfos()
{
    return d->listView->columnWidthInfos();
}

void OzFileSelector::slotKeyPressed(QKeyEvent *e, bool &handled)
{
    // A Tab the application has seen already, on its way through Qt's own handling.
    if (e == d->tabOffered)
        return;
    // Listeners come first: one that sets handled takes the key away from the meanings below.
    Q_EMIT keyPressed(e, handled);
    if (handled)
        return;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (d->focusMode != FocusRing)
            return;
        // A backward step may come as Key_Backtab or as Key_Tab with Shift held; both count.
        if (e->key() == Qt::Key_Backtab || shift)
            focusToPrev();
        else
            focusToNext();
        handled = true;
        return;
    case Qt::Key_Backspace:
        upDir();
        handled = true;
        return;
    default:
        // The command is not run here; the key is only reported as handled.
        handled = OzMisc::appCommandFromKey(*e) != OzMisc::NoCommand;
        return;
    }
}

bool OzFileSelector::isIncludedFile(const QString &path)
{
    // Index 0 is the top page and -1 means no match, so a file inside a storage gives 1 or more.
    return d->storageIndexOf(OzMisc::getCanonicalPath(path)) > 0;
}

int OzFileSelectorPrivate::storageIndexOf(const QString &path) const
{
    for (int i = 0; i < dirComboPaths.size(); ++i) {
        if (isAtOrBelow(path, folderOfEntry(i)))
            return i;
    }
    return -1;
}
