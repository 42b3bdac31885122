/*
 * Checks what OzxConfig leaves on disk after a save that succeeds or fails. Tests select a group,
 * write entries, call write() and compare the file's exact bytes, or read them back through a
 * separate Config. The text goes to a neighbouring ".new" file that is then renamed over the
 * target, which is why failure tests look for an intact old file and no ".new" beside it.
 * ModalAnswerer collects message boxes, since running out of room is shown to the user while a
 * failed creation or rename is told by the return value alone.
 */
#include <oz/ozxconfig.h>

#include "environment.h"
#include "modalanswerer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class OzxConfigTest : public OzTest::Environment
{
protected:
    // Builds the path that a plain configuration name stands for: "order" gives order.conf in the
    // settings folder.
    QString path(const QString &name) const { return settingsDir() + QLatin1Char('/') + name + QLatin1String(".conf"); }
};

TEST_F(OzxConfigTest, WritesGroupsAndKeysInOrderAsUtf8)
{
    OzxConfig config(QStringLiteral("order"));
    // Groups and keys go in backwards, B before A and y before x, so the expected file can only
    // come from sorting and not from insertion order.
    for (const char *group : {"B", "A"}) {
        config.setGroup(QLatin1String(group));
        // The value names its group and key, such as "Bx", so an entry saved under the wrong
        // heading would show.
        config.writeEntry(QStringLiteral("y"), QStringLiteral("%1y").arg(QLatin1String(group)));
        config.writeEntry(QStringLiteral("x"), QStringLiteral("%1x").arg(QLatin1String(group)));
    }
    config.setGroup(QStringLiteral("C"));
    config.writeEntry(QStringLiteral("name"), QString::fromUtf8("日本語 ü"));
    ASSERT_TRUE(config.write());
    EXPECT_EQ(readFile(path(QStringLiteral("order"))),
              QByteArray("[A]\nx = Ax\ny = Ay\n[B]\nx = Bx\ny = By\n[C]\nname = ") + QString::fromUtf8("日本語 ü").toUtf8()
                  + "\n");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("order")) + QLatin1String(".new")));
}

TEST_F(OzxConfigTest, AnEmptyConfigurationWritesAnEmptyFile)
{
    writeFile(path(QStringLiteral("empty")), "");
    OzxConfig config(QStringLiteral("empty"));
    // No group was ever set. The save still has to succeed and leave a file of zero bytes, not
    // remove it or add a blank line.
    ASSERT_TRUE(config.write());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("empty"))));
    EXPECT_EQ(readFile(path(QStringLiteral("empty"))), QByteArray());
}

TEST_F(OzxConfigTest, ValuesAndKeysThatWouldBreakALineReadBackWhole)
{
    // The key contains the separator itself, so an unescaped line would be ambiguous about where
    // the value begins. The value adds outer blanks, a line break, a backslash and brackets.
    const QString key = QStringLiteral("a = b");
    const QString value = QStringLiteral(" two\nlines \\ [x] ");
    {
        OzxConfig config(QStringLiteral("escaped"));
        config.setGroup(QStringLiteral("G"));
        config.writeEntry(key, value);
        config.writeEntry(QStringLiteral("#hash"), QStringLiteral("v"));
        ASSERT_TRUE(config.write());
    }
    const QByteArray text = readFile(path(QStringLiteral("escaped")));
    // One heading and two entries make three line ends. A fourth would mean that the break inside
    // the value was written raw.
    EXPECT_EQ(text.count('\n'), 3) << text.constData();
    // A fresh object takes its values from the file, so this tests the escaping in both directions
    // and not what the writer still holds in memory.
    Config reread(QStringLiteral("escaped"));
    reread.setGroup(QStringLiteral("G"));
    EXPECT_EQ(reread.readEntry(key), value);
    EXPECT_EQ(reread.readEntry(QStringLiteral("#hash")), QStringLiteral("v"));
}

