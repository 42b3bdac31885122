/*
 * Runs the static file operations of OzFileSelector on real files, links, FIFOs and folders and
 * judges them by what the disk holds afterwards. A typical test sets up entries with put or system
 * calls, makes one call, then checks its bool result together with the contents, link targets and
 * names left behind, so a stray temporary file also counts as a failure. Trouble in the middle of
 * a copy is staged through OzFileOperations::setCopyFault. That hook outlives the call that sets
 * it, so it has to be cleared before an operation that should succeed.
 */
#include "filestest.h"

#include "ozfileoperations_p.h"

#include <oz/ozfileselector.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Readable failures of QString comparisons.
std::string text(const QString &s)
{
    return s.toStdString();
}

} // namespace

class FileOperationsTest : public FilesTest
{
protected:
    void TearDown() override
    {
        // The hook belongs to no fixture object, so it is cleared here even after a test that an
        // ASSERT ended early. Otherwise the copies of the next test would run into it.
        OzFileOperations::setCopyFault({});
        FilesTest::TearDown();
    }

    QString path(const QString &relative) const { return folder() + QLatin1Char('/') + relative; }
    // Parent folders need no step of their own: Photos/inside is written with no mkpath before it.
    QString put(const QString &relative, const QByteArray &bytes) { return writeFile(path(relative), bytes); }
    // The names in a folder, hidden ones included.
    QStringList names(const QString &relative) const
    {
        // Without System, QDir leaves out broken links, FIFOs and sockets, and the checks for
        // leftovers would miss them. Sorting by name allows a comparison with a fixed list.
        return QDir(path(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    }
};

TEST_F(FileOperationsTest, CopyNames)
{
    put(QStringLiteral("taken-1.txt"), "x");
    put(QStringLiteral("Photos/inside"), "x");
    put(QStringLiteral("Photos(2)"), "a plain file takes the name too");
    // A counter at the end of the base name is raised instead of a second one being added:
    // report-9 becomes report-10, and x-07 becomes x-8 without its leading zero. In -5.txt nothing
    // stands before the dash, so that is a name and not a counter, and it gets -1 added.
    const struct
    {
        const char *path;
        const char *copy;
    } files[] = {
        {"report.txt", "report-1.txt"},
        {"taken.txt", "taken-2.txt"},
        {"report-9.txt", "report-10.txt"},
        {"x-07.txt", "x-8.txt"},
        {"2004-12.jpg", "2004-13.jpg"},
        {"a.tar.gz", "a-1.tar.gz"},
        // No extension: no full stop either.
        {"notes", "notes-1"},
        {"-5.txt", "-5-1.txt"},
    };
    // None of these sources exists on disk. A file gets a copy name even when its own name is
    // free, and only the candidates are checked: taken-1.txt is there, so taken.txt goes on to
    // taken-2.txt.
    for (const auto &c : files) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(text(OzFileSelector::getCopyFileName(path(QLatin1String(c.path)))), text(path(QLatin1String(c.copy))));
    }
    // Folders differ from files: a free name comes back unchanged. Photos is taken by a folder and
    // Photos(2) by a file, which leaves Photos(3).
    EXPECT_EQ(text(OzFileSelector::getCopyDirName(path(QStringLiteral("Free")))), text(path(QStringLiteral("Free"))));
    EXPECT_EQ(text(OzFileSelector::getCopyDirName(path(QStringLiteral("Photos")))), text(path(QStringLiteral("Photos(3)"))));
}

TEST_F(FileOperationsTest, CopyModesOntoAnExistingTarget)
{
    // written is the name that copyFile reports through its last argument, target the bytes
    // expected in target.txt afterwards. With KeepTarget the call fails and still reports the path
    // of the target.
    struct Case
    {
        OzFileSelector::OzFileOverwirteMode mode;
        bool result;
        const char *written;
        QByteArray target;
    };
    const Case cases[] = {
        {OzFileSelector::KeepTarget, false, "target.txt", "old"},
        {OzFileSelector::CopyToNewName, true, "target-1.txt", "old"},
        {OzFileSelector::OverwriteTarget, true, "target.txt", "new"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Each mode starts without the files of the one before. A leftover target-1.txt from
        // CopyToNewName would spoil the count of two names expected after OverwriteTarget.
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        const QString source = put(QStringLiteral("source.txt"), "new");
        const QString target = put(QStringLiteral("target.txt"), "old");
        QString written;
        EXPECT_EQ(OzFileSelector::copyFile(source, target, c.mode, &written), c.result);
        EXPECT_EQ(text(written), text(path(QLatin1String(c.written))));
        EXPECT_EQ(readFile(target), c.target);
        EXPECT_EQ(readFile(source), QByteArray("new"));
        if (c.result) {
            EXPECT_EQ(readFile(written), QByteArray("new"));
        }
        // No temporary file is left behind.
        EXPECT_EQ(names(QString()).size(), c.mode == OzFileSelector::CopyToNewName ? 3 : 2);
    }
    // A file is never copied onto itself, by any name for it.
    const QString self = put(QStringLiteral("self.txt"), "mine");
    ASSERT_TRUE(QFile::link(self, path(QStringLiteral("alias.txt"))));
    // Opening alias.txt for writing would follow the link and empty self.txt before it was read,
    // so comparing the two paths as text is not enough.
    EXPECT_FALSE(OzFileSelector::copyFile(self, path(QStringLiteral("alias.txt")), OzFileSelector::OverwriteTarget));
    EXPECT_EQ(readFile(self), QByteArray("mine"));
    // An empty source makes an empty file; a missing one nothing.
    const QString empty = put(QStringLiteral("empty"), QByteArray());
    EXPECT_TRUE(OzFileSelector::copyFile(empty, path(QStringLiteral("empty2")), OzFileSelector::KeepTarget));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("empty2"))));
    EXPECT_FALSE(OzFileSelector::copyFile(path(QStringLiteral("missing")), path(QStringLiteral("m2")),
                                          OzFileSelector::KeepTarget));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("m2"))));
}

