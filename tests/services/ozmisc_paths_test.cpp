/*
 * Covers the OzMisc functions that work on names and paths: checking and repairing file names,
 * resolving links, probing whether a file can be created, and choosing temporary folders and
 * module names. The name cases are pure text and use no fixture. The others work below the
 * temporary root, where they build files, folders and links before asking. Device paths such as
 * /tmp and /mnt/cf are looked up below sysRoot().
 */
#include <oz/ozmisc.h>

#include "environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expected canonical paths start from realRoot() and not root(), because the temporary folder may
// itself lie behind a link.
class OzMiscPathsTest : public OzTest::Environment
{
protected:
    // The temporary root with its links resolved, as canonical paths give it.
    QString realRoot() const { return QFileInfo(root()).canonicalFilePath(); }
};

TEST(OzMiscFileNames, EveryForbiddenCharacterMakesANameInvalid)
{
    // Twelve characters come from the literal, with the escaped quote and backslash counting one
    // each; the yen sign and the tab make fourteen.
    const QString forbidden = QStringLiteral(".*/|'?;:\"<>\\") + QChar(0x00A5) + QLatin1Char('\t');
    // A slip in the escapes would silently drop a character from the loop, so the count is fixed
    // first.
    ASSERT_EQ(forbidden.size(), 14);
    for (const QChar c : forbidden) {
        // The character stands alone, at the end, at the start and in the middle, so a check of
        // just one position would fail.
        for (const QString &name : {QString(c), QStringLiteral("ab") + c, c + QStringLiteral("ab"),
                                    QStringLiteral("a") + c + QStringLiteral("b")}) {
            EXPECT_TRUE(OzMisc::invalidFileName(name)) << c.unicode();
            // Each name holds a single kind of forbidden character, so replacing that one gives
            // the whole expected answer: "ab:" becomes "ab_".
            EXPECT_EQ(OzMisc::getValidFileName(name), QString(name).replace(c, QLatin1Char('_')));
        }
    }
}

// The empty name counts as valid and stays empty; a caller that needs a name has to test for that
// itself. Letters outside ASCII, spaces, commas and plus signs pass too.
TEST(OzMiscFileNames, AllowedNamesStayValid)
{
    for (const QString &name : {QString(), QStringLiteral(""), QStringLiteral("Memo 2024-01_a"),
                                QStringLiteral("Ab9 -_"), QStringLiteral("日本語"), QStringLiteral("a,b+c")}) {
        EXPECT_FALSE(OzMisc::invalidFileName(name)) << qPrintable(name);
        EXPECT_EQ(OzMisc::getValidFileName(name), name);
    }
}

