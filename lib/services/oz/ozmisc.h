#ifndef OZ_OZMISC_H
#define OZ_OZMISC_H

#include <oz/ozglobal.h>

#include <QCoreApplication>
#include <QList>
#include <QMessageBox>
#include <QSize>
#include <QString>
#include <QStringList>

class Config;
class QKeyEvent;
class QMenu;
class QObject;
class QRegularExpression;
class QWidget;

// Static device and system helpers: screen metrics, file names and paths, key commands,
// list-column widths and font-size menus. Never instantiated.
class OZ_EXPORT OzMisc
{
    Q_DECLARE_TR_FUNCTIONS(OzMisc)

public:
    OzMisc() = delete;

    // ---- Screen metrics --------------------------------------------------------------

    // The screen's current dpi (qt_currentDpi), read on every call.
    static int getDpi();
    // getDpi() / 72, truncated: 1 at 72-143 dpi, 2 at 144-215 dpi; 0 below 72 dpi.
    static int getResolutionScale();
    // The width and height a maximized top-level window gets.
    static QSize getMaximizedWidgetInfo();
    // The application style's scroll-bar extent; (0, 0) without an application object.
    static QSize getScrollbarMetrics();
    // The width left for a list's columns in a maximized window.
    static int getMaximizedWidgetContentsWidth();
    // True when the desktop is strictly wider than high.
    static bool isLandscape();
    // 2 when the device's input method shows and switches by itself, else 1.
    static int defaultInputDevice();

    // ---- File names and paths --------------------------------------------------------

    // The room a temporary file needs.
    enum RequiredSize : int { SmallFile = 0, LargeFile = 1 };

    // True when name holds a character that may not stand in a file or folder name.
    static bool invalidFileName(const QString &name);
    // name with every forbidden character replaced by "_".
    static QString getValidFileName(const QString &name);
    // The canonical path after following at most one symbolic link; the file need not exist.
    static QString getCanonicalPath(const QString &path);
    // False only when a file of that name exists already; leaves nothing behind.
    static bool canCreateTheFile(const QString &path);
    // The folder for temporary files: "/tmp" for small ones, "/home/tmp" for large ones.
    static const char *getTmpPath(RequiredSize size);
    // The folder for a temporary file of the given size (large from 100 KB).
    static const char *getTmpPath(quint64 bytes);
    // The large temporary folder followed by "/obex".
    static QString getObexTmpPath();
    // The storage a path lies on: "CF", "SD" or "Int.".
    static QString moduleNameFromPath(const QString &path);

    // ---- User interface --------------------------------------------------------------

    // The two-letter user-interface language; "en" when none is set.
    static QString getLanguage();
    // Shows a modeless box for msec milliseconds, then deletes it; the buttons pressed are
    // not reported.
    static void temporaryMessageBox(const QString &caption, const QString &text, int msec,
                                    QMessageBox::Icon icon, int button0, int button1, int button2,
                                    QWidget *parent = nullptr, const char *name = nullptr,
                                    Qt::WindowFlags f = Qt::WindowFlags());
    // The resource name of the default wallpaper.
    static QString defaultWallPaper();

    // Application commands of appCommandFromKey().
    enum AppCommand {
        NoCommand = 0,
        NewFolderCommand = 1,
        EqualsCommand = 2,
        DeleteCommand = 3,
        DeviceKey1Command = 4,
        DeviceKey2Command = 5,
        CutCommand = 50,
        CopyCommand = 51,
        PasteCommand = 52
    };
    // Device-only key codes that have no Qt::Key of their own.
    enum DeviceKey { DeviceKey1 = 0x2010, DeviceKey2 = 0x200F };
    // The command a key stands for, 0 for none.
    static int appCommandFromKey(const QKeyEvent &e);

    // ---- List-column widths ----------------------------------------------------------

    // How OzListColumnInfo::value and text give a column's default width.
    enum ColumnKind {
        ScaledWidth = 0,  // value times the screen scale
        TextWidth = 1,    // width of text in the widget's font plus 8 times the scale
        ShareOfRest = 2,  // share of the width the other columns leave, by weight value
        PixelWidth = 3    // value pixels, unscaled
        // any other kind: the available width divided evenly
    };

    // The default width of one list column.
    struct OzListColumnInfo
    {
        int kind = ScaledWidth;
        QString text;
        int value = 0;
    };
    typedef QList<OzListColumnInfo> ColumnList;

