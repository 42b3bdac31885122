/*
 * Runs the file selector's commands, from rename to paste, on real files below a test root and
 * checks the disk, the selection, the messages shown and the changes announced. A command that
 * asks blocks in a modal dialog, so each answer is prepared before the command is called: name
 * questions by a queued timer, message boxes by a ModalAnswerer. A QCopRecorder gathers the
 * announcements made during its life. Full storage and failing copies are staged through hooks in
 * OzFileOperations, which outlive a test unless TearDown removes them.
 */
#include "selectortest.h"

#include "ozfileoperations_p.h"

#include <modalanswerer.h>
#include <namequestionkeys.h>
#include <oz/ozfilelistview.h>
#include <oz/ozfileselectorrenamedialog.h>
#include <oz/ozfileselectorrenamevalidator.h>
#include <qcoprecorder.h>

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Answers the next name question while it runs: types typed into it (through its validator)
// and accepts, or accepts it untouched when typed is null, or rejects it. What it offered and
// showed goes to seen.
struct NameQuestion
{
    QString offered;
    QString label;
    QString caption;
    // Stays false when no question came up, which the other fields, then empty, cannot tell apart
    // from a blank one.
    bool asked = false;
};

// Runs act on the next name question once it is up.
void onNameQuestion(const std::function<void(OzFileSelectorRenameDialog *)> &act, int tries = 50)
{
    // Looks again on a later turn of the event loop while the active modal window is not a name
    // question. With 50 tries that makes up to 51 looks, after which it gives up without a word; a
    // test that depends on the question has to check for that itself. act is captured by copy
    // because the caller's object may be gone when the timer fires.
    QTimer::singleShot(0, [=] {
        auto *dialog = dynamic_cast<OzFileSelectorRenameDialog *>(QApplication::activeModalWidget());
        if (dialog)
            act(dialog);
        else if (tries > 0)
            onNameQuestion(act, tries - 1);
    });
}

