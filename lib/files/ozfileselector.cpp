/*
 * Builds the selector's toolbar and its list and icon views, fills the storage combo, and moves
 * the keyboard focus among them. Both constructors store the columns, then call init(), which
 * creates the widgets and connects their signals to the selector's slots, and only afterwards
 * choose the view shown and the file or folder to start from. The combo's rows and dirComboPaths
 * run in parallel, and curIndex picks the entry that currentDir() turns into a path. Tab keys pass
 * through eventFilter(), which offers them to the key hook or hands them to keyPressEvent() for
 * the focus ring.
 */
#include "oz/ozfileselector.h"

#include "oz/ozfileiconview.h"
#include "oz/ozfilelistview.h"
#include "oz/ozfileselectorfilter.h"
#include "ozfileicons_p.h"
#include "ozfileselector_p.h"

#include <oz/ozmisc.h>
#include <qpe/modal.h>
#include <qpe/ozplatform.h>
#include <qpe/qcopchannel.h>
#include <qpe/qpeapplication.h>
#include <qpe/resource.h>
#include <qtext/qtextextras.h>

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QVBoxLayout>

OzFileSelectorPrivate::OzFileSelectorPrivate(OzFileSelector *selector) : q(selector) {}

OzFileSelectorPrivate::~OzFileSelectorPrivate()
{
    // The entries belong to this object; ~OzFileSelector() deletes the views before this
    // destructor runs, so no row still points at one.
    qDeleteAll(fileList);
}

OzFileSelector::OzFileSelector(const QString &file, OzFileSelectorViewType viewType, const QString &mimeFilter,
                               const QList<OzFileListItem::ColumnItem> &columns, int sortColumn, bool ascending,
                               OzFileSelectorFilter *filter, bool recursive, QWidget *parent, const char *name,
                               Qt::WindowFlags f)
    : QWidget(parent, f), d(std::make_unique<OzFileSelectorPrivate>(this))
{
    if (name)
        setObjectName(QLatin1String(name));
    // init() hands the sort order and the columns to both views, so these fields are filled before
    // it is called.
    d->mimeFilter = mimeFilter;
    d->sortColumn = sortColumn;
    d->ascending = ascending;
    d->columnConf = columns;
    init();
    setFilter(filter);
    d->viewType = viewType;
    setRecursive(recursive, false);
    d->currentView = viewType == IconView ? static_cast<QWidget *>(d->iconView) : d->listView;
    // The stack raises the view the listing fills, so a visible icon view is filled at once.
    d->viewStack->setCurrentWidget(d->currentView);
    if (recursive) {
        QDir all;
        createFileList(all);
    }
    setCurrentFile(file);
    setFocusMode(FocusMode(d->focusMode));
}

OzFileSelector::OzFileSelector(const QString &dirPath, const QString &mimeFilter, QWidget *parent, const char *name)
    : QWidget(parent), d(std::make_unique<OzFileSelectorPrivate>(this))
{
    if (name)
        setObjectName(QLatin1String(name));
    d->mimeFilter = mimeFilter;
    d->columnConf = {OzFileListItem::Title, OzFileListItem::Type, OzFileListItem::Date};
    init();
    d->currentView = d->listView;
    d->viewStack->setCurrentWidget(d->listView);
    // The combo names the folder listed, so that currentDir() and navigation start from it.
    if (dirPath.isEmpty()) {
        QDir top(QStringLiteral("."));
        createFileList(top);
    } else {
        setCurrentFile(dirPath + QLatin1String("/*"));
    }
    setFocusMode(FocusMode(d->focusMode));
}

OzFileSelector::~OzFileSelector()
{
    // The rows and cells point at the entries, so the views go first.
    delete d->viewStack;
}