TEST_F(OzxConfigTest, MergeOverwritesOrFillsIn)
{
    // QMap iterates in key order, so "Add" is merged before "Net" although it is listed second.
    const QMap<QString, QMap<QString, QString>> data{
        {QStringLiteral("Net"), {{QStringLiteral("host"), QStringLiteral("new")}, {QStringLiteral("port"), QStringLiteral("80")}}},
        {QStringLiteral("Add"), {{QStringLiteral("k"), QStringLiteral("v")}}},
    };
    struct Case
    {
        bool overwrite;
        const char *host;
    };
    // Only host exists on both sides, so it alone depends on the flag: false keeps "old", true
    // takes "new". The port is added and keep survives in both cases.
    for (const Case &c : {Case{false, "old"}, Case{true, "new"}}) {
        // Written anew for each case, because the previous pass saved its merged result under this
        // name.
        writeFile(path(QStringLiteral("merge")), "[Net]\nhost = old\nkeep = 1\n");
        OzxConfig config(QStringLiteral("merge"));
        const auto copy = data;
        config.merge(data, c.overwrite);
        EXPECT_EQ(data, copy);
        // The last group of the data, in name order, stays current.
        EXPECT_EQ(config.readEntry(QStringLiteral("host")), QLatin1String(c.host)) << c.overwrite;
        config.setGroup(QStringLiteral("Add"));
        EXPECT_EQ(config.readEntry(QStringLiteral("k")), QStringLiteral("v"));
        config.setGroup(QStringLiteral("Net"));
        EXPECT_EQ(config.readEntry(QStringLiteral("port")), QStringLiteral("80"));
        EXPECT_EQ(config.readEntry(QStringLiteral("keep")), QStringLiteral("1"));
        ASSERT_TRUE(config.write());
        EXPECT_EQ(readFile(path(QStringLiteral("merge"))),
                  QByteArray("[Add]\nk = v\n[Net]\nhost = ") + c.host + "\nkeep = 1\nport = 80\n");
    }
}

TEST_F(OzxConfigTest, AWriteUnderANewNameMovesLaterWritesThere)
{
    OzxConfig config(QStringLiteral("first"));
    config.setGroup(QStringLiteral("G"));
    config.writeEntry(QStringLiteral("k"), QStringLiteral("1"));
    ASSERT_TRUE(config.write());
    const QString other = root() + QLatin1String("/elsewhere/second.conf");
    config.writeEntry(QStringLiteral("k"), QStringLiteral("2"));
    // The given path becomes the object's own on success. The next write() without a name
    // therefore turns k = 2 into k = 3 here, while the first file stays at 1.
    ASSERT_TRUE(config.write(other));
    config.writeEntry(QStringLiteral("k"), QStringLiteral("3"));
    ASSERT_TRUE(config.write());
    EXPECT_EQ(readFile(path(QStringLiteral("first"))), QByteArray("[G]\nk = 1\n"));
    EXPECT_EQ(readFile(other), QByteArray("[G]\nk = 3\n"));
}