// Has to be called before the command that asks. seen is filled in later, from within that
// command, so it must outlive the call.
void answerNameQuestion(const QString &typed, bool accept, NameQuestion *seen)
{
    onNameQuestion([=](OzFileSelectorRenameDialog *dialog) {
        seen->asked = true;
        seen->offered = dialog->get();
        seen->label = dialog->Title->text();
        seen->caption = dialog->windowTitle();
        // Null, not empty, means untouched: an empty string would still select the offered name.
        if (!typed.isNull()) {
            dialog->Editor->selectAll();
            // Typed key by key, so that the field's validator can refuse single characters; the
            // first one accepted replaces the selected offer.
            QTest::keyClicks(dialog->Editor, typed);
        }
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

// The arguments of the change announcements sent while recorder lived.
QStringList announced(const OzTest::QCopRecorder &recorder)
{
    // Keeps the order of sending. An announcement that carries an empty path still counts as an
    // entry, which the cut and paste tests rely on.
    QStringList paths;
    for (const OzTest::QCopRecorder::Message &message : recorder.sent("QPE/System", "linkChanged(QString)")) {
        QDataStream stream(message.data);
        QString path;
        stream >> path;
        paths << path;
    }
    return paths;
}

} // namespace

class SelectorCommandsTest : public SelectorTest
{
protected:
    void SetUp() override
    {
        SelectorTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(sysRoot() + QLatin1String("/home/tmp")));
        makeDocuments({QStringLiteral("a/report.txt"), QStringLiteral("a/notes"), QStringLiteral("a/folder.b/in.txt"),
                       QStringLiteral("b/")});
    }
    void TearDown() override
    {
        // The hooks are static and would carry over into the next test. They are cleared here
        // because a failed ASSERT leaves the test body early.
        OzFileOperations::setCopyFault({});
        OzFileOperations::setFreeSpace({});
        SelectorTest::TearDown();
    }

    QString clipboardDir() const { return sysRoot() + QLatin1String("/home/tmp/qpefiles"); }

    // A selector on folder a with path selected.
    OzFileSelector *selectorOn(const QString &path)
    {
        // Opens whichever folder holds path, not just folder a. The check is an EXPECT because
        // ASSERT cannot be used in a function that returns a value.
        OzFileSelector *selector = makeSelector(QFileInfo(path).path());
        selector->setSelected(path);
        EXPECT_EQ(selectedPath(selector), path);
        return selector;
    }
};

TEST_F(SelectorCommandsTest, RenameKeepsTheExtension)
{
    struct Case
    {
        const char *entry;
        QString typed;
        bool result;
        const char *after;
        const char *warning;
    };
    // The cases run in order on the same files: the first leaves memo.txt, which the second takes
    // and turns back into report.txt for the last two. A folder has no extension to keep, so
    // folder.b becomes plain c. Leaving the name untouched fails silently, while typing the same
    // name again brings the warning.
    const Case cases[] = {
        {"report.txt", QStringLiteral("memo"), true, "memo.txt", nullptr},
        // A full stop cannot be typed, so the extension cannot change.
        {"memo.txt", QStringLiteral("re.port"), true, "report.txt", nullptr},
        {"notes", QStringLiteral("memo"), true, "memo", nullptr},
        {"folder.b", QStringLiteral("c"), true, "c", nullptr},
        {"report.txt", QString(), false, "report.txt", nullptr},
        {"report.txt", QStringLiteral("report"), false, "report.txt",
         "A file with the name you specified\n already exists."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        OzFileSelector *selector = selectorOn(doc(QStringLiteral("a/") + QLatin1String(c.entry)));
        OzTest::ModalAnswerer answerer;
        OzTest::QCopRecorder recorder;
        NameQuestion seen;
        answerNameQuestion(c.typed, true, &seen);
        EXPECT_EQ(selector->rename(), c.result);
        EXPECT_TRUE(seen.asked);
        // The offer ends at the first full stop: "report" for report.txt, "folder" for folder.b.
        EXPECT_EQ(seen.offered, QFileInfo(QLatin1String(c.entry)).baseName());
        EXPECT_EQ(seen.label, QStringLiteral("Name:"));
        EXPECT_EQ(seen.caption, QStringLiteral("Rename"));
        const QString after = doc(QStringLiteral("a/") + QLatin1String(c.after));
        EXPECT_TRUE(QFileInfo(after).exists());
        EXPECT_EQ(selectedPath(selector), after);
        // A rename is announced once, under the new path; a refused one is not announced.
        EXPECT_EQ(announced(recorder), c.result ? QStringList{after} : QStringList());
        ASSERT_EQ(answerer.boxes().size(), c.warning ? 1 : 0);
        if (c.warning) {
            EXPECT_EQ(answerer.boxes().at(0).text, QLatin1String(c.warning));
        }
    }
    // A storage of the top page is not renamed.
    OzFileSelector *top = makeSelector();
    // No answer is queued: the command has to return before asking, or the test would hang.
    EXPECT_FALSE(top->rename());
}

TEST_F(SelectorCommandsTest, RenameValidatorAndDialog)
{
    const OzFileSelectorRenameValidator validator;
    const struct
    {
        const char *text;
        QValidator::State state;
    } cases[] = {
        {"memo", QValidator::Acceptable},     {"", QValidator::Acceptable},   {"NewFolder(2)", QValidator::Acceptable},
        {"a.b", QValidator::Invalid},         {"a/b", QValidator::Invalid},   {"what?", QValidator::Invalid},
        {"tab\there", QValidator::Invalid},   {"\"q\"", QValidator::Invalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QString input = QLatin1String(c.text);
        int pos = int(input.size());
        EXPECT_EQ(validator.validate(input, pos), c.state);
        // validate() takes the text by reference and could rewrite it; here it must only judge.
        EXPECT_EQ(input, QLatin1String(c.text));
    }

    OzFileSelectorRenameDialog dialog;
    dialog.set(QString());
    dialog.setLabel(QString());
    EXPECT_EQ(dialog.get(), QString());
    EXPECT_EQ(dialog.Title->text(), QStringLiteral("Name:"));
    dialog.set(QStringLiteral("report"));
    // set() leaves the whole name selected, so the first accepted key replaces it. That is why
    // typing x.y gives "xy", without "report" in front: the full stop is refused and the letters
    // pass.
    EXPECT_EQ(dialog.Editor->selectedText(), QStringLiteral("report"));
    // Filling the field through set() does not count as an edit; typing does.
    EXPECT_FALSE(dialog.edited());
    QTest::keyClicks(dialog.Editor, QStringLiteral("x.y"));
    EXPECT_EQ(dialog.get(), QStringLiteral("xy"));
    EXPECT_TRUE(dialog.edited());
    dialog.clear();
    // Of these 300 keys the field takes 245 and drops the rest.
    QTest::keyClicks(dialog.Editor, QString(300, QLatin1Char('n')));
    EXPECT_EQ(dialog.get().size(), 245);
}

// The name question has no button: Return in its field, Ctrl+Return, Ctrl+Enter and the
// device's OK key accept it, as the title bar's OK does; Escape leaves it.
TEST_F(SelectorCommandsTest, TheNameQuestionIsAnsweredFromTheKeyboard)
{
    for (const auto &c : OzTest::nameQuestionKeys()) {
        SCOPED_TRACE(c.what);
        OzFileSelector *selector = selectorOn(doc(QStringLiteral("a/report.txt")));
        OzTest::ModalAnswerer answerer;
        onNameQuestion([&c](OzFileSelectorRenameDialog *dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            QTest::keyClicks(dialog->Editor, QStringLiteral("memo"));
            QTest::keyClick(dialog->Editor, c.key, c.modifiers);
            // A key that is no answer leaves the dialog up; closing it here lets rename() return.
            if (dialog->isVisible())
                dialog->done(-1);
        });
        EXPECT_EQ(selector->rename(), c.accepted);
        const QString renamed = doc(QStringLiteral("a/memo.txt"));
        EXPECT_EQ(QFile::exists(renamed), c.accepted);
        EXPECT_TRUE(answerer.boxes().isEmpty());
        if (c.accepted) {
            // Puts the old name back, since the next key starts from report.txt again.
            ASSERT_TRUE(QFile::rename(renamed, doc(QStringLiteral("a/report.txt"))));
        }
    }
}

TEST_F(SelectorCommandsTest, NewFolderOffersAFreeName)
{
    // Folder b is empty at first, so the plain NewFolder is free; once that exists, the next offer
    // is NewFolder(2).
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("b")));
    OzTest::ModalAnswerer answerer;
    OzTest::QCopRecorder recorder;
    NameQuestion first;
    answerNameQuestion(QString(), true, &first);
    ASSERT_TRUE(selector->newfolder());
    EXPECT_EQ(first.offered, QStringLiteral("NewFolder"));
    EXPECT_EQ(first.caption, QStringLiteral("New folder"));
    EXPECT_EQ(first.label, QStringLiteral("Folder name"));
    EXPECT_TRUE(QFileInfo(doc(QStringLiteral("b/NewFolder"))).isDir());
    EXPECT_NE(selector->searchItem(doc(QStringLiteral("b/NewFolder"))), nullptr);

    NameQuestion second;
    answerNameQuestion(QString(), true, &second);
    ASSERT_TRUE(selector->newfolder());
    EXPECT_EQ(second.offered, QStringLiteral("NewFolder(2)"));

    // A file of the same name is enough to block a new folder.
    makeDocuments({QStringLiteral("b/plain")});
    NameQuestion third;
    answerNameQuestion(QStringLiteral("plain"), true, &third);
    EXPECT_FALSE(selector->newfolder());
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Could not make the folder."));
    NameQuestion fourth;
    answerNameQuestion(QStringLiteral("other"), false, &fourth);
    EXPECT_FALSE(selector->newfolder());
    EXPECT_FALSE(QFile::exists(doc(QStringLiteral("b/other"))));
    // The recorder spans all four questions, so this also shows that the refused and the rejected
    // folder were not announced.
    EXPECT_EQ(announced(recorder), QStringList({doc(QStringLiteral("b/NewFolder")), doc(QStringLiteral("b/NewFolder(2)"))}));

    // Not on the top page.
    OzFileSelector *top = makeSelector();
    EXPECT_FALSE(top->newfolder());
}

TEST_F(SelectorCommandsTest, NewFolderAndDuplicateLeaveTheSelectionWhereItWas)
{
    for (const auto type : {OzFileSelector::ListView, OzFileSelector::IconView}) {
        SCOPED_TRACE(type);
        OzFileSelector *selector = makeSelector(doc(QStringLiteral("a")));
        showSelector(selector);
        selector->setViewType(type);
        const QString kept = doc(QStringLiteral("a/report.txt"));
        selector->setSelected(kept);
        ASSERT_EQ(selectedPath(selector), kept);
        OzTest::ModalAnswerer answerer;
        NameQuestion question;
        answerNameQuestion(QStringLiteral("made"), true, &question);
        ASSERT_TRUE(selector->newfolder());
        EXPECT_NE(selector->searchItem(doc(QStringLiteral("a/made"))), nullptr);
        EXPECT_EQ(selectedPath(selector), kept);
        // duplicate() works on the selected entry, so report-1.txt also proves that report.txt was
        // still selected.
        ASSERT_TRUE(selector->duplicate());
        EXPECT_NE(selector->searchItem(doc(QStringLiteral("a/report-1.txt"))), nullptr);
        EXPECT_EQ(selectedPath(selector), kept);
        // Both names must be free again for the round with the other view.
        ASSERT_TRUE(QDir(doc(QStringLiteral("a/made"))).removeRecursively());
        ASSERT_TRUE(QFile::remove(doc(QStringLiteral("a/report-1.txt"))));
    }
}

TEST_F(SelectorCommandsTest, DeleteAsksAndLeavesWhatLinksPointAt)
{
    const QString outside = root() + QLatin1String("/outside");
    writeFile(outside + QLatin1String("/keep.txt"), "keep");
    makeDocuments({QStringLiteral("c/tree/file.txt"), QStringLiteral("c/one.txt")});
    // The tree holds a link to a folder outside it. Deleting the tree has to remove the link
    // itself; following it would take keep.txt along.
    ASSERT_TRUE(QFile::link(outside, doc(QStringLiteral("c/tree/out"))));
    ASSERT_TRUE(QFile::link(root() + QLatin1String("/nowhere"), doc(QStringLiteral("c/broken"))));

    OzFileSelector *selector = makeSelector(doc(QStringLiteral("c")));
    OzTest::ModalAnswerer answerer;
    OzTest::QCopRecorder recorder;

    selector->setSelected(doc(QStringLiteral("c/one.txt")));
    // Answers are queued ahead for the boxes to come; No leaves the file and makes del() return
    // false.
    answerer.enqueue(QMessageBox::No);
    EXPECT_FALSE(selector->del());
    EXPECT_TRUE(QFile::exists(doc(QStringLiteral("c/one.txt"))));
    answerer.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(selector->del());
    EXPECT_FALSE(QFile::exists(doc(QStringLiteral("c/one.txt"))));

    selector->setSelected(doc(QStringLiteral("c/tree")));
    answerer.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(selector->del());
    EXPECT_EQ(answerer.boxes().last().text,
              QStringLiteral("Are you sure you want to delete\nall files inside the folder\n\"tree\" and the folder?"));
    EXPECT_FALSE(QFileInfo(doc(QStringLiteral("c/tree"))).exists());
    EXPECT_EQ(readFile(outside + QLatin1String("/keep.txt")), QByteArray("keep"));

    // A broken link is listed by nobody's file test, but it goes when deleted.
    selector->createItem(doc(QStringLiteral("c/broken")));
    selector->setSelected(doc(QStringLiteral("c/broken")));
    answerer.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(selector->del());
    // exists() follows links and is false for a broken one even while it is there, so the link
    // itself is looked for.
    EXPECT_FALSE(QFileInfo(doc(QStringLiteral("c/broken"))).isSymLink());
    // Three entries for four del() calls: the one answered with No sends nothing.
    EXPECT_EQ(announced(recorder), QStringList({doc(QStringLiteral("c/one.txt")), doc(QStringLiteral("c/tree")),
                                                doc(QStringLiteral("c/broken"))}));

    // delFile asks with the caller's text and never takes a folder.
    makeDocuments({QStringLiteral("c/sub/")});
    // The folder was made without the selector's help, so the view is refreshed before it can be
    // selected.
    selector->updateView();
    selector->setSelected(doc(QStringLiteral("c/sub")));
    answerer.clear();
    EXPECT_FALSE(selector->delFile(QStringLiteral("Delete %1?")));
    EXPECT_TRUE(answerer.boxes().isEmpty());
    EXPECT_TRUE(QFileInfo(doc(QStringLiteral("c/sub"))).isDir());
    // Only the first "%1" stands for the file's name.
    const struct
    {
        const char *text;
        const char *asked;
    } questions[] = {
        {"Delete %1 now?", "Delete two.txt now?"},
        {"Really?", "Really?"},
        {"%1 or %1?", "two.txt or %1?"},
    };
    for (const auto &question : questions) {
        SCOPED_TRACE(question.text);
        makeDocuments({QStringLiteral("c/two.txt")});
        selector->updateView();
        selector->setSelected(doc(QStringLiteral("c/two.txt")));
        answerer.clear();
        answerer.enqueue(QMessageBox::Yes);
        EXPECT_TRUE(selector->delFile(QLatin1String(question.text)));
        ASSERT_EQ(answerer.boxes().size(), 1);
        // QString::arg() would replace both "%1" in the last question, so the name has to be put
        // in some other way.
        EXPECT_EQ(answerer.boxes().at(0).text, QLatin1String(question.asked));
        EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Delete"));
        EXPECT_FALSE(QFile::exists(doc(QStringLiteral("c/two.txt"))));
    }
}

TEST_F(SelectorCommandsTest, VanishedEntriesAreAnnouncedAndDropped)
{
    OzFileSelector *selector = selectorOn(doc(QStringLiteral("a/report.txt")));
    // The file goes without the selector being told, and its commands then meet a missing entry.
    ASSERT_TRUE(QFile::remove(doc(QStringLiteral("a/report.txt"))));
    OzTest::ModalAnswerer answerer;
    OzTest::QCopRecorder recorder;
    EXPECT_FALSE(selector->duplicate());
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Could not duplicate the file."));
    EXPECT_FALSE(selector->copy());
    EXPECT_EQ(answerer.boxes().last().text, QStringLiteral("Could not copy the file."));
    EXPECT_FALSE(selector->cut());
    EXPECT_EQ(selector->searchItem(doc(QStringLiteral("a/report.txt"))), nullptr);
    // The three failed commands send one announcement between them, with an empty path instead of
    // the entry's.
    EXPECT_EQ(announced(recorder), QStringList{QString()});
}

TEST_F(SelectorCommandsTest, DuplicateBesideTheEntry)
{
    makeDocuments({QStringLiteral("d/Photos/p.jpg")});
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("a")));
    OzTest::QCopRecorder recorder;
    selector->setSelected(doc(QStringLiteral("a/report.txt")));
    ASSERT_TRUE(selector->duplicate());
    EXPECT_EQ(readFile(doc(QStringLiteral("a/report-1.txt"))), readFile(doc(QStringLiteral("a/report.txt"))));
    EXPECT_EQ(selectedPath(selector), doc(QStringLiteral("a/report.txt")));
    selector->setCurrentFile(doc(QStringLiteral("d/Photos")));
    // Files and folders are numbered differently: report.txt gives report-1.txt, with the number
    // before the extension, while Photos gives Photos(2), copied with its contents.
    ASSERT_TRUE(selector->duplicate());
    EXPECT_TRUE(QFile::exists(doc(QStringLiteral("d/Photos(2)/p.jpg"))));
    EXPECT_EQ(announced(recorder), QStringList({doc(QStringLiteral("a/report-1.txt")), doc(QStringLiteral("d/Photos(2)"))}));

    // A storage of the top page is no entry to copy.
    OzFileSelector *top = makeSelector();
    EXPECT_FALSE(top->duplicate());
    EXPECT_FALSE(top->cut());
    EXPECT_FALSE(top->copy());
}