TEST_F(FileOperationsTest, AReadErrorMidCopyLeavesSourceAndOldTargetAsTheyWere)
{
    const QByteArray data(50000, 'd');
    const QString source = put(QStringLiteral("big.bin"), data);
    const QString target = put(QStringLiteral("old.bin"), "old contents");
    // False from the hook makes the copy fail. The data has to be longer than 20480 bytes, as its
    // 50000 are, or the hook would go on returning true and the copy would succeed.
    OzFileOperations::setCopyFault([](const QString &, qint64 copied) { return copied < 20480; });
    EXPECT_FALSE(OzFileSelector::copyFile(source, target, OzFileSelector::OverwriteTarget));
    // The old contents can survive only if the new bytes stay out of the target until the whole
    // source has been read.
    EXPECT_EQ(readFile(target), QByteArray("old contents"));
    // The fault reaches moveFile too, although both paths lie in one folder: the move has to go
    // through the copy step and may give up the source only after it.
    EXPECT_FALSE(OzFileSelector::moveFile(source, path(QStringLiteral("moved.bin")), OzFileSelector::KeepTarget));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("moved.bin"))));
    EXPECT_EQ(readFile(source), data);
    // A folder move stops at the failing file and keeps it at the source.
    put(QStringLiteral("tree/one.bin"), data);
    EXPECT_FALSE(OzFileSelector::moveDir(path(QStringLiteral("tree")), path(QStringLiteral("tree2")),
                                         OzFileSelector::KeepTarget));
    EXPECT_EQ(readFile(path(QStringLiteral("tree/one.bin"))), data);
    // tree2 is in the list because the target folder made before the failure stays; moveDir does
    // not roll it back. Any further name here would be a remnant of a failed copy.
    EXPECT_EQ(names(QString()), QStringList({QStringLiteral("big.bin"), QStringLiteral("old.bin"),
                                             QStringLiteral("tree"), QStringLiteral("tree2")}));

    OzFileOperations::setCopyFault({});
    EXPECT_TRUE(OzFileSelector::moveFile(source, path(QStringLiteral("moved.bin")), OzFileSelector::KeepTarget));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readFile(path(QStringLiteral("moved.bin"))), data);
    EXPECT_FALSE(OzFileSelector::moveFile(path(QStringLiteral("moved.bin")), target, OzFileSelector::KeepTarget));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("moved.bin"))));
}