TEST_F(OzxConfigTest, TheReplacementKeepsTheOldFilesMode)
{
    const QString file = writeFile(path(QStringLiteral("secret")), "[G]\npassword = a\n");
    // A rename puts a different file in place, so the old mode has to be carried over or the
    // password could become readable to others.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    OzxConfig config(QStringLiteral("secret"));
    config.setGroup(QStringLiteral("G"));
    config.writeEntry(QStringLiteral("password"), QStringLiteral("b"));
    ASSERT_TRUE(config.write());
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask covers the set-id and sticky bits as well as the permissions, so none of those may
    // appear either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(OzxConfigTest, ANewFileThatCannotBeCreatedIsReported)
{
    // A file where the folder should be: no ".new" can be made, not even by root.
    writeFile(root() + QLatin1String("/blocked"), "x");
    OzxConfig config(root() + QLatin1String("/blocked/file.conf"), Config::File);
    config.setGroup(QStringLiteral("G"));
    config.writeEntry(QStringLiteral("k"), QStringLiteral("v"));
    OzTest::ModalAnswerer answerer;
    EXPECT_FALSE(config.write());
    EXPECT_TRUE(answerer.boxes().isEmpty());
    // No group is current afterwards.
    EXPECT_FALSE(config.hasKey(QStringLiteral("k")));
    // Only the selection was lost. The entry is still in memory, so a caller can choose the group
    // again and retry the save.
    config.setGroup(QStringLiteral("G"));
    EXPECT_TRUE(config.hasKey(QStringLiteral("k")));
}

// Lets writes grow files to at most limit bytes while it lives, as a full file system would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        // Growing a file past the limit raises SIGXFSZ, which ends the process by default. When it
        // is ignored the write fails with an error instead, and the code under test can handle
        // that.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        struct rlimit small = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        small.rlim_cur = limit;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // Comes after the limit is lifted, so no write can meet the small limit with the default
        // signal action back in force.
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Tests check this before saving, since without the limit the write would succeed and the
    // failure path would not run.
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved = {};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

TEST_F(OzxConfigTest, AFullFileSystemIsShownAndKeepsTheOldFile)
{
    const QByteArray old = "[G]\nk = old\n";
    const QString file = writeFile(path(QStringLiteral("full")), old);
    OzxConfig config(QStringLiteral("full"));
    config.setGroup(QStringLiteral("G"));
    // The new text needs 4105 bytes, far above the limit of 100, while the old file has only 12.
    config.writeEntry(QStringLiteral("k"), QString(4096, QLatin1Char('x')));
    OzTest::ModalAnswerer answerer;
    bool written = true;
    {
        // The limit applies to the whole process, so its block holds little more than the save.
        // Other file output, including the second save below, must not run into it.
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        written = config.write();
    }
    EXPECT_FALSE(written);
    // Stops the test if no box was recorded, because first() needs a list that is not empty.
    ASSERT_EQ(answerer.boxes().size(), 1);
    const OzTest::ModalAnswerer::Box &box = answerer.boxes().first();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, OzxConfig::tr("Out of Space"));
    EXPECT_EQ(box.text, OzxConfig::tr("There was a problem creating\nConfiguration Information \nfor this program.\n\n"
                                      "Please free up some space and\ntry again."));
    EXPECT_EQ(readFile(file), old);
    EXPECT_FALSE(QFileInfo::exists(file + QLatin1String(".new")));
    // With room again the same object saves.
    EXPECT_TRUE(config.write());
    EXPECT_EQ(readFile(file), QByteArray("[G]\nk = ") + QByteArray(4096, 'x') + '\n');
}

TEST_F(OzxConfigTest, AFileThatCouldNotBeReadIsNotReplaced)
{
    // At 5 MiB the file is one that OzxConfig declines to load, which leaves the object invalid
    // but still usable for new entries.
    const QString file = writeFile(path(QStringLiteral("huge")), QByteArray(5 * 1024 * 1024, '#'));
    OzxConfig config(QStringLiteral("huge"));
    ASSERT_FALSE(config.isValid());
    config.setGroup(QStringLiteral("G"));
    config.writeEntry(QStringLiteral("k"), QStringLiteral("v"));
    // Refused because the object never held the file's content, so saving would replace all of it
    // with the single new entry.
    EXPECT_FALSE(config.write());
    EXPECT_EQ(QFileInfo(file).size(), 5 * 1024 * 1024);
    // Under another name it is saved.
    EXPECT_TRUE(config.write(path(QStringLiteral("other"))));
    EXPECT_EQ(readFile(path(QStringLiteral("other"))), QByteArray("[G]\nk = v\n"));
}

TEST_F(OzxConfigTest, AFailedRenameKeepsWhatWasThere)
{
    // A folder stands where the file should go: the rename cannot replace it.
    const QString target = settingsDir() + QLatin1String("/dir.conf");
    // The inner folder makes the target a directory with content, and its survival shows that
    // nothing was cleared away to make room.
    ASSERT_TRUE(QDir().mkpath(target + QLatin1String("/inside")));
    OzxConfig config(QStringLiteral("new"));
    config.setGroup(QStringLiteral("G"));
    config.writeEntry(QStringLiteral("k"), QStringLiteral("v"));
    OzTest::ModalAnswerer answerer;
    EXPECT_FALSE(config.write(target));
    EXPECT_TRUE(answerer.boxes().isEmpty());
    EXPECT_TRUE(QFileInfo(target + QLatin1String("/inside")).isDir());
    // The new file had already been written when the rename failed, so write() has to remove it
    // again.
    EXPECT_FALSE(QFileInfo::exists(target + QLatin1String(".new")));
}

} // namespace