void OzFileSelector::init()
{
    const int s = OzMisc::getResolutionScale();
    d->iconScale = 0;
    OzFileIcons::setIconDpi(OzMisc::getDpi());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // fillStorageCombo() reads both switches further down, so they are set first; with both on,
    // card file systems are listed.
    d->enableSD = d->enableCF = true;

    d->toolbar = new QWidget(this);
    d->toolbar->setBackgroundRole(QPalette::Button);
    d->toolbar->setAutoFillBackground(true);
    auto *bar = new QHBoxLayout(d->toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    layout->addWidget(d->toolbar);

    d->dirCombo = new QComboBox(d->toolbar);
    d->dirCombo->setObjectName(QStringLiteral("fs_dMenu"));
    // NoFocus keeps Tab and clicks from focusing the control, while setFocus(), as
    // focusToTheWidget() calls it, works whatever the policy.
    d->dirCombo->setFocusPolicy(Qt::NoFocus);
    d->dirCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setColumnFixedNumberWins(d->dirCombo->view(), true);
    setLayoutSuitable(d->dirCombo, true);
    // activated is emitted only for the user's choice, so filling the combo or setting its index
    // in code does not run dMenuChanged().
    connect(d->dirCombo, qOverload<int>(&QComboBox::activated), this, &OzFileSelector::dMenuChanged);
    bar->addWidget(d->dirCombo);

    d->recentButton = new QPushButton(d->toolbar);
    d->recentButton->setObjectName(QStringLiteral("fs_hButton"));
    d->recentButton->setFocusPolicy(Qt::NoFocus);
    d->recentButton->setIcon(Resource::loadPixmap(QStringLiteral("recent")));
    d->recentButton->setFixedWidth(35 * s);
    bar->addWidget(d->recentButton);

    d->upButton = new QPushButton(d->toolbar);
    d->upButton->setObjectName(QStringLiteral("updir_hButton"));
    d->upButton->setFocusPolicy(Qt::NoFocus);
    d->upButton->setIcon(Resource::loadPixmap(QStringLiteral("folderup")));
    d->upButton->setFixedWidth(23 * s);
    connect(d->upButton, &QPushButton::clicked, this, &OzFileSelector::upDirClicked);
    bar->addWidget(d->upButton);
    for (QWidget *control : {static_cast<QWidget *>(d->dirCombo), static_cast<QWidget *>(d->recentButton),
                             static_cast<QWidget *>(d->upButton)})
        control->installEventFilter(this);

    d->recentMenu = new QMenu(this);
    connect(d->recentMenu, &QMenu::triggered, this, [this](QAction *action) { hMenuSelected(action->data().toInt()); });
    d->recentButton->setMenu(d->recentMenu);

    d->fillStorageCombo();

    d->viewStack = new QStackedWidget(this);
    d->viewStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(d->viewStack);

    d->listView = new OzFileListView(d->viewStack, "fileview");
    d->listView->setColumnConf(d->columnConf);
    connect(d->listView, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *row) { fileClicked(row); });
    connect(d->listView, &OzFileListView::returnPressed, this, qOverload<QTreeWidgetItem *>(&OzFileSelector::fileClicked));
    connect(d->listView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *row) { viewSelectionChanged(row); });
    connect(d->listView->header(), &QHeaderView::sectionClicked, this, &OzFileSelector::headerClicked);
    connect(d->listView->header(), &QHeaderView::sectionResized, this, &OzFileSelector::columnWidthChanged);
    connect(d->listView, &OzFileListView::rightButtonPressed, this,
            qOverload<QTreeWidgetItem *, const QPoint &, int>(&OzFileSelector::rightPressed));
    connect(d->listView, &OzFileListView::keyPressed, this, &OzFileSelector::slotKeyPressed);
    QPEApplication::setStylusOperation(d->listView->viewport(), QPEApplication::RightOnHold);
    d->listView->setFocusPolicy(Qt::StrongFocus);
    d->listView->setSorting(d->sortColumn, d->ascending);
    d->listView->installEventFilter(this);
    d->viewStack->addWidget(d->listView);

    d->iconView = new OzFileIconView(d->viewStack, "iconview");
    d->iconView->setColumnConf(d->columnConf);
    connect(d->iconView, &QListWidget::itemClicked, this, qOverload<QListWidgetItem *>(&OzFileSelector::fileClicked));
    connect(d->iconView, &OzFileIconView::returnPressed, this, qOverload<QListWidgetItem *>(&OzFileSelector::fileClicked));
    connect(d->iconView, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *cell) { viewSelectionChanged(cell); });
    connect(d->iconView, &OzFileIconView::rightButtonPressed, this,
            qOverload<QListWidgetItem *, const QPoint &>(&OzFileSelector::rightPressed));
    QPEApplication::setStylusOperation(d->iconView->viewport(), QPEApplication::RightOnHold);
    connect(d->iconView, &OzFileIconView::keyPressed, this, &OzFileSelector::slotKeyPressed);
    d->iconView->setGridSize(QSize(65 * s, 60 * s));
    d->iconView->setFocusPolicy(Qt::StrongFocus);
    d->iconView->setSorting(d->sortColumn, d->ascending);
    d->iconView->installEventFilter(this);
    d->viewStack->addWidget(d->iconView);

    auto *cards = new QCopChannel("QPE/Card", this);
    connect(cards, &QCopChannel::received, this, &OzFileSelector::cardMessage);
    setEnabledSystemChannel(true);
}

