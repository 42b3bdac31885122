/*
 * Tests the settings class Config against real files in a temporary environment. A Config reads
 * its file when constructed, keeps changes in memory and saves them on write() or on destruction,
 * which is why many tests put the writer in an inner block before a second Config reads the file
 * back. The tests cover escaping, group selection, values written by hand, and saves that must
 * leave the old file intact. Each save goes through a neighbouring .new file, and several tests
 * check that none is left behind.
 */
#include <qpe/config.h>

#include "environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

namespace {

class ConfigTest : public OzTest::Environment
{
protected:
    // Gives the path at which a Config built from a bare name keeps its file, so that tests can
    // prepare or inspect it directly.
    QString userFile(const char *name) const { return settingsDir() + QLatin1Char('/') + QLatin1String(name) + ".conf"; }
};

// A Config that exposes what a derived writer sees.
class InspectableConfig : public Config
{
public:
    using Config::Config;
    // The inherited iterator git points at the current group; the end of the map means there is
    // none. Its key must not be read in that state, hence the check in currentGroup().
    bool hasCurrentGroup() const { return git != groups.end(); }
    QString currentGroup() const { return hasCurrentGroup() ? git.key() : QString(); }
    QString fileName() const { return filename; }
};

TEST_F(ConfigTest, WritesWhenDestroyedAndReadsBack)
{
    {
        // Nothing calls write() here: the end of the block destroys the config, and that saves it.
        Config config(QStringLiteral("morvik"));
        config.setGroup(QStringLiteral("Keymap"));
        config.writeEntry(QStringLiteral("Name"), QStringLiteral("jp"));
        config.writeEntry(QStringLiteral("Count"), 3);
        config.writeEntry(QStringLiteral("Fast"), true);
        config.writeEntry(QStringLiteral("List"), QStringList{"a", "b", "c"}, QLatin1Char(','));
    }
    ASSERT_TRUE(QFile::exists(userFile("morvik")));
    EXPECT_FALSE(QFile::exists(userFile("morvik") + ".new"));
    Config config(QStringLiteral("morvik"));
    config.setGroup(QStringLiteral("Keymap"));
    EXPECT_EQ(config.readEntry(QStringLiteral("Name")), QStringLiteral("jp"));
    EXPECT_EQ(config.readNumEntry(QStringLiteral("Count")), 3);
    EXPECT_TRUE(config.readBoolEntry(QStringLiteral("Fast")));
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(config.readListEntry(QStringLiteral("List"), QLatin1Char(',')), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(config.readListEntry(QStringLiteral("Missing"), QLatin1Char(',')).isEmpty());
    EXPECT_EQ(config.readNumEntry(QStringLiteral("Missing"), 7), 7);
    EXPECT_EQ(config.readEntry(QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(config.hasKey(QStringLiteral("Name")));
    // Keys are case-sensitive.
    EXPECT_FALSE(config.hasKey(QStringLiteral("name")));
}

struct ListCase
{
    const char *stored;
    QStringList items;
};

// Empty items name nothing: they are dropped wherever they stand.
TEST_F(ConfigTest, ListEntriesSkipEmptyItems)
{
    // The stored text is written as a plain string and then split. Items are not trimmed: in "a,
    // b" the second one keeps its leading blank.
    const ListCase cases[] = {
        {"a,,b", {"a", "b"}},
        {",a,", {"a"}},
        {",,", {}},
        {"", {}},
        {"a, b", {"a", " b"}},
    };
    // Config::File makes the first argument a full path instead of a name in the settings folder.
    Config config(root() + QStringLiteral("/lists.conf"), Config::File);
    config.setGroup(QStringLiteral("Lists"));
    for (const ListCase &c : cases) {
        config.writeEntry(QStringLiteral("List"), QString::fromLatin1(c.stored));
        EXPECT_EQ(config.readListEntry(QStringLiteral("List"), QLatin1Char(',')), c.items) << c.stored;
    }
}

TEST_F(ConfigTest, FileFormatIsSortedGroupsAndKeys)
{
    Config config(root() + QStringLiteral("/plain.conf"), Config::File);
    // Groups and keys are entered in reverse, B before A and y before x, so the sorted file cannot
    // be a result of insertion order. The text is stored as UTF-8.
    for (const char *group : {"B", "A"}) {
        config.setGroup(QLatin1String(group));
        config.writeEntry(QStringLiteral("y"), QStringLiteral("2"));
        config.writeEntry(QStringLiteral("x"), QStringLiteral("\u65e5\u672c"));
    }
    ASSERT_TRUE(config.write());
    EXPECT_EQ(readFile(root() + "/plain.conf"),
              QByteArray("[A]\nx = \xe6\x97\xa5\xe6\x9c\xac\ny = 2\n[B]\nx = \xe6\x97\xa5\xe6\x9c\xac\ny = 2\n"));
}

TEST_F(ConfigTest, AwkwardValuesAndKeysRoundTrip)
{
    // Each value holds something a line-based format could lose: line breaks, backslashes, syntax
    // characters, or blanks at the ends. The wide and no-break spaces count as white space for
    // QString::trimmed(), so they need the same protection as ordinary blanks.
    const QStringList values{"two\nlines", " leading and trailing ", "back\\slash\\n", "a = b", "[group]",
                             "#hash", "", "\r\n", "\ttabbed\t", "\v\f", QString::fromUtf8("山田\u3000"),
                             QString::fromUtf8("\u00a0no-break\u00a0"), QString::fromUtf8("\u3000")};
    // Keys have extra hazards: an equals sign would end the key early, and a leading bracket or
    // hash could make the line look like a group or a comment.
    const QStringList keys{"plain", "with = sign", "[bracket]", "#hash", " spaced ", "\ttab",
                           QString::fromUtf8("\u3000wide")};
    {
        Config config(QStringLiteral("awkward"));
        config.setGroup(QStringLiteral("G"));
        for (int i = 0; i < values.size(); ++i)
            config.writeEntry(QStringLiteral("v%1").arg(i), values.at(i));
        for (const QString &key : keys)
            config.writeEntry(key, key);
    }
    Config config(QStringLiteral("awkward"));
    config.setGroup(QStringLiteral("G"));
    // The default tells a lost entry from an empty one: v6 holds an empty string and must come
    // back empty, not as missing.
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(config.readEntry(QStringLiteral("v%1").arg(i), QStringLiteral("missing")), values.at(i)) << i;
    for (const QString &key : keys)
        EXPECT_EQ(config.readEntry(key), key) << qPrintable(key);
}

// A group name is one line of the file like any value: a line break in it neither loses the
// group nor starts another one.
TEST_F(ConfigTest, AwkwardGroupNamesRoundTrip)
{
    // Written without escaping, the second name would become the lines [injected] and [Other],
    // moving its entry into a group nobody made. The check for Other at the end of the test looks
    // for just that.
    const QStringList names{"two\nlines", "injected]\n[Other", "back\\slash", " spaced ", "[bracketed]", "\r"};
    {
        Config config(QStringLiteral("groups"));
        for (const QString &name : names) {
            config.setGroup(name);
            config.writeEntry(QStringLiteral("name"), name);
        }
    }
    Config config(QStringLiteral("groups"));
    for (const QString &name : names) {
        config.setGroup(name);
        EXPECT_EQ(config.readEntry(QStringLiteral("name"), QStringLiteral("missing")), name) << qPrintable(name);
    }
    config.setGroup(QStringLiteral("Other"));
    EXPECT_FALSE(config.hasKey(QStringLiteral("name")));
}

TEST_F(ConfigTest, FirstGroupOfFileIsCurrentUntilSetGroup)
{
    writeFile(userFile("order"), "[Zeta]\nk = z\n[Alpha]\nk = a\n");
    InspectableConfig config(QStringLiteral("order"));
    // Zeta comes first in the file though Alpha sorts before it, so the initial group follows file
    // order and not map order.
    EXPECT_EQ(config.currentGroup(), QStringLiteral("Zeta"));
    EXPECT_EQ(config.readEntry(QStringLiteral("k")), QStringLiteral("z"));
    config.setGroup(QStringLiteral("Alpha"));
    EXPECT_EQ(config.readEntry(QStringLiteral("k")), QStringLiteral("a"));
    // Selecting an unknown group does not create it. There is then no current group, and reads
    // give their default.
    config.setGroup(QStringLiteral("New"));
    EXPECT_FALSE(config.hasCurrentGroup());
    EXPECT_EQ(config.readEntry(QStringLiteral("k"), QStringLiteral("none")), QStringLiteral("none"));

    // A file that does not exist yet is a valid, empty config, unlike the unreadable kinds tested
    // further down.
    InspectableConfig empty(QStringLiteral("nothing-here"));
    EXPECT_FALSE(empty.hasCurrentGroup());
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.fileName(), userFile("nothing-here"));
}

TEST_F(ConfigTest, HandWrittenValuesReadAsWrittenAndSurviveARewrite)
{
    struct Case
    {
        const char *line;
        QString value;
    };
    // A backslash counts as an escape only where it forms a known one: \d, \x and \. stay as they
    // are, as does a lone one at the end of a line, while a doubled one becomes single. Blanks
    // around key and value and a carriage return at the end are dropped, and an empty value is
    // still a present key.
    const Case cases[] = {
        {"path = C:\\docs\\x", QStringLiteral("C:\\docs\\x")},
        {"pattern = \\d+\\.txt", QStringLiteral("\\d+\\.txt")},
        {"escaped = a\\\\b", QStringLiteral("a\\b")},
        {"trailing = end\\", QStringLiteral("end\\")},
        {"crlf = value\r", QStringLiteral("value")},
        {"  spaced  =  value  ", QStringLiteral("value")},
        {"empty =", QString()},
    };
    QByteArray file("[G]\n");
    for (const Case &c : cases)
        file += QByteArray(c.line) + '\n';
    writeFile(userFile("hand"), file);

    // Takes the text before the first equals sign and trims it, which is the key Config should
    // have read from that line.
    const auto keyOf = [](const Case &c) {
        return QString::fromLatin1(c.line).section(QLatin1Char('='), 0, 0).trimmed();
    };
    {
        Config config(QStringLiteral("hand"));
        config.setGroup(QStringLiteral("G"));
        for (const Case &c : cases)
            EXPECT_EQ(config.readEntry(keyOf(c), QStringLiteral("missing")), c.value) << c.line;
        // Another change makes the whole file be written again.
        config.writeEntry(QStringLiteral("other"), 1);
    }
    // After the rewrite the values must read the same, so writing has to escape whatever a second
    // reading would otherwise change.
    Config config(QStringLiteral("hand"));
    config.setGroup(QStringLiteral("G"));
    for (const Case &c : cases)
        EXPECT_EQ(config.readEntry(keyOf(c), QStringLiteral("missing")), c.value) << c.line;
}

TEST_F(ConfigTest, RemoveAndClear)
{
    {
        Config config(QStringLiteral("edit"));
        config.setGroup(QStringLiteral("G"));
        config.writeEntry(QStringLiteral("a"), 1);
        config.writeEntry(QStringLiteral("b"), 2);
        config.setGroup(QStringLiteral("H"));
        config.writeEntry(QStringLiteral("c"), 3);
    }
    {
        // Opened after the first config is gone, since only its destruction put the entries into
        // the file. Removal is tested in one group and clearing in the other, and b must survive
        // both.
        Config config(QStringLiteral("edit"));
        config.setGroup(QStringLiteral("G"));
        config.removeEntry(QStringLiteral("a"));
        config.setGroup(QStringLiteral("H"));
        config.clearGroup();
    }
    Config config(QStringLiteral("edit"));
    config.setGroup(QStringLiteral("G"));
    EXPECT_FALSE(config.hasKey(QStringLiteral("a")));
    EXPECT_EQ(config.readNumEntry(QStringLiteral("b")), 2);
    config.setGroup(QStringLiteral("H"));
    EXPECT_FALSE(config.hasKey(QStringLiteral("c")));
}

TEST_F(ConfigTest, UnchangedConfigDoesNotRewrite)
{
    const QString path = writeFile(userFile("keep"), "[G]\n# a comment the user wrote\nk = v\n");
    {
        Config config(QStringLiteral("keep"));
        config.setGroup(QStringLiteral("G"));
        // Storing the value an entry already has is no change, so destruction must leave the file
        // alone, byte for byte and with its comment line.
        config.writeEntry(QStringLiteral("k"), QStringLiteral("v"));
    }
    EXPECT_EQ(readFile(path), QByteArray("[G]\n# a comment the user wrote\nk = v\n"));
}

TEST_F(ConfigTest, FailedWriteKeepsOldFile)
{
    const QString path = writeFile(userFile("stuck"), "[G]\nk = old\n");
    // A folder in the way of the ".new" file makes the write fail.
    ASSERT_TRUE(QDir().mkpath(path + ".new"));
    Config config(QStringLiteral("stuck"));
    config.setGroup(QStringLiteral("G"));
    config.writeEntry(QStringLiteral("k"), QStringLiteral("new"));
    // The change stays in memory after a failed write, so the second write() succeeds once the
    // folder is out of the way, without setting the entry again.
    EXPECT_FALSE(config.write());
    EXPECT_EQ(readFile(path), QByteArray("[G]\nk = old\n"));
    QDir(path + ".new").removeRecursively();
    EXPECT_TRUE(config.write());
    EXPECT_EQ(readFile(path), QByteArray("[G]\nk = new\n"));
}

TEST_F(ConfigTest, WhatIsNoSettingsFileIsNeitherReadNorReplaced)
{
    struct Case
    {
        const char *name;
        // Returns void because the ASSERT macros used in the functions leave with a plain return.
        // They end only the function they stand in, not the test.
        std::function<void(const QString &path)> make;
    };
    const Case cases[] = {
        // Opening a pipe with no writer would block for ever.
        {"pipe", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"huge", [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("[G]\nk = v\n");
             // Enlarges a file that starts with valid settings to 64 MiB, so its size is the only
             // reason to refuse it.
             ASSERT_TRUE(file.resize(64 * 1024 * 1024));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = userFile(c.name);
        c.make(path);
        const QFileInfo before(path);
        {
            // The block also covers destruction: the config still holds an unsaved change when it
            // ends, and that must not replace the file either.
            Config config(QString::fromLatin1(c.name));
            EXPECT_FALSE(config.isValid());
            config.setGroup(QStringLiteral("G"));
            EXPECT_EQ(config.readEntry(QStringLiteral("k"), QStringLiteral("none")), QStringLiteral("none"));
            config.writeEntry(QStringLiteral("k"), QStringLiteral("new"));
            EXPECT_FALSE(config.write());
        }
        const QFileInfo after(path);
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.size(), before.size());
        EXPECT_FALSE(QFile::exists(path + ".new"));

        // Saved under another name, the settings are written there.
        Config moved(QString::fromLatin1(c.name));
        moved.setGroup(QStringLiteral("G"));
        moved.writeEntry(QStringLiteral("k"), QStringLiteral("new"));
        // Refusal concerns the file under the original name, not the settings in memory, so a save
        // to a different path works.
        EXPECT_TRUE(moved.write(path + ".saved"));
        EXPECT_EQ(readFile(path + ".saved"), QByteArray("[G]\nk = new\n"));
    }
}

// Settings kept elsewhere through a link: the write replaces the file the link names and
// keeps the link, however many links lead there.
TEST_F(ConfigTest, WritingThroughALinkReplacesItsFile)
{
    const QString real = writeFile(root() + QLatin1String("/dotfiles/real.conf"), "[G]\nk = old\n");
    ASSERT_TRUE(QFile::link(real, root() + QLatin1String("/middle.conf")));
    // Builds a chain of two links: linked.conf leads to middle.conf, and that to real.conf.
    ASSERT_TRUE(QFile::link(root() + QLatin1String("/middle.conf"), userFile("linked")));
    {
        Config config(QStringLiteral("linked"));
        config.setGroup(QStringLiteral("G"));
        EXPECT_EQ(config.readEntry(QStringLiteral("k")), QStringLiteral("old"));
        config.writeEntry(QStringLiteral("k"), QStringLiteral("new"));
    }
    // Renaming a finished file over the link's own path would turn the link into a regular file
    // and leave real.conf with the old value.
    EXPECT_TRUE(QFileInfo(userFile("linked")).isSymLink());
    EXPECT_TRUE(QFileInfo(root() + QLatin1String("/middle.conf")).isSymLink());
    EXPECT_EQ(readFile(real), QByteArray("[G]\nk = new\n"));
    // The temporary file belongs next to the real file, so this is where a leftover would be.
    EXPECT_FALSE(QFile::exists(real + ".new"));
}

TEST_F(ConfigTest, WriteToAnotherNameMovesTheFile)
{
    InspectableConfig config(root() + QStringLiteral("/first.conf"), Config::File);
    config.setGroup(QStringLiteral("G"));
    config.writeEntry(QStringLiteral("k"), 1);
    // Writing under another name also makes that name the config's own for later saves. Since
    // nothing was saved before, first.conf never comes into being.
    ASSERT_TRUE(config.write(root() + QStringLiteral("/second.conf")));
    EXPECT_EQ(config.fileName(), root() + QStringLiteral("/second.conf"));
    EXPECT_FALSE(QFile::exists(root() + "/first.conf"));
    EXPECT_TRUE(QFile::exists(root() + "/second.conf"));
}

} // namespace
