/*
 * Exercises a string-history combo box together with the list it saves in vemrolist.conf under the
 * test's settings directory. Tests change one widget and then build a second one on the same
 * group, so the lists compared that way have gone through the file and not through the first
 * widget's memory. Groups keep histories apart, which also lets one test run many cases without
 * one list leaking into the next.
 */
#include <oz/ozstringselect.h>

#include "environment.h"

#include <qpe/config.h>

namespace {

class StringSelectTest : public OzTest::Environment
{
protected:
    static QStringList items(const QComboBox &combo)
    {
        QStringList shown;
        for (int i = 0; i < combo.count(); ++i)
            shown << combo.itemText(i);
        return shown;
    }
    // What a fresh widget on group reads back.
    static QStringList stored(const QString &group)
    {
        // The default acts as a marker: it shows up in the result only when the group has never
        // been saved.
        const OzStringSelect reader(group, {QStringLiteral("default")});
        // Cuts off the empty entry that leads the combo. A saved but empty list therefore comes
        // back as an empty QStringList.
        return items(reader).mid(1);
    }
    static QStringList numbered(int from, int to)
    {
        // Both ends are included, so numbered(1, 4) + numbered(6, 20) is 1 to 20 without 5.
        QStringList list;
        for (int i = from; i <= to; ++i)
            list << QString::number(i);
        return list;
    }
};

TEST_F(StringSelectTest, ANewGroupShowsTheDefaultsAfterAnEmptyEntry)
{
    const OzStringSelect select(QStringLiteral("g"), {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(items(select), (QStringList{QString(), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(select.isEditable());
    // Showing defaults must not save them; the file appears only with the first accepted text.
    EXPECT_FALSE(QFile::exists(settingsDir() + QLatin1String("/vemrolist.conf")));

    // Without a group there is not even the leading empty entry.
    const OzStringSelect empty;
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(OzStringSelect::testStrings(),
              (QStringList{QStringLiteral("aaa"), QStringLiteral("bbb"), QStringLiteral("ccc"), QStringLiteral("ddd")}));
}

TEST_F(StringSelectTest, AddingPutsTheSimplifiedTextFirstAndSaves)
{
    OzStringSelect select(QStringLiteral("g"), {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(select.addStringAtTop(QStringLiteral("  x  y ")));
    // The combo follows only at reload().
    EXPECT_EQ(select.count(), 3);
    select.reload();
    EXPECT_EQ(items(select), (QStringList{QString(), QStringLiteral("x y"), QStringLiteral("a"), QStringLiteral("b")}));
    Config config(QStringLiteral("vemrolist"));
    config.setGroup(QStringLiteral("g"));
    // This flag marks the list as saved. Without it the next widget would fall back to its own
    // defaults.
    EXPECT_EQ(config.readNumEntry(QStringLiteral("defset")), 1);
    EXPECT_EQ(stored(QStringLiteral("g")), (QStringList{QStringLiteral("x y"), QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(StringSelectTest, EmptyAndBlankTextsAreRefused)
{
    OzStringSelect select(QStringLiteral("g"), {QStringLiteral("a")});
    // All four hold nothing once simplified, so there is nothing to store.
    for (const QString &text : {QString(), QStringLiteral(""), QStringLiteral("   "), QStringLiteral("\t\n")})
        EXPECT_FALSE(select.addStringAtTop(text)) << qPrintable(text);
    EXPECT_FALSE(QFile::exists(settingsDir() + QLatin1String("/vemrolist.conf")));
}

TEST_F(StringSelectTest, DuplicatesAndTrimming)
{
    struct Case
    {
        const char *name;
        QStringList start;
        int max;
        QString added;
        bool keepDuplicates;
        // As stored() returns it, without the leading empty entry.
        QStringList result;
    };
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Room is made before the new text goes in. A full list loses its last string by value, so b,
    // a, b with a maximum of 3 shrinks to a and ends as c, a. Removing a duplicate of the added
    // text comes first and may already free the place: 20 strings less "5" are 19, so nothing else
    // is dropped.
    const Case cases[] = {
        {"moves a duplicate to the front", abc, 20, QStringLiteral("c"), false,
         {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}},
        {"keeps a duplicate when asked", abc, 20, QStringLiteral("c"), true,
         {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"drops the last of a full list", numbered(1, 20), 20, QStringLiteral("new"), false,
         QStringList{QStringLiteral("new")} + numbered(1, 19)},
        {"a duplicate makes room itself", numbered(1, 20), 20, QStringLiteral("5"), false,
         QStringList{QStringLiteral("5")} + numbered(1, 4) + numbered(6, 20)},
        {"drops every copy of the last", {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}, 3,
         QStringLiteral("c"), true, {QStringLiteral("c"), QStringLiteral("a")}},
        {"a lowered maximum trims one string a call", numbered(1, 5), 2, QStringLiteral("x"), false,
         QStringList{QStringLiteral("x")} + numbered(1, 4)},
        {"a maximum of 0 keeps one", abc, 0, QStringLiteral("x"), false, {QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b")}},
        {"a negative maximum never trims", numbered(1, 25), -1, QStringLiteral("x"), false,
         QStringList{QStringLiteral("x")} + numbered(1, 25)},
    };
    for (const Case &c : cases) {
        // A group of its own per case is still unsaved, so c.start takes effect as its defaults.
        const QString group = QString::fromLatin1(c.name);
        OzStringSelect select(group, c.start);
        select.setMax(c.max);
        EXPECT_TRUE(select.addStringAtTop(c.added, c.keepDuplicates));
        EXPECT_EQ(stored(group), c.result) << c.name;
    }

    // From an empty list with a maximum of 0, each call pushes out the string before it, and only
    // the last one stays.
    OzStringSelect single(QStringLiteral("single"), {});
    single.setMax(0);
    for (const char *text : {"one", "two", "three"})
        single.addStringAtTop(QLatin1String(text));
    EXPECT_EQ(stored(QStringLiteral("single")), QStringList{QStringLiteral("three")});
}

TEST_F(StringSelectTest, EntriesHoldingTheSeparatorReadBackWhole)
{
    // The third entry has a backslash right before the separator, so it survives only if both
    // characters are escaped.
    const QStringList entries{QStringLiteral("a;b"), QStringLiteral("c\\d"), QStringLiteral("e\\;f"), QStringLiteral(";")};
    OzStringSelect select(QStringLiteral("g"), {});
    // Added backwards, because each text goes to the top.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        select.addStringAtTop(*it);
    EXPECT_EQ(stored(QStringLiteral("g")), entries);
}

TEST_F(StringSelectTest, StoredListsFromOlderFilesRead)
{
    // The doubled backslash in the file reads as one, and the empty fields between and after
    // separators are dropped. The second group has strings but no defset, so its z is ignored.
    writeFile(settingsDir() + QLatin1String("/vemrolist.conf"),
              "[old]\nstrings = x;;y;C:\\\\dir;\ndefset = 1\n[unsaved]\nstrings = z\n[emptied]\nstrings = \ndefset = 1\n");
    EXPECT_EQ(stored(QStringLiteral("old")), (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("C:\\dir")}));
    // Until a list is saved the defaults stand; once saved, even an empty list.
    EXPECT_EQ(stored(QStringLiteral("unsaved")), QStringList{QStringLiteral("default")});
    EXPECT_EQ(stored(QStringLiteral("emptied")), QStringList());
}

TEST_F(StringSelectTest, SetGroupSwitchesHistories)
{
    OzStringSelect first(QStringLiteral("one"), {});
    first.addStringAtTop(QStringLiteral("for one"));
    OzStringSelect select;
    // The group already has a saved list, so the default "d" is not used.
    select.setGroup(QStringLiteral("one"), {QStringLiteral("d")});
    EXPECT_EQ(items(select), (QStringList{QString(), QStringLiteral("for one")}));
    select.init(QStringLiteral("two"), {QStringLiteral("d")});
    EXPECT_EQ(items(select), (QStringList{QString(), QStringLiteral("d")}));
    select.addStringAtTop(QStringLiteral("for two"));
    // Adding after the switch writes to the new group alone, and the default shown there is saved
    // along with the new text.
    EXPECT_EQ(stored(QStringLiteral("one")), QStringList{QStringLiteral("for one")});
    EXPECT_EQ(stored(QStringLiteral("two")), (QStringList{QStringLiteral("for two"), QStringLiteral("d")}));
}

} // namespace