TEST_F(SelectorCommandsTest, DuplicateNamesUpTo255Characters)
{
    for (const int length : {249, 250}) {
        SCOPED_TRACE(length);
        // name.txt duplicates to name-1.txt: 255 or 256 characters.
        const QString name = QString(length, QLatin1Char('n')) + QLatin1String(".txt");
        // The original's own name, of 253 or 254 characters, fits in both rounds, so only the
        // duplicate's can be too long.
        makeDocuments({QStringLiteral("long/") + name});
        OzFileSelector *selector = selectorOn(doc(QStringLiteral("long/") + name));
        OzTest::ModalAnswerer answerer;
        const bool fits = length == 249;
        EXPECT_EQ(selector->duplicate(), fits);
        ASSERT_EQ(answerer.boxes().size(), fits ? 0 : 1);
        if (!fits) {
            EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Could not duplicate"));
            EXPECT_EQ(answerer.boxes().at(0).icon, QMessageBox::Critical);
        }
    }
}

TEST_F(SelectorCommandsTest, RoomTestPassesAtExactlyEqualSizes)
{
    makeDocuments({QStringLiteral("e/")});
    // 2048 bytes are exactly 2 KB, and the hook below reports free space in KB. With 2 the copy
    // just fits; with 1 it is refused.
    writeFile(doc(QStringLiteral("e/two.bin")), QByteArray(2048, 'x'));
    for (const qint64 freeKb : {2, 1}) {
        SCOPED_TRACE(freeKb);
        OzFileOperations::setFreeSpace([freeKb](const QString &) { return freeKb; });
        OzFileSelector *selector = selectorOn(doc(QStringLiteral("e/two.bin")));
        QSignalSpy paste(selector, &OzFileSelector::enabledPaste);
        OzTest::ModalAnswerer answerer;
        EXPECT_EQ(selector->copy(), freeKb == 2);
        // The signal comes once either way, carrying false after a failed copy.
        ASSERT_EQ(paste.count(), 1);
        EXPECT_EQ(paste.at(0).at(0).toBool(), freeKb == 2);
        EXPECT_EQ(answerer.boxes().size(), freeKb == 2 ? 0 : 1);
        if (freeKb == 1) {
            EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Out of space"));
            EXPECT_EQ(answerer.boxes().at(0).text,
                      QStringLiteral("Could not copy the file.\n\nPlease free up some space and\ntry again."));
        }
    }
}

