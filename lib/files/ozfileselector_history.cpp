/*
 * Keeps the recently opened files, shown in a menu, and the history of visited folders for going
 * back and forward. recent and the actions of recentMenu run in parallel, newest first, so a
 * change to one must be made to the other at the same index. history does not hold the folder
 * being shown: the entries from historyPos on lie behind it, those before historyPos lie ahead.
 */
#include "oz/ozfileselector.h"

#include "oz/ozfileiconview.h"
#include "ozfileicons_p.h"
#include "ozfileselector_p.h"
#include "ozwidgettext_p.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace {

// Menu ids of the recent files, unique in the process as the platform's menus give them.
int nextMenuId()
{
    // The first id is 1, and clearing the menu does not start the count again, so an id chosen
    // earlier cannot match a later entry.
    static int id = 0;
    return ++id;
}

} // namespace

void OzFileSelectorPrivate::removeRecent(const QString &path)
{
    const qsizetype i = recent.indexOf(path);
    if (i < 0)
        return;
    // Deleting the action also takes it out of the menu, which keeps the menu in step with recent.
    delete recentMenu->actions().at(i);
    recent.removeAt(i);
}

void OzFileSelectorPrivate::addRecent(const QFileInfo &file)
{
    const QString path = file.filePath();
    // Removing the path first means that a file opened again moves to the top and is not listed
    // twice.
    removeRecent(path);
    while (recent.size() >= recentMax) {
        delete recentMenu->actions().constLast();
        recent.removeLast();
    }
    recent.prepend(path);
    auto *action = new QAction(OzWidgetText::withoutMnemonic(file.fileName()), recentMenu);
    action->setData(nextMenuId());
    const QList<QAction *> actions = recentMenu->actions();
    // value(0) is null for an empty menu, and insertAction() then appends.
    recentMenu->insertAction(actions.value(0), action);
}

const QStringList &OzFileSelector::recent() const
{
    return d->recent;
}

void OzFileSelector::setRecent(const QStringList &list)
{
    // Each call puts its path on top, so the walk goes backwards to keep the given order: a, b, c
    // is added as c, b, a.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        d->addRecent(QFileInfo(*it));
}

void OzFileSelector::setRecent(const QStringList &list, bool clear)
{
    if (clear) {
        d->recentMenu->clear();
        d->recent.clear();
    }
    setRecent(list);
}

void OzFileSelector::setRecentEnabled(bool enabled)
{
    d->recentButton->setVisible(enabled);
}

void OzFileSelectorPrivate::pushHistory(const QString &folder)
{
    // A new step ends the way forward. With d, c, b, a and historyPos 2, d and c are dropped and
    // the new folder is put before b.
    history.erase(history.begin(), history.begin() + qMin<qsizetype>(historyPos, history.size()));
    // The QString is a copy on purpose: constLast() refers into the list that removeAll() is
    // changing.
    if (history.size() >= historyMax)
        history.removeAll(QString(history.constLast()));
    history.prepend(folder.isNull() ? currentPath : folder);
    historyPos = 0;
}

const QStringList &OzFileSelector::history() const
{
    return d->history;
}

void OzFileSelector::setHistory(const QStringList &list)
{
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        d->pushHistory(*it);
}

void OzFileSelector::setHistory(const QStringList &list, bool clear)
{
    if (clear) {
        d->history.clear();
        d->historyPos = 0;
    }
    setHistory(list);
}

bool OzFileSelector::isHistoryBackAvailable() const
{
    return d->historyPos < d->history.size();
}

bool OzFileSelector::isHistoryForwardAvailable() const
{
    return d->historyPos != 0;
}

// Swaps the shown folder with the one stepped to, so that the slot serves the opposite step next.
// With history b, a, position 0 and c shown, going back opens b and leaves c, a at position 1;
// going forward then reads c from slot 0.
bool OzFileSelectorPrivate::stepHistory(int step)
{
    const int at = step > 0 ? historyPos : historyPos - 1;
    if (at < 0 || at >= history.size())
        return false;
    const QString target = history.at(at);
    // Has to come before setCurrentFile(), as the relisting changes currentPath.
    history[at] = currentPath;
    q->setCurrentFile(target + QLatin1String("/*"));
    historyPos += step;
    return true;
}

bool OzFileSelector::historyBack()
{
    return d->stepHistory(1);
}

bool OzFileSelector::historyForward()
{
    return d->stepHistory(-1);
}

QMenu *OzFileSelector::backHistoryPopupMenu() const
{
    return nullptr;
}

QMenu *OzFileSelector::forwardHistoryPopupMenu() const
{
    return nullptr;
}

void OzFileSelector::recreateIcon()
{
    for (const OzFileListItem *entry : std::as_const(d->fileList))
        OzFileIcons::removeIconCache(entry->file().filePath());
    if (d->iconViewCurrent())
        d->iconView->repaintItemsForce();
}