// Starts the combo over: each addItem() has its append() to dirComboPaths, so row i belongs to
// path i. A change to one list without the other would lead to the wrong folder.
void OzFileSelectorPrivate::fillStorageCombo()
{
    dirCombo->clear();
    dirComboPaths.clear();
    dirCombo->addItem(Resource::loadPixmap(QStringLiteral("mypirlan")), OzFileSelector::tr("My Pirlan"));
    dirComboPaths.append(QStringLiteral("."));
    const QString sdRoot = OzPlatform::devicePath(QStringLiteral("/usr/mnt.rom/card"));
    const QString cfRoot = OzPlatform::devicePath(QStringLiteral("/usr/mnt.rom/cf"));
    const QString ramDisk = OzPlatform::devicePath(QStringLiteral("/dev/shm"));
    static const char *const icons[] = {"MainDeviceS", "SDDeviceS", "CFDeviceS"};
    for (const FileSystem *fs : storage.fileSystems()) {
        const QString p = fs->path();
        // The RAM disk is left out whatever the switches say. The tests compare prefixes, so a
        // file system mounted below a card's root is dropped along with it.
        if ((!enableSD && p.startsWith(sdRoot)) || (!enableCF && p.startsWith(cfRoot)) || p.startsWith(ramDisk))
            continue;
        // A negative kind takes the plain folder icon; other values index icons, so they must lie
        // between 0 and 2.
        const int kind = OzFileIcons::storageIndex(fs->uiName());
        const QString icon = kind >= 0 ? QLatin1String(icons[kind]) : QStringLiteral("ozfolder");
        dirCombo->addItem(OzFileIcons::smallIcon(icon), QLatin1Char(' ') + fs->uiName());
        dirComboPaths.append(p);
    }
    curIndex = rootIndex = lastIndex = 0;
}