TEST_F(SelectorCommandsTest, CutThenPasteTwice)
{
    OzFileSelector *selector = selectorOn(doc(QStringLiteral("a/report.txt")));
    OzTest::QCopRecorder recorder;
    QSignalSpy paste(selector, &OzFileSelector::enabledPaste);
    ASSERT_TRUE(selector->cut());
    ASSERT_EQ(paste.count(), 1);
    EXPECT_TRUE(paste.at(0).at(0).toBool());
    // Until it is pasted, the cut entry stays where it was, and a change made to it meanwhile
    // is what the paste puts elsewhere.
    EXPECT_TRUE(QFile::exists(doc(QStringLiteral("a/report.txt"))));
    const QByteArray contents("edited after the cut");
    writeFile(doc(QStringLiteral("a/report.txt")), contents);

    selector->setCurrentFile(doc(QStringLiteral("b/*")));
    EXPECT_TRUE(selector->isEnablePaste());
    ASSERT_TRUE(selector->paste());
    EXPECT_EQ(readFile(doc(QStringLiteral("b/report.txt"))), contents);
    EXPECT_FALSE(QFile::exists(doc(QStringLiteral("a/report.txt"))));
    // The first paste moved the entry. This one has no original left to move and copies from the
    // clipboard, under the next free name.
    ASSERT_TRUE(selector->paste());
    EXPECT_EQ(readFile(doc(QStringLiteral("b/report-1.txt"))), contents);
    EXPECT_NE(selector->searchItem(doc(QStringLiteral("b/report-1.txt"))), nullptr);
    // The cut and the two pastes add up to three announcements, all with an empty path.
    EXPECT_EQ(announced(recorder), QStringList({QString(), QString(), QString()}));

    // A folder pasted where one of its name is gets name(2).
    selector->setCurrentFile(doc(QStringLiteral("a/folder.b")));
    ASSERT_TRUE(selector->copy());
    selector->setCurrentFile(doc(QStringLiteral("a/*")));
    ASSERT_TRUE(selector->paste());
    EXPECT_TRUE(QFile::exists(doc(QStringLiteral("a/folder.b(2)/in.txt"))));
    // Not on the top page.
    selector->setCurrentFile(QStringLiteral("./*"));
    EXPECT_FALSE(selector->isEnablePaste());
    EXPECT_FALSE(selector->paste());
}

