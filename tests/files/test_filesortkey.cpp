/*
 * Checks the strings by which file entries are put in order of title, size, date or type. The keys
 * are compared as text, so numbers are padded to a fixed width and folders get a prefix that
 * places them first. The date and size keys are tested on their own, then build, which picks the
 * key for a kind from an item and the texts passed in, and last Entry, which holds an item and
 * remembers the keys already built.
 */
#include "filestest.h"

#include "ozfilesortkey_p.h"

#include <oz/ozfilelistitem.h>
#include <qpe/sortkey.h>

#include <QSet>

#include <algorithm>

namespace {

class FileSortKeyTest : public FilesTest
{
};

// Naming UTC explicitly keeps the expected seconds the same in whatever zone the tests run.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

struct DateCase
{
    QDateTime time;
    const char *key;
};

// After 1970 a key is the minus sign and fifteen digits of the seconds back to 1970.
TEST_F(FileSortKeyTest, DateKeysAfterNineteenSeventy)
{
    // The second time is exactly 1000000000 seconds after 1970. The third is 2147483648, one more
    // than a signed 32-bit number can hold, so a narrower count would wrap there.
    const DateCase cases[] = {
        {utc(1970, 1, 1, 0, 0, 1), "-000000000000001"},
        {utc(2001, 9, 9, 1, 46, 40), "-000001000000000"},
        {utc(2038, 1, 19, 3, 14, 8), "-000002147483648"},
        {utc(2100, 1, 1), "-000004102444800"},
    };
    for (const DateCase &c : cases)
        EXPECT_EQ(QLatin1String(c.key), OzFileSortKey::dateKey(c.time)) << qPrintable(c.time.toString(Qt::ISODate));
}

// Times at or before the first second of 1970 keep the key's sixteen characters and sort
// before every later time, in time order among themselves, whatever the local zone.
TEST_F(FileSortKeyTest, DateKeysSortInTimeOrderAcrossNineteenSeventy)
{
    for (const char *zone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
        SCOPED_TRACE(zone);
        setTimeZone(zone);
        // Listed in ascending order, with times around the limits of 32-bit seconds. 15:00 UTC on
        // the last day of 1969 is midnight in Tokyo, so a key built from local time would switch
        // years there.
        const QList<QDateTime> times = {utc(1900, 6, 1), utc(1901, 12, 13, 20, 45, 52), utc(1969, 12, 31, 14, 59, 59),
                                        utc(1969, 12, 31, 15), utc(1969, 12, 31, 23, 59, 59), utc(1970, 1, 1),
                                        utc(1970, 1, 1, 0, 0, 1), utc(2000, 1, 1), utc(2038, 1, 19, 3, 14, 8),
                                        utc(2106, 2, 7)};
        QStringList keys;
        for (const QDateTime &time : times) {
            keys.append(OzFileSortKey::dateKey(time));
            EXPECT_EQ(keys.last().size(), 16) << qPrintable(time.toString(Qt::ISODate));
        }
        // The keys must already be in text order. Sorting alone would accept equal keys, so the
        // set below also checks that no two coincide.
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(keys, sorted);
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "distinct times, distinct keys";
    }
}

TEST_F(FileSortKeyTest, SizeKeys)
{
    // Padding makes text order match number order: unpadded, "1024" would come before "9". The
    // last size is 5 * 1024^3, beyond 32 bits.
    EXPECT_EQ(QStringLiteral("0000000000000000"), OzFileSortKey::sizeKey(0));
    EXPECT_EQ(QStringLiteral("0000000000001024"), OzFileSortKey::sizeKey(1024));
    EXPECT_EQ(QStringLiteral("0000005368709120"), OzFileSortKey::sizeKey(Q_INT64_C(5368709120)));
}

struct TitleCase
{
    const char *entry; // a trailing "/" makes a folder
    const char *sortKey;
    QString expected;
};

TEST_F(FileSortKeyTest, KeysByKind)
{
    const QString dir = makeFolder(QStringLiteral("zeta"));
    const QString file = makeFile(QStringLiteral("alpha.txt"), 4096);
    setModified(file, utc(2005, 5, 5));
    OzFileListItem *folderEntry = item(dir);
    OzFileListItem *fileEntry = item(file);

    // The character U+0001 sorts before printable ones, so the folder "zeta" comes ahead of the
    // file "alpha" despite the names.
    const QString folderTitle = OzFileSortKey::build(*folderEntry, OzFileListItem::Title, QString(), QStringLiteral("zeta"));
    EXPECT_EQ(Qtopia::buildFileSortKey(QChar(0x01) + QStringLiteral("zeta")), folderTitle);
    EXPECT_EQ(QChar(0x01), folderTitle.at(0));
    const QString fileTitle = OzFileSortKey::build(*fileEntry, OzFileListItem::Title, QString(), QStringLiteral("alpha"));
    EXPECT_EQ(Qtopia::buildFileSortKey(QStringLiteral("alpha")), fileTitle);
    EXPECT_LT(folderTitle, fileTitle);
    // Unknown kinds sort by Title.
    EXPECT_EQ(fileTitle, OzFileSortKey::build(*fileEntry, 7, QString(), QStringLiteral("alpha")));

    // A folder has no size key; the empty string sorts before any row of digits.
    EXPECT_EQ(QString(), OzFileSortKey::build(*folderEntry, OzFileListItem::Size, QString(), QString()));
    EXPECT_EQ(QStringLiteral("0000000000004096"),
              OzFileSortKey::build(*fileEntry, OzFileListItem::Size, QString(), QString()));
    EXPECT_EQ(OzFileSortKey::dateKey(utc(2005, 5, 5)),
              OzFileSortKey::build(*fileEntry, OzFileListItem::Date, QString(), QString()));
    // The type key is made from the type text passed in, here upper case, and not from the file's
    // own extension.
    EXPECT_EQ(Qtopia::buildFileSortKey(QStringLiteral("TXT")),
              OzFileSortKey::build(*fileEntry, OzFileListItem::Type, QStringLiteral("TXT"), QString()));
}

TEST_F(FileSortKeyTest, StoragesSortByTheirOwnKey)
{
    // Both items stand for the same folder and their names would order them the other way round,
    // so the result can only come from the sort keys.
    const QString dir = makeFolder(QStringLiteral("card"));
    OzFileListItem *second = item(dir);
    second->setName(QStringLiteral("A Card"));
    second->setSortKey(QStringLiteral("2"));
    second->setDevice();
    OzFileListItem *first = item(dir);
    first->setName(QStringLiteral("Z Internal"));
    first->setSortKey(QStringLiteral("1"));
    first->setDevice();
    // The name is passed as the title but a device ignores it in favour of its sort key. The
    // folder prefix is left out too, as the comparison with plain "1" shows.
    const QString firstKey = OzFileSortKey::build(*first, OzFileListItem::Title, QString(), first->name());
    const QString secondKey = OzFileSortKey::build(*second, OzFileListItem::Title, QString(), second->name());
    EXPECT_EQ(Qtopia::buildFileSortKey(QStringLiteral("1")), firstKey);
    EXPECT_LT(firstKey, secondKey);
}

TEST_F(FileSortKeyTest, EntryBuildsEachKindOnce)
{
    const QString file = makeFile(QStringLiteral("a.txt"), 10);
    // Title keys need the text set below, whereas the size and type keys come from the item
    // without further help.
    OzFileSortKey::Entry entry(item(file));
    entry.setTitleText(QStringLiteral("a"));
    EXPECT_EQ(QStringLiteral("0000000000000010"), entry.key(OzFileListItem::Size));
    // Rewrites the file with 20 bytes after its size key was built. Keys that changed with the
    // disk could upset the order of rows already sorted.
    makeFile(QStringLiteral("a.txt"), 20);
    // A row's key stays what it was when first asked for.
    EXPECT_EQ(QStringLiteral("0000000000000010"), entry.key(OzFileListItem::Size));
    EXPECT_EQ(Qtopia::buildFileSortKey(QStringLiteral("a")), entry.key(OzFileListItem::Title));
    EXPECT_EQ(Qtopia::buildFileSortKey(QStringLiteral("txt")), entry.key(OzFileListItem::Type));
}

} // namespace
