// The category combo, selector and widget over the device store, the marker that keeps one
// editor open at a time, and the category editor with its name dialog, the store failing too.
#include "environment.h"
#include "testhooks_p.h"
#include "modalanswerer.h"
#include "namequestionkeys.h"
#include "qcoprecorder.h"

#include <oz/ozcategories.h>
#include <oz/ozcategorycombo.h>
#include <oz/ozcategorydialog.h>
#include <oz/ozcategoryedit.h>
#include <oz/ozcategoryselect.h>
#include <oz/ozcategorywidget.h>
#include <oz/ozdblistview.h>
#include <oz/ozmisc.h>

#include <pdtm/pdtm.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <signal.h>

namespace {

using OzCategory::OzCategories;
using OzTest::ModalAnswerer;
using OzTest::QCopRecorder;

// Id that the widgets report for the "Unfiled" entry. The tests never look it up in the store;
// ids() substitutes it for the label.
constexpr int unfiled = 254;

// Fixture that gives each test a category store created under its own home directory, along with
// helpers for the dialogs that block the test. Widgets under test read the same store that the
// tests fill through the store member. Because a dialog's exec() does not return until it is
// closed, a test first arms whenModal() or answerNameDialog() and only then calls the slot that
// opens the dialog.
class CategoryWidgetsTest : public OzTest::Environment
{
public:
    // The order matters: home() comes from the base set-up, the directory has to exist before
    // createFile() can put the store there, and the store object is opened last. A failed ASSERT
    // leaves this method early, with store still null.
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        DtmTestClearForcedResults();
        ASSERT_TRUE(QDir().mkpath(home() + QLatin1String("/Applications/dtm")));
        ASSERT_TRUE(OzCategories::createFile());
        store = std::make_unique<OzCategories>();
    }
    void TearDown() override
    {
        // Watchers go first, so that a timer still waiting for a dialog that never came cannot
        // fire during the rest of the teardown.
        watchers.reset();
        // Forced failures are lifted before the store is closed, so closing it and the base
        // teardown run with the real calls again.
        DtmTestClearForcedResults();
        store.reset();
        OzTest::Environment::TearDown();
    }

    // addCategory() returns the new id, or 0 when it refuses. The ASSERT returns from this helper
    // only, so after a failure the calling test still runs on.
    void addCategories(const QStringList &labels)
    {
        for (const QString &label : labels)
            ASSERT_NE(store->addCategory(label), 0) << label.toStdString();
    }
    int id(const char *label) const { return store->id(QString::fromUtf8(label)); }
    // Turns labels into ids, keeping their order, because the order of a record's categories
    // decides which one the combo makes current. Look-ups reflect the store at the time of the
    // call, so call it after the categories have been added.
    QList<int> ids(const QStringList &labels) const
    {
        QList<int> result;
        for (const QString &label : labels)
            result.append(label == QLatin1String("Unfiled") ? unfiled : store->id(label));
        return result;
    }
    static QStringList entries(const QComboBox &combo)
    {
        QStringList texts;
        for (int i = 0; i < combo.count(); ++i)
            texts.append(combo.itemText(i));
        return texts;
    }
    static QStringList rows(const QTreeWidget &list)
    {
        QStringList texts;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            texts.append(list.topLevelItem(i)->text(0));
        return texts;
    }
    // Gives the top-level row with exactly this text, or null when there is none, since value(0)
    // on an empty list yields a null pointer. Callers dereference the result directly and so must
    // name a row that exists.
    static QTreeWidgetItem *row(const QTreeWidget &list, const QString &text)
    {
        const QList<QTreeWidgetItem *> found = list.findItems(text, Qt::MatchExactly);
        return found.value(0);
    }

    // Runs act on the first modal window that match accepts, once it is shown.
    void whenModal(const std::function<bool(QWidget *)> &match, const std::function<void(QWidget *)> &act)
    {
        // The parent object is made on first use and owns every waiting timer. Resetting watchers
        // therefore cancels all pending answers at once, and the next call starts with a new
        // parent.
        if (!watchers)
            watchers = std::make_unique<QObject>();
        auto *timer = new QTimer(watchers.get());
        timer->setInterval(5);
        // The timer keeps firing inside the nested event loop of a dialog's exec(), which is how
        // act runs while the test itself is blocked. match and act are copied, as the caller's
        // temporaries are gone by then. References captured inside act are not protected by this
        // and must stay valid until the watcher has fired or been reset.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, match, act] {
            QWidget *modal = QApplication::activeModalWidget();
            // A modal window that does not match leaves the timer running, so several watchers can
            // wait for different dialogs at the same time.
            if (!modal || !match(modal))
                return;
            // The timer stops before act runs, because act may spin the event loop itself, for
            // instance while waiting for a window to become active, and a live timer would then
            // call act a second time. deleteLater() is needed since the timer is still emitting
            // its signal here.
            timer->stop();
            timer->deleteLater();
            act(modal);
        });
        timer->start();
    }
    // Answers the next name dialog: types the text and accepts; with cancel, then rejects.
    void answerNameDialog(const QString &text, bool cancelAfter = false)
    {
        whenModal([](QWidget *w) { return qobject_cast<OzCategoryDialog *>(w) != nullptr; },
                  [text, cancelAfter](QWidget *w) {
                      auto *dialog = static_cast<OzCategoryDialog *>(w);
                      dialog->findChild<QLineEdit *>()->setText(text);
                      dialog->accept();
                      // A refused name can leave the dialog open after accept(). Without this
                      // reject() the exec() that shows it would not return and the test would
                      // hang.
                      if (cancelAfter && dialog->isVisible())
                          dialog->reject();
                  });
    }

    // Makes the four card calls report an I/O error, so that adding, renaming and deleting fail in
    // the store. Pair it with DtmTestClearForcedResults() before reading the store again.
    static void forceStoreFailures()
    {
        for (const char *call : {"_CardCopy", "_CardWrite", "_CardDelete", "_CardCreate"})
            DtmTestForceResult(call, DTM_ERR_IO, -1);
    }

    // Valid from SetUp() to TearDown(). Tests use it both to prepare categories and to check what
    // the widgets have written.
    std::unique_ptr<OzCategories> store;
    // Parent of the whenModal() timers, null until the first one is armed. Tests that loop over
    // cases reset it after each case, since a leftover watcher would act on the next case's
    // dialog.
    std::unique_ptr<QObject> watchers;
};