TEST_F(SelectorCommandsTest, ACutSurvivesACopyInAnotherSelector)
{
    OzFileSelector *cutter = selectorOn(doc(QStringLiteral("a/report.txt")));
    const QByteArray contents = readFile(doc(QStringLiteral("a/report.txt")));
    ASSERT_TRUE(cutter->cut());
    OzFileSelector *copier = selectorOn(doc(QStringLiteral("a/notes")));
    ASSERT_TRUE(copier->copy());
    // After the other selector's copy, report.txt is not in the clipboard folder, yet the cut
    // entry still lies untouched where it was, so the cutter can paste from there.
    EXPECT_FALSE(QFile::exists(clipboardDir() + QLatin1String("/report.txt")));
    EXPECT_EQ(readFile(doc(QStringLiteral("a/report.txt"))), contents);

    cutter->setCurrentFile(doc(QStringLiteral("b/*")));
    ASSERT_TRUE(cutter->paste());
    EXPECT_EQ(readFile(doc(QStringLiteral("b/report.txt"))), contents);
    EXPECT_FALSE(QFile::exists(doc(QStringLiteral("a/report.txt"))));
    // Each selector remembers its own entry: the copier still pastes notes after the cutter's
    // paste.
    copier->setCurrentFile(doc(QStringLiteral("b/*")));
    ASSERT_TRUE(copier->paste());
    EXPECT_TRUE(QFile::exists(doc(QStringLiteral("b/notes"))));
}