TEST_F(FileOperationsTest, AMoveOverATargetWhoseSourceStaysKeepsTheOldTarget)
{
    const QString source = put(QStringLiteral("from/new.txt"), "new contents");
    const QString target = put(QStringLiteral("old.txt"), "old contents");
    // The source's folder leaves while the copy runs, so the source cannot be removed after it.
    const QString away = path(QStringLiteral("away"));
    // The hook is used as a way into the middle of the copy. It returns true, so the copy goes on,
    // and on later calls the rename fails without effect because the folder has already left.
    OzFileOperations::setCopyFault([&](const QString &, qint64) {
        QDir().rename(path(QStringLiteral("from")), away);
        return true;
    });
    // An open file stays readable when its folder is renamed, so the trouble comes only when the
    // source is to be removed by its old path. The move must then keep the old target rather than
    // leave the new contents in two places.
    EXPECT_FALSE(OzFileSelector::moveFile(source, target, OzFileSelector::OverwriteTarget));
    EXPECT_EQ(readFile(target), QByteArray("old contents"));
    EXPECT_EQ(readFile(away + QLatin1String("/new.txt")), QByteArray("new contents"));
    // A third name would be the unused new copy or a saved old target that was not put back.
    EXPECT_EQ(names(QString()), QStringList({QStringLiteral("away"), QStringLiteral("old.txt")}));

    // Once the source can go, the target is replaced and nothing else is left behind.
    OzFileOperations::setCopyFault({});
    EXPECT_TRUE(OzFileSelector::moveFile(away + QLatin1String("/new.txt"), target, OzFileSelector::OverwriteTarget));
    EXPECT_EQ(readFile(target), QByteArray("new contents"));
    EXPECT_EQ(names(QString()), QStringList({QStringLiteral("away"), QStringLiteral("old.txt")}));
    EXPECT_TRUE(names(QStringLiteral("away")).isEmpty());
    // A file moved onto itself is refused and stays.
    EXPECT_FALSE(OzFileSelector::moveFile(target, target, OzFileSelector::OverwriteTarget));
    EXPECT_EQ(readFile(target), QByteArray("new contents"));
}

