/*
 * Tests the platform layer: device paths and root folders, replacing and opening files, message
 * boxes, device calls, pen and key input, and a system message. The file tests build a small tree
 * under the test's root, act on it and compare what stands there afterwards. A SafeFileWriter is
 * taken through open, write and commit in that order; until the commit the target keeps its old
 * contents, and a writer cancelled or destroyed before it must leave no trace. The box and device
 * tests install an object that answers in place of the user or the hardware for as long as it
 * lives.
 */
#include <qpe/modal.h>
#include <qpe/ozplatform.h>
#include <qpe/qcopchannel.h>
#include <qpe/qpeapplication.h>
#include <qpe/safefile.h>

#include "childprocess.h"
#include "environment.h"
#include "fakedevice.h"
#include "modalanswerer.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>

namespace {

using PlatformTest = OzTest::Environment;

TEST_F(PlatformTest, DevicePathsLieUnderTheSysroot)
{
    EXPECT_EQ(OzPlatform::devicePath(QStringLiteral("/proc/meminfo")), sysRoot() + "/proc/meminfo");
    // Trailing slashes of the sysroot are dropped, so the joined path has a single slash at the
    // seam. A relative path gets no prefix, and with the variable unset an absolute path also
    // comes back unchanged.
    setEnv("OZ_SYSROOT", QByteArray("/tmp/root///"));
    EXPECT_EQ(OzPlatform::devicePath(QStringLiteral("/dev/apm_bios")), QStringLiteral("/tmp/root/dev/apm_bios"));
    EXPECT_EQ(OzPlatform::devicePath(QStringLiteral("relative")), QStringLiteral("relative"));
    setEnv("OZ_SYSROOT", std::nullopt);
    EXPECT_EQ(OzPlatform::devicePath(QStringLiteral("/proc/meminfo")), QStringLiteral("/proc/meminfo"));
}

TEST_F(PlatformTest, RootFoldersFollowTheEnvironment)
{
    // The application's folder ends in a slash while the fixture's does not, hence the slash added
    // for the comparison.
    EXPECT_EQ(QPEApplication::qpeDir(), qpeDir() + "/");
    EXPECT_EQ(QPEApplication::documentDir(), documentsDir());
    EXPECT_EQ(OzPlatform::settingsDir(), settingsDir());
    // Without QPEDIR the folder falls back to a fixed device path, which still lies under the
    // sysroot.
    setEnv("QPEDIR", std::nullopt);
    EXPECT_EQ(QPEApplication::qpeDir(), sysRoot() + "/home/QtPalmtop/");
    // A program is named after its executable unless it names itself.
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("test_qpe"));
}

TEST_F(PlatformTest, SafeWriterReplacesOnlyOnCommit)
{
    const QString path = writeFile(root() + "/data", "old");
    {
        // The writer lives in a scope of its own so that its destructor has run before the checks
        // that follow.
        OzPlatform::SafeFileWriter writer(path);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write("new contents"));
        // The new contents are in data.new at this point; the target changes with the commit.
        EXPECT_EQ(readFile(path), QByteArray("old"));
        EXPECT_TRUE(QFile::exists(path + ".new"));
        // Destroyed without commit: nothing changes and nothing is left behind.
    }
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(path + ".new"));

    for (const auto durability : {OzPlatform::SafeFileWriter::Durable, OzPlatform::SafeFileWriter::Rebuildable}) {
        // The contents carry the durability's number, so the second round cannot pass on what the
        // first one left.
        const QByteArray contents = "new contents " + QByteArray::number(durability);
        EXPECT_TRUE(OzPlatform::SafeFileWriter::writeFile(path, contents, nullptr, durability));
        EXPECT_EQ(readFile(path), contents);
        EXPECT_FALSE(QFile::exists(path + ".new"));
    }
}

