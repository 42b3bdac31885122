/*
 * Drives the file dialog in its save and open modes and compares the result code, the reported
 * path and the message boxes with what each case expects. Most tests preset a folder or name, act
 * on the selector inside the dialog, trigger OK and then read the outcome. Helpers find the child
 * widgets by type, and two scope guards stand in for the write check and for the user's answer to
 * a nested dialog. The guards have to exist before the action they influence, because a modal
 * dialog blocks the caller until something answers it. Cases within a test share one documents
 * folder, so a loop that removes or adds entries puts the folder right again.
 */
#include "selectortest.h"

#include "ozfileoperations_p.h"

#include <modalanswerer.h>
#include <oz/ozfiledialog.h>
#include <oz/ozfilelistview.h>
#include <oz/ozfilenamevalidator.h>
#include <oz/ozmimetypesavedialog.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace {

// Looks at direct children only, so a line edit nested deeper, for instance inside the selector,
// is not taken for the name field. Gives null when the dialog has no such child.
QLineEdit *nameField(OzFileDialog &dialog)
{
    return dialog.findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

// Searches the whole child tree, unlike the two lookups beside it. The dialog keeps ownership, so
// the pointer must not outlive it.
OzFileSelector *selectorOf(OzFileDialog &dialog)
{
    return dialog.findChild<OzFileSelector *>();
}

// Found by type among the direct children, so tool buttons inside the selector do not count.
QToolButton *newFolderButton(OzFileDialog &dialog)
{
    return dialog.findChild<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// While it lives, every place but one is writable, for root too.
class WritableUnless
{
public:
    explicit WritableUnless(const QString &locked)
    {
        // The path is captured by value because the function is kept after the constructor
        // returns. The comparison is exact: a differently spelled path, or an entry below the
        // locked folder, still counts as writable.
        OzFileOperations::setWritable([locked](const QString &path) { return path != locked; });
    }
    // Hands over an empty function so that the replacement ends with the scope, also when a failed
    // ASSERT leaves the test early.
    ~WritableUnless() { OzFileOperations::setWritable({}); }
    // Not copyable, since the end of a copy would take the replacement away while the first object
    // still relies on it.
    WritableUnless(const WritableUnless &) = delete;
    WritableUnless &operator=(const WritableUnless &) = delete;
};

// While it lives, accepts each modal dialog that comes up, and notes that one came.
class DialogAccepter
{
public:
    // A timer of interval 0 fires whenever the event loop is idle, including the nested loop that
    // a modal dialog runs, so the dialog is accepted while the code that opened it is still
    // blocked. The connection ends with m_timer, which is a member, so the captured pointer is not
    // used after destruction.
    DialogAccepter()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                // Once set it stays set. A check that no dialog came must therefore stand before
                // the step that brings one up.
                m_seen = true;
                dialog->accept();
            }
        });
        m_timer.start(0);
    }
    bool seen() const { return m_seen; }

private:
    QTimer m_timer;
    bool m_seen = false;
};

} // namespace

// Gives each test two text files, a folder with a file in it and a folder to be locked, and offers
// the two ways to reach the dialog without a window system: OK and a key press on the selector.
class FileDialogTest : public SelectorTest
{
protected:
    void SetUp() override
    {
        // The base class comes first, as it prepares the home folder that the entries are made in.
        SelectorTest::SetUp();
        makeDocuments({QStringLiteral("notes.txt"), QStringLiteral("report.txt"), QStringLiteral("work/inner.txt"),
                       QStringLiteral("locked/")});
    }

    // The dialog's OK, as the window system's control gives it.
    static void pressOk(OzFileDialog &dialog) { QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection); }

    // Presses key on the dialog's selector as its views do.
    static bool pressKey(OzFileDialog &dialog, Qt::Key key)
    {
        // The event lives on the stack, so this relies on receivers that run during the emission.
        // One that takes the key sets handled through the reference; if none does, it stays false
        // and that is the return value.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        bool handled = false;
        Q_EMIT selectorOf(dialog)->keyPressed(&event, handled);
        return handled;
    }
};

