/*
 * Rebuilds the listing when the storages or the folder shown may have changed. Each path notes
 * what was selected or shown as a path, since entries do not outlive a new listing, then lists
 * again and selects by that path. When the place is gone, it falls back to the top page.
 */
#include "oz/ozfileselector.h"

#include "ozfileselector_p.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>

void OzFileSelectorPrivate::showTopPage()
{
    // The combo comes first, because folderOfEntry() answers from its entries; the signals come
    // last, when the new listing stands.
    fillStorageCombo();
    QDir top(folderOfEntry(0));
    q->createFileList(top);
    Q_EMIT q->selectionLost();
    Q_EMIT q->dirOpened(QDir(q->currentDir()));
}

void OzFileSelector::cardMessage(const QByteArray &msg, const QByteArray &)
{
    if (msg != "mtabChanged()")
        return;
    // Both are read before the combo is refilled, which sets the indices of the current place back
    // to 0.
    const QString place = currentFile(false);
    const QString tested = currentFile(true);
    d->pendingIconAction = OzFileSelectorPrivate::NoAction;
    // The storages' own channel may hear the message after this one.
    d->storage.update();
    const bool restorable = !place.isEmpty() && !place.startsWith(QLatin1Char('.')) && !tested.isEmpty()
        && QFile::exists(tested);
    if (!restorable) {
        d->showTopPage();
        return;
    }
    d->fillStorageCombo();
    if (d->recursive) {
        QDir all;
        createFileList(all);
    }
    setCurrentFile(place);
}

void OzFileSelector::systemMessage(const QByteArray &msg, const QByteArray &)
{
    if (msg == "linkChanged(QString)")
        updateView();
}

void OzFileSelector::updateView()
{
    QString selectedPath;
    if (const OzFileListItem *entry = selectedItem())
        selectedPath = entry->file().filePath();
    const QString shown = currentDir();
    if (!QFile::exists(shown)) {
        d->pendingIconAction = OzFileSelectorPrivate::NoAction;
        d->showTopPage();
        return;
    }
    switch (d->pendingIconAction) {
    case OzFileSelectorPrivate::AddCell:
        // The waiting entry is deleted with the old listing, so the work is turned into a refill
        // that knows it by path only.
        selectedPath = d->pendingItem->file().filePath();
        d->pendingIconAction = OzFileSelectorPrivate::Refill;
        d->pendingPath = selectedPath;
        break;
    case OzFileSelectorPrivate::Refill:
        selectedPath = d->pendingPath;
        break;
    default:
        d->pendingIconAction = OzFileSelectorPrivate::NoAction;
        break;
    }
    QDir dir(shown);
    createFileList(dir);
    // Without the search, setSelected() would fall back to the first entry for a path that has
    // vanished.
    if (!selectedPath.isEmpty() && searchItem(selectedPath))
        setSelected(selectedPath);
}

void OzFileSelector::setRecursive(bool recursive, bool refresh)
{
    d->recursive = recursive;
    d->dirCombo->setVisible(!recursive);
    d->recentButton->setVisible(!recursive);
    if (!refresh)
        return;
    d->fillStorageCombo();
    QDir shown(currentDir());
    createFileList(shown);
}