TEST_F(PlatformTest, SafeWriterWithAUniqueNameTouchesNothingBesideIt)
{
    // A name of 255 characters, which takes no ".new", and a document that is called so.
    const QString path = root() + "/" + QString(255, QLatin1Char('n'));
    writeFile(path, "old");
    const QString neighbour = writeFile(root() + "/doc", "old doc");
    // This is the name a fixed suffix would give the new file for "doc", so a writer using it
    // would destroy this document.
    const QString documentDotNew = writeFile(root() + "/doc.new", "someone's document");
    // An unflushed file takes the old one's place by swapping names with it: the old one goes too.
    for (const auto durability : {OzPlatform::SafeFileWriter::Durable, OzPlatform::SafeFileWriter::Rebuildable}) {
        for (const QString &target : {path, neighbour}) {
            OzPlatform::SafeFileWriter writer(target);
            writer.setNewFile(OzPlatform::SafeFileWriter::UniqueName);
            writer.setDurability(durability);
            ASSERT_TRUE(writer.open()) << qPrintable(writer.errorString());
            EXPECT_NE(writer.newPath(), target + ".new");
            // Read again in each round, because the second durability finds the contents written
            // under the first.
            const QByteArray before = readFile(target);
            const QByteArray contents = "replaced " + QByteArray::number(durability);
            ASSERT_TRUE(writer.write(contents));
            EXPECT_EQ(readFile(target), before);
            ASSERT_TRUE(writer.commit());
            EXPECT_EQ(readFile(target), contents);
        }
    }
    EXPECT_EQ(readFile(documentDotNew), QByteArray("someone's document"));
    // The three are the long name, doc and doc.new. Hidden files are counted as well, so a new
    // file left under a dot name would show.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(PlatformTest, SafeWriterFailuresKeepTheOldFile)
{
    const QString path = writeFile(root() + "/kept", "old");
    QString error;
    // A missing parent folder is an error with a message; the writer does not make the folder.
    EXPECT_FALSE(OzPlatform::SafeFileWriter::writeFile(root() + "/missing/folder/file", "x", &error));
    EXPECT_FALSE(error.isEmpty());

    // A folder standing at the target is refused before anything is made.
    ASSERT_TRUE(QDir().mkpath(root() + "/dir/inside"));
    EXPECT_FALSE(OzPlatform::SafeFileWriter::writeFile(root() + "/dir", "x", &error));
    EXPECT_FALSE(QFile::exists(root() + "/dir.new"));
    EXPECT_TRUE(QFileInfo(root() + "/dir/inside").isDir());

    // Without a successful open() there is no new file, so write() and commit() both fail and the
    // old file stays.
    OzPlatform::SafeFileWriter unopened(path);
    EXPECT_FALSE(unopened.write("x"));
    EXPECT_FALSE(unopened.commit());
    EXPECT_EQ(readFile(path), QByteArray("old"));
}

TEST_F(PlatformTest, SafeWriterKeepsThePermissionsOfTheFileItReplaces)
{
    const QString path = root() + "/perms";
    // The mask is fixed because the last check depends on it: 0666 without the bits of 022 gives
    // 0644. It also makes 0664 a telling case, since a file simply created under this mask would
    // lack the group's write bit.
    const mode_t savedMask = ::umask(022);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0444), mode_t(0755)}) {
        // The round before may have left a file without write permission, as 0444 does, so the
        // path is cleared before it is written again.
        QFile::remove(path);
        writeFile(path, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        // A stale ".new" from an earlier failure must not lend its own bits.
        writeFile(path + ".new", "stale");
        ::chmod(QFile::encodeName(path + ".new").constData(), 0666);

        EXPECT_TRUE(OzPlatform::SafeFileWriter::writeFile(path, "new"));
        struct stat after = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        // The mask 07777 drops the file type from st_mode and keeps the permission bits together
        // with setuid, setgid and sticky.
        EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(readFile(path), QByteArray("new"));
    }
    // With no old file to copy permissions from, the new one gets what the umask allows.
    QFile::remove(path);
    EXPECT_TRUE(OzPlatform::SafeFileWriter::writeFile(path, "first"));
    struct stat created = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, mode_t(0644));
    ::umask(savedMask);
}

// What a folder holds, by name: "file:<contents>", "link:<what it holds>" or the kind, told by
// looking without following links.
std::map<std::string, std::string> folderContents(const QString &folder)
{
    // Subfolders are named but not entered, so a change inside one would not show in a comparison.
    // The map sorts by name, which makes two listings comparable whatever order the folder gives.
    std::map<std::string, std::string> entries;
    const QDir dir(folder);
    // QDir::System brings in FIFOs and dangling links, which QDir leaves out otherwise; Hidden
    // brings in names that start with a dot.
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        std::string &entry = entries[name.toStdString()];
        struct stat status = {};
        // The entry may vanish between the listing and this look.
        if (::lstat(native.constData(), &status) != 0) {
            entry = "gone";
        } else if (S_ISLNK(status.st_mode)) {
            // readlink() adds no terminator and returns the length, so the buffer is cut to that
            // length. A failure returns -1, which the max turns into an empty text, and a target
            // longer than 4096 bytes would be cut short.
            QByteArray text(4096, '\0');
            text.truncate(qsizetype(std::max<ssize_t>(0, ::readlink(native.constData(), text.data(), size_t(text.size())))));
            entry = "link:" + text.toStdString();
        } else if (S_ISREG(status.st_mode)) {
            QFile file(dir.filePath(name));
            // A file that cannot be opened shows as "file:?", so a permission problem appears in
            // the comparison and does not pass for an empty file.
            entry = "file:" + (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?")).toStdString();
        } else {
            entry = S_ISFIFO(status.st_mode) ? "fifo" : S_ISDIR(status.st_mode) ? "folder" : "other";
        }
    }
    return entries;
}

