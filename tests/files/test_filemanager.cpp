/*
 * Drives an OzFileManager inside a scratch folder and judges it by what it leaves there: the bytes
 * of the document, the names beside it and the linkChanged messages caught by a recorder. A save
 * goes through a temporary file, so the tests look at the document's name plus ".new" after a
 * success, a failure and a killed process. Saves and copies that are given their contents announce
 * the finished document, while the save that hands back an open file announces nothing. The last
 * test touches no disk and checks how a link changes its file name.
 */
#include "filestest.h"

#include <oz/ozdoclnk.h>
#include <oz/ozfilelistitem.h>
#include <oz/ozfilemanager.h>
#include <qcoprecorder.h>
#include <qpe/applnk.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace {

OzDocLnk linkTo(const QString &path)
{
    OzDocLnk link;
    link.setFile(path);
    return link;
}

// Unpacks the one QString in each recorded linkChanged message, keeping the order of sending.
// Comparing the result with a one-element list therefore checks the number of announcements as
// well as the path.
QStringList announced(const OzTest::QCopRecorder &recorder)
{
    QStringList paths;
    for (const auto &m : recorder.sent("QPE/System", "linkChanged(QString)")) {
        QDataStream stream(m.data);
        QString path;
        stream >> path;
        paths << path;
    }
    return paths;
}

} // namespace

