/*
 * Checks how a file selector handles keyboard focus, key presses, pen holds and layout, in both
 * its list and its icon view. The fixture fills a documents folder before each test, and the tests
 * open selectors on it, mostly a new one per combination so that no focus or mode carries over.
 * Input goes in as simulated key and mouse events; results are read from the focus widget, from
 * signals and from widget geometry. Where focus is checked, the selector is shown and its mode set
 * first.
 */
#include "selectortest.h"

#include <oz/ozfileiconview.h>
#include <oz/ozfilelistview.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// The widget that has the focus within the selector's window.
QWidget *focused(OzFileSelector *selector)
{
    // QWidget::focusWidget() reports the descendant that last took the focus even if the window is
    // not active, and may be null.
    return selector->focusWidget();
}

// Looks the focus up anew on each call, so repeated calls walk from widget to widget.
void pressTab(OzFileSelector *selector, bool backward)
{
    QWidget *target = focused(selector);
    // A failed ASSERT returns from this helper only, so a caller that goes on to use the focus
    // widget has to check it again.
    ASSERT_NE(target, nullptr);
    if (backward)
        QTest::keyClick(target, Qt::Key_Tab, Qt::ShiftModifier);
    else
        QTest::keyClick(target, Qt::Key_Tab);
}

} // namespace

class SelectorWidgetTest : public SelectorTest
{
protected:
    void SetUp() override
    {
        SelectorTest::SetUp();
        // The pen test finds letter.txt and photo.jpg by path, so these names have to agree with
        // it.
        makeDocuments({QStringLiteral("folder/inner.txt"), QStringLiteral("letter.txt"), QStringLiteral("photo.jpg")});
    }
};

TEST_F(SelectorWidgetTest, TabRingOfEachFocusMode)
{
    struct Case
    {
        OzFileSelector::FocusMode mode;
        bool upHidden;
        bool backward;
        // Names of the widgets the focus visits, from the view shown.
        QStringList ring;
    };
    const QStringList forward{QStringLiteral("fs_dMenu"), QStringLiteral("fs_hButton"), QStringLiteral("updir_hButton"),
                              QStringLiteral("fileview")};
    // Each ring starts after the view and ends back on it. Forward takes four presses: fs_dMenu,
    // fs_hButton, updir_hButton, fileview; with the up button hidden it takes three.
    const Case cases[] = {
        {OzFileSelector::FocusRing, false, false, forward},
        {OzFileSelector::FocusRing, false, true,
         {QStringLiteral("updir_hButton"), QStringLiteral("fs_hButton"), QStringLiteral("fs_dMenu"),
          QStringLiteral("fileview")}},
        // A hidden up button is passed over.
        {OzFileSelector::FocusRing, true, false,
         {QStringLiteral("fs_dMenu"), QStringLiteral("fs_hButton"), QStringLiteral("fileview")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ring.join(QLatin1Char(' ')).toStdString());
        OzFileSelector *selector = makeSelector(documentsDir());
        selector->showUpDirBtn(!c.upHidden);
        showSelector(selector);
        selector->activateWindow();
        selector->setFocusMode(c.mode);
        ASSERT_EQ(focused(selector), listView(selector));
        int seen = 0;
        // The lambda leaves its bool argument untouched, so the selector still acts on the key. It
        // refers to a local of this pass, so no key may reach this selector once the pass ends.
        QObject::connect(selector, &OzFileSelector::keyPressed, selector, [&seen](QKeyEvent *e, bool &) {
            seen += e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
        });
        // Only the first press starts in the view; the later ones start on a control and the last
        // merely lands in the view. That is why four presses still give a count of one.
        for (const QString &name : c.ring) {
            pressTab(selector, c.backward);
            ASSERT_NE(focused(selector), nullptr);
            EXPECT_EQ(focused(selector)->objectName(), name);
        }
        // The application saw the key first while it was in a view.
        EXPECT_EQ(seen, 1);
    }
}

TEST_F(SelectorWidgetTest, TabIsLeftToTheViewsOutsideTheRing)
{
    for (const auto mode : {OzFileSelector::FocusAll, OzFileSelector::FocusViews}) {
        SCOPED_TRACE(mode);
        OzFileSelector *selector = makeSelector(documentsDir());
        showSelector(selector);
        selector->setFocusMode(mode);
        // Only FocusAll lets the combo box and the up button take the focus; the list view accepts
        // it in both modes.
        const bool controls = mode == OzFileSelector::FocusAll;
        EXPECT_EQ(combo(selector)->focusPolicy(), controls ? Qt::StrongFocus : Qt::NoFocus);
        EXPECT_EQ(upButton(selector)->focusPolicy(), controls ? Qt::StrongFocus : Qt::NoFocus);
        EXPECT_EQ(listView(selector)->focusPolicy(), Qt::StrongFocus);
    }
    // Mode 3 leaves the focus where it is; the others move it to the view shown.
    OzFileSelector *selector = makeSelector(documentsDir());
    showSelector(selector);
    // The focus has to be outside the view before the first mode change, or staying put and moving
    // to the view would look the same.
    recentButton(selector)->setFocus();
    selector->setFocusMode(OzFileSelector::FocusViews);
    EXPECT_EQ(focused(selector), recentButton(selector));
    selector->setFocusMode(OzFileSelector::FocusAll);
    EXPECT_EQ(focused(selector), listView(selector));
}

// The application sees every Tab and Backtab pressed in a view first, once, in every focus
// mode; what it takes moves no focus, and what it leaves goes where the mode sends it.
TEST_F(SelectorWidgetTest, EveryTabInAViewReachesTheApplicationOnce)
{
    // Three modes, two views, two directions and two answers from the application give 24
    // combinations, each on its own selector.
    for (const auto mode : {OzFileSelector::FocusRing, OzFileSelector::FocusAll, OzFileSelector::FocusViews}) {
        for (const auto type : {OzFileSelector::ListView, OzFileSelector::IconView}) {
            for (const bool backward : {false, true}) {
                for (const bool taken : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << ", view " << type
                                                    << (backward ? ", Backtab" : ", Tab")
                                                    << (taken ? ", taken" : ""));
                    OzFileSelector *selector = makeSelector(documentsDir());
                    showSelector(selector);
                    selector->activateWindow();
                    selector->setViewType(type);
                    selector->setFocusMode(mode);
                    // The cast gives both branches of the conditional a common type, as the two
                    // view classes are unrelated pointers here.
                    QWidget *view = type == OzFileSelector::IconView ? static_cast<QWidget *>(iconView(selector))
                                                                    : listView(selector);
                    // Set explicitly because FocusViews does not move the focus by itself.
                    view->setFocus();
                    ASSERT_EQ(focused(selector), view);
                    int seen = 0;
                    QObject::connect(selector, &OzFileSelector::keyPressed, selector,
                                     [&seen, taken](QKeyEvent *e, bool &handled) {
                                         // QTest also sends a press of the Shift key when the
                                         // Shift modifier is given, so only Tab and Backtab are
                                         // counted.
                                         seen += e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
                                         handled = taken;
                                     });
                    // Sends Key_Backtab itself, whereas pressTab sends Key_Tab with Shift, so the
                    // file exercises both forms of a backward step.
                    if (backward)
                        QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
                    else
                        QTest::keyClick(view, Qt::Key_Tab);
                    EXPECT_EQ(seen, 1);
                    QWidget *now = focused(selector);
                    ASSERT_NE(now, nullptr);
                    if (taken || mode == OzFileSelector::FocusViews) {
                        EXPECT_EQ(now, view) << now->objectName().toStdString();
                    } else if (mode == OzFileSelector::FocusRing) {
                        // The ring is entered from the view at either end: Tab reaches its first
                        // control, Backtab its last.
                        EXPECT_EQ(now->objectName(), backward ? QStringLiteral("updir_hButton") : QStringLiteral("fs_dMenu"));
                    } else {
                        // FocusAll is only required to move the focus off the view; which widget
                        // gets it is left open.
                        EXPECT_NE(now, view);
                    }
                }
            }
        }
    }
}