// The suffix of the new file's name in each mode that takes one.
QString newSuffix(OzPlatform::SafeFileWriter::NewFile newFile)
{
    // In process 123 the file "settings" gets "settings.new123". UniqueName must not be passed in,
    // as it would be answered with ".new".
    return newFile == OzPlatform::SafeFileWriter::ProcessSuffix ? ".new" + QString::number(::getpid()) : QStringLiteral(".new");
}

// The modes whose file name can be worked out beforehand. UniqueName is left out because the tests
// using this list plant or expect a file at that exact name.
constexpr OzPlatform::SafeFileWriter::NewFile suffixModes[] = {OzPlatform::SafeFileWriter::NewSuffix,
                                                               OzPlatform::SafeFileWriter::ProcessSuffix};
constexpr OzPlatform::LinkInPlace linkModes[] = {OzPlatform::FollowLink, OzPlatform::ReplaceLink};

// Gives each pair of modes its own text. It labels failures, and one test also writes it as file
// contents, where two equal texts would hide a round that wrote nothing.
std::string describe(OzPlatform::SafeFileWriter::NewFile newFile, OzPlatform::LinkInPlace link)
{
    return std::string(newFile == OzPlatform::SafeFileWriter::ProcessSuffix ? "process suffix" : "fixed suffix")
        + (link == OzPlatform::ReplaceLink ? ", link replaced" : ", link followed");
}

// A link planted at the new file's name, to have the contents written where it points, is
// taken away first, whatever name the mode gives the new file.
TEST_F(PlatformTest, SafeWriterNeverWritesThroughALinkInItsPlace)
{
    const QString folder = root() + "/w";
    const QString path = writeFile(folder + "/settings", "old");
    const QString victim = writeFile(folder + "/victim", "precious");
    for (const auto newFile : suffixModes) {
        for (const auto link : linkModes) {
            SCOPED_TRACE(describe(newFile, link));
            // The commit of each round renames the new file away, so the name is free for the next
            // link even though both link modes share it.
            const QString planted = path + newSuffix(newFile);
            ASSERT_TRUE(QFile::link(victim, planted));
            OzPlatform::SafeFileWriter writer(path);
            writer.setNewFile(newFile);
            writer.setLinkInPlace(link);
            ASSERT_TRUE(writer.open()) << qPrintable(writer.errorString());
            // The writer keeps to the name where the link stood, so it must have removed the link
            // and not stepped aside to another name.
            EXPECT_EQ(writer.newPath(), planted);
            const std::string contents = "new, " + describe(newFile, link);
            ASSERT_TRUE(writer.write(QByteArray::fromStdString(contents)));
            ASSERT_TRUE(writer.commit());
            // A link renamed into place would show as "link:" here, and contents written through
            // it would show in victim. A leftover at the planted name would be a third entry.
            const std::map<std::string, std::string> expected{{"settings", "file:" + contents},
                                                              {"victim", "file:precious"}};
            EXPECT_EQ(folderContents(folder), expected);
        }
    }
}