TEST_F(SelectorCommandsTest, APasteThatCannotBeWrittenLosesNothing)
{
    writeFile(doc(QStringLiteral("a/big.bin")), QByteArray(40000, 'b'));
    OzFileSelector *selector = selectorOn(doc(QStringLiteral("a/big.bin")));
    ASSERT_TRUE(selector->cut());
    selector->setCurrentFile(doc(QStringLiteral("b/*")));
    OzTest::ModalAnswerer answerer;
    OzTest::QCopRecorder recorder;

    // The folder's storage is full.
    OzFileOperations::setFreeSpace([](const QString &) { return qint64(10); });
    // 40000 bytes need about 39 KB and the hook reports 10, so there is no room.
    EXPECT_FALSE(selector->paste());
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Out of space"));
    EXPECT_TRUE(announced(recorder).isEmpty());
    // Lifted first, or the next paste would fail for lack of room and not reach the staged copy
    // error.
    OzFileOperations::setFreeSpace({});

    // The storage fills up while the paste writes.
    OzFileOperations::setCopyFault([](const QString &, qint64 copied) { return copied < 20480; });
    // The hook gets the number of bytes copied so far and returns false to break off, here from
    // 20480 on, about half of the 40000.
    EXPECT_FALSE(selector->paste());
    EXPECT_EQ(answerer.boxes().last().text, QStringLiteral("Could not paste the file."));
    // Hidden entries are included, so a half-written file under a hidden name would be found as
    // well.
    EXPECT_TRUE(QDir(doc(QStringLiteral("b"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(readFile(doc(QStringLiteral("a/big.bin"))).size(), 40000);
    OzFileOperations::setCopyFault({});

    // Two failures have not used up the cut: with the hooks gone it still moves the file.
    ASSERT_TRUE(selector->paste());
    EXPECT_EQ(readFile(doc(QStringLiteral("b/big.bin"))).size(), 40000);
    EXPECT_FALSE(QFile::exists(doc(QStringLiteral("a/big.bin"))));
}

// A cut entry is moved only once the clipboard holds it as pasted: when that copy cannot be
// made, the paste says so and leaves the entry where it was, with the clipboard as it was.
TEST_F(SelectorCommandsTest, ACutWhoseClipboardCannotBeRefilledStaysWhereItWas)
{
    const QByteArray contents(30000, 'c');
    writeFile(doc(QStringLiteral("a/big.bin")), contents);
    OzFileSelector *selector = selectorOn(doc(QStringLiteral("a/big.bin")));
    ASSERT_TRUE(selector->cut());
    const QString held = clipboardDir() + QLatin1String("/big.bin");
    selector->setCurrentFile(doc(QStringLiteral("b/*")));
    OzTest::ModalAnswerer answerer;
    // Reading the pasted copy back into the clipboard fails.
    const QString pastedFolder = doc(QStringLiteral("b/"));
    // Judged by the source: copying into b reads from elsewhere and passes, while copying back
    // reads from b and fails. The lambda refers to pastedFolder, a local, so it must not be called
    // once this test body has ended.
    OzFileOperations::setCopyFault([&](const QString &source, qint64) { return !source.startsWith(pastedFolder); });
    EXPECT_FALSE(selector->paste());
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Could not paste the file."));
    EXPECT_EQ(readFile(doc(QStringLiteral("a/big.bin"))), contents);
    EXPECT_TRUE(QDir(doc(QStringLiteral("b"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(selector->searchItem(doc(QStringLiteral("b/big.bin"))), nullptr);
    EXPECT_EQ(readFile(held), contents);
    // big.bin stands alone: the failed refill left no partial or temporary file beside it.
    EXPECT_EQ(QDir(clipboardDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("big.bin")});

    OzFileOperations::setCopyFault({});
    ASSERT_TRUE(selector->paste());
    EXPECT_EQ(readFile(doc(QStringLiteral("b/big.bin"))), contents);
    EXPECT_FALSE(QFile::exists(doc(QStringLiteral("a/big.bin"))));
    // The clipboard keeps its copy after the move, ready for another paste.
    EXPECT_EQ(readFile(held), contents);
}

TEST_F(SelectorCommandsTest, ACutPastedBackWhereItWasStaysThere)
{
    OzFileSelector *selector = selectorOn(doc(QStringLiteral("a/report.txt")));
    const QByteArray contents = readFile(doc(QStringLiteral("a/report.txt")));
    ASSERT_TRUE(selector->cut());
    // The selector is still on folder a, so the target is the entry itself. It must be recognised
    // as such: giving it a free name would turn it into report-1.txt.
    ASSERT_TRUE(selector->paste());
    EXPECT_EQ(readFile(doc(QStringLiteral("a/report.txt"))), contents);
    EXPECT_FALSE(QFile::exists(doc(QStringLiteral("a/report-1.txt"))));
    // Now an ordinary clipboard entry: the next paste makes a copy.
    ASSERT_TRUE(selector->paste());
    EXPECT_EQ(readFile(doc(QStringLiteral("a/report-1.txt"))), contents);
    EXPECT_TRUE(QFile::exists(doc(QStringLiteral("a/report.txt"))));
}