class FileManagerTest : public FilesTest
{
protected:
    QString path(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    // The names in folder(), sorted.
    QStringList names() const { return QDir(folder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name); }

    OzFileManager manager;
    // The fixture is built anew for each test, so messages do not carry over between tests; a test
    // that loops over cases has to clear the recorder itself.
    OzTest::QCopRecorder recorder;
};

TEST_F(FileManagerTest, SavesReplaceTheDocumentWholeAndAnnounceIt)
{
    struct Case
    {
        const char *name;
        QByteArray old;  // null: no document yet
        QByteArray data;
    };
    const Case cases[] = {
        {"new.txt", QByteArray(), "fresh"},
        {"report.final.txt", "old words", "new words"},
        {"empty.txt", "something", QByteArray("")},
        {"deep/er/notes.txt", QByteArray(), "made the folders"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the second case would still see the path announced by the first and the
        // one-element comparison below would fail.
        recorder.clear();
        const QString target = path(QLatin1String(c.name));
        // Null and empty differ here: a null array means the file is not created beforehand,
        // whereas an empty one would create a file of zero bytes.
        if (!c.old.isNull())
            writeFile(target, c.old);
        ASSERT_TRUE(manager.saveFile(linkTo(target), c.data));
        EXPECT_EQ(readFile(target), c.data);
        EXPECT_FALSE(QFile::exists(target + QLatin1String(".new")));
        EXPECT_EQ(announced(recorder), QStringList{target});
    }
}

TEST_F(FileManagerTest, TextWithAZeroCharacterIsSavedWhole)
{
    const QString target = path(QStringLiteral("zero.txt"));
    // The zero sits in the middle, so a save that took the text for a C string would stop after
    // "before". The 14 characters make 15 bytes in UTF-8, as the last one takes two.
    const QString text = QStringLiteral("before") + QChar(0) + QStringLiteral("after \u00e9");
    ASSERT_TRUE(manager.saveFile(linkTo(target), text));
    EXPECT_EQ(readFile(target), text.toUtf8());
    QString back;
    ASSERT_TRUE(manager.loadFile(linkTo(target), back));
    EXPECT_EQ(back, text);
}

TEST_F(FileManagerTest, OtherFilesBesideTheDocumentAreLeftAlone)
{
    // report.new and notes.txt.new may be documents of their own; a planted link at the
    // temporary name must not carry the write elsewhere.
    const QString other = writeFile(path(QStringLiteral("report.new")), "someone's report");
    const QString victim = writeFile(path(QStringLiteral("victim")), "keep me");
    const QString planted = path(QStringLiteral("report.txt.new"));
    // Opening report.txt.new for writing would follow this link and overwrite victim, so the save
    // has to get by without that name.
    ASSERT_TRUE(QFile::link(victim, planted));
    const QString target = writeFile(path(QStringLiteral("report.txt")), "v1");
    ASSERT_TRUE(manager.saveFile(linkTo(target), QByteArray("v2")));
    EXPECT_EQ(readFile(target), "v2");
    EXPECT_EQ(readFile(other), "someone's report");
    EXPECT_EQ(readFile(victim), "keep me");
    // The link must survive as it was, neither removed nor pointed elsewhere.
    EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim);

    const QString notes = writeFile(path(QStringLiteral("notes.txt")), "v1");
    const QString notesNew = writeFile(path(QStringLiteral("notes.txt.new")), "a document of its own");
    // The same rule for a plain file at the temporary name, this time through the overload that
    // takes text.
    ASSERT_TRUE(manager.saveFile(linkTo(notes), QStringLiteral("v2")));
    EXPECT_EQ(readFile(notes), "v2");
    EXPECT_EQ(readFile(notesNew), "a document of its own");

    AppLnk source;
    source.setFile(writeFile(path(QStringLiteral("source.bin")), "copied"));
    AppLnk destination;
    destination.setName(QStringLiteral("Copy"));
    destination.setFile(path(QStringLiteral("copy.bin")));
    const QString copyNew = writeFile(path(QStringLiteral("copy.bin.new")), "not the copy's");
    // Copying has to respect a taken temporary name too. It also writes a link file for the
    // destination, which is the copy.bin.desktop in the listing below.
    ASSERT_TRUE(manager.copyFile(source, destination));
    EXPECT_EQ(readFile(destination.file()), "copied");
    EXPECT_EQ(readFile(copyNew), "not the copy's");

    // The full listing shows that whatever other temporary names were used have gone again.
    EXPECT_EQ(names(), QStringList({"copy.bin", "copy.bin.desktop", "copy.bin.new", "notes.txt", "notes.txt.new",
                                    "report.new", "report.txt", "report.txt.new", "source.bin", "victim"}));
}

TEST_F(FileManagerTest, ASymbolicLinkAsTheDocumentIsFollowedAndKept)
{
    const QString real = writeFile(path(QStringLiteral("real.txt")), "old");
    const QString shortcut = path(QStringLiteral("shortcut.txt"));
    ASSERT_TRUE(QFile::link(real, shortcut));
    // A rename onto shortcut.txt itself would put a plain file where the link was and leave
    // real.txt old. The link has to be resolved first, which is also why the announcement carries
    // the real path.
    ASSERT_TRUE(manager.saveFile(linkTo(shortcut), QByteArray("new")));
    EXPECT_TRUE(QFileInfo(shortcut).isSymLink());
    EXPECT_EQ(readFile(real), "new");
    EXPECT_EQ(announced(recorder), QStringList{real});
}

TEST_F(FileManagerTest, AFailedRenameKeepsTheOldDocumentAndRemovesTheTemporaryFile)
{
    // A folder in the document's place cannot be replaced by a file.
    const QString target = makeFolder(QStringLiteral("taken.txt"));
    writeFile(target + QLatin1String("/inside"), "kept");
    // The data can be written to a temporary file, but the rename onto a folder fails. The save
    // must then report false, clean up after itself and stay silent, since no document changed.
    EXPECT_FALSE(manager.saveFile(linkTo(target), QByteArray("data")));
    EXPECT_EQ(readFile(target + QLatin1String("/inside")), "kept");
    EXPECT_FALSE(QFile::exists(target + QLatin1String(".new")));
    EXPECT_TRUE(announced(recorder).isEmpty());
}

TEST_F(FileManagerTest, ASaveKilledBeforeItsRenameLeavesTheOldDocument)
{
    const QString target = writeFile(path(QStringLiteral("letter.txt")), "the old letter");
    QProcess child;
    // The helper program gets the document's path and the new text, and dies in the middle of its
    // save.
    child.start(QStringLiteral(OZ_TEST_SAVE_CHILD), {target, QStringLiteral("the new letter, half way")});
    ASSERT_TRUE(child.waitForFinished(30000));
    // A normal exit would mean the save was not interrupted, and the checks below would then prove
    // nothing.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(readFile(target), "the old letter");
    // The next save is not hindered by what the killed one left, nor does it destroy it: a
    // file at the temporary name may as well be a document.
    const QString left = target + QLatin1String(".new");
    // Read before the next save so that the comparison afterwards does not depend on how much the
    // killed process managed to write.
    const QByteArray leftBytes = readFile(left);
    ASSERT_TRUE(manager.saveFile(linkTo(target), QByteArray("the new letter")));
    EXPECT_EQ(readFile(target), "the new letter");
    EXPECT_EQ(readFile(left), leftBytes);
    // The leftover is still there and the second save added no name of its own, so it used a
    // different temporary name and removed it.
    EXPECT_EQ(names(), QStringList({"letter.txt", "letter.txt.new"}));
}

TEST_F(FileManagerTest, CopiesArriveWholeAndTheirLinkOnlyAfterwards)
{
    // Sizes of nothing, one byte, a round block, one byte past it and several blocks with a
    // remainder (40000 is 2 * 16384 + 7232) would expose a copy that loses its last partial block.
    for (const int size : {0, 1, 16384, 16385, 40000}) {
        SCOPED_TRACE(size);
        recorder.clear();
        // The loop below fills the array. With i * 7 alone the bytes would repeat after 256,
        // making any two 16384-byte blocks equal; adding i / 251 gives byte 0 the value 0 but byte
        // 16384 the value 65, so swapped or repeated blocks show.
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251);
        AppLnk source;
        source.setFile(writeFile(path(QStringLiteral("source.bin")), bytes));
        AppLnk destination;
        destination.setName(QStringLiteral("Copy"));
        // The folder "copies" does not exist in the first round, so the copy has to make it; later
        // rounds replace the file of the round before.
        destination.setFile(path(QStringLiteral("copies/copy.bin")));
        ASSERT_TRUE(manager.copyFile(source, destination));
        EXPECT_EQ(readFile(destination.file()), bytes);
        EXPECT_TRUE(QFileInfo(destination.linkFile()).isFile());
        EXPECT_FALSE(QFile::exists(destination.file() + QLatin1String(".new")));
        EXPECT_EQ(announced(recorder), QStringList{destination.file()});
    }
}