    // Applies the widths saved in cfg for the current orientation, else the defaults.
    // cfg may be null. w is a QTreeView (or derived) or an OzFileSelector.
    static void setListColumnsWidth(QWidget *w, const ColumnList &columns, Config *cfg);
    static void setListColumnsWidth(QWidget *w, const ColumnList &columns, Config &cfg);
    // Saves the current widths under the keys of the given orientation; every column of the
    // widget when columns is empty. Nothing when cfg is null.
    static void writeListColumnsWidth(QWidget *w, const ColumnList &columns, bool landscape, Config *cfg);
    static void writeListColumnsWidth(QWidget *w, const ColumnList &columns, Config *cfg);
    static void writeListColumnsWidth(QWidget *w, const ColumnList &columns, Config &cfg);
    static void writeListColumnsWidth(QWidget *w, const ColumnList &columns, Config &cfg, bool landscape);
    // After a rotation: saves the widths of the orientation just left, applies the new one's.
    static void rotateListColumnsWidth(QWidget *w, const ColumnList &columns, Config *cfg);
    static void rotateListColumnsWidth(QWidget *w, const ColumnList &columns, Config &cfg);

    // ---- Font-size menus and layout scaling ------------------------------------------
    // Menu items are checkable QActions carrying their menu id in data().

    // Appends "Large", "Medium", "Small" (or five steps from "Maximum" at scale 2 and more).
    static void insertStandardFontMenu(QMenu *menu);
    // The logical size of a standard menu id; 0 for an id the current form lacks.
    static int getLogicalSizeFromMenuId(int id);
    // Checks the item of the (clamped) logical size and unchecks the others.
    static void setFontSizeItemChecked(QMenu *menu, int logical);
    // The point size of the (clamped) logical size.
    static int getFontPointSize(int logical);
    // One step up or down within the range, keeping the check marks in step.
    static void toggleFontSize(QMenu *menu, int &logical, bool larger);
    // Appends one "<n>dot" item per point size the application font's family offers, largest first.
    static void insertAllFontMenu(QMenu *menu);
    // Moves *pointSize to the neighbouring offered size, keeping the check marks in step.
    static void toggleAllFontSize(QMenu *menu, int *pointSize, bool larger);
    // Enlarges the small "lcfont" fonts of the edit and list widgets in w's tree.
    static void OzFontArrange(QWidget *w);
    // Multiplies the margins and spacing of the outer layouts in o's tree by the screen scale.
    static void OzLayoutSpaceArrange(QObject *o);

    // ---- System state, QCop requests and Samba locks ---------------------------------

    // What procList() gives per matching process.
    enum ListType : int {
        ListProcessId = 0,               // the process number
        ListCommandLine = 1,             // the command line
        ListProcessIdAndCommandLine = 2  // the number, one blank, the command line
    };

    // KB of memory the application may still use: free memory, buffers and cache less a
    // 2048 KB reserve; 0 when "/proc/meminfo" cannot be read.
    static int availableMemory();
    // KB free on the internal flash; 2147483647 when the figure cannot be read.
    static int availableInternalStorage();
    // Allows automatic power-off, or forbids it ("setScreenSaverMode(int)" on "QPE/System").
    static void enableAutoPowerOff(bool enable);
    // As above; when forbidding, second and third choose the modes the system server gets.
    static void enableAutoPowerOff(bool enable, bool second, bool third);
    // Sends the lock flag to the taskbar ("lockApplication(bool)").
    static void enableLockApplication(bool lock);
    // Asks the other applications to let go of a record-store file ("closeFile(QString,QString)").
    static void requestCloseFile(const QString &path);
    // Tells them they may use it again ("openFile(QString,QString)").
    static void requestOpenFile(const QString &path);
    // True when an entry of a Samba share-mode file has a mode byte whose bits under mask
    // equal value (equal true) or differ from it (equal false).
    static bool checkTheSmbShareFileMode(const QString &shareFile, char mask, char value, bool equal);
    // True when an entry of the share-mode file holds the file open for writing.
    static bool isTheSmbShareFileHasWriteEntry(const QString &shareFile);
    // True when an entry of the share-mode file is a copy in progress.
    static bool isTheSmbShareFileNowCopy(const QString &shareFile);
    // True when the Samba server holds file open for writing, or file cannot be examined.
    static bool isTheFileLockedBySmbd(const QString &file);
    // True while the Samba server runs (its pid file exists).
    static bool isSambaForked();
    // Ask the system server to stop or start the Samba server.
    static void stopSamba();
    static void startSamba();
    // The processes whose command line (arguments joined by blanks) matches pattern, in the
    // textual order of their numbers; at most max of them, where 0 means no limit.
    static QStringList procList(const QRegularExpression &pattern, unsigned int max, ListType type);
    // Prints the allocator's statistics on standard error when mallocStats is true.
    static void dumpMemInfo(bool mallocStats);
    // True when function must not run because the battery is very low or critical (or force
    // is true); the user has then been told in a message box.
    static bool checkBatteryError(const QString &function, bool force);
    // The same decision without telling the user.
    static bool checkBatteryErrorWithoutDialog(const QString &function, bool force);
};

#endif