TEST_F(SelectorWidgetTest, KeysTheViewsOfferAreTakenByMode)
{
    OzFileSelector *selector = makeSelector(documentsDir());
    struct Case
    {
        OzFileSelector::FocusMode mode;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool handled;
    };
    // False means the key is left to the view, as with Tab outside FocusRing or Down, which moves
    // within the list.
    const Case cases[] = {
        {OzFileSelector::FocusRing, Qt::Key_Tab, Qt::NoModifier, true},
        {OzFileSelector::FocusRing, Qt::Key_Backtab, Qt::NoModifier, true},
        {OzFileSelector::FocusAll, Qt::Key_Tab, Qt::NoModifier, false},
        {OzFileSelector::FocusViews, Qt::Key_Tab, Qt::ShiftModifier, false},
        // Commands are the application's to carry out; the view leaves them alone.
        {OzFileSelector::FocusViews, Qt::Key_Delete, Qt::NoModifier, true},
        {OzFileSelector::FocusViews, Qt::Key_C, Qt::ControlModifier, true},
        {OzFileSelector::FocusViews, Qt::Key_Down, Qt::NoModifier, false},
        {OzFileSelector::FocusAll, Qt::Key_Backspace, Qt::NoModifier, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.key);
        selector->setFocusMode(c.mode);
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        bool handled = false;
        // The slot is called by name, so its name and argument types must match the declaration or
        // the call returns false. Within one thread the call is direct, so the event on the stack
        // is still alive and the flag is written before the next line.
        ASSERT_TRUE(QMetaObject::invokeMethod(selector, "slotKeyPressed", Q_ARG(QKeyEvent *, &event),
                                              Q_ARG(bool &, handled)));
        EXPECT_EQ(handled, c.handled);
    }
    // An application that takes a key keeps it from the selector.
    QObject::connect(selector, &OzFileSelector::keyPressed, selector, [](QKeyEvent *, bool &handled) { handled = true; });
    // Read here rather than taken from documentsDir(), so that nothing the cases above did to the
    // folder matters. The mode is still FocusAll from the last row, in which the selector handles
    // Backspace when nobody else takes it.
    const QString shown = selector->currentDir();
    QTest::keyClick(listView(selector), Qt::Key_Backspace);
    EXPECT_EQ(selector->currentDir(), shown);
}