TEST_F(FileManagerTest, AFailedCopyLeavesNoLinkAndNoFile)
{
    AppLnk missing;
    missing.setFile(path(QStringLiteral("missing.bin")));
    AppLnk destination;
    destination.setName(QStringLiteral("Copy"));
    destination.setFile(path(QStringLiteral("copy.bin")));
    EXPECT_FALSE(manager.copyFile(missing, destination));

    AppLnk source;
    source.setFile(writeFile(path(QStringLiteral("source.bin")), "bytes"));
    // The copy keeps the name and changes just the file, so this failure comes from the folder in
    // the destination's place and not from a missing source.
    AppLnk ontoFolder = destination;
    ontoFolder.setFile(makeFolder(QStringLiteral("folder.bin")));
    EXPECT_FALSE(manager.copyFile(source, ontoFolder));

    // Neither failure may leave a destination file, a .desktop link or a temporary file.
    EXPECT_EQ(names(), QStringList({"folder.bin", "source.bin"}));
    EXPECT_TRUE(announced(recorder).isEmpty());
}

TEST_F(FileManagerTest, LoadsReadTheWholeFile)
{
    // The first three bytes are the UTF-8 byte order mark. Loading bytes keeps it, loading text
    // drops it, and the last three bytes before the newline become the single character U+3042.
    const QByteArray bytes("\xef\xbb\xbfline one\nline two \xe3\x81\x82\n");
    const OzDocLnk link = linkTo(writeFile(path(QStringLiteral("doc.txt")), bytes));
    QByteArray data;
    ASSERT_TRUE(manager.loadFile(link, data));
    EXPECT_EQ(data, bytes);
    QString text;
    ASSERT_TRUE(manager.loadFile(link, text));
    EXPECT_EQ(text, QStringLiteral("line one\nline two \u3042\n"));

    const OzDocLnk missing = linkTo(path(QStringLiteral("missing.txt")));
    EXPECT_FALSE(manager.loadFile(missing, data));
    EXPECT_FALSE(manager.loadFile(missing, text));
    EXPECT_FALSE(manager.exists(missing));
    EXPECT_TRUE(manager.exists(link));
    EXPECT_EQ(manager.openFile(missing), nullptr);
    // The caller owns the file that openFile returns, hence the unique_ptr; a document that cannot
    // be opened gives null.
    const std::unique_ptr<QFile> opened(manager.openFile(link));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->readAll(), bytes);
}