// What stands at the path decides what is replaced: a file followed through a link gets the
// contents (the default, for documents), a link that gives way is replaced in its own folder
// and what it names stays as it was; anything else than a regular file or a link fails. A
// cancelled writer, and a committed one, leave nothing beside the files.
TEST_F(PlatformTest, SafeWriterTakesALinkAtThePathAsTheLinkModeSays)
{
    // The order matters: linkedTo below is indexed with these values.
    enum Stands { File, LinkToFile, LinkToFifo, LinkToFolder, Dangling, Fifo, Folder };
    struct Case
    {
        Stands stands;
        OzPlatform::LinkInPlace link;
        bool replaces;
        // The link stays and the file it names gets the contents.
        bool throughLink;
    };
    // FollowLink is judged by what the link names, ReplaceLink by what stands at the path itself.
    // A link to a FIFO is therefore refused when followed but replaced when it gives way, while a
    // FIFO or a folder at the path is refused either way.
    const Case cases[] = {
        {File, OzPlatform::FollowLink, true, false},
        {File, OzPlatform::ReplaceLink, true, false},
        {LinkToFile, OzPlatform::FollowLink, true, true},
        {LinkToFile, OzPlatform::ReplaceLink, true, false},
        {LinkToFifo, OzPlatform::FollowLink, false, false},
        {LinkToFifo, OzPlatform::ReplaceLink, true, false},
        {LinkToFolder, OzPlatform::FollowLink, false, false},
        {LinkToFolder, OzPlatform::ReplaceLink, true, false},
        {Dangling, OzPlatform::ReplaceLink, true, false},
        {Fifo, OzPlatform::FollowLink, false, false},
        {Fifo, OzPlatform::ReplaceLink, false, false},
        {Folder, OzPlatform::FollowLink, false, false},
        {Folder, OzPlatform::ReplaceLink, false, false},
    };
    // Numbers a separate folder for each round, 26 for the 13 cases in two suffix modes, so that
    // nothing left by one round can affect another.
    int made = 0;
    for (const Case &c : cases) {
        for (const auto newFile : suffixModes) {
            SCOPED_TRACE(std::to_string(int(&c - cases)) + ", " + describe(newFile, c.link));
            const QString top = root() + "/" + QString::number(made++);
            const QString here = top + "/here";
            const QString elsewhere = top + "/elsewhere";
            const QString path = here + "/doc";
            const QString real = writeFile(elsewhere + "/real", "old");
            ASSERT_TRUE(QDir().mkpath(elsewhere + "/folder") && QDir().mkpath(here));
            ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere + "/fifo").constData(), 0600), 0);
            // What each kind of link names, in the order of Stands.
            const char *linkedTo[] = {nullptr, "real", "fifo", "folder", "gone"};
            // File, Fifo and Folder have to be handled before the last branch: File has a null
            // name in linkedTo, and the values of the other two, 5 and 6, lie past its five
            // entries. Nothing named "gone" is made, so that link dangles.
            if (c.stands == File)
                writeFile(path, "old here");
            else if (c.stands == Fifo)
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else if (c.stands == Folder)
                ASSERT_TRUE(QDir().mkpath(path + "/inside"));
            else
                ASSERT_TRUE(QFile::link(elsewhere + "/" + linkedTo[c.stands], path));
            // Both folders are recorded, since a followed link moves the work to elsewhere while
            // the link itself stands in here.
            const auto before = std::make_pair(folderContents(here), folderContents(elsewhere));

            // Makes a new writer with the case's settings for each of the two runs, one to be
            // cancelled and one to be committed.
            const auto writer = [&] {
                auto w = std::make_unique<OzPlatform::SafeFileWriter>(path);
                w->setNewFile(newFile);
                // FollowLink is left to the default.
                if (c.link == OzPlatform::ReplaceLink)
                    w->setLinkInPlace(c.link);
                return w;
            };
            const auto cancelled = writer();
            // A refusal has to come from open() already, before there is a new file to clean up.
            ASSERT_EQ(cancelled->open(), c.replaces) << qPrintable(cancelled->errorString());
            if (c.replaces) {
                // The new file stands beside what it will replace: in elsewhere when the link is
                // followed, otherwise in here. Both names are then in one folder, where a rename
                // can swap in the contents.
                EXPECT_EQ(cancelled->newPath(), (c.throughLink ? real : path) + newSuffix(newFile));
                EXPECT_TRUE(QFileInfo::exists(cancelled->newPath()));
                EXPECT_TRUE(cancelled->write("cancelled"));
            } else {
                EXPECT_EQ(cancelled->errorCode(), EINVAL);
            }
            // Also called after a failed open(), where it must change nothing.
            cancelled->cancel();
            EXPECT_EQ(std::make_pair(folderContents(here), folderContents(elsewhere)), before);

            const auto committed = writer();
            // The chain stops at the first step that fails, so a refused case ends at open() and
            // the whole must equal the case's expectation.
            EXPECT_EQ(committed->open() && committed->write("new") && committed->commit(), c.replaces);
            // The expected state is the earlier record with at most one entry changed: real when
            // the link was followed, else doc, which for a replaced link turns from "link:" into
            // "file:new".
            auto after = before;
            if (c.replaces)
                (c.throughLink ? after.second["real"] : after.first["doc"]) = "file:new";
            EXPECT_EQ(std::make_pair(folderContents(here), folderContents(elsewhere)), after);
        }
    }
}