TEST_F(CategoryWidgetsTest, TheComboShowsTheStoreAndMarksSeveralCategories)
{
    struct Case
    {
        const char *what;
        QStringList store;
        QStringList record; // labels; "Unfiled" for 254
        // Raw ids appended after those of the labels, for ids that have no category in the store.
        QList<int> extraIds;
        // Selects initComboWithRefind(), whose returned ids are compared with kept. Otherwise
        // initCombo() fills the combo and kept is not used.
        bool refind;
        QStringList entries;
        QString current;
        QStringList kept;
    };
    const QStringList three{"Travel", "Business", "Family"};
    // "(Multi.)" appears only when more than one recorded id is known, and never on "Unfiled". For
    // Travel and Business both entries are marked, and Travel is current because it comes first in
    // the record although Business comes first in the list. Family with the ids 200 and 0 counts
    // as one category, so it gets no mark.
    const Case cases[] = {
        {"an empty store", {}, {}, {}, false, {"Unfiled"}, "Unfiled", {}},
        {"an empty store, an Unfiled record", {}, {"Unfiled"}, {}, true, {"Unfiled"}, "Unfiled", {"Unfiled"}},
        {"one category", three, {"Family"}, {}, false, {"Business", "Family", "Travel", "Unfiled"}, "Family", {}},
        {"no category", three, {}, {}, false, {"Business", "Family", "Travel", "Unfiled"}, "Unfiled", {}},
        {"two categories", three, {"Travel", "Business"}, {}, false,
         {"Business (Multi.)", "Family", "Travel (Multi.)", "Unfiled"}, "Travel (Multi.)", {}},
        {"Unfiled among several", three, {"Unfiled", "Family"}, {}, false,
         {"Business", "Family (Multi.)", "Travel", "Unfiled"}, "Unfiled", {}},
        {"ids the store lacks are dropped", three, {"Family"}, {200, 0}, true,
         {"Business", "Family", "Travel", "Unfiled"}, "Family", {"Family"}},
        {"Unfiled stays", three, {"Unfiled", "Business"}, {0, 99}, true,
         {"Business (Multi.)", "Family", "Travel", "Unfiled"}, "Unfiled", {"Unfiled", "Business"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case stored. The record's ids are looked up further down, after
        // the new categories are in.
        for (const QString &label : store->labels(false))
            ASSERT_TRUE(store->removeCategory(label));
        addCategories(c.store);
        OzCategoryCombo combo;
        // The spy is connected before the combo is filled, so the final check also proves that
        // filling it and choosing its current entry report nothing.
        QSignalSpy changed(&combo, &OzCategoryCombo::sigCatChanged);
        QList<int> record = ids(c.record);
        record.append(c.extraIds);
        if (c.refind) {
            EXPECT_EQ(combo.initComboWithRefind(record, QStringLiteral("app")), ids(c.kept));
        } else {
            combo.initCombo(record, QStringLiteral("app"));
        }
        EXPECT_EQ(entries(combo), c.entries);
        EXPECT_EQ(combo.currentText(), c.current);
        // The mark is 9 characters with its leading space: "Travel (Multi.)" has 15, and chopping
        // 9 leaves "Travel", the label the store knows.
        const QString shown = c.current.endsWith(QLatin1String(" (Multi.)")) ? c.current.chopped(9) : c.current;
        EXPECT_EQ(combo.currentCategory(), ids({shown}).first());
        EXPECT_TRUE(changed.isEmpty());
    }
}

TEST_F(CategoryWidgetsTest, TheComboReportsUserChoicesOnly)
{
    addCategories({"Business", "Family"});
    OzCategoryCombo combo;
    EXPECT_EQ(combo.currentCategory(), 0); // nothing to choose yet
    combo.initCombo({}, QStringLiteral("app"));
    combo.initCombo({}, QStringLiteral("app")); // refilled: still one report per choice
    QSignalSpy changed(&combo, &OzCategoryCombo::sigCatChanged);
    combo.setCurrentCategory(id("Family"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Family"));
    // An id or a text without an entry leaves the selection where it was, so "Family" is still
    // current after both calls.
    combo.setCurrentCategory(77);
    combo.setCurrentText(QStringLiteral("no such entry"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Family"));
    combo.setCurrentText(QStringLiteral("Business"));
    EXPECT_EQ(combo.currentCategory(), id("Business"));
    EXPECT_TRUE(changed.isEmpty());

    combo.addItem(QStringLiteral("All"));
    combo.addItem(QStringLiteral("past All"));
    // Business, Family and Unfiled hold positions 0 to 2, and the two entries just added hold 3
    // and 4. A position in the first range reports its category's id, the first one past "Unfiled"
    // reports -1 and the one after it -2, whatever their texts are.
    for (const auto &[index, expected] : {std::pair{1, id("Family")}, {2, unfiled}, {3, -1}, {4, -2}}) {
        combo.setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt sends for a user's choice only, so
        // the test emits it to play the user.
        Q_EMIT combo.activated(index);
        // Exactly one report is expected although the combo was filled twice; a connection made
        // again on each fill would give two. takeFirst() then empties the spy for the next
        // position.
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed.takeFirst().at(0).toInt(), expected);
    }
}

TEST_F(CategoryWidgetsTest, TheSelectorKeepsTheRecordsCategoriesAsTheUserChooses)
{
    addCategories({"Business", "Family", "Travel"});
    struct Case
    {
        const char *what;
        QStringList record;
        bool all;
        int choice; // an entry position; -2 calls the slot with -2 directly
        QStringList categories;
        // 0 stands for the id of the combo's current category; any other value is expected as it
        // is.
        int signalled;
    };
    // Entries are Business 0, Family 1, Travel 2, Unfiled 3 and, when asked for, All 4. Choosing
    // Travel, already in the record of Business and Travel, keeps both; choosing Family, which is
    // not in it, replaces the record with Family alone. "All" empties the record and signals -1.
    const Case cases[] = {
        {"one of two marked", {"Business", "Travel"}, false, 2, {"Business", "Travel"}, 0},
        {"another category", {"Business", "Travel"}, false, 1, {"Family"}, 0},
        {"Unfiled", {"Business"}, false, 3, {"Unfiled"}, 0},
        {"All", {"Business", "Travel"}, true, 4, {}, -1},
        {"a new-category choice", {"Business"}, false, -2, {"Business"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OzCategorySelect select(ids(c.record), QStringLiteral("app"));
        auto *combo = select.findChild<OzCategoryCombo *>();
        ASSERT_NE(combo, nullptr);
        if (c.all) {
            select.setAllCategories(true);
            EXPECT_EQ(select.currentCategory(), -1);
        }
        QSignalSpy selected(&select, &OzCategorySelect::signalSelected);
        // No entry of this combo yields -2, so the slot is called directly. The record must stay
        // as it was, yet the selector still signals once, with the category that is current.
        if (c.choice == -2) {
            select.slotNewCat(-2);
        } else {
            combo->setCurrentIndex(c.choice);
            Q_EMIT combo->activated(c.choice);
        }
        EXPECT_EQ(select.currentCategories(), ids(c.categories));
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.at(0).at(0).toInt(), c.signalled ? c.signalled : combo->currentCategory());
    }
}

TEST_F(CategoryWidgetsTest, AllIsAppendedOnceAndOnlyItIsRemoved)
{
    addCategories({"Business"});
    OzCategorySelect select;
    auto *combo = select.findChild<OzCategoryCombo *>();
    // The returned text joins the ids that were kept with semicolons, in record order. 99 is not
    // in the store and drops out, while 254 stays: were Business's id 1, the text would be
    // "1;254".
    EXPECT_EQ(select.setCategories({id("Business"), 99, unfiled}, QStringLiteral("app")),
              QStringLiteral("%1;254").arg(id("Business")));
    select.setAllCategories(false); // no "All" yet: nothing goes
    EXPECT_EQ(entries(*combo), (QStringList{"Business (Multi.)", "Unfiled"}));
    select.setAllCategories(true);
    select.setAllCategories(true);
    EXPECT_EQ(entries(*combo), (QStringList{"Business (Multi.)", "Unfiled", "All"}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("All"));
    select.setAllCategories(false);
    // The second call finds "Unfiled" as the last entry and must leave it alone, so removal cannot
    // simply take whatever entry is last.
    select.setAllCategories(false);
    EXPECT_EQ(entries(*combo), (QStringList{"Business (Multi.)", "Unfiled"}));

    select.setAllCategories(true);
    select.setCategories({}, QStringLiteral("app")); // a refill drops "All"
    select.setAllCategories(false);
    EXPECT_EQ(entries(*combo), (QStringList{"Business", "Unfiled"}));
}

TEST_F(CategoryWidgetsTest, TheSelectorsButtonAndWidth)
{
    OzCategorySelect select({}, QStringLiteral("app"), QStringLiteral("Application"));
    select.show();
    // Lets the layout run, so that the button has its real width before the sums below use it.
    QApplication::processEvents();
    auto *button = select.findChild<QToolButton *>();
    auto *combo = select.findChild<OzCategoryCombo *>();
    // The fixed width is passed on to the combo as what the button leaves over: with a button 20
    // wide the combo would be fixed at 180. The selector's own minimum and maximum stay different,
    // so it is not fixed itself.
    select.setFixedWidth(200);
    EXPECT_EQ(combo->minimumWidth(), 200 - button->width());
    EXPECT_EQ(combo->maximumWidth(), 200 - button->width());
    EXPECT_NE(select.maximumWidth(), select.minimumWidth());
    select.setRemoveCategoryEdit(true);
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    select.setRemoveCategoryEdit(false);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(CategoryWidgetsTest, OneEditorAtATimeThroughTheMarker)
{
    addCategories({"Business", "Family"});
    const QString marker = categoryLockFileName();
    EXPECT_EQ(marker, home() + QLatin1String("/.cateditting"));
    const QString busy = QStringLiteral("Now, other application is\nediting categories.");

    // heldHere takes the marker through a lock object in this process, heldByPeer through a second
    // process. peerEnds kills that process first, leaving a marker whose owner is gone. opened
    // tells whether the editor is expected to appear.
    struct Case
    {
        const char *what;
        bool accept;
        bool heldHere;
        bool heldByPeer;
        bool peerEnds;
        bool opened;
    };
    const Case cases[] = {
        {"accepted", true, false, false, false, true},
        {"cancelled", false, false, false, false, true},
        {"another editor in this application", true, true, false, false, false},
        {"another application's editor", true, false, true, false, false},
        {"an editor that crashed", true, false, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ModalAnswerer answerer;
        QCopRecorder recorder;
        OzCategorySelect select({id("Business")}, QStringLiteral("app"));
        // Constructing the lock object takes nothing; only tryLock() creates the marker. In the
        // cases without heldHere it therefore does not interfere.
        QLockFile here(marker);
        if (c.heldHere) {
            ASSERT_TRUE(here.tryLock(0));
        }
        QProcess peer;
        if (c.heldByPeer) {
            peer.start(QStringLiteral(VIEWS_PEER_PATH), {marker});
            // Waiting for the peer's "locked" line makes sure it holds the marker before the
            // selector tries for it; otherwise the outcome would depend on timing.
            ASSERT_TRUE(peer.waitForReadyRead(10000));
            ASSERT_EQ(peer.readLine().trimmed(), QByteArray("locked"));
            // SIGKILL gives the peer no chance to remove its file. The marker is still there but
            // names a dead process, which QLockFile treats as stale, so the editor is expected to
            // open after all.
            if (c.peerEnds) {
                ::kill(pid_t(peer.processId()), SIGKILL);
                ASSERT_TRUE(peer.waitForFinished(10000));
                ASSERT_TRUE(QFile::exists(marker));
            }
        }
        bool markerWhileOpen = false;
        bool opened = false;
        // The editor is recognised by the category widget inside it. The "Error" box of the
        // refused cases has none, so it is left to the answerer.
        whenModal([](QWidget *w) { return w->findChild<OzCategoryWidget *>() != nullptr; },
                  [&](QWidget *w) {
                      opened = true;
                      markerWhileOpen = QFile::exists(marker);
                      auto *dialog = static_cast<QDialog *>(w);
                      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Categories"));
                      auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("lvView"));
                      // Family is checked whether the dialog is then accepted or rejected, so the
                      // cancelled case proves that the change is discarded.
                      row(*list, QStringLiteral("Family"))->setCheckState(0, Qt::Checked);
                      c.accept ? dialog->accept() : dialog->reject();
                  });
        // Blocks until the watcher closes the editor or, when the marker is held, until the
        // answerer closes the error box.
        select.slotDialog();
        EXPECT_EQ(opened, c.opened);
        if (c.opened) {
            EXPECT_TRUE(markerWhileOpen);
            EXPECT_TRUE(answerer.boxes().isEmpty());
            const QList<int> expected = c.accept ? QList<int>{id("Business"), id("Family")} : QList<int>{id("Business")};
            EXPECT_EQ(select.currentCategories(), expected);
            EXPECT_EQ(recorder.count("QPE/System", "categoryChange(QString)"), c.accept ? 1 : 0);
            EXPECT_FALSE(QFile::exists(marker));
        } else {
            ASSERT_EQ(answerer.boxes().size(), 1);
            EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Error"));
            EXPECT_EQ(answerer.boxes().at(0).text, busy);
            // A refused attempt must leave the marker in place, because it belongs to the other
            // editor.
            EXPECT_TRUE(QFile::exists(marker));
        }
        // The peer has to be gone before the marker is deleted. Being killed, it leaves the file
        // behind, hence the explicit remove below; unlock() does nothing when this process held no
        // lock.
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(10000);
        }
        here.unlock();
        QFile::remove(marker);
        // In the refused cases the editor's watcher never fired. It holds references to this
        // pass's locals and would otherwise act on the next case's editor.
        watchers.reset();
    }
}

// The editor's OK is in the title bar: on a host Ctrl+Return, Ctrl+Enter and the device's OK
// key accept it, Escape leaves it, and Return presses no button: no name is asked for.
TEST_F(CategoryWidgetsTest, TheEditorIsAnsweredFromTheKeyboardAndReturnAddsNothing)
{
    addCategories({"Business", "Family"});
    const struct
    {
        const char *what;
        const char *focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int result; // -1: still open
    } cases[] = {
        {"Ctrl+Return on the list", "lvView", Qt::Key_Return, Qt::ControlModifier, QDialog::Accepted},
        {"Ctrl+Return on Add", "cmdAdd", Qt::Key_Return, Qt::ControlModifier, QDialog::Accepted},
        {"Ctrl+Enter on the list", "lvView", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier,
         QDialog::Accepted},
        {"OK key on the list", "lvView", Qt::Key_F33, Qt::NoModifier, QDialog::Accepted},
        {"Escape", "lvView", Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected},
        {"Return on the list", "lvView", Qt::Key_Return, Qt::NoModifier, -1},
        {"Return on Add", "cmdAdd", Qt::Key_Return, Qt::NoModifier, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModalAnswerer answerer;
        QCopRecorder recorder;
        OzCategorySelect select({id("Business")}, QStringLiteral("app"));
        bool nameAsked = false;
        // No name dialog is expected, but if a key did press Add, its exec() would block inside
        // keyClick(). This second watcher closes it and records it, turning a hang into a failed
        // check.
        whenModal([](QWidget *w) { return qobject_cast<OzCategoryDialog *>(w) != nullptr; },
                  [&nameAsked](QWidget *w) {
                      nameAsked = true;
                      static_cast<QDialog *>(w)->reject();
                  });
        // Stays -2 if the editor never appears, which differs from -1, the editor still being open
        // after the key.
        int result = -2;
        whenModal([](QWidget *w) { return w->findChild<OzCategoryWidget *>() != nullptr; },
                  [&](QWidget *w) {
                      auto *dialog = static_cast<QDialog *>(w);
                      // Focus and shortcuts need an active window, so the key must not be sent
                      // before the editor has become one.
                      EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
                      auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("lvView"));
                      row(*list, QStringLiteral("Family"))->setCheckState(0, Qt::Checked);
                      auto *target = dialog->findChild<QWidget *>(QLatin1String(c.focus));
                      target->setFocus();
                      QTest::keyClick(target, c.key, c.modifiers);
                      // keyClick() delivers the key synchronously, so visibility already shows its
                      // effect. The result is taken before the reject() below, which only serves
                      // to let slotDialog() return when the key left the editor open.
                      result = dialog->isVisible() ? -1 : dialog->result();
                      if (dialog->isVisible())
                          dialog->reject();
                  });
        select.slotDialog();
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(nameAsked);
        const bool accepted = c.result == QDialog::Accepted;
        const QList<int> expected = accepted ? QList<int>{id("Business"), id("Family")} : QList<int>{id("Business")};
        EXPECT_EQ(select.currentCategories(), expected);
        EXPECT_EQ(recorder.count("QPE/System", "categoryChange(QString)"), accepted ? 1 : 0);
        watchers.reset();
    }
}

// The name dialog has no button: Return or Enter in its field, Ctrl+Return, Ctrl+Enter and the OK
// key accept it; Escape cancels it.
TEST_F(CategoryWidgetsTest, TheNameDialogIsAnsweredFromTheKeyboard)
{
    for (const auto &c : OzTest::nameQuestionKeys()) {
        SCOPED_TRACE(c.what);
        OzCategoryDialog dialog(nullptr, QStringLiteral("Add"), QStringLiteral("Type new category name"), QString(),
                                nullptr);
        // Queued before exec() and run once its event loop starts, as nothing after exec()
        // executes until the dialog has closed.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            auto *edit = dialog.findChild<QLineEdit *>();
            QTest::keyClicks(edit, QStringLiteral("Travel"));
            QTest::keyClick(edit, c.key, c.modifiers);
            // Closes a dialog that the key left open. -1 is neither Accepted (1) nor Rejected (0),
            // so such a case fails the comparison instead of hanging.
            if (dialog.isVisible())
                dialog.done(-1);
        });
        EXPECT_EQ(dialog.exec(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(dialog.newName(), c.accepted ? QStringLiteral("Travel") : QString());
    }
}

TEST_F(CategoryWidgetsTest, AMarkerThatCannotBeMadeDoesNothing)
{
    // The home directory named here does not exist, so the marker cannot be created in it. Unlike
    // a marker held by someone else, this must bring up neither the editor nor an error box.
    setEnv("HOME", QFile::encodeName(root() + QLatin1String("/missing/home")));
    ModalAnswerer answerer;
    OzCategorySelect select;
    bool opened = false;
    // Accepts any modal window and closes it, so an unexpected dialog is recorded and does not
    // block the test.
    whenModal([](QWidget *) { return true; }, [&](QWidget *w) {
        opened = true;
        static_cast<QDialog *>(w)->reject();
    });
    select.slotDialog();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(answerer.boxes().isEmpty());
}

TEST_F(CategoryWidgetsTest, TheEditorListsTheStoreWithTheRecordsCategoriesChecked)
{
    struct Case
    {
        const char *what;
        QStringList store;
        QStringList system;
        QList<int> record; // ids by position in store + system, 254 and 99 as they are
        QStringList rows;
        QStringList checked;
        bool renameEnabled;
    };
    // In the second case position 1 is Family, while 254 and 99 pass through unchanged. Neither of
    // those two has a row, so only Family is checked and only its id comes back. In the third case
    // the current first row is a system category, which is why renaming is disabled.
    const Case cases[] = {
        {"an empty store", {}, {}, {}, {}, {}, false},
        {"Unfiled and a lost id get no row", {"Business", "Family", "Travel"}, {}, {1, unfiled, 99},
         {"Business", "Family", "Travel"}, {"Family"}, true},
        {"a system category first", {"Travel"}, {"Personal"}, {}, {"Personal", "Travel"}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &label : store->labels(false))
            store->removeCategory(label);
        addCategories(c.store);
        for (const QString &label : c.system)
            ASSERT_NE(store->addSystemCategory(label), 0);
        QList<int> record;
        const QStringList all = c.store + c.system;
        for (const int position : c.record)
            record.append(position == unfiled || position == 99 ? position : store->id(all.at(position)));
        // Created before the widget, so that messages sent during its construction would be
        // counted too.
        QCopRecorder recorder;
        OzCategoryWidget widget(record, QStringLiteral("app"), QStringLiteral("Application"));
        auto *list = widget.findChild<QTreeWidget *>(QStringLiteral("lvView"));
        auto *rename = widget.findChild<QPushButton *>(QStringLiteral("cmdRename"));
        EXPECT_EQ(rows(*list), c.rows);
        QStringList checked;
        for (const QString &text : rows(*list)) {
            if (row(*list, text)->checkState(0) == Qt::Checked)
                checked.append(text);
        }
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(rename->isEnabled(), c.renameEnabled);
        // Also holds for the empty store, where both sides are null.
        EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
        // Asking for the result is what announces the change on the channel: a cancelled editor
        // sends nothing, while this call accounts for the single message checked below.
        EXPECT_EQ(widget.newCategories(), ids(c.checked));
        const QList<QCopRecorder::Message> sent = recorder.sent("QPE/System", "categoryChange(QString)");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.at(0).data, QCopRecorder::pack(QStringLiteral("app")));
    }
}

TEST_F(CategoryWidgetsTest, TheCheckedRowsComeBackInListOrder)
{
    addCategories({"Business", "Family", "Travel", "Personal"});
    OzCategoryEdit editor;
    QCopRecorder recorder;
    EXPECT_TRUE(editor.newCategories().isEmpty()); // before any categories: nothing sent
    EXPECT_EQ(recorder.count("QPE/System", "categoryChange(QString)"), 0);
    editor.setCategories({id("Travel"), id("Business")}, QStringLiteral("app"), QStringLiteral("Application"));
    // Unchecking a row that was not checked changes nothing. The ids then come back in row order,
    // Business before Travel, although the record named Travel first.
    row(*editor.lvView, QStringLiteral("Personal"))->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(editor.newCategories(), (QList<int>{id("Business"), id("Travel")}));
    editor.accept();
    // One message comes from newCategories() after the categories were set, the other from
    // accept(). The early call on the empty editor added none.
    EXPECT_EQ(recorder.count("QPE/System", "categoryChange(QString)"), 2);
}

TEST_F(CategoryWidgetsTest, SystemCategoriesCannotBeRenamedOrDeleted)
{
    addCategories({"Business"});
    ASSERT_NE(store->addSystemCategory(QStringLiteral("Personal")), 0);
    OzCategoryEdit editor;
    editor.setCategories({}, QStringLiteral("app"), QStringLiteral("Application"));
    // Personal is visited twice to show that the buttons are disabled again after Business enabled
    // them. The last pass also leaves it current for the removal below.
    for (const auto &[label, editable] : {std::pair{"Personal", false}, {"Business", true}, {"Personal", false}}) {
        SCOPED_TRACE(label);
        editor.lvView->setCurrentItem(row(*editor.lvView, QString::fromUtf8(label)));
        EXPECT_EQ(editor.cmdRename->isEnabled(), editable);
        EXPECT_EQ(editor.cmdDel->isEnabled(), editable);
    }
    ModalAnswerer answerer;
    // Calls the slot directly, past the disabled button. The slot has to refuse by itself, with
    // one error box and no question about deleting.
    editor.slotRemove();
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Error"));
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("You can't delete this category"));
    EXPECT_TRUE(store->exists(QStringLiteral("Personal")));
}

TEST_F(CategoryWidgetsTest, TheEditorAddsRenamesAndDeletesInTheStore)
{
    struct Case
    {
        const char *what;
        QStringList store;
        QString selected;
        std::function<void(CategoryWidgetsTest &, OzCategoryEdit &)> act;
        QStringList rows;    // after
        QString current;     // the row current after
        QStringList stored;  // the store's labels after
        QStringList boxes;   // texts of the boxes shown
        bool renameEnabled;
        QMessageBox::StandardButton answer = QMessageBox::NoButton; // to the confirmation
    };
    const QString exists = QStringLiteral("This category name already exists.");
    const QString sure = QStringLiteral("Are you sure you want to delete\n this category?");
    // Builds an action that arms the answer first and then opens the dialog, because slotAdd()
    // does not return before the dialog is closed. The values are captured by copy, as the action
    // runs long after this lambda has returned. cancel is set for names that are refused.
    const auto add = [](const QString &name, bool cancel = false) {
        return [name, cancel](CategoryWidgetsTest &t, OzCategoryEdit &e) {
            t.answerNameDialog(name, cancel);
            e.slotAdd();
        };
    };
    const auto rename = [](const QString &name, bool cancel = false) {
        return [name, cancel](CategoryWidgetsTest &t, OzCategoryEdit &e) {
            t.answerNameDialog(name, cancel);
            e.slotRename();
        };
    };
    const auto remove = [](CategoryWidgetsTest &, OzCategoryEdit &e) { e.slotRemove(); };
    // Rename acts on the row that the deletion selected.
    const auto removeThenRename = [rename](CategoryWidgetsTest &t, OzCategoryEdit &e) {
        e.slotRemove();
        rename(QStringLiteral("Home"))(t, e);
    };
    // Wraps an action so that the store fails only while it runs. The failures are cleared
    // straight afterwards, so the checks and the next case use a working store.
    const auto failing = [](std::function<void(CategoryWidgetsTest &, OzCategoryEdit &)> act) {
        return [act](CategoryWidgetsTest &t, OzCategoryEdit &e) {
            t.forceStoreFailures();
            act(t, e);
            DtmTestClearForcedResults();
        };
    };
    const QStringList two{"Business", "Family"};
    // A new row goes to the top of the list and becomes current, while the store's labels stay
    // sorted: Travel is first in rows but last in stored. A deletion selects the row that
    // followed, or the one before when the last row goes. So deleting Family from Business,
    // Family, Travel makes Travel current, and the rename after it yields Business, Home.
    const Case cases[] = {
        {"add", two, "Family", add("Travel"), {"Travel", "Business", "Family"}, "Travel", {"Business", "Family", "Travel"}, {}, true},
        {"add to an empty list", {}, {}, add("Travel"), {"Travel"}, "Travel", {"Travel"}, {}, true},
        {"add an existing name", two, "Family", add("Business", true), two, "Family", two, {exists}, true},
        {"add All", two, "Family", add("All", true), two, "Family", two, {exists}, true},
        {"add Unfiled", two, "Family", add("Unfiled", true), two, "Family", two, {exists}, true},
        {"add nothing", two, "Family", add(QString()), two, "Family", two, {}, true},
        {"rename", two, "Family", rename("Home"), {"Business", "Home"}, "Home", {"Business", "Home"}, {}, true},
        {"rename to the same name", two, "Family", rename("Family", true), two, "Family", two, {exists}, true},
        {"delete a middle row", {"Business", "Family", "Travel"}, "Family", remove,
         {"Business", "Travel"}, "Travel", {"Business", "Travel"}, {sure}, true, QMessageBox::Yes},
        {"delete, then rename", {"Business", "Family", "Travel"}, "Family", removeThenRename,
         {"Business", "Home"}, "Home", {"Business", "Home"}, {sure}, true, QMessageBox::Yes},
        {"delete the last row", two, "Family", remove, {"Business"}, "Business", {"Business"}, {sure}, true, QMessageBox::Yes},
        {"delete the only row", {"Business"}, "Business", remove, {}, {}, {}, {sure}, false, QMessageBox::Yes},
        {"delete answered No", two, "Family", remove, two, "Family", two, {sure}, true, QMessageBox::No},
        {"add, the store failing", two, "Family", failing(add("Travel")), two, "Family", two,
         {"The category could not be added."}, true},
        {"rename, the store failing", two, "Family", failing(rename("Home")), two, "Family", two,
         {"The category could not be renamed."}, true},
        {"delete, the store failing", two, "Family", failing(remove), two, "Family", two,
         {sure, "The category could not be deleted."}, true, QMessageBox::Yes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &label : store->labels(false))
            ASSERT_TRUE(store->removeCategory(label));
        addCategories(c.store);
        OzCategoryEdit editor;
        editor.setCategories({}, QStringLiteral("app"), QStringLiteral("Application"));
        if (!c.selected.isEmpty())
            editor.lvView->setCurrentItem(row(*editor.lvView, c.selected));
        // -1 is passed when a case scripts no answer; the cases that ask for confirmation pass the
        // button to press.
        ModalAnswerer answerer(c.answer == QMessageBox::NoButton ? -1 : int(c.answer));
        c.act(*this, editor);
        watchers.reset();
        EXPECT_EQ(rows(*editor.lvView), c.rows);
        const QTreeWidgetItem *current = editor.lvView->currentItem();
        EXPECT_EQ(current ? current->text(0) : QString(), c.current);
        EXPECT_EQ(store->labels(false), c.stored);
        QStringList texts;
        for (const ModalAnswerer::Box &box : answerer.boxes())
            texts.append(box.text);
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(editor.cmdRename->isEnabled(), c.renameEnabled);
        // No row may end up checked, a newly added or renamed one included, since the record was
        // empty.
        for (int i = 0; i < editor.lvView->topLevelItemCount(); ++i)
            EXPECT_EQ(editor.lvView->topLevelItem(i)->checkState(0), Qt::Unchecked);
    }
}

TEST_F(CategoryWidgetsTest, AFullStore)
{
    QStringList labels;
    // The number is padded to three digits so that alphabetical order equals numeric order:
    // "Category 002" sorts before "Category 010". This is what makes labels.first() and
    // labels.last() the ends of the sorted lists below.
    for (int i = 1; i <= 245; ++i)
        labels.append(QStringLiteral("Category %1").arg(i, 3, 10, QLatin1Char('0')));
    addCategories(labels);
    // 245 categories fill the store; the next one is refused with 0.
    ASSERT_EQ(store->addCategory(QStringLiteral("One too many")), 0);

    OzCategoryCombo combo;
    combo.initCombo({store->id(labels.last())}, QStringLiteral("app"));
    // The 245 categories plus "Unfiled", which takes the last position, 245.
    EXPECT_EQ(combo.count(), 246);
    EXPECT_EQ(combo.itemText(245), QStringLiteral("Unfiled"));
    EXPECT_EQ(combo.currentText(), labels.last());
    EXPECT_EQ(combo.currentCategory(), store->id(labels.last()));

    OzCategoryEdit editor;
    editor.setCategories({}, QStringLiteral("app"), QStringLiteral("Application"));
    EXPECT_EQ(editor.lvView->topLevelItemCount(), 245);
    ModalAnswerer answerer;
    // No cancel is needed: the name is new, so the dialog accepts it and closes. The refusal comes
    // from the full store afterwards, and the list must stay without a new row.
    answerNameDialog(QStringLiteral("One too many"));
    editor.slotAdd();
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Error"));
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("The category could not be added."));
    EXPECT_EQ(editor.lvView->topLevelItemCount(), 245);
    EXPECT_EQ(editor.lvView->topLevelItem(0)->text(0), labels.first());
}

TEST_F(CategoryWidgetsTest, TheNameDialogTakesAtMost48Characters)
{
    OzCategoryDialog dialog(nullptr, QStringLiteral("Rename"), QStringLiteral("Type category name"),
                            QStringLiteral("Family"), nullptr);
    auto *edit = dialog.findChild<QLineEdit *>();
    EXPECT_EQ(edit->text(), QStringLiteral("Family"));
    // The old name starts out selected, so typing replaces it.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("Family"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("Rename"));
    edit->clear();
    // 49 characters are typed and the last is dropped. The new name stays null until the dialog is
    // accepted, whatever the field holds.
    QTest::keyClicks(edit, QString(49, QLatin1Char('x')));
    EXPECT_EQ(edit->text(), QString(48, QLatin1Char('x')));
    EXPECT_TRUE(dialog.newName().isNull());
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(dialog.newName(), QString(48, QLatin1Char('x')));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(CategoryWidgetsTest, TheWidgetsLayOutAtBothScreens)
{
    const QString artefacts = QStringLiteral(OZ_TEST_ARTEFACTS);
    ASSERT_TRUE(QDir().mkpath(artefacts));
    addCategories({"Business", "Family", "Travel"});
    for (const int dpi : {100, 216}) {
        SCOPED_TRACE(dpi);
        setDpi(dpi);
        // Read after setDpi(), since it gives the scale for the resolution now set. The widgets
        // are created inside the loop for the same reason, so they lay themselves out at that
        // scale.
        const int s = OzMisc::getResolutionScale();

        OzCategorySelect select({id("Family")}, QStringLiteral("app"));
        select.resize(200 * s, 30 * s);
        select.show();
        OzCategoryEdit editor;
        editor.setCategories({id("Travel")}, QStringLiteral("app"), QStringLiteral("Application"));
        editor.resize(240 * s, 300 * s);
        editor.show();
        OzCategoryDialog dialog(nullptr, QStringLiteral("Add"), QStringLiteral("Type new category name"),
                                QStringLiteral("Family"), nullptr);
        dialog.show();
        // Resizing and layout finish here; geometry read earlier could still be the initial one.
        QApplication::processEvents();

        auto *button = select.findChild<QToolButton *>();
        EXPECT_LE(button->width(), 20 * s);
        EXPECT_LE(button->height(), 20 * s);
        // Sizes grow linearly with the scale: at a scale of 2 the dialog would be 400 by 190, with
        // its label at 20, 20.
        EXPECT_EQ(dialog.size(), QSize(200, 95) * s);
        EXPECT_EQ(dialog.findChild<QLabel *>()->geometry(), QRect(10 * s, 10 * s, 180 * s, 20 * s));
        EXPECT_EQ(dialog.findChild<QLineEdit *>()->geometry(), QRect(10 * s, 40 * s, 180 * s, 20 * s));
        EXPECT_EQ(editor.lvView->columnWidth(0), editor.lvView->width() - 20 * s);

        // Each group holds widgets with a common parent, because geometry() is relative to the
        // parent and comparing rectangles makes sense only within the same one.
        const QList<QList<QWidget *>> groups{
            {select.findChild<OzCategoryCombo *>(), button},
            {editor.lvView, editor.cmdAdd, editor.cmdRename, editor.cmdDel},
            {dialog.findChild<QLabel *>(), dialog.findChild<QLineEdit *>()},
        };
        for (const QList<QWidget *> &siblings : groups) {
            for (int i = 0; i < siblings.size(); ++i) {
                const QWidget *w = siblings.at(i);
                EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
                EXPECT_GT(w->width(), 0) << w->metaObject()->className();
                EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << w->metaObject()->className();
                // Starting at i + 1 compares each pair once and never a widget with itself.
                for (int j = i + 1; j < siblings.size(); ++j)
                    EXPECT_FALSE(w->geometry().intersects(siblings.at(j)->geometry()))
                        << w->objectName().toStdString() << " and " << siblings.at(j)->objectName().toStdString();
            }
        }
        const QList<std::pair<const char *, QWidget *>> shots{{"select", &select}, {"editor", &editor}, {"dialog", &dialog}};
        for (const auto &[name, widget] : shots) {
            // Saves one picture for each widget and resolution, for instance
            // category-select-100dpi.png, so the pictures from the two passes do not overwrite
            // each other.
            const QString file = QStringLiteral("%1/category-%2-%3dpi.png").arg(artefacts, QLatin1String(name)).arg(dpi);
            EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
        }
    }
}

} // namespace
