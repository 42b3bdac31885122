/*
 * Gives the data manager tests a record-store folder, a ready-made box and ways to act on that box
 * without going through a manager. A test calls createTestBox first, because the raw helpers open
 * a box that must already exist. Those helpers open their own library handle and close it before
 * they return, so they can run before, between or after a manager's own calls. What a manager
 * loaded is read back from the text it logs.
 */
#include "test_datamanager_fixture.h"
#include "testhooks_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cstring>

namespace PimTest {

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time of 0.
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void DataManagerTest::SetUp()
{
    OzTest::Environment::SetUp();
    // A result still forced from an earlier test would otherwise make a library call of this one
    // fail.
    DtmTestClearForcedResults();
    ASSERT_TRUE(QDir().mkpath(dtmDir()));
}

void DataManagerTest::TearDown()
{
    DtmTestClearForcedResults();
    OzTest::Environment::TearDown();
}

QString DataManagerTest::dtmDir() const
{
    return home() + QLatin1String("/Applications/dtm");
}

QByteArray DataManagerTest::realBox() const
{
    return QFile::encodeName(dtmDir() + QLatin1String("/TEST.BOX"));
}

OzPDtm::OzPDataManagerItemInfo DataManagerTest::testItems()
{
    OzPDtm::OzPDataManagerItemInfo items;
    items.addTextItem("NAME", QStringLiteral("name"));
    items.addUcharItem("UCHR", QStringLiteral("8-bit"));
    items.addBitItem("FLAG", QStringLiteral("flags"));
    items.addUshortItem("USHT", QStringLiteral("16-bit"), false);
    items.addUshortItem("USH2", QStringLiteral("16-bit, second form"), true);
    items.addUlongItem("ULNG", QStringLiteral("32-bit"));
    items.addCategoryItem();
    items.addColorItem("COLR", QStringLiteral("colour"));
    items.addTimeItem("TIME", QStringLiteral("time"));
    items.addBinaryItem("BINA", QStringLiteral("binary"));
    return items;
}

bool DataManagerTest::createTestBox(const OzPDtm::OzPDataManagerIndexInfo &extra, const char *boxPath,
                                    const char *indexPath)
{
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("NAME", true, true);
    return OzPDtm::OzPDataManager::createFile(boxPath, indexPath, 7, false, testItems(), keys, extra);
}

unsigned short DataManagerTest::addRawCard(unsigned long length, const char *boxPath)
{
    const DtmHandle handle = _BoxOpen(boxPath);
    // These checks are EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_NE(handle, 0u);
    unsigned short id = 0;
    EXPECT_EQ(_CardCreate(handle, &id), DTM_OK);
    DtmCardRef ref;
    ref.id = id;
    // The item name is exactly four bytes, without a terminating null.
    std::memcpy(ref.name, "BINA", 4);
    const QByteArray bytes(int(length), 'x');
    EXPECT_EQ(_CardWrite(handle, &ref, bytes.constData(), length), DTM_OK);
    _BoxClose(handle);
    return id;
}

void DataManagerTest::addGarbage(unsigned long bytes, const char *boxPath)
{
    // An empty card replaced by one of bytes item bytes, then deleted, leaves exactly bytes.
    const unsigned short id = addRawCard(bytes, boxPath);
    const DtmHandle handle = _BoxOpen(boxPath);
    EXPECT_EQ(_CardDelete(handle, id), DTM_OK);
    _BoxClose(handle);
}

unsigned long DataManagerTest::garbage(const char *boxPath) const
{
    unsigned long bytes = 0;
    EXPECT_EQ(_GetBoxGarbageSize(boxPath, &bytes), DTM_OK);
    return bytes;
}

QStringList DataManagerTest::loadedIndexes(const OzPDtm::OzPDataManager &manager)
{
    MessageLog log;
    manager.dumpIndexStatus();
    QStringList names;
    for (const QString &line : log.lines()) {
        // Slot names follow two tabs directly, while their detail lines have spaces after the
        // tabs: "\t\tTEST.IDX" gives "TEST.IDX", and "\t\t  sticky  " is passed over.
        if (line.startsWith(QLatin1String("\t\t")) && !line.startsWith(QLatin1String("\t\t ")))
            names.append(line.mid(2));
    }
    return names;
}

} // namespace PimTest