// Runs one table through both modes: prepare a fresh dialog, press OK once, then compare
// acceptance, path and the boxes that came up.
TEST_F(FileDialogTest, AcceptChecksTheNameTheFolderAndAnExistingFile)
{
    using Prepare = std::function<void(OzFileDialog &, OzFileSelector *)>;
    // A row describes the setup as a function and the outcome as plain values. A null path skips
    // the path check, and an empty box list demands that no message appears.
    struct Case
    {
        const char *what;
        bool save;
        Prepare prepare;
        int answer;  // to the replace question; -1 when none is expected
        bool accepted;
        QString path;  // getFilePath() afterwards; null: not looked at
        QStringList boxes;
    };
    const QString docs = documentsDir();
    // Builds a setup function for a name in the documents folder. Both values are captured by
    // copy, as the inner function is stored in the table and runs later.
    const auto inDocs = [docs](const char *name) {
        return [docs, name](OzFileDialog &dialog, OzFileSelector *) {
            // The folder has to be set before the name, because setting a folder as the default
            // file clears the name field.
            dialog.setDefaultFile(docs);
            dialog.setDefaultName(QLatin1String(name));
        };
    };
    const QString replace = QStringLiteral("'notes.txt'\nThis file already exists. Replace\nexisting file?");
    const Case cases[] = {
        {"empty name", true, inDocs(""), -1, false, QString(), {QStringLiteral("Enter file name")}},
        {"top page", true, [](OzFileDialog &dialog, OzFileSelector *) { dialog.setDefaultName(QStringLiteral("x")); },
         -1, false, QString(), {}},
        {"new name with the extension added", true,
         [&](OzFileDialog &dialog, OzFileSelector *s) {
             // The typed name has no extension: "fresh" becomes fresh.txt, which does not exist,
             // so no question is asked.
             inDocs("fresh")(dialog, s);
             dialog.setComplementExt(QStringLiteral("txt"));
         },
         -1, true, docs + QLatin1String("/fresh.txt"), {}},
        {"existing name kept", true,
         [&](OzFileDialog &dialog, OzFileSelector *s) {
             // "notes" becomes notes.txt, which the fixture has made. The question therefore
             // depends on the completed name, not on the typed one. Answering No leaves the dialog
             // unaccepted, though the path is still reported in full.
             inDocs("notes")(dialog, s);
             dialog.setComplementExt(QStringLiteral("txt"));
         },
         QMessageBox::No, false, docs + QLatin1String("/notes.txt"), {replace}},
        {"existing name replaced", true,
         [&](OzFileDialog &dialog, OzFileSelector *s) {
             inDocs("notes")(dialog, s);
             dialog.setComplementExt(QStringLiteral("txt"));
         },
         QMessageBox::Yes, true, docs + QLatin1String("/notes.txt"), {replace}},
        {"preset name leaving the folder", true, inDocs("../escape"), -1, false, QString(),
         {QStringLiteral("<p>This file name is not valid.<p>")}},
        {"chosen file gives its base name", true,
         [docs](OzFileDialog &dialog, OzFileSelector *s) {
             dialog.setDefaultFile(docs);
             // Choosing report.txt puts only "report" into the name. No extension is set here, so
             // the result is the new path report, and the existing report.txt raises no question.
             activate(s, docs + QLatin1String("/report.txt"));
         },
         -1, true, docs + QLatin1String("/report"), {}},
        {"open a chosen file", false,
         [docs](OzFileDialog &dialog, OzFileSelector *s) {
             dialog.setDefaultFile(docs);
             activate(s, docs + QLatin1String("/notes.txt"));
         },
         -1, true, docs + QLatin1String("/notes.txt"), {}},
        {"open a preset file", false,
         [docs](OzFileDialog &dialog, OzFileSelector *) { dialog.setDefaultFile(docs + QLatin1String("/report.txt")); },
         -1, true, docs + QLatin1String("/report.txt"), {}},
        {"open the chosen name in another folder", false,
         [docs](OzFileDialog &dialog, OzFileSelector *s) {
             dialog.setDefaultFile(docs + QLatin1String("/work"));
             activate(s, docs + QLatin1String("/work/inner.txt"));
             // Moves the selector from work back to the documents folder while the name inner.txt
             // stays. The path is put together from the current folder and the name, which gives
             // documents/inner.txt. That file does not exist, so OK is refused.
             s->setCurrentFile(docs + QLatin1String("/_"));
         },
         -1, false, docs + QLatin1String("/inner.txt"), {}},
        {"open with a name but no file reported", false, inDocs("notes"), -1, false, QString(), {}},
        {"open a file gone meanwhile", false,
         [docs](OzFileDialog &dialog, OzFileSelector *s) {
             dialog.setDefaultFile(docs);
             activate(s, docs + QLatin1String("/report.txt"));
             // Removed after it was chosen, so OK has to look at the disk again instead of relying
             // on the earlier choice.
             QFile::remove(docs + QLatin1String("/report.txt"));
         },
         -1, false, docs + QLatin1String("/report.txt"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One case deletes this file. Making it again for each round keeps the rows independent of
        // their order.
        makeDocuments({QStringLiteral("report.txt")});
        OzFileDialog dialog(c.save);
        // Created before the setup runs, so that a box raised during the setup is recorded too.
        OzTest::ModalAnswerer answerer;
        if (c.answer >= 0)
            answerer.enqueue(c.answer);
        c.prepare(dialog, selectorOf(dialog));
        // Lets the selector's deferred steps finish, so that OK sees the final folder and name.
        settle();
        // Makes sure that an Accepted seen afterwards comes from the OK press and not from the
        // setup.
        dialog.setResult(QDialog::Rejected);
        pressOk(dialog);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        if (!c.path.isNull()) {
            EXPECT_EQ(dialog.getFilePath(), c.path);
        }
        if (c.accepted) {
            EXPECT_EQ(dialog.getFileName(), QFileInfo(c.path).fileName());
        }
        // Comparing the whole list checks the number and order of the boxes as well as their
        // texts.
        QStringList texts;
        for (const auto &box : answerer.boxes())
            texts << box.text;
        EXPECT_EQ(texts, c.boxes);
    }
}

// Both modes get the same locked folder and name. Neither may accept, but only saving explains
// itself with a box; opening stays silent.
TEST_F(FileDialogTest, SaveAsRefusesAFolderItCannotWriteTo)
{
    const QString locked = doc(QStringLiteral("locked"));
    const WritableUnless seam(locked);
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save);
        OzFileDialog dialog(save);
        dialog.setDefaultFile(locked);
        dialog.setDefaultName(QStringLiteral("x"));
        OzTest::ModalAnswerer answerer;
        pressOk(dialog);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        if (!save) {
            EXPECT_TRUE(answerer.boxes().isEmpty());
            continue;
        }
        // An ASSERT, because the next lines read the first box.
        ASSERT_EQ(answerer.boxes().size(), 1);
        EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Error"));
        EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("<p>This file is not writable. <p>"));
    }
}