TEST_F(SelectorWidgetTest, PenHoldOnAnEntryReportsItWithoutChoosingIt)
{
    for (const auto type : {OzFileSelector::ListView, OzFileSelector::IconView}) {
        SCOPED_TRACE(type);
        OzFileSelector *selector = makeSelector(documentsDir());
        showSelector(selector);
        selector->setViewType(type);
        QSignalSpy held(selector, &OzFileSelector::itemRightPressed);
        QSignalSpy chosen(selector, &OzFileSelector::fileSelected);
        const QString path = doc(QStringLiteral("letter.txt"));
        QWidget *viewport = nullptr;
        QPoint at;
        if (type == OzFileSelector::ListView) {
            OzFileListView *view = listView(selector);
            // Item views get mouse events through their viewport, and visualItemRect() uses its
            // coordinates.
            viewport = view->viewport();
            // The Title column may reach past the view's right edge.
            at = QPoint(20, view->visualItemRect(view->searchItem(path)).center().y());
        } else {
            OzFileIconView *view = iconView(selector);
            viewport = view->viewport();
            at = view->visualItemRect(view->searchItem(path)).center();
        }
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
        // The button stays down while wait() runs the event loop, which lets the hold be noticed.
        // It returns at the first signal, or fails after 3000 ms.
        ASSERT_TRUE(held.wait(3000));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
        // Counted after the release, so letting go must neither report the entry again nor, as
        // checked below, choose it.
        ASSERT_EQ(held.count(), 1);
        EXPECT_EQ(held.at(0).at(0).value<QFileInfo>().filePath(), path);
        EXPECT_EQ(held.at(0).at(1).toPoint(), viewport->mapToGlobal(at));
        EXPECT_TRUE(chosen.isEmpty());

        // A plain tap on another entry (far enough not to make a double tap) still chooses it.
        const QString other = doc(QStringLiteral("photo.jpg"));
        const QPoint otherAt = type == OzFileSelector::ListView
            ? QPoint(20, listView(selector)->visualItemRect(listView(selector)->searchItem(other)).center().y())
            : iconView(selector)->visualItemRect(iconView(selector)->searchItem(other)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, otherAt);
        // The spy has been recording since before the hold, so a count of one belongs to the tap
        // alone.
        ASSERT_EQ(chosen.count(), 1);
        EXPECT_EQ(chosen.at(0).at(0).value<QFileInfo>().filePath(), other);
    }
}

TEST_F(SelectorWidgetTest, LayoutAtTheScreensServed)
{
    const QString artefacts = QStringLiteral(OZ_TEST_ARTEFACTS);
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const int dpi : {100, 216}) {
        SCOPED_TRACE(dpi);
        // Set before the scale is read and the selector built, so that both follow the same
        // resolution.
        setDpi(dpi);
        const int s = OzMisc::getResolutionScale();
        OzFileSelector *selector = makeSelector(documentsDir());
        showSelector(selector, QSize(240, 300) * s);
        for (const auto type : {OzFileSelector::ListView, OzFileSelector::IconView}) {
            SCOPED_TRACE(type);
            selector->setViewType(type);
            // Lets pending layout work finish before any geometry is measured.
            QCoreApplication::processEvents();

            QWidget *toolbar = combo(selector)->parentWidget();
            auto *stack = selector->findChild<QStackedWidget *>();
            ASSERT_NE(stack, nullptr);
            // Each list holds widgets with the same parent, so their geometries share one
            // coordinate system and can be compared.
            const QList<QWidget *> rows{toolbar, stack};
            const QList<QWidget *> controls{combo(selector), recentButton(selector), upButton(selector)};
            for (const QList<QWidget *> &siblings : {rows, controls})
                expectLaidOut(siblings);
            // Sizes are exact multiples of the scale: were s 2, this button would be 70 wide and
            // the up button 46.
            EXPECT_EQ(recentButton(selector)->width(), 35 * s);
            EXPECT_EQ(upButton(selector)->width(), 23 * s);
            EXPECT_EQ(stack->currentWidget()->geometry(), stack->rect());
            EXPECT_EQ(iconView(selector)->gridSize(), QSize(65, 60) * s);

            // Gives one picture per resolution and view, such as selector-100dpi-list.png. Only
            // the saving is checked, not the content.
            const QString name = QStringLiteral("%1/selector-%2dpi-%3.png")
                                     .arg(artefacts)
                                     .arg(dpi)
                                     .arg(type == OzFileSelector::ListView ? QLatin1String("list")
                                                                           : QLatin1String("icons"));
            EXPECT_TRUE(selector->grab().save(name)) << qPrintable(name);
        }
    }
}