// Neighbouring characters are not merged, so the length stays the same: "..." gives three
// underscores.
TEST(OzMiscFileNames, ValidNameReplacesEachCharacterByOneUnderscore)
{
    struct Case { QString name; QString valid; };
    const Case cases[] = {
        {QStringLiteral("a:b*c"), QStringLiteral("a_b_c")},
        {QStringLiteral("..."), QStringLiteral("___")},
        {QStringLiteral("x/y\\z"), QStringLiteral("x_y_z")},
        {QStringLiteral("price ") + QChar(0x00A5) + QStringLiteral("5"), QStringLiteral("price _5")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OzMisc::getValidFileName(c.name), c.valid) << qPrintable(c.name);
}

// Links at the end of a path and links among its folders are both resolved, and a path whose
// target is missing still gets a useful answer.
TEST_F(OzMiscPathsTest, CanonicalPathFollowsOneLink)
{
    ASSERT_TRUE(QDir().mkpath(root() + QLatin1String("/real/sub")));
    writeFile(root() + QLatin1String("/real/file.txt"), "x");
    QDir dir(root());
    ASSERT_TRUE(QFile::link(root() + QLatin1String("/real/sub"), root() + QLatin1String("/toSub")));
    ASSERT_TRUE(QFile::link(root() + QLatin1String("/real/file.txt"), root() + QLatin1String("/toFile")));
    // A relative target counts from the link's own folder, not from the working folder.
    ASSERT_EQ(::symlink("real/file.txt", QFile::encodeName(root() + QLatin1String("/relFile")).constData()), 0);
    // The target does not exist, and for such a file QFileInfo::canonicalFilePath() returns an
    // empty string. The expected answer is the path the link names all the same.
    ASSERT_EQ(::symlink("real/gone.txt", QFile::encodeName(root() + QLatin1String("/dangling")).constData()), 0);
    // A link to a folder, for the rows in which the link is in the middle of the path.
    ASSERT_TRUE(QFile::link(root() + QLatin1String("/real"), root() + QLatin1String("/toReal")));

    const QString real = realRoot();
    struct Case { const char *path; QString canonical; };
    // In the row with "..", toReal leads to real, sub and ".." cancel out, and real/file.txt
    // remains. A trailing slash is dropped as well.
    const Case cases[] = {
        {"/toSub", real + QLatin1String("/real/sub")},
        {"/toFile", real + QLatin1String("/real/file.txt")},
        {"/relFile", real + QLatin1String("/real/file.txt")},
        {"/dangling", real + QLatin1String("/real/gone.txt")},
        {"/real/sub/", real + QLatin1String("/real/sub")},
        {"/real/missing.txt", real + QLatin1String("/real/missing.txt")},
        {"/toReal/file.txt", real + QLatin1String("/real/file.txt")},
        {"/toReal/sub/../file.txt", real + QLatin1String("/real/file.txt")},
        // A folder that does not exist yet keeps the cleaned absolute path.
        {"/nofolder/deeper/new.txt", real + QLatin1String("/nofolder/deeper/new.txt")},
        {"/nofolder/./x/../new.txt", real + QLatin1String("/nofolder/new.txt")},
    };
    for (const Case &c : cases) {
        // Starting from the resolved root leaves the links made above as the ones that can change
        // the path.
        const QString path = real + QLatin1String(c.path);
        EXPECT_EQ(OzMisc::getCanonicalPath(path), c.canonical) << c.path;
    }
}

// "/" has no parent folder to resolve and comes back as it is; an empty path stays empty instead
// of becoming the working folder.
TEST_F(OzMiscPathsTest, CanonicalPathOfRootAndRelativePaths)
{
    EXPECT_EQ(OzMisc::getCanonicalPath(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(OzMisc::getCanonicalPath(QString()), QString());
    // The working folder belongs to the whole process, so it is saved here and set back for the
    // tests that follow.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root()));
    // new.txt does not exist, yet its folder does: the folder is resolved and the name is put
    // behind it.
    EXPECT_EQ(OzMisc::getCanonicalPath(QStringLiteral("new.txt")), realRoot() + QLatin1String("/new.txt"));
    QDir::setCurrent(saved);
}

// The answer is about the name being free. An existing file gives false and keeps its content; a
// free name gives true and must still be free afterwards.
TEST_F(OzMiscPathsTest, CreateProbeAnswersAndLeavesNothingBehind)
{
    const QString existing = writeFile(root() + QLatin1String("/exists.txt"), "x");
    const QString free = root() + QLatin1String("/free.txt");
    EXPECT_FALSE(OzMisc::canCreateTheFile(existing));
    EXPECT_EQ(readFile(existing), QByteArray("x"));
    EXPECT_TRUE(OzMisc::canCreateTheFile(free));
    EXPECT_FALSE(QFileInfo::exists(free));
    // Looks for leftovers under related names too, hidden ones included: a file called ".free"
    // would be found by the filter.
    EXPECT_TRUE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .filter(QStringLiteral("free")).isEmpty());
    // Other failures are left to the caller's own operation.
    EXPECT_TRUE(OzMisc::canCreateTheFile(root() + QLatin1String("/missing/folder/x.txt")));
    // The link leads nowhere, so QFileInfo::exists() would call the name free, but the folder
    // already holds an entry of that name. The probe must answer false.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root() + QLatin1String("/link")).constData()), 0);
    EXPECT_FALSE(OzMisc::canCreateTheFile(root() + QLatin1String("/link")));
}

// Only an existing name makes the probe false; a create that fails for any other reason (a
// folder that is a file, a name too long, a folder without write permission) is left to the
// caller's own write to report. The first two fail for root as well.
TEST_F(OzMiscPathsTest, CreateProbeIsTrueForEveryOtherFailure)
{
    const QString file = writeFile(root() + QLatin1String("/plain.txt"), "x");
    struct Case
    {
        const char *what;
        QString path;
    };
    // 300 characters exceed the 255 bytes that common Linux file systems allow for one name.
    const Case cases[] = {
        {"a file in the folder's place", file + QLatin1String("/x.txt")},
        {"a name longer than the system takes", root() + QLatin1Char('/') + QString(300, QLatin1Char('n'))},
    };
    for (const Case &c : cases) {
        // Adds the row's description to a failure inside the loop, since the path alone says
        // little about the case.
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(OzMisc::canCreateTheFile(c.path));
        EXPECT_FALSE(QFileInfo::exists(c.path));
    }
    EXPECT_EQ(readFile(file), QByteArray("x"));

    // Root may write whatever the permission bits say, so this part means something just for an
    // ordinary user.
    if (::geteuid() != 0) {
        const QString folder = root() + QLatin1String("/ro");
        ASSERT_TRUE(QDir().mkpath(folder));
        // 0555 leaves reading and entering but takes writing away. The mode is put back to 0755 at
        // the end so that the folder is not left read-only.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        EXPECT_TRUE(OzMisc::canCreateTheFile(folder + QLatin1String("/x.txt")));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
}

// The limit is 102400 bytes, 100 times 1024: 102399 still goes to the small folder and 102400 to
// the large one. An enum value outside the named ones counts as large.
TEST_F(OzMiscPathsTest, TemporaryFoldersBySize)
{
    // Both folders are device paths, below $OZ_SYSROOT.
    const QString small = sysRoot() + QLatin1String("/tmp");
    const QString large = sysRoot() + QLatin1String("/home/tmp");
    EXPECT_EQ(QString::fromLocal8Bit(OzMisc::getTmpPath(OzMisc::SmallFile)), small);
    EXPECT_EQ(QString::fromLocal8Bit(OzMisc::getTmpPath(OzMisc::LargeFile)), large);
    EXPECT_EQ(QString::fromLocal8Bit(OzMisc::getTmpPath(OzMisc::RequiredSize(7))), large);
    EXPECT_EQ(QString::fromLocal8Bit(OzMisc::getTmpPath(quint64(0))), small);
    EXPECT_EQ(QString::fromLocal8Bit(OzMisc::getTmpPath(quint64(102399))), small);
    EXPECT_EQ(QString::fromLocal8Bit(OzMisc::getTmpPath(quint64(102400))), large);
    // The conversion comes before the shift, because shifting a plain int by 40 bits is undefined.
    EXPECT_EQ(QString::fromLocal8Bit(OzMisc::getTmpPath(quint64(1) << 40)), large);
    EXPECT_EQ(OzMisc::getObexTmpPath(), large + QLatin1String("/obex"));
    // The string stays valid after later calls.
    const char *first = OzMisc::getTmpPath(OzMisc::LargeFile);
    OzMisc::getTmpPath(OzMisc::LargeFile);
    EXPECT_EQ(QString::fromLocal8Bit(first), large);
    // Asking for the path does not create the folder, so a caller must not expect it to exist.
    EXPECT_FALSE(QFileInfo::exists(large));
}

// The prefix is compared without regard to where a folder name ends, so /mnt/cfx counts as CF and
// /mnt/card2 as SD. Whatever matches no prefix, the empty path included, is "Int.".
TEST_F(OzMiscPathsTest, ModuleNameByPathPrefix)
{
    struct Case { const char *path; const char *module; };
    const Case cases[] = {
        {"/mnt/cf/a.jpg", "CF"}, {"/mnt/cfx/a", "CF"}, {"/usr/mnt.rom/cf/x", "CF"},
        {"/mnt/card/a", "SD"}, {"/mnt/card2/a", "SD"}, {"/usr/mnt.rom/card/b", "SD"},
        {"/home/zaurus/Documents/a", "Int."}, {"/mnt/net/a", "Int."}, {"", "Int."},
    };
    for (const Case &c : cases) {
        // The empty row stays an empty string; with sysRoot() in front it would test a folder
        // instead.
        const QString path = c.path[0] ? sysRoot() + QLatin1String(c.path) : QString();
        EXPECT_EQ(OzMisc::moduleNameFromPath(path), QLatin1String(c.module)) << c.path;
    }
}

} // namespace