TEST_F(FileDialogTest, TheNameFieldTakesFileNamesOnly)
{
    OzFileDialog save(true);
    QLineEdit *field = nameField(save);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isReadOnly());
    // The validator judges the text at every key, so the dot and the slash are dropped one by one
    // while the other letters go in: "my.no/te" ends as "mynote".
    QTest::keyClicks(field, QStringLiteral("my.no/te"));
    EXPECT_EQ(field->text(), QStringLiteral("mynote"));
    // A name set by the program is limited too: of 300 characters, 245 remain.
    save.setDefaultName(QString(300, QLatin1Char('n')));
    EXPECT_EQ(field->text().size(), 245);

    EXPECT_NE(qobject_cast<const OzFileNameValidator *>(field->validator()), nullptr);

    OzFileDialog open(false);
    EXPECT_TRUE(nameField(open)->isReadOnly());
    EXPECT_EQ(nameField(open)->focusPolicy(), Qt::NoFocus);
    // Made in both modes, put on the field only when saving.
    EXPECT_NE(open.findChild<OzFileNameValidator *>(), nullptr);
    EXPECT_EQ(nameField(open)->validator(), nullptr);

    const OzFileNameValidator validator;
    // The third text is a single non-ASCII letter, hence the conversion from UTF-8; names are not
    // limited to ASCII.
    for (const char *text : {"note", "a b", "\u3042"}) {
        QString input = QString::fromUtf8(text);
        int position = 0;
        EXPECT_EQ(validator.validate(input, position), QValidator::Acceptable) << text;
    }
    // Invalid, not Intermediate, is what makes a line edit refuse the key. As a dot is refused
    // anywhere, ".." cannot be typed to leave the folder.
    for (const char *text : {"a.b", "a/b", ".."}) {
        QString input = QLatin1String(text);
        int position = 0;
        EXPECT_EQ(validator.validate(input, position), QValidator::Invalid) << text;
    }
}