// Only a regular file is read and a link is copied as the link it is; a FIFO, a socket or a
// device is refused at once: waiting on a FIFO or reading /dev/zero would never end.
TEST_F(FileOperationsTest, OnlyRegularFilesAreReadAndLinksStayLinks)
{
    // What copyFile should make of a source: nothing, a file with the same bytes, or another link
    // with the same target. moveFile follows the same split, and the source is gone afterwards
    // except when it was refused.
    enum Copy { Refused, Bytes, AsLink };
    struct Case
    {
        const char *what;
        QString source;
        Copy copy;
        // Whether moveFile may be tried on it: never on a device of the machine.
        bool ours;
    };
    const QString regular = put(QStringLiteral("regular.txt"), "regular");
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socketPath = path(QStringLiteral("socket"));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    // The name must be strictly shorter than sun_path. The address starts out zeroed, so at least
    // one zero byte is then left after the memcpy to end the string.
    ASSERT_LT(size_t(socketName.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    // bind alone creates the entry on disk. It needs no listen, and it stays there after the
    // descriptor is closed.
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    const QString toFile = path(QStringLiteral("to-file"));
    ASSERT_TRUE(QFile::link(regular, toFile));
    const QString toFifo = path(QStringLiteral("to-fifo"));
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    const QString broken = path(QStringLiteral("broken"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")), broken));
    const Case cases[] = {
        {"regular file", regular, Bytes, true},
        {"FIFO", fifo, Refused, true},
        {"socket", socketPath, Refused, true},
        {"endless device", QStringLiteral("/dev/zero"), Refused, false},
        {"empty device", QStringLiteral("/dev/null"), Refused, false},
        {"link to a file", toFile, AsLink, true},
        {"link to a FIFO", toFifo, AsLink, true},
        {"broken link", broken, AsLink, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString copy = path(QStringLiteral("copy"));
        EXPECT_EQ(boundedResult([&] { return OzFileSelector::copyFile(c.source, copy, OzFileSelector::KeepTarget); }),
                  c.copy == Refused ? 0 : 1);
        const QFileInfo made(copy);
        EXPECT_EQ(made.isSymLink(), c.copy == AsLink);
        if (c.copy == AsLink) {
            EXPECT_EQ(text(made.symLinkTarget()), text(QFileInfo(c.source).symLinkTarget()));
        }
        // isFile follows links and is true for a link to a regular file, so isSymLink has to be
        // asked as well to tell copied bytes from a copied link.
        EXPECT_EQ(made.isFile() && !made.isSymLink(), c.copy == Bytes);
        if (c.copy == Bytes) {
            EXPECT_EQ(readFile(copy), QByteArray("regular"));
        }
        // The six names are regular.txt, fifo, socket, to-file, to-fifo and broken. The count
        // still holds in later rounds because the copy is removed and a moved entry is renamed
        // back.
        EXPECT_TRUE(c.copy != Refused || names(QString()).size() == 6) << "something was left of the copy";
        QFile::remove(copy);
        if (!c.ours)
            continue;
        // A refused move leaves its source; a move of a link moves the link.
        const QString moved = path(QStringLiteral("moved"));
        // Read before the move, since afterwards the link can no longer be asked at its old path.
        const QString linkText = QFileInfo(c.source).symLinkTarget();
        EXPECT_EQ(boundedResult([&] { return OzFileSelector::moveFile(c.source, moved, OzFileSelector::KeepTarget); }),
                  c.copy == Refused ? 0 : 1);
        // exists() follows links and is false for a broken one, so isSymLink is needed to see that
        // such an entry is still there.
        EXPECT_EQ(QFileInfo(c.source).exists() || QFileInfo(c.source).isSymLink(), c.copy == Refused);
        EXPECT_EQ(QFileInfo(moved).isSymLink(), c.copy == AsLink);
        if (c.copy != Refused) {
            EXPECT_EQ(text(QFileInfo(moved).symLinkTarget()), text(linkText));
            // The entry goes back under its old name because later rounds and the checks after the
            // loop need it: to-file points at regular.txt, which the first round moves away.
            ASSERT_EQ(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(c.source).constData()), 0);
        }
    }
    ::close(socket);
    // A link never replaces what it names, nor itself; it may replace a link to the same place.
    for (const QString &onto : {regular, toFile}) {
        // Replacing regular.txt with this link would lose the contents and leave a link that
        // points at itself.
        EXPECT_FALSE(OzFileSelector::copyFile(toFile, onto, OzFileSelector::OverwriteTarget));
        EXPECT_FALSE(OzFileSelector::moveFile(toFile, onto, OzFileSelector::OverwriteTarget));
    }
    EXPECT_EQ(readFile(regular), QByteArray("regular"));
    EXPECT_TRUE(QFileInfo(toFile).isSymLink());
    const QString alias = path(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(regular, alias));
    // alias is a separate entry with the same target, so replacing it loses no contents.
    EXPECT_TRUE(OzFileSelector::moveFile(toFile, alias, OzFileSelector::OverwriteTarget));
    EXPECT_EQ(text(QFileInfo(alias).symLinkTarget()), text(regular));
    EXPECT_FALSE(QFileInfo(toFile).isSymLink());
}

// A link copied or moved over a target takes the place of a file or a link there, whatever
// that link names, but never of a FIFO or a folder.
TEST_F(FileOperationsTest, ALinkOverATargetReplacesOnlyAFileOrALink)
{
    const QString regular = put(QStringLiteral("regular.txt"), "regular");
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = path(QStringLiteral("link"));
    const QString target = path(QStringLiteral("target"));
    struct Case
    {
        const char *what;
        // Builds the entry at target and returns whether that worked. It runs again before each
        // operation, because the cleanup at the end of a round removes the target.
        std::function<bool()> make;
        bool replaced;
    };
    const Case cases[] = {
        {"regular file", [&] { return !put(QStringLiteral("target"), "old").isEmpty(); }, true},
        {"link to a FIFO", [&] { return QFile::link(fifo, target); }, true},
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(target).constData(), 0600) == 0; }, false},
        {"folder", [&] { return !put(QStringLiteral("target/inside"), "inside").isEmpty(); }, false},
    };
    // lstat looks at the entry itself, so a link is reported as a link and not as the FIFO it
    // names. 0 stands for no entry.
    const auto type = [](const QString &entry) {
        struct stat status = {};
        return ::lstat(QFile::encodeName(entry).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
    };
    for (const Case &c : cases) {
        // Both functions have the same signature, so one body tests them. The call has to pass
        // nullptr for the last argument because default arguments are not available through a
        // function pointer.
        for (const auto operation : {OzFileSelector::copyFile, OzFileSelector::moveFile}) {
            SCOPED_TRACE(std::string(c.what) + (operation == OzFileSelector::copyFile ? ", copied" : ", moved"));
            // Made afresh in each round: a successful move takes the link away, and after a copy
            // or a refusal the cleanup removes it.
            ASSERT_TRUE(QFile::link(regular, link));
            ASSERT_TRUE(c.make());
            const mode_t before = type(target);
            EXPECT_EQ(boundedResult([&] { return operation(link, target, OzFileSelector::OverwriteTarget, nullptr); }),
                      c.replaced ? 1 : 0);
            if (c.replaced) {
                EXPECT_EQ(text(QFileInfo(target).symLinkTarget()), text(regular));
            } else {
                EXPECT_EQ(type(target), before);
            }
            // When target is a link to this FIFO, only that link may be replaced. An operation
            // that followed it would block on the FIFO or put something in its place.
            EXPECT_EQ(type(fifo), mode_t(S_IFIFO));
            EXPECT_EQ(readFile(regular), QByteArray("regular"));
            QFile::remove(link);
            // QFile::remove cannot delete a folder. Since the type comes from lstat,
            // removeRecursively runs only on a real folder and not through a link.
            if (type(target) == S_IFDIR)
                QDir(target).removeRecursively();
            else
                QFile::remove(target);
        }
    }
}

TEST_F(FileOperationsTest, MakeDirLevelByLevel)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a"))));
    put(QStringLiteral("plain"), "x");
    setEnv("OZ_TEST_PLACE", QFile::encodeName(folder()));
    setEnv("OZ_TEST_UNSET", std::nullopt);
    // The second row repeats the first: a folder that is already there counts as success. If the
    // unset variable were taken as empty, $OZ_TEST_UNSET/x would become /x, a folder at the root
    // of the file system. The last row fails because plain is a file and cannot hold a folder.
    const struct
    {
        QString path;
        bool result;
        const char *made;
    } cases[] = {
        {path(QStringLiteral("a/b/c")), true, "a/b/c"},
        {path(QStringLiteral("a/b/c")), true, "a/b/c"},
        {QStringLiteral("$OZ_TEST_PLACE/x/y"), true, "x/y"},
        {QStringLiteral("$OZ_TEST_UNSET/x"), false, nullptr},
        // A relative path would depend on the current folder.
        {QStringLiteral("docs/x"), false, nullptr},
        {QStringLiteral("/"), false, nullptr},
        {QString(), false, nullptr},
        {path(QStringLiteral("plain/below")), false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.path));
        EXPECT_EQ(OzFileSelector::makeDir(c.path), c.result);
        if (c.made) {
            EXPECT_TRUE(QFileInfo(path(QLatin1String(c.made))).isDir());
        }
    }
    EXPECT_FALSE(QDir(QStringLiteral("docs")).exists());
}