TEST_F(FileManagerTest, WritingInPlaceMakesTheFolderAndTheLink)
{
    OzDocLnk link = linkTo(path(QStringLiteral("new/place/doc.txt")));
    link.setName(QStringLiteral("Doc"));
    // This overload takes no data and returns the document itself, open for writing and owned by
    // the caller. The missing folders and the link file are made before it returns.
    const std::unique_ptr<QFile> file(manager.saveFile(link));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isWritable());
    EXPECT_EQ(file->write("data"), 4);
    EXPECT_TRUE(QFileInfo(link.linkFile()).isFile());
    EXPECT_TRUE(announced(recorder).isEmpty());
    EXPECT_EQ(manager.saveFile(linkTo(makeFolder(QStringLiteral("dir")))), nullptr);

    // What was there is emptied.
    const QString old = writeFile(path(QStringLiteral("old.txt")), "old contents");
    // Deleting the file closes it without a write, so the emptiness checked below comes from the
    // opening alone.
    delete manager.saveFile(linkTo(old));
    EXPECT_EQ(readFile(old), QByteArray());
}

TEST_F(FileManagerTest, FoldersAreMadeLevelByLevelOrNotAtAll)
{
    // The last part counts as a file name: for a/b/c/file the folders a, a/b and a/b/c are made,
    // but not "file".
    EXPECT_TRUE(manager.ensurePathExists(path(QStringLiteral("a/b/c/file"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("a/b/c"))).isDir());
    EXPECT_TRUE(manager.ensurePathExists(path(QStringLiteral("a/file"))));
    writeFile(path(QStringLiteral("plain")), "a file, not a folder");
    // No folder can be made below a plain file, so the call has to report failure.
    EXPECT_FALSE(manager.ensurePathExists(path(QStringLiteral("plain/sub/file"))));
}

TEST(DocLnkTest, SetFileNameStaysInTheFolder)
{
    struct Case
    {
        const char *path;
        const char *name;
        const char *result;
        bool accepted;
    };
    // An accepted name replaces what follows the last slash, and a path without a folder gets "./"
    // in front. Dots within a name are fine, as in n.e.w, but an empty name, ".", ".." and names
    // containing a slash are refused and leave the path as it was.
    const Case cases[] = {
        {"/a/b/c.txt", "name", "/a/b/name", true},
        {"/a/b/c.txt", "n.e.w", "/a/b/n.e.w", true},
        {"", "name", "./name", true},
        {"c.txt", "d.txt", "./d.txt", true},
        {"/a/b/c.txt", "..", "/a/b/c.txt", false},
        {"/a/b/c.txt", ".", "/a/b/c.txt", false},
        {"/a/b/c.txt", "", "/a/b/c.txt", false},
        {"/a/b/c.txt", "../../etc/passwd", "/a/b/c.txt", false},
        {"/a/b/c.txt", "/etc/passwd", "/a/b/c.txt", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OzDocLnk link;
        link.setFile(QLatin1String(c.path));
        EXPECT_EQ(link.setFileName(QLatin1String(c.name)), c.accepted);
        EXPECT_EQ(link.filePath(), QLatin1String(c.result));
    }
}
