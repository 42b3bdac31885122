#ifndef OZ_OZFILESELECTOR_H
#define OZ_OZFILESELECTOR_H

#include <oz/ozglobal.h>
#include <oz/ozfilelistitem.h>
#include <oz/ozmisc.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class OzFileSelectorFilter;
class OzFileSelectorPrivate;
class QFocusEvent;
class QKeyEvent;
class QListWidgetItem;
class QMenu;
class QShowEvent;
class QTreeWidgetItem;

// The library's file browser: a combo that chooses the storage and shows the way down to the
// folder listed, a recent-files button and an up-folder button above a list view or an icon
// view of the same listing. It keeps a folder history and a list of recently chosen files,
// follows card changes and the system's change announcements, and defers icon-view work
// while it is hidden.
class OZ_EXPORT OzFileSelector : public QWidget
{
    Q_OBJECT
public:
    enum OzFileSelectorViewType : int { ListView = 1, IconView = 2 };
    // Who takes the keyboard focus: 1 the selector's own Tab ring, 2 combo, buttons and views,
    // 3 only the views; any other value: nothing by itself.
    enum FocusMode : int { FocusRing = 1, FocusAll = 2, FocusViews = 3 };
    // 1 hides files whose whole extension is "desktop"; other values list them.
    enum DesktopMode : int { ShowDesktopFiles = 0, HideDesktopFiles = 1 };
    // What a copy does when its target exists: 2 writes to a free copy name beside it, 3 fails;
    // other values replace the target (safely: the old one stays until the copy is complete).
    enum OzFileOverwirteMode : int { OverwriteTarget = 1, CopyToNewName = 2, KeepTarget = 3 };