TEST_F(FileDialogTest, KeysMakeFoldersOnlyWithTheButtonShownAndDeleteInBothModes)
{
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save);
        OzFileDialog dialog(save);
        dialog.setDefaultFile(documentsDir());
        settle();
        OzTest::ModalAnswerer answerer(QMessageBox::Ok);
        // Taken before any key is pressed; both the checks and the clean-up compare with this
        // list.
        const QStringList before = QDir(documentsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Has to be running before the Plus key, because the dialog that the key opens would
        // otherwise wait for a user.
        const DialogAccepter accepter;
        // With the button switched off the key must be left unhandled, without a dialog and
        // without a new folder.
        dialog.setNewDirEnabled(false);
        EXPECT_FALSE(pressKey(dialog, Qt::Key_Plus));
        settle();
        EXPECT_FALSE(accepter.seen());
        EXPECT_EQ(QDir(documentsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
        dialog.setNewDirEnabled(true);
        EXPECT_TRUE(pressKey(dialog, Qt::Key_Plus));
        settle();
        EXPECT_TRUE(accepter.seen());
        EXPECT_GT(QDir(documentsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), before.size());
        EXPECT_TRUE(pressKey(dialog, Qt::Key_Delete));
        EXPECT_FALSE(pressKey(dialog, Qt::Key_A));
        // The new folder's name is not assumed: whatever was not there before is removed, so the
        // second mode starts from the same entries.
        for (const QString &made : QDir(documentsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!before.contains(made))
                QDir(doc(made)).removeRecursively();
        }
    }
}

TEST_F(FileDialogTest, DefaultFilesOpenTheirFolder)
{
    OzFileDialog dialog(true);
    dialog.setDefaultName(QStringLiteral("typed"));
    // A folder opens as it is and clears the typed name, whereas a file, as below, opens the
    // folder it lies in and fills in its base name: report.txt gives "report".
    dialog.setDefaultFile(doc(QStringLiteral("work")));
    EXPECT_EQ(selectorOf(dialog)->currentDir(), doc(QStringLiteral("work")));
    EXPECT_TRUE(nameField(dialog)->text().isEmpty());
    dialog.setDefaultFile(doc(QStringLiteral("report.txt")));
    EXPECT_EQ(selectorOf(dialog)->currentDir(), documentsDir());
    EXPECT_EQ(nameField(dialog)->text(), QStringLiteral("report"));
    EXPECT_TRUE(dialog.windowTitle() == QStringLiteral("Save As"));
    EXPECT_TRUE(OzFileDialog(false).windowTitle() == QStringLiteral("Open"));

    // Starts with one entry to show that the defaults are appended: one column goes in, four come
    // out, and the new ones are at indexes 1 to 3.
    OzMisc::ColumnList columns{{OzMisc::PixelWidth, QStringLiteral("kept"), 7}};
    OzFileDialog::getDefaultColumnWidth(columns);
    ASSERT_EQ(columns.size(), 4);
    EXPECT_EQ(columns.at(1).kind, OzMisc::ShareOfRest);
    EXPECT_EQ(columns.at(2).text, QStringLiteral("WWWWW"));
    EXPECT_FALSE(columns.at(3).text.isEmpty());
}

TEST_F(FileDialogTest, DialogsAreLaidOutAtTheScreensServed)
{
    const QString artefacts = QStringLiteral(OZ_TEST_ARTEFACTS);
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const int dpi : {100, 216}) {
        SCOPED_TRACE(dpi);
        // Set before the scale is read and the dialogs are built, so that both follow the same
        // resolution.
        setDpi(dpi);
        const int s = OzMisc::getResolutionScale();
        OzFileDialog dialog(true);
        dialog.setDefaultFile(documentsDir());
        dialog.resize(QSize(240, 300) * s);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        settle();
        QLabel *label = dialog.findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(label, nullptr);
        const QList<QWidget *> parts{selectorOf(dialog), label, nameField(dialog),
                                     newFolderButton(dialog)};
        expectLaidOut(parts);
        // The name row lies below the selector, left to right.
        EXPECT_GE(label->y(), selectorOf(dialog)->geometry().bottom());
        EXPECT_LT(label->x(), nameField(dialog)->x());
        EXPECT_LT(nameField(dialog)->x(), newFolderButton(dialog)->x());
        EXPECT_TRUE(dialog.grab().save(QStringLiteral("%1/filedialog-%2dpi.png").arg(artefacts).arg(dpi)));

        OzMimeTypeSaveDialog volumes;
        // The dialog comes up in its unscaled size, 221 x 156, and the caller multiplies it. With
        // a scale of 2 that makes 442 x 312.
        volumes.setFixedSize(volumes.size() * s);
        volumes.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&volumes));
        EXPECT_EQ(volumes.size(), QSize(221, 156) * s);
        expectLaidOut({volumes.guideLabel, volumes.volumeList});
        EXPECT_LT(volumes.guideLabel->y(), volumes.volumeList->y());
        EXPECT_TRUE(volumes.grab().save(QStringLiteral("%1/savevolume-%2dpi.png").arg(artefacts).arg(dpi)));
    }
}