// Two processes replacing one file at once each write a new file of their own: neither takes
// the other's away before its rename.
TEST_F(PlatformTest, SafeWritersOfTwoProcessesNeverShareANewFile)
{
    const QString folder = root() + "/w";
    const QString path = writeFile(folder + "/shared", "old");
    // The parent's writer stays open with its contents written while the child makes a complete
    // replacement. With a shared file name the child would remove or rename the parent's new file,
    // and the parent's commit would then fail.
    OzPlatform::SafeFileWriter parent(path);
    parent.setNewFile(OzPlatform::SafeFileWriter::ProcessSuffix);
    ASSERT_TRUE(parent.open());
    ASSERT_TRUE(parent.write("parent's"));
    // The child's own process id gives its new file another suffix. The lambda returns 0 for
    // success, which is what inChild() hands back for the check.
    const int child = OzTest::inChild([&] {
        OzPlatform::SafeFileWriter writer(path);
        writer.setNewFile(OzPlatform::SafeFileWriter::ProcessSuffix);
        return writer.open() && writer.write("child's") && writer.commit() ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
    EXPECT_EQ(readFile(path), QByteArray("child's"));
    // The later commit wins: it replaces the child's contents, and it does not matter that the
    // file changed after the parent's open().
    ASSERT_TRUE(parent.commit()) << qPrintable(parent.errorString());
    EXPECT_EQ(readFile(path), QByteArray("parent's"));
    const std::map<std::string, std::string> expected{{"shared", "file:parent's"}};
    EXPECT_EQ(folderContents(folder), expected);
}

// A FIFO that takes the place replaced while the new contents are written (the file a followed
// link names, or the link that gives way) is not replaced either.
TEST_F(PlatformTest, SafeWriterRefusesAFifoPutInThePlaceItReplaces)
{
    const QString real = writeFile(root() + "/elsewhere/real", "old");
    const QString link = root() + "/here/link";
    ASSERT_TRUE(QDir().mkpath(root() + "/here"));
    for (const auto mode : linkModes) {
        SCOPED_TRACE(mode == OzPlatform::ReplaceLink ? "link replaced" : "link followed");
        const QString replaced = mode == OzPlatform::ReplaceLink ? link : real;
        // The round before left a FIFO at one of the two paths, so both are cleared first; opening
        // that FIFO to write the old contents could wait for a reader.
        QFile::remove(link);
        QFile::remove(real);
        writeFile(real, "old");
        ASSERT_TRUE(QFile::link(real, link));
        OzPlatform::SafeFileWriter writer(link);
        writer.setLinkInPlace(mode);
        // Nothing is wrong with the path yet, so this succeeds, and the refusal has to come from a
        // second look in commit().
        ASSERT_TRUE(writer.open());
        EXPECT_EQ(writer.newPath(), replaced + ".new");
        ASSERT_TRUE(writer.write("newer"));
        // The exchange happens after open() and write() but before commit(), the gap in which
        // another process could act.
        ASSERT_TRUE(QFile::remove(replaced));
        ASSERT_EQ(::mkfifo(QFile::encodeName(replaced).constData(), 0600), 0);
        EXPECT_FALSE(writer.commit());
        EXPECT_EQ(writer.errorCode(), EINVAL);
        struct stat status = {};
        // lstat() looks at the path itself, so a link standing there would not pass for the FIFO
        // it names.
        ASSERT_EQ(::lstat(QFile::encodeName(replaced).constData(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        // The failed commit has to take its own new file away as well.
        EXPECT_FALSE(QFile::exists(replaced + ".new"));
    }
}

// Whether a path may be written as a regular file is told by looking, links followed to their
// end, so that nothing is opened on the way: a FIFO opened for writing would wait.
TEST_F(PlatformTest, WhatMayBeWrittenAsARegularFileIsToldByLooking)
{
    const QString file = writeFile(root() + "/sub/file", "x");
    const QString fifo = root() + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(root() + "/folder"));
    // symlink() stores the text exactly as given, which allows relative targets, names that do not
    // exist and loops.
    const auto link = [&](const char *text, const char *name) {
        return ::symlink(text, QFile::encodeName(root() + "/" + name).constData()) == 0;
    };
    ASSERT_TRUE(link("sub/middle", "relative"));
    // The text of a link counts from the link's own folder. The path "relative" leads to
    // sub/middle, whose "file" then means sub/file; counted from the root it would be a file that
    // does not exist.
    ASSERT_TRUE(link("file", "sub/middle"));
    ASSERT_TRUE(link(QFile::encodeName(file).constData(), "absolute"));
    ASSERT_TRUE(link("gone/name", "dangling"));
    ASSERT_TRUE(link("fifo", "toFifo"));
    ASSERT_TRUE(link("folder", "toFolder"));
    ASSERT_TRUE(link("loopB", "loopA"));
    ASSERT_TRUE(link("loopA", "loopB"));
    struct Case
    {
        const char *path;
        OzPlatform::LinkInPlace link;
        // The name written, relative to the root; null when refused with error.
        const char *target;
        int error;
    };
    // A name that does not exist is allowed, also at the end of a dangling link, since writing
    // could create it. The refusals differ in errno: EINVAL for what is no regular file, ELOOP for
    // links that lead to each other, ENOTDIR for a path that runs on below a file. With
    // ReplaceLink the link is not followed, so even loopA may be replaced.
    const Case cases[] = {
        {"missing", OzPlatform::FollowLink, "missing", 0},
        {"sub/file", OzPlatform::FollowLink, "sub/file", 0},
        {"relative", OzPlatform::FollowLink, "sub/file", 0},
        {"absolute", OzPlatform::FollowLink, "sub/file", 0},
        {"dangling", OzPlatform::FollowLink, "gone/name", 0},
        {"fifo", OzPlatform::FollowLink, nullptr, EINVAL},
        {"toFifo", OzPlatform::FollowLink, nullptr, EINVAL},
        {"folder", OzPlatform::FollowLink, nullptr, EINVAL},
        {"toFolder", OzPlatform::FollowLink, nullptr, EINVAL},
        {"loopA", OzPlatform::FollowLink, nullptr, ELOOP},
        {"sub/file/below", OzPlatform::FollowLink, nullptr, ENOTDIR},
        // A link that gives way is what is replaced, whatever it names.
        {"toFifo", OzPlatform::ReplaceLink, "toFifo", 0},
        {"loopA", OzPlatform::ReplaceLink, "loopA", 0},
        {"fifo", OzPlatform::ReplaceLink, nullptr, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.link == OzPlatform::ReplaceLink ? ", link replaced" : ""));
        QString target;
        // Reset so that an error left by an earlier call cannot meet the expectation by chance.
        errno = 0;
        const bool allowed = OzPlatform::mayWriteAsRegularFile(root() + "/" + c.path, &target, c.link);
        EXPECT_EQ(allowed, c.target != nullptr);
        if (c.target) {
            // Cleaned because the target may be put together from link texts; the comparison is
            // about the place and not the spelling.
            EXPECT_EQ(QDir::cleanPath(target), root() + "/" + c.target);
        } else {
            EXPECT_EQ(errno, c.error);
        }
    }
    // Opening for writing asks the same first, so a FIFO with a reader is not even opened: a
    // writer that came and went would leave the reader a hang-up.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    errno = 0;
    EXPECT_EQ(OzPlatform::openRegularFile(root() + "/toFifo", O_WRONLY | O_CREAT | O_TRUNC), -1);
    EXPECT_EQ(errno, EINVAL);
    // No POLLIN is expected, but poll() reports a hang-up even when it is not asked for. A writer
    // that had opened and closed the FIFO would make the result 1 instead of 0. The zero timeout
    // makes this a look without waiting.
    pollfd watch{reader, POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0) << "the FIFO was opened for writing";
    ::close(reader);
}

TEST_F(PlatformTest, RegularFileOpenerTakesExtraFlagsForTheFile)
{
    const QString target = writeFile(root() + "/target", "bytes");
    const QString link = root() + "/link";
    ASSERT_TRUE(QFile::link(target, link));

    QFile followed;
    // Without extra flags a link is followed to its file.
    ASSERT_TRUE(OzPlatform::openRegularFile(followed, link));
    EXPECT_EQ(followed.readAll(), QByteArray("bytes"));

    QFile refused;
    errno = 0;
    // O_NOFOLLOW makes the system refuse a link as the last part of the path with ELOOP, and the
    // QFile must then stay closed.
    EXPECT_FALSE(OzPlatform::openRegularFile(refused, link, O_NOFOLLOW));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(refused.isOpen());

    QFile direct;
    // The same flag makes no difference to a regular file, and it must not change the open mode
    // the QFile reports.
    ASSERT_TRUE(OzPlatform::openRegularFile(direct, target, O_NOFOLLOW));
    EXPECT_EQ(direct.openMode(), QIODevice::ReadOnly);
    EXPECT_EQ(direct.readAll(), QByteArray("bytes"));
}

TEST_F(PlatformTest, ModalSeamAnswersAndRecords)
{
    OzTest::ModalAnswerer answerer;
    // One answer is queued for three boxes. The first question takes it; with the queue empty, the
    // warning gives Ok and the last question gives Yes, the default button passed to it.
    answerer.enqueue(QMessageBox::No);
    EXPECT_EQ(OzPlatform::question(nullptr, QStringLiteral("Delete"), QStringLiteral("Sure?")), QMessageBox::No);
    EXPECT_EQ(OzPlatform::warning(nullptr, QStringLiteral("Error"), QStringLiteral("<p>Bad.<p>")), QMessageBox::Ok);
    EXPECT_EQ(OzPlatform::question(nullptr, QStringLiteral("Q"), QStringLiteral("?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::Yes);
    // Asserted because at(1) below needs the entries to exist.
    ASSERT_EQ(answerer.boxes().size(), 3);
    EXPECT_EQ(answerer.boxes().at(1).icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.boxes().at(1).title, QStringLiteral("Error"));
    EXPECT_EQ(answerer.boxes().at(1).text, QStringLiteral("<p>Bad.<p>"));
}

TEST_F(PlatformTest, NestedModalAnswererHandsBackWhenItGoes)
{
    OzTest::ModalAnswerer outer(QMessageBox::Yes);
    {
        // The newer answerer takes the questions while it lives, so its No comes back although the
        // outer one would say Yes.
        OzTest::ModalAnswerer inner(QMessageBox::No);
        EXPECT_EQ(OzPlatform::question(nullptr, QStringLiteral("Q"), QStringLiteral("?")), QMessageBox::No);
    }
    // Without the outer answerer this box would wait for a user that never comes.
    EXPECT_EQ(OzPlatform::question(nullptr, QStringLiteral("Q"), QStringLiteral("?")), QMessageBox::Yes);
    // The outer answerer records its own box and not the one the inner answerer took.
    EXPECT_EQ(outer.boxes().size(), 1);
}

TEST_F(PlatformTest, FakeDeviceTableIsUsedAndRestored)
{
    // Taken as a copy, because the table itself changes while the fake device lives.
    const OzPlatform::DeviceCalls before = OzPlatform::deviceCalls();
    {
        OzTest::FakeDevice device;
        device.onOpen = [](const char *, int) { return 42; };
        // The result mixes both inputs, so a single number shows that they arrive: request 100
        // plus descriptor 42 gives 142.
        device.onIoctl = [](int fd, unsigned long request, void *argument) {
            *static_cast<int *>(argument) = int(request) + fd;
            return 0;
        };
        device.onClose = [](int) { return 0; };
        const OzPlatform::DeviceCalls &calls = OzPlatform::deviceCalls();
        const int fd = calls.open("/dev/fake", O_RDONLY);
        int value = 0;
        EXPECT_EQ(calls.ioctl(fd, 100, &value), 0);
        EXPECT_EQ(value, 142);
        calls.close(fd);
        ASSERT_EQ(device.ioctls().size(), 1);
        EXPECT_EQ(device.ioctls().first().request, 100u);
        EXPECT_EQ(device.opened(), QList<QByteArray>{"/dev/fake"});
        EXPECT_EQ(device.closed(), QList<int>{42});
    }
    // Comparing one entry of the table is enough to show that the fake's function is gone again.
    EXPECT_EQ(OzPlatform::deviceCalls().open, before.open);
}

// Keeps the button of each press in the order of arrival, so a test can tell a left press followed
// by a right one from a single press.
class PressRecorder : public QWidget
{
public:
    QList<Qt::MouseButton> presses;

protected:
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->button()); }
};

TEST_F(PlatformTest, HeldPenBecomesRightPress)
{
    PressRecorder widget;
    widget.resize(100, 100);
    QPEApplication::setStylusOperation(&widget, QPEApplication::RightOnHold);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // The left press is delivered at once and the right one after the pen has been held for a
    // while. Waiting for the count with a generous limit keeps the test from depending on the
    // exact hold time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.presses.size() == 2; }, 5000));
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(widget.presses, (QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton}));

    widget.presses.clear();
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // The click has released the pen already, so no right press may follow. The wait gives a hold
    // timer that was not stopped time to show itself.
    QTest::qWait(700);
    EXPECT_EQ(widget.presses, QList<Qt::MouseButton>{Qt::LeftButton});

    widget.presses.clear();
    // The same long hold as in the first part must now give the left press alone.
    QPEApplication::setStylusOperation(&widget, QPEApplication::LeftOnly);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::qWait(700);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(widget.presses, QList<Qt::MouseButton>{Qt::LeftButton});
}

// A dialog as a program shows it for its main window: a button that a dialog presses on Return,
// and a list that takes the device's OK key for its rows when it wants it.
class MainDialog : public QDialog
{
public:
    // The layout, button and list get the dialog as their parent, so they are deleted with it.
    explicit MainDialog(bool listTakesOk)
    {
        auto *layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("Add"), this);
        layout->addWidget(button);
        list = new OkTakingList(listTakesOk, this);
        layout->addWidget(list);
    }

    // A list that can either use up the OK key or leave it to the dialog, which decides whether
    // the dialog closes.
    class OkTakingList : public QTreeWidget
    {
    public:
        OkTakingList(bool takesOk, QWidget *parent) : QTreeWidget(parent), m_takesOk(takesOk) {}
        int okPresses = 0;

    protected:
        void keyPressEvent(QKeyEvent *event) override
        {
            // Returning without calling the base class leaves the event accepted, so it does not
            // travel up to the dialog. In the other case the base class sees a key it has no use
            // for, and the event goes on to the parent.
            if (m_takesOk && event->key() == Qt::Key_F33) {
                ++okPresses;
                return;
            }
            QTreeWidget::keyPressEvent(event);
        }

    private:
        bool m_takesOk;
    };

    QPushButton *button;
    OkTakingList *list;
};

TEST_F(PlatformTest, MainDialogIsAcceptedByOkKeyOrCtrlReturnAndRejectedByEscape)
{
    // The key handling belongs to QPEApplication, so the test cannot go on with a plain
    // QCoreApplication.
    auto *app = qobject_cast<QPEApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // A dialog that closes is the last window, which could otherwise end the application in the
    // middle of the loop. The last line of the test turns this back on.
    app->setQuitOnLastWindowClosed(false);
    enum Focus { OnButton, OnList };
    const struct
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Focus focus;
        bool listTakesOk;
        int result; // -1: still open
    } cases[] = {
        {"Ctrl+Return on the button", Qt::Key_Return, Qt::ControlModifier, OnButton, false, QDialog::Accepted},
        {"Ctrl+Return on the list", Qt::Key_Return, Qt::ControlModifier, OnList, false, QDialog::Accepted},
        {"Ctrl+Enter on the list", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, OnList, false,
         QDialog::Accepted},
        {"OK key the list leaves", Qt::Key_F33, Qt::NoModifier, OnList, false, QDialog::Accepted},
        {"OK key the list takes", Qt::Key_F33, Qt::NoModifier, OnList, true, -1},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, OnList, false, QDialog::Rejected},
        {"plain Return on the list", Qt::Key_Return, Qt::NoModifier, OnList, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MainDialog dialog(c.listTakesOk);
        int buttonClicks = 0;
        QObject::connect(dialog.button, &QPushButton::clicked, [&] { ++buttonClicks; });
        // Connected before the dialog is shown, so that no end of it is missed.
        QSignalSpy finished(&dialog, &QDialog::finished);
        app->showMainWidget(&dialog, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The cast gives both branches of the conditional one common type.
        QWidget *focus = c.focus == OnButton ? static_cast<QWidget *>(dialog.button) : dialog.list;
        focus->setFocus();
        QTest::keyClick(focus, c.key, c.modifiers);
        // A negative result means the key must leave the dialog open, so it has to be visible
        // still and must not have reported an end.
        if (c.result < 0) {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(finished.isEmpty());
        } else {
            // Exactly one signal: a key handled both by the application and by the dialog would
            // end it twice.
            ASSERT_EQ(finished.size(), 1);
            EXPECT_EQ(finished.at(0).at(0).toInt(), c.result);
            EXPECT_FALSE(dialog.isVisible());
        }
        // The one case with a list that takes the key also sends it, so the list must count one
        // press there and none elsewhere.
        EXPECT_EQ(dialog.list->okPresses, c.listTakesOk ? 1 : 0);
        // A modified Return accepts; it does not press the button that has the focus.
        if (c.modifiers & Qt::ControlModifier) {
            EXPECT_EQ(buttonClicks, 0);
        }
    }
    // Shown a second time, the dialog is accepted once per key, not once per showing.
    MainDialog dialog(false);
    // Showing the dialog twice must not install the key handling twice, which would give two
    // accepted signals for one key.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    app->showMainWidget(&dialog, true);
    app->showMainWidget(&dialog, true);
    QTest::keyClick(dialog.list, Qt::Key_F33);
    EXPECT_EQ(accepted.size(), 1);
    app->setQuitOnLastWindowClosed(true);
}

TEST_F(PlatformTest, VolumeChangeMessageRaisesSignal)
{
    auto *app = qobject_cast<QPEApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // As a bool, and as the 32-bit integer the volume senders write.
    for (const QByteArray &data : {QByteArray("\x01", 1), QByteArray("\0\0\0\x01", 4), QByteArray("\0\0\0\0", 4)}) {
        // A new spy for each message, so that at(0) belongs to this one. It has to be watching
        // before the message is sent.
        QSignalSpy spy(app, &QPEApplication::volumeChanged);
        QCopChannel::send("QPE/System", "volumeChange(bool)", data);
        // The signal is expected from the event loop after send() has returned; wait() counts only
        // what arrives while it runs.
        ASSERT_TRUE(spy.wait(2000));
        // The expected value is read from the last byte, the lowest of the four in big-endian
        // order: 00 00 00 01 gives true and four zero bytes give false. The single byte 01 follows
        // the same rule.
        EXPECT_EQ(spy.at(0).at(0).toBool(), data.endsWith('\x01')) << data.toHex().constData();
    }
}

} // namespace