    // Opens the folder of file and selects it (in recursive mode: lists every document below
    // the storages and selects file there).
    OzFileSelector(const QString &file, OzFileSelectorViewType viewType, const QString &mimeFilter,
                   const QList<OzFileListItem::ColumnItem> &columns, int sortColumn, bool ascending,
                   OzFileSelectorFilter *filter, bool recursive, QWidget *parent = nullptr,
                   const char *name = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A list view with the columns Title, Type and Date over dirPath, or over the top page of
    // storages when dirPath is empty.
    OzFileSelector(const QString &dirPath, const QString &mimeFilter, QWidget *parent = nullptr,
                   const char *name = nullptr);
    ~OzFileSelector() override;

    // ---- Construction, layout and focus ----------------------------------------------

    // The folder of the combo entry shown: "." on the top page, the documents folder for the
    // first storage.
    QString currentDir();
    // The number of entries listed, storages of the top page included.
    int fileCount() const;

    // Moves the focus one step along the Tab ring view, combo, recent button, up button.
    void focusToNext();
    void focusToPrev();
    // The length of the Tab ring.
    int focusWidgets() const;
    // The ring's neighbour of w, forward or back.
    QWidget *nextFocus(QWidget *w, bool next);
    // Gives w the focus; false for a hidden or disabled button.
    bool focusToTheWidget(QWidget *w);

    // ---- Listing and filters ---------------------------------------------------------

    // Lists dir, or the top page when its path is ".", into the current view.
    void createFileList(QDir &dir);
    // Lists the documents folder; the combo is left as it is.
    void createFileList();
    // Appends one entry per storage of the combo.
    void createMyPda();
    // ";"-separated MIME wildcards ("image/*;text/*"); lists the folder shown again.
    void setMimeFilter(const QString &filter);

    // ---- Settings and accessors ------------------------------------------------------

    bool recursive() const;
    // Used from the next listing; not owned; null for none.
    void setFilter(OzFileSelectorFilter *filter);
    OzFileSelectorFilter *filter();
    void setDesktopMode(DesktopMode mode);
    // Whether SD-card and CF-card storage is offered, from the next rebuild of the combo.
    void setEnableSD(bool enable);
    void setEnableCF(bool enable);
    bool getEnableSD();
    bool getEnableCF();
    // Icon scale of the icon view: 0 full-size icons, -1 half-size; nothing at 72 dpi.
    void setScale(int scale);
    int scale() const;
    void setFocusMode(FocusMode mode);
    // Refuses cards, folders and files that are not writable.
    void showWritableFile(bool on);
    // Follows the system's change announcements ("linkChanged(QString)") or not.
    void setEnabledSystemChannel(bool on);
    // Whether a paste is possible in the folder shown.
    bool isEnablePaste();
    void showUpDirBtn(bool show);
    // Drops the cached thumbnails of path, so its cell makes a new one.
    void updateFile(const QString &path);
    // Hands a key press to the view shown.
    void sendKeyPressEvent(QKeyEvent *e);
    // The default column widths, for OzMisc's column helpers.
    OzMisc::ColumnList columnWidthInfos();
    // True when path lies in one of the storages offered (in the documents folder for the first).
    bool isIncludedFile(const QString &path);

    // ---- Navigation ------------------------------------------------------------------

    // The selected entry's file, or null; valid until the next listing.
    const QFileInfo *selected();
    // Opens the parent of the page shown and selects the entry left; false on the top page.
    bool upDir();
    // Opens the folder holding path and selects path. "<folder>/*" selects the folder's first
    // entry; a path beginning with "." names the top page.
    void setCurrentFile(const QString &path);
    // With true: the selected entry's path, else the folder shown. With false: a path that
    // setCurrentFile turns back into the same page and selection.
    QString currentFile(bool selectedPath = false);

    // ---- History and recent files ----------------------------------------------------

    // Recently chosen files, newest first.
    const QStringList &recent() const;
    // Adds the list (newest first) in front of the recent files.
    void setRecent(const QStringList &list);
    void setRecent(const QStringList &list, bool clear);
    void setRecentEnabled(bool enabled);
    // Folders left, nearest first around the cursor.
    const QStringList &history() const;
    // Pushes the list (nearest first); a null entry stands for the folder shown.
    void setHistory(const QStringList &list);
    void setHistory(const QStringList &list, bool clear);
    bool isHistoryBackAvailable() const;
    bool isHistoryForwardAvailable() const;
    bool historyBack();
    bool historyForward();
    // The selector builds no history menus: always null.
    QMenu *backHistoryPopupMenu() const;
    QMenu *forwardHistoryPopupMenu() const;
    // Drops the thumbnails of every entry listed, so they are made again.
    void recreateIcon();

    // ---- Selection, sorting, views and columns ---------------------------------------

    // column is a position in the column configuration.
    void setSorting(int column, bool ascending);
    int sortColumn() const;
    bool ascending() const;
    // The entry listed with exactly that path, or null.
    OzFileListItem *searchItem(const QString &path);
    OzFileListItem *selectedItem();
    // Selects the first entry and scrolls to the top.
    void setSelected();
    // Selects the entry with that path, else the first.
    void setSelected(const QString &path);
    // One entry forward or back; false when there is none or it is a folder not allowed.
    bool setSelectedNext(bool allowFolders);
    bool setSelectedPrev(bool allowFolders);
    void ensureItemVisible();
    // Adds an entry for a file or folder that now exists at path.
    void createItem(const QString &path);
    // Rebuilds the entry of path after its file changed.
    void updateItem(const QString &path);
    // Removes the selected entry, or the entry of path, from the listing (not from disk).
    void deleteItem();
    void deleteItem(const QString &path);

    void setViewType(OzFileSelectorViewType type);
    void setListView();
    void setIconView();
    int viewType();
    // Sets the columns of both views and lists the folder again.
    void setColumnConf(const QList<OzFileListItem::ColumnItem> &columns);
    static QString columnItemName(OzFileListItem::ColumnItem item);
    static QList<OzFileListItem::ColumnItem> columnItemList();
    // True on the top page of storages.
    bool isTopDir();

    // The list view's columns, for OzMisc's column helpers.
    int columns() const;
    int columnWidth(int column);
    void setColumnWidth(int column, int width);
    // Re-lays both views after the widths changed.
    void adjustContentsSize();

    // ---- Storage changes -------------------------------------------------------------

    // Lists the folder shown again and keeps the selection; the top page when it vanished.
    void updateView();
    // Browsing folders, or listing every document below the storages; with refresh the combo
    // is rebuilt and the listing made again.
    void setRecursive(bool recursive, bool refresh);

    // ---- File commands and clipboard -------------------------------------------------
    // Each works on the selected entry, asks where it must, shows its failures and returns
    // true when it changed something.

    bool rename();
    // Makes a folder in the folder shown.
    bool newfolder();
    // Deletes the selected file, link or folder (with its contents), after asking.
    bool del();
    // Deletes the selected file or link after asking text, in which "%1" is its name.
    bool delFile(const QString &text);
    // Copies the selected entry beside itself (name-1.ext, folder(2)).
    bool duplicate();
    // Takes the selected entry into the clipboard; it stays where it is until it is pasted.
    bool cut();
    bool copy();
    // Copies the clipboard's entries into the folder shown; a cut entry leaves its old place.
    bool paste();
    // Empties the clipboard folder.
    void clearTmpFolder();

    // ---- Static file and folder operations -------------------------------------------
    // They show nothing; a copy is complete or leaves no target behind, and a move deletes
    // its source only after a complete copy.

    // target (may be null) receives the path written, or that would have been.
    static bool copyFile(const QString &src, const QString &dst, OzFileOverwirteMode mode, QString *target = nullptr);
    static bool moveFile(const QString &src, const QString &dst, OzFileOverwirteMode mode, QString *target = nullptr);
    // As copyFile after making the target's folders; false when src does not exist.
    static bool copyFileCreateDir(const QString &src, const QString &dst, OzFileOverwirteMode mode,
                                  QString *target = nullptr);
    // Makes every missing level of an absolute path, or of "$VARIABLE/..." below the
    // variable's folder.
    static bool makeDir(const QString &path);
    // The first free name base-N.ext beside path.
    static QString getCopyFileName(const QString &path);
    static bool deleteFile(const QString &path);
    // Deletes the folder and all it holds; links are removed, never followed.
    static bool deleteDir(const QDir &dir);
    static bool copyDir(const QString &src, const QString &dst, OzFileOverwirteMode mode);
    static bool moveDir(const QString &src, const QString &dst, OzFileOverwirteMode mode);
    // path when it is free, else the first free path(N) from N = 2.
    static QString getCopyDirName(const QString &path);
    // Bytes of a file, or of all files below a folder; 0 when nothing is there.
    static quint64 size(const QString &path);
    // Free kilobytes of the storage holding path; 0 when none does.
    static qint64 fileFree(const QString &path);

    // ---- Announcements ---------------------------------------------------------------

    // Tells every application that path changed ("linkChanged(QString)" on "QPE/System").
    void sendFileUpdateMessage(const QString &path);

Q_SIGNALS:
    // The selected entry changed; device is true for a storage of the top page.
    void selectionChanged(const QFileInfo &file, bool device);
    // A file was chosen.
    void fileSelected(const QFileInfo &file);
    // The user opened a storage or a folder.
    void dirOpened(const QDir &dir);
    void enabledPaste(bool enabled);
    // A list column was resized (column, old width, new width).
    void columnWidthChanged(int column, int oldWidth, int newWidth);
    // A press held (or a right press) on an entry.
    void itemRightPressed(const QFileInfo &file, const QPoint &position);
    // No entry is selected any more.
    void selectionLost();
    // Every key press in a view, before the selector acts on it; set handled to keep it.
    void keyPressed(QKeyEvent *event, bool &handled);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // Runs the icon-view work deferred while the selector was hidden.
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void fileClicked(QTreeWidgetItem *row);
    void fileClicked(QListWidgetItem *cell);
    // Named apart from the signal selectionChanged, so that it can be connected by address.
    void viewSelectionChanged(QTreeWidgetItem *row);
    void viewSelectionChanged(QListWidgetItem *cell);
    void dMenuChanged(int index);
    void changeDirectory(int index, bool sync);
    void asyncDMenuChanged();
    void hMenuSelected(int id);
    void asyncHMenuSelected();
    void rightPressed(QTreeWidgetItem *row, const QPoint &position, int column);
    void rightPressed(QListWidgetItem *cell, const QPoint &position);
    void headerClicked(int column);
    void cardMessage(const QByteArray &msg, const QByteArray &data);
    void systemMessage(const QByteArray &msg, const QByteArray &data);
    void upDirClicked();
    void slotKeyPressed(QKeyEvent *e, bool &handled);

private:
    friend class OzFileSelectorPrivate;
    void init();

    std::unique_ptr<OzFileSelectorPrivate> d;
};

#endif
