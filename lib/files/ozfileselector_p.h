#ifndef OZ_OZFILESELECTOR_P_H
#define OZ_OZFILESELECTOR_P_H

#include "oz/ozfileselector.h"

#include <qpe/storageinfo.h>

#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class MimeType;
class OzFileIconView;
class OzFileIconViewItem;
class OzFileListView;
class OzFileListViewItem;
class OzFileSelectorFilter;
class QComboBox;
class QKeyEvent;
class QCopChannel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QWidget;

// The selector's state. The entries of the listing belong to it; the views only point at them.
class OzFileSelectorPrivate
{
public:
    explicit OzFileSelectorPrivate(OzFileSelector *selector);
    ~OzFileSelectorPrivate();
    OzFileSelectorPrivate(const OzFileSelectorPrivate &) = delete;
    OzFileSelectorPrivate &operator=(const OzFileSelectorPrivate &) = delete;

    // What the deferred icon-view work does when the selector is shown.
    enum PendingIconAction { NoAction = 0, Refill = 1, RebuildCell = 2, AddCell = 3 };

    // ---- Recent files ----
    void addRecent(const QFileInfo &file);
    void removeRecent(const QString &path);

    // ---- Listing ----
    // Appends the entries of dir (and, with recursive, of the folders below it) to fileList.
    void addFileListFromDir(QDir &dir, const QList<QRegularExpression> &patterns, bool recursive);
    // Clears both views, then deletes every entry.
    void clearFileList();
    // True when the entry passes the MIME patterns and the filter object.
    bool keeps(const QFileInfo &entry, const MimeType &type, const QList<QRegularExpression> &patterns);

    // ---- Combo and breadcrumb ----
    // The storage combo's entries from the mounted storages, with the three indices at 0.
    void fillStorageCombo();
    // The folder a combo index stands for: "." for the top page, the documents folder for the
    // first storage, else the stored path; without a trailing "/".
    QString folderOfEntry(int index) const;
    // The first combo index whose folder is path or holds it ("." holds the top page's "./..."
    // forms), or -1.
    int storageIndexOf(const QString &path) const;
    // Adds one breadcrumb level for dir behind curIndex.
    void addBreadcrumb(const QDir &dir);
    // Removes the breadcrumb entries below index.
    void cutBreadcrumb(int index);
    // Rebuilds the combo, lists the top page and says so.
    void showTopPage();
    // A tap (or Return) on an entry of either view: opens a storage or folder, chooses a file.
    void activate(OzFileListItem *entry);

    // ---- History ----
    // Enters folder (null: the folder shown) at the head of the history.
    void pushHistory(const QString &folder);
    // Swaps the folder shown with the history entry one step back (+1) or forward (-1).
    bool stepHistory(int step);

    // ---- Views ----
    // Moves the focus to the view shown unless the focus mode keeps it where it is.
    void focusShownView(int keepMode);
    // The widget raised in the stack.
    QWidget *shownView() const;
    bool iconViewCurrent() const;
    // Refills the icon view from the listing, selecting path when it is there.
    void fillIconView(const QString &path);
    // Empties the list view without reporting a lost selection.
    void clearListView();
    // Empties the icon view; any deferred work on its cells goes with them.
    void clearIconView();
    // Runs the deferred icon-view work when the icon view is the one shown.
    void runPendingIconAction();
    // Forgets deferred work that names cell or entry, which are about to go.
    void dropPendingFor(OzFileIconViewItem *cell, OzFileListItem *entry);
    // The path of the entry the view shown has selected, or null.
    QString shownSelectionPath() const;
    // Takes entry out of the listing, the recent files and the thumbnail cache, and deletes it.
    void forgetEntry(OzFileListItem *entry);
    // Removes a row or cell; the view selects a neighbour.
    void removeFromView(OzFileListViewItem *row);
    void removeFromView(OzFileIconViewItem *cell);
    // After a removal: selectionLost() when nothing is selected, else (when the view shown
    // changed) the neighbour it selected.
    void announceSelectionAfterRemoval(bool shownRemoved);

    // Shows a warning, or a critical box, over the selector.
    void warn(const QString &caption, const QString &text);
    void critical(const QString &caption, const QString &text);
    // A warning "Error" with text; false, for the command to return.
    bool refuse(const QString &text);
    // The Yes/No question of a deletion, No the default; true for Yes.
    bool askToDelete(const QString &question);
    // Adds the entry of a file or folder made at path; the selection stays where it was.
    void addEntryKeepingSelection(const QString &path);
    // The selected entry that a command may act on: none for a storage of the top page.
    OzFileListItem *commandEntry();
    // Takes entry into the clipboard, copied into the clipboard folder; cutFrom names the
    // place a cut leaves once pasted. Tells enabledPaste.
    bool takeIntoClipboard(QFileInfo file, const QString &cutFrom, const QString &failure);
    // Pastes clipboard entry i, which is now at source, into folder; false when it could not
    // be pasted, and then it stays where it was: a cut entry is not moved.
    bool pasteEntry(int i, const QString &source, const QString &folder);

    OzFileSelector *q;

    OzFileListView *listView = nullptr;
    OzFileIconView *iconView = nullptr;
    QStackedWidget *viewStack = nullptr;
    QString mimeFilter;
    QComboBox *dirCombo = nullptr;
    QStringList dirComboPaths;
    QStringList history;
    int historyMax = 10;
    int historyPos = 0;
    QStringList recent;
    int recentMax = 10;
    QList<OzFileListItem *> fileList;
    QString currentPath;
    QStringList clipboard;
    // For each clipboard entry taken by a cut, the place it was cut from (null for a copy):
    // it stays there until a paste has put it elsewhere.
    QStringList cutSources;
    QWidget *currentView = nullptr;
    int viewType = OzFileSelector::ListView;
    int curIndex = 0;
    int rootIndex = 0;
    int lastIndex = 0;
    int sortColumn = 0;
    bool ascending = true;
    int pendingIconAction = NoAction;
    OzFileIconViewItem *pendingCell = nullptr;
    OzFileListItem *pendingItem = nullptr;
    QString pendingPath;
    QMenu *recentMenu = nullptr;
    QPushButton *recentButton = nullptr;
    QWidget *toolbar = nullptr;
    StorageInfo storage;
    QList<OzFileListItem::ColumnItem> columnConf;
    QPushButton *upButton = nullptr;
    bool enableSD = true;
    bool enableCF = true;
    int requestedRecentId = 0;
    int requestedIndex = 0;
    int iconScale = 0;
    bool showWritable = false;
    bool recursive = false;
    int depth = 0;
    int maxDepth = 10;
    OzFileSelectorFilter *filter = nullptr;
    int desktopMode = OzFileSelector::HideDesktopFiles;
    // Deleted later when switched off: it may be delivering the message that switches it off.
    QPointer<QCopChannel> systemChannel;
    int focusMode = OzFileSelector::FocusViews;
    // The Tab or Backtab press the application saw before Qt's focus handling, while that runs.
    const QKeyEvent *tabOffered = nullptr;
};

#endif