TEST_F(FileDialogTest, ExecRunsMaximizedAndReturnsTheAcceptedPath)
{
    OzFileDialog dialog(true);
    dialog.setDefaultFile(documentsDir());
    dialog.setDefaultName(QStringLiteral("letter"));
    dialog.setComplementExt(QStringLiteral("txt"));
    bool maximized = false;
    // Queued before exec(), which blocks, and run by its event loop. The maximized state is noted
    // here because the window is only on screen while exec() runs. The preset name must be
    // acceptable, since a refused OK would keep exec() from returning.
    QTimer::singleShot(0, &dialog, [&] {
        maximized = dialog.isMaximized();
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(maximized);
    EXPECT_EQ(dialog.getFilePath(), doc(QStringLiteral("letter.txt")));
    EXPECT_EQ(dialog.getFileName(), QStringLiteral("letter.txt"));
}

// Its OK is in the device's title bar: on a host Ctrl+Return and Ctrl+Enter accept from
// anywhere, the device's OK key where no child takes it, and Escape leaves.
TEST_F(FileDialogTest, TheHostAcceptsWithTheKeysOfTheTitleBarsOk)
{
    enum Target { NameField, View, Combo };
    // A row names the widget that gets the key and the code that exec() should return.
    struct Case
    {
        const char *what;
        bool save;
        Target target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int result; // -1: still open
    };
    const Case cases[] = {
        {"Save As, Ctrl+Return in the name", true, NameField, Qt::Key_Return, Qt::ControlModifier, QDialog::Accepted},
        {"Save As, Ctrl+Enter in the name", true, NameField, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier,
         QDialog::Accepted},
        {"Save As, OK key in the name", true, NameField, Qt::Key_F33, Qt::NoModifier, QDialog::Accepted},
        {"Save As, Ctrl+Return in the list", true, View, Qt::Key_Return, Qt::ControlModifier, QDialog::Accepted},
        {"Save As, Escape", true, NameField, Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected},
        // No button of the selector is the dialog's default.
        {"Save As, Return in the name", true, NameField, Qt::Key_Return, Qt::NoModifier, -1},
        {"Open, Ctrl+Return in the list", false, View, Qt::Key_Return, Qt::ControlModifier, QDialog::Accepted},
        {"Open, Ctrl+Enter in the list", false, View, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier,
         QDialog::Accepted},
        {"Open, OK key on the storage combo", false, Combo, Qt::Key_F33, Qt::NoModifier, QDialog::Accepted},
        // The list takes the OK key for its row, and Return opens the row: neither accepts.
        {"Open, OK key in the list", false, View, Qt::Key_F33, Qt::NoModifier, -1},
        {"Open, Return in the list", false, View, Qt::Key_Return, Qt::NoModifier, -1},
        {"Open, Escape", false, View, Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OzFileDialog dialog(c.save);
        // Saving needs only a name, which may be new, while opening needs a file that exists;
        // otherwise Ctrl+Return could not accept. No extension is set, so the saved path ends in
        // plain "letter".
        if (c.save) {
            dialog.setDefaultFile(documentsDir());
            dialog.setDefaultName(QStringLiteral("letter"));
        } else {
            dialog.setDefaultFile(doc(QStringLiteral("notes.txt")));
        }
        QTimer::singleShot(0, &dialog, [&] {
            // Focus and key handling depend on an active window, so the key waits until the dialog
            // has become active.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            QWidget *target = nameField(dialog);
            if (c.target == View)
                target = listView(selectorOf(dialog));
            else if (c.target == Combo)
                target = combo(selectorOf(dialog));
            target->setFocus();
            // Sent to the focused child first. A key that the child does not accept travels up
            // through its parents to the dialog, which is why the same key can differ between the
            // list and the combo.
            QTest::keyClick(target, c.key, c.modifiers);
            // A key that closes nothing would leave exec() running for good. Ending it with -1,
            // which is neither Rejected (0) nor Accepted (1), gives the table its value for a
            // dialog that stayed open.
            if (dialog.isVisible())
                dialog.done(-1);
        });
        EXPECT_EQ(dialog.exec(), c.result);
        if (c.result == QDialog::Accepted) {
            EXPECT_EQ(dialog.getFilePath(), doc(c.save ? QStringLiteral("letter") : QStringLiteral("notes.txt")));
        }
    }
}