TEST_F(FileOperationsTest, FolderWalksNeverFollowLinks)
{
    // Only the links lead from the tree to this folder. keep.txt is the witness: a delete that
    // followed one of them would take it along.
    const QString outside = root() + QLatin1String("/outside");
    writeFile(outside + QLatin1String("/keep.txt"), "keep");
    put(QStringLiteral("tree/.hidden"), "h");
    put(QStringLiteral("tree/sub/file.txt"), "12345");
    ASSERT_TRUE(QFile::link(outside, path(QStringLiteral("tree/out"))));
    ASSERT_TRUE(QFile::link(root() + QLatin1String("/nowhere"), path(QStringLiteral("tree/broken"))));

    // A copy keeps the links as links, and never copies into itself.
    EXPECT_FALSE(OzFileSelector::copyDir(path(QStringLiteral("tree")), path(QStringLiteral("tree/sub/copy")),
                                         OzFileSelector::KeepTarget));
    // The parent folder sub exists, so the refusal has to come from seeing that the target lies
    // inside the source. A walk would otherwise meet its own output and go deeper each time.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tree/sub/copy"))));
    ASSERT_TRUE(OzFileSelector::copyDir(path(QStringLiteral("tree")), path(QStringLiteral("copy")),
                                        OzFileSelector::KeepTarget));
    // The lists include hidden entries and broken links, so equality means that .hidden and broken
    // came across too.
    EXPECT_EQ(names(QStringLiteral("copy")), names(QStringLiteral("tree")));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("copy/out"))).isSymLink());
    // Written over, a link stays a link and leaves nothing beside it.
    const QStringList before = names(QStringLiteral("copy"));
    ASSERT_TRUE(OzFileSelector::copyDir(path(QStringLiteral("tree")), path(QStringLiteral("copy")),
                                        OzFileSelector::OverwriteTarget));
    EXPECT_EQ(names(QStringLiteral("copy")), before);
    EXPECT_EQ(QFileInfo(path(QStringLiteral("copy/out"))).symLinkTarget(), outside);
    EXPECT_EQ(readFile(path(QStringLiteral("copy/sub/file.txt"))), QByteArray("12345"));
    // The mode also decides about the target folder itself: KeepTarget refuses one that exists,
    // OverwriteTarget one that does not.
    EXPECT_FALSE(OzFileSelector::copyDir(path(QStringLiteral("tree")), path(QStringLiteral("copy")),
                                         OzFileSelector::KeepTarget));
    EXPECT_FALSE(OzFileSelector::copyDir(path(QStringLiteral("tree")), path(QStringLiteral("absent")),
                                         OzFileSelector::OverwriteTarget));
    // Into a folder that holds the same names, files and links alike go to free copy names.
    ASSERT_TRUE(OzFileSelector::copyDir(path(QStringLiteral("tree")), path(QStringLiteral("copy")),
                                        OzFileSelector::CopyToNewName));
    // The folder sub is merged into the one already there and gets no new name; only the file
    // inside it steps aside.
    EXPECT_EQ(readFile(path(QStringLiteral("copy/sub/file-1.txt"))), QByteArray("12345"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("copy/out-1"))).isSymLink());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("copy/broken-1"))).isSymLink());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("copy/out"))).isSymLink());

    EXPECT_EQ(OzFileSelector::size(path(QStringLiteral("tree/sub"))), 5u);
    EXPECT_EQ(OzFileSelector::size(path(QStringLiteral("nothing"))), 0u);

    // By now copy holds both out and out-1, so three links to the outside folder are deleted
    // before keep.txt is checked.
    for (const char *tree : {"tree", "copy"}) {
        SCOPED_TRACE(tree);
        EXPECT_TRUE(OzFileSelector::deleteDir(QDir(path(QLatin1String(tree)))));
        EXPECT_FALSE(QFileInfo(path(QLatin1String(tree))).exists());
    }
    EXPECT_EQ(readFile(outside + QLatin1String("/keep.txt")), QByteArray("keep"));
}

TEST_F(FileOperationsTest, SizesAreSixtyFourBit)
{
    put(QStringLiteral("sizes/a"), QByteArray(100, 'a'));
    put(QStringLiteral("sizes/b"), QByteArray(200, 'b'));
    put(QStringLiteral("sizes/sub/c"), QByteArray(50, 'c'));
    // 100 + 200 + 50: files in subfolders count, and the folders themselves add nothing.
    EXPECT_EQ(OzFileSelector::size(path(QStringLiteral("sizes"))), 350u);
    QFile large(path(QStringLiteral("sizes/large")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // resize extends the file without writing data, so a file system with sparse files spends
    // hardly any room on it. The cast comes before the shift because 5 << 30 does not fit a 32-bit
    // int.
    if (!large.resize(qint64(5) << 30))
        GTEST_SKIP() << "no sparse file of 5 GB here";
    large.close();
    // The sum is 5368709470. Held in 32 bits it would wrap to 1073742174, so one narrow step in
    // the addition is enough to fail here.
    EXPECT_EQ(OzFileSelector::size(path(QStringLiteral("sizes"))), (quint64(5) << 30) + 350);
}