// Entry 1, the first storage listed, gives the document folder instead of its stored path. Another
// index outside the list gives a null string, since value() does not assert.
QString OzFileSelectorPrivate::folderOfEntry(int index) const
{
    QString path = index == 1 ? QPEApplication::documentDir() : dirComboPaths.value(index);
    // One trailing slash is cut, so "/home/" becomes "/home", while the root "/" keeps its only
    // character.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString OzFileSelector::currentDir()
{
    return d->folderOfEntry(d->curIndex);
}

int OzFileSelector::fileCount() const
{
    return d->fileList.size();
}

QWidget *OzFileSelectorPrivate::shownView() const
{
    return viewStack->currentWidget();
}

// Reads the field where shownView() asks the stack, so currentView and the stack's page have to
// change together or the two answers differ.
bool OzFileSelectorPrivate::iconViewCurrent() const
{
    return currentView == iconView;
}

void OzFileSelectorPrivate::focusShownView(int keepMode)
{
    if (focusMode == keepMode)
        return;
    if (QWidget *view = shownView())
        view->setFocus();
}

void OzFileSelectorPrivate::warn(const QString &caption, const QString &text)
{
    OzPlatform::warning(q, caption, text);
}

void OzFileSelectorPrivate::critical(const QString &caption, const QString &text)
{
    OzPlatform::critical(q, caption, text);
}

int OzFileSelector::focusWidgets() const
{
    return 4;
}

// Forward, the ring runs view, combo, recent button, up button and back to the view. A widget that
// matches none of the first three is treated as the up button, so forward it leads to the view.
QWidget *OzFileSelector::nextFocus(QWidget *w, bool next)
{
    QWidget *view = d->shownView();
    if (w == view)
        return next ? static_cast<QWidget *>(d->dirCombo) : d->upButton;
    if (w == d->dirCombo)
        return next ? static_cast<QWidget *>(d->recentButton) : view;
    if (w == d->recentButton)
        return next ? static_cast<QWidget *>(d->upButton) : d->dirCombo;
    return next ? view : d->recentButton;
}

// Only the two buttons can refuse, when hidden or disabled; the caller then tries the next widget.
// The view and the combo accept, so the ring has a place to stop.
bool OzFileSelector::focusToTheWidget(QWidget *w)
{
    if ((w == d->recentButton || w == d->upButton) && (w->isHidden() || !w->isEnabled()))
        return false;
    w->setFocus();
    return true;
}

// With the focus on the combo and both buttons hidden, the first two steps are refused and the
// third reaches the view. The step limit ends the search after one full round.
void OzFileSelector::focusToNext()
{
    QWidget *w = focusWidget();
    for (int step = 0; step < focusWidgets(); ++step) {
        w = nextFocus(w, true);
        if (focusToTheWidget(w))
            return;
    }
}

void OzFileSelector::focusToPrev()
{
    QWidget *w = focusWidget();
    for (int step = 0; step < focusWidgets(); ++step) {
        w = nextFocus(w, false);
        if (focusToTheWidget(w))
            return;
    }
}

namespace {

// Shift+Tab arrives as Key_Backtab or as Key_Tab with the Shift modifier, depending on the
// platform, so both forms count.
bool isBackwardTab(const QKeyEvent &e)
{
    return e.key() == Qt::Key_Backtab || (e.key() == Qt::Key_Tab && (e.modifiers() & Qt::ShiftModifier));
}

bool isTab(const QKeyEvent &e)
{
    return e.key() == Qt::Key_Tab || e.key() == Qt::Key_Backtab;
}

} // namespace

void OzFileSelector::keyPressEvent(QKeyEvent *event)
{
    // In ring mode the key ends here: without the call to the base class the event stays accepted
    // and does not go on to the parent widget.
    if (d->focusMode == FocusRing && isTab(*event)) {
        if (isBackwardTab(*event))
            focusToPrev();
        else
            focusToNext();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OzFileSelector::eventFilter(QObject *watched, QEvent *event)
{
    // Qt moves the focus on Tab, and the combo searches its entries for it, before their own
    // key handling runs: the ring takes the key first, and a view offers it to the
    // application through its key hook before Qt's focus chain may move on.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isTab(*key))
        return QWidget::eventFilter(watched, event);
    if (watched == d->listView || watched == d->iconView) {
        bool handled = false;
        slotKeyPressed(key, handled);
        // A handled key is swallowed. In ring mode an unhandled one returns false, which lets the
        // view receive it as usual.
        if (handled || d->focusMode == FocusRing)
            return handled;
        // Qt's own handling of the key (the focus chain, else the view's), in which the view
        // offers it no second time.
        const QScopedValueRollback<const QKeyEvent *> offered(d->tabOffered, key);
        // event() is called directly because QCoreApplication::sendEvent() would run the event
        // filters again and come back here with the same key.
        static_cast<QObject *>(watched)->event(event);
        return true;
    }
    if (d->focusMode != FocusRing)
        return QWidget::eventFilter(watched, event);
    // In ring mode keyPressEvent() takes the Tab and moves the focus; the control being watched
    // does not see the key.
    keyPressEvent(key);
    return true;
}

// Except in FocusAll mode, focus given to the selector is passed straight on to the view shown, so
// keys work there without a click.
void OzFileSelector::focusInEvent(QFocusEvent *event)
{
    if (d->focusMode == FocusAll) {
        QWidget::focusInEvent(event);
        return;
    }
    if (QWidget *view = d->shownView())
        view->setFocus();
}

void OzFileSelector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs at each show event, not just the first, so it has to accept a call with nothing
    // pending.
    d->runPendingIconAction();
}
