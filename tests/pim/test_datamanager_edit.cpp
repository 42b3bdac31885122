// Card reads, writes and edit transactions: types, stamps, times and garbage.
#include "test_datamanager_fixture.h"
#include "testhooks_p.h"

#include "qcoprecorder.h"

#include <cstring>
#include <functional>

namespace PimTest {

namespace {

using OzPDtm::OzPDataManager;

// Runs card edits through an open OzPDataManager and checks them from two sides: by reading
// through the manager and by reading the stored bytes through the library. newCard() is the usual
// path: it opens an edit, lets a lambda write items and finishes, and the id it returns leads the
// reads that follow. SetUp() leaves a new box with no cards, so the first ordinary id is 1. Tests
// that need the box closed reset the manager and open another, and the garbage tests build on the
// same fixture.
class DataManagerEditTest : public DataManagerTest
{
protected:
    void SetUp() override
    {
        // The box has to exist before a manager can open it. A failed ASSERT here makes GoogleTest
        // skip the test body, so tests may use the manager unchecked.
        DataManagerTest::SetUp();
        ASSERT_TRUE(createTestBox());
        manager = std::make_unique<OzPDataManager>(box);
        ASSERT_TRUE(manager->isOpened());
    }

    void TearDown() override
    {
        // Closes the box before the base class clears up; left to the destructor, the manager
        // would outlive TearDown().
        manager.reset();
        DataManagerTest::TearDown();
    }

    // A new card whose items write() fills; 0 on failure.
    unsigned long newCard(const std::function<void(OzPDataManager &)> &write)
    {
        if (!manager->editNewCard())
            return 0;
        write(*manager);
        // Zero asks finishEditCard() for a new card, and the call puts the new id here.
        unsigned long card = 0;
        return manager->finishEditCard(&card) ? card : 0;
    }

    // The stored bytes of an item, read straight through the library.
    QByteArray rawItem(unsigned long card, const char *name) const
    {
        DtmCardRef ref;
        ref.id = (unsigned short)card;
        std::memcpy(ref.name, name, 4);
        char buffer[256];
        unsigned long length = sizeof buffer;
        if (_CardRead(manager->boxHandle(), &ref, buffer, &length) != DTM_OK)
            return QByteArray();
        return QByteArray(buffer, int(length));
    }

    // Writes bytes into a stored card through a handle of its own.
    void writeRaw(unsigned long card, const char *name, const QByteArray &bytes) const
    {
        // Going below the manager changes an item without finishing an edit, so no stamp is
        // renewed on the way. That is how a test can give CTTM and MDTM an old date.
        const DtmHandle handle = _BoxOpen(box);
        DtmCardRef ref;
        ref.id = (unsigned short)card;
        std::memcpy(ref.name, name, 4);
        EXPECT_EQ(_CardWrite(handle, &ref, bytes.constData(), (unsigned long)bytes.size()), DTM_OK);
        _BoxClose(handle);
    }

    static QByteArray packedTime(const QDateTime &fields)
    {
        unsigned char t5[5];
        OzPDataManager::createPTime(t5, fields);
        return QByteArray(reinterpret_cast<const char *>(t5), 5);
    }

    // The value the next new card receives as SYID: the card is stored with it, and the counter
    // then moves up by one.
    unsigned long syncId() const { return DtmGetSyncId(manager->boxHandle()); }

    std::unique_ptr<OzPDataManager> manager;
};

TEST_F(DataManagerEditTest, RoundTripsByType)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString text = QStringLiteral("Grüße, 日本");
    const unsigned long card = newCard([&](OzPDataManager &m) {
        // The figures sit where a wrong conversion shows: 200 and 0x81 turn negative as signed
        // bytes, 65535 would become the failure value -1 as a signed short, and 513 (0x0201) has
        // two different bytes.
        EXPECT_TRUE(m.writeItem("UCHR", (unsigned char)200));
        EXPECT_TRUE(m.writeItem("FLAG", (unsigned char)0x81));
        EXPECT_TRUE(m.writeItem("USHT", (unsigned short)65535));
        EXPECT_TRUE(m.writeItem("USH2", (unsigned short)513));
        EXPECT_TRUE(m.writeItem("ULNG", 0xFFFFFFFFul));
        EXPECT_TRUE(m.writeItem("BINA", "\x01\x02\x03\x04", 4));
        EXPECT_TRUE(m.writeItem("NAME", text));
        EXPECT_TRUE(m.writeItem("TIME", when));
    });
    ASSERT_NE(card, 0u);
    EXPECT_EQ(manager->readUcharItem("UCHR", card), 200);
    EXPECT_EQ(manager->readUcharItem("FLAG", card), 0x81);
    EXPECT_EQ(manager->readUshortItem("USHT", card), 65535);
    EXPECT_EQ(manager->readUshortItem("USH2", card), 513);
    unsigned long value = 0;
    EXPECT_TRUE(manager->readUlongItem("ULNG", &value, card));
    EXPECT_EQ(value, 0xFFFFFFFFul);
    EXPECT_TRUE(manager->readUlongItem("BINA", &value, card)) << "a 4-byte binary item reads as a number";
    EXPECT_EQ(value, 0x04030201ul);
    EXPECT_EQ(manager->readItem("NAME", card), text);
    EXPECT_EQ(manager->readTimeItem("TIME", card), when);
    EXPECT_EQ(manager->readDateItem("TIME", card), when.date());
}

TEST_F(DataManagerEditTest, TextsOfEveryLengthReadBackWhole)
{
    // 256 and its neighbours test the edge of a block of that size, 5000 a text far beyond it, and
    // 0 must come back empty but not null.
    for (const int length : {0, 1, 255, 256, 257, 5000}) {
        SCOPED_TRACE(length);
        QString text;
        // The 26-letter cycle makes a lost or repeated block visible: position 256 holds 'w' (256
        // % 26 = 22), where a text starting over would have 'a'.
        for (int i = 0; i < length; ++i)
            text.append(QChar(u'a' + i % 26));
        const unsigned long card = newCard([&](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("NAME", text)); });
        ASSERT_NE(card, 0u);
        EXPECT_EQ(manager->readItem("NAME", card), text);
        EXPECT_FALSE(manager->readItem("NAME", card).isNull());
    }
}

TEST_F(DataManagerEditTest, ADateAloneReadsBackAsThatDate)
{
    const QDate date(2024, 2, 29);
    const unsigned long card = newCard([&](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("TIME", date)); });
    EXPECT_EQ(manager->readDateItem("TIME", card), date);
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The time fields come back with their bits all set, 31 in five bits and 63 in six. No clock
    // time has these values, so a date alone can be told from midnight.
    qqgettime(rawItem(card, "TIME").constData(), nullptr, nullptr, nullptr, &hour, &minute, &second, 0);
    EXPECT_EQ(hour, 31);
    EXPECT_EQ(minute, 63);
    EXPECT_EQ(second, 63);
}

TEST_F(DataManagerEditTest, NumbersAreStoredLittleEndianInTheirWidth)
{
    const unsigned long card = newCard([](OzPDataManager &m) {
        EXPECT_TRUE(m.writeItem("ULNG", 0x12345678ul));
        EXPECT_TRUE(m.writeItem("USHT", (unsigned short)0x1234));
        if (sizeof(unsigned long) > 4) {
            // Needs an unsigned long wider than 32 bits; otherwise the sum wraps to 0, a valid
            // value. The refused write must leave the earlier 0x12345678 in place, which the raw
            // read below confirms.
            EXPECT_FALSE(m.writeItem("ULNG", (unsigned long)(0xFFFFFFFFul + 1)));
        }
    });
    EXPECT_EQ(rawItem(card, "ULNG"), QByteArray("\x78\x56\x34\x12", 4));
    EXPECT_EQ(rawItem(card, "USHT"), QByteArray("\x34\x12", 2));
}

TEST_F(DataManagerEditTest, ReadsOfTheWrongTypeFail)
{
    const unsigned long card = newCard([](OzPDataManager &m) {
        EXPECT_TRUE(m.writeItem("USHT", (unsigned short)300));
        EXPECT_TRUE(m.writeItem("UCHR", (unsigned char)1));
        EXPECT_TRUE(m.writeItem("BINA", "abc", 3));
        EXPECT_TRUE(m.writeItem("NAME", QString()));
    });
    MessageLog log;
    EXPECT_EQ(manager->readUcharItem("USHT", card), -1);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(manager->readUshortItem("USHT", card), 300);
    EXPECT_TRUE(manager->readItem("UCHR", card).isNull());
    EXPECT_TRUE(manager->readItem("NONE", card).isNull());
    EXPECT_TRUE(manager->readTimeItem("NAME", card).isNull());
    EXPECT_FALSE(manager->readDateItem("UCHR", card).isValid());
    const QString empty = manager->readItem("NAME", card);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull()) << "an empty text item is an empty string";
    unsigned long value = 0;
    // Three bytes do not make a number, though the same item reads as one when it holds four. The
    // item type is acceptable and the read itself fails, hence the message, while the type
    // mismatch at the top stays silent.
    EXPECT_FALSE(manager->readUlongItem("BINA", &value, card));
    EXPECT_TRUE(log.contains(QStringLiteral("OzPDataManager::readUlongItem error in CardRead")));
    EXPECT_EQ(manager->readUshortItem("USHT", 0xFEEE), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("OzPDataManager::readUshortItem error in CardRead")));
}

TEST_F(DataManagerEditTest, ReadsRefuseCardIdsAboveSixteenBits)
{
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    const unsigned long card = newCard([&](OzPDataManager &m) {
        EXPECT_TRUE(m.writeItem("NAME", QStringLiteral("kept")));
        EXPECT_TRUE(m.writeItem("UCHR", (unsigned char)7));
        EXPECT_TRUE(m.writeItem("USHT", (unsigned short)300));
        EXPECT_TRUE(m.writeItem("ULNG", 0x12345678ul));
        EXPECT_TRUE(m.writeItem("TIME", when));
        EXPECT_TRUE(m.writeItem("CTGR", "\x05", 1));
    });
    ASSERT_NE(card, 0u);
    // Each id names card `card` in its low 16 bits: a read that cut the id would find it.
    for (const unsigned long wide : {0x10000ul + card, 0xFFFF0000ul + card}) {
        // For card 1 the ids are 0x10001 and 0xFFFF0001, which both become 1 when cast to unsigned
        // short. The reads have to refuse with their own failure values: a null string, -1, false,
        // an invalid date or an empty list.
        SCOPED_TRACE(wide);
        EXPECT_TRUE(manager->readItem("NAME", wide).isNull());
        EXPECT_EQ(manager->readUcharItem("UCHR", wide), -1);
        EXPECT_EQ(manager->readUshortItem("USHT", wide), -1);
        unsigned long value = 0;
        EXPECT_FALSE(manager->readUlongItem("ULNG", &value, wide));
        EXPECT_TRUE(manager->readTimeItem("TIME", wide).isNull());
        EXPECT_FALSE(manager->readDateItem("TIME", wide).isValid());
        EXPECT_TRUE(manager->readCategories(wide).isEmpty());
    }
    EXPECT_EQ(manager->readItem("NAME", card), QStringLiteral("kept"));
    EXPECT_EQ(manager->readCategories(card), QList<int>{5});
}

TEST_F(DataManagerEditTest, CategoriesKeepOnlyValidIds)
{
    // The length 7 is needed because the second byte is zero. Of 5, 0, 250, 254, 245, 246 and 1
    // the reader drops 0, 250 and 246 and keeps the rest in stored order.
    const unsigned long card = newCard(
        [](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("CTGR", "\x05\x00\xFA\xFE\xF5\xF6\x01", 7)); });
    EXPECT_EQ(manager->readCategories(card), (QList<int>{5, 254, 245, 1}));
    const unsigned long none = newCard([](OzPDataManager &) {});
    EXPECT_TRUE(manager->readCategories(none).isEmpty());
    EXPECT_TRUE(OzPDtm::FilerCheckCategoryId(245));
    EXPECT_FALSE(OzPDtm::FilerCheckCategoryId(246));
    EXPECT_FALSE(OzPDtm::FilerCheckCategoryId(0));
    EXPECT_TRUE(OzPDtm::FilerCheckCategoryId(254));
}

TEST_F(DataManagerEditTest, ShiftJisTextItems)
{
    const QString text = QStringLiteral("日本語のテキスト");
    // Pins the converter to known bytes first, since the raw check below takes SjisString() itself
    // as its expectation.
    EXPECT_EQ(OzPDtm::SjisString(QStringLiteral("日本")), QByteArray("\x93\xFA\x96\x7B"));
    // The item is appended to the box by file name while this manager is closed; the one made
    // afterwards knows the new item.
    manager.reset();
    BoxItemRecord record = {};
    record.type = DTM_TYPE_SJIS2;
    record.kind = 18;
    std::memcpy(record.name, "SJIS", 4);
    int added = 0;
    ASSERT_EQ(_BoxItemAppend(box, &record, 1, &added), DTM_OK);
    manager = std::make_unique<OzPDataManager>(box);
    const unsigned long card = newCard([&](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("SJIS", text)); });
    EXPECT_EQ(rawItem(card, "SJIS"), OzPDtm::SjisString(text));
    EXPECT_EQ(manager->readItem("SJIS", card), text);
}

TEST_F(DataManagerEditTest, WritesNeedAnOpenEditAndTheRightType)
{
    MessageLog log;
    EXPECT_FALSE(manager->writeItem("NAME", QStringLiteral("x")));
    EXPECT_FALSE(manager->writeItem("UCHR", (unsigned char)1));
    EXPECT_FALSE(manager->clearItem("NAME"));
    EXPECT_FALSE(manager->writeCurrentTime("TIME"));
    EXPECT_TRUE(log.lines().isEmpty()) << "writes outside an edit are refused silently";

    ASSERT_TRUE(manager->editNewCard());
    EXPECT_FALSE(manager->writeItem("UCHR", QStringLiteral("x")));
    EXPECT_TRUE(log.contains(QStringLiteral("OzPDataManager::writeItem error in writing UCHR.")));
    EXPECT_FALSE(manager->writeCurrentTime("NAME"));
    EXPECT_TRUE(log.contains(QStringLiteral("OzPDataManager::writeCurrentItem it isn't time item NAME.")));
    // One byte for a two-byte item is refused, and so are a null date-time and a null date.
    EXPECT_FALSE(manager->writeItem("USHT", "x", 1));
    EXPECT_FALSE(manager->writeItem("TIME", QDateTime()));
    EXPECT_FALSE(manager->writeItem("TIME", QDate()));
    EXPECT_FALSE(manager->startEditCard(0)) << "one edit at a time";
    EXPECT_TRUE(manager->writeItem("NAME", QStringLiteral("still open")));
    EXPECT_TRUE(manager->cancelEditCard());
    // Cancelling with no edit open counts as success, so a caller can cancel without asking first.
    EXPECT_TRUE(manager->cancelEditCard());
    EXPECT_EQ(manager->expectedCardId(), 1u) << "a cancelled edit leaves no card";
}

TEST_F(DataManagerEditTest, StampsOfANewCard)
{
    const unsigned long syncBefore = syncId();
    // Packed times hold whole seconds, so a stamp can lie a fraction before the moment it was
    // taken: 12:00:00.7 is stored as 12:00:00. A second of margin on both sides absorbs that.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const unsigned long card = newCard([](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("NAME", QStringLiteral("new"))); });
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    ASSERT_EQ(card, 1u);
    for (const char *stamp : {"CTTM", "MDTM"}) {
        SCOPED_TRACE(stamp);
        const QDateTime stamped = manager->readTimeItem(stamp, card, true);
        EXPECT_EQ(stamped.timeSpec(), Qt::UTC);
        EXPECT_GE(stamped, before);
        EXPECT_LE(stamped, after);
    }
    unsigned long stampedSync = 0;
    EXPECT_TRUE(manager->readUlongItem("SYID", &stampedSync, card));
    EXPECT_EQ(stampedSync, syncBefore);
    EXPECT_EQ(syncId(), syncBefore + 1);
    EXPECT_EQ(manager->readUcharItem("ATTR", card), 0);
    EXPECT_EQ(manager->expectedCardId(), 2u);
}

TEST_F(DataManagerEditTest, StampsOfAnEditedCard)
{
    const unsigned long card = newCard([](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("NAME", QStringLiteral("old"))); });
    // A date far in the past makes a renewed stamp obvious; two stamps within the same second
    // would look alike. The fields are packed as they stand and read back as UTC, because both
    // stamps are UTC items.
    const QDateTime past(QDate(2001, 1, 1), QTime(0, 0));
    writeRaw(card, "CTTM", packedTime(past));
    writeRaw(card, "MDTM", packedTime(past));
    const unsigned long sync = syncId();

    // An edit of the attribute alone is no change of the card.
    ASSERT_TRUE(manager->startEditCard(card));
    EXPECT_TRUE(manager->writeItem("ATTR", (unsigned char)0x01));
    // The id of the edited card, not 0, so the edit is written back in place.
    unsigned long target = card;
    ASSERT_TRUE(manager->finishEditCard(&target));
    EXPECT_EQ(target, card);
    EXPECT_EQ(manager->readTimeItem("MDTM", card, true), QDateTime(past.date(), past.time(), Qt::UTC));
    EXPECT_EQ(manager->readUcharItem("ATTR", card), 0x01);

    ASSERT_TRUE(manager->startEditCard(card));
    EXPECT_TRUE(manager->writeItem("NAME", QStringLiteral("changed")));
    ASSERT_TRUE(manager->finishEditCard(&target));
    EXPECT_EQ(manager->readItem("NAME", card), QStringLiteral("changed"));
    EXPECT_GT(manager->readTimeItem("MDTM", card, true), QDateTime::currentDateTimeUtc().addSecs(-60));
    EXPECT_EQ(manager->readTimeItem("CTTM", card, true), QDateTime(past.date(), past.time(), Qt::UTC));
    EXPECT_EQ(syncId(), sync) << "an edit keeps the card's synchronisation id";
}

TEST_F(DataManagerEditTest, FinishingAnEditAsCardZeroMakesANewCopy)
{
    const unsigned long card = newCard([](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("NAME", QStringLiteral("five"))); });
    unsigned long firstSync = 0;
    ASSERT_TRUE(manager->readUlongItem("SYID", &firstSync, card));
    ASSERT_TRUE(manager->startEditCard(card));
    EXPECT_TRUE(manager->writeItem("NAME", QStringLiteral("copy")));
    // The edit began from an existing card, but the target 0 stores the result under a new id. The
    // original keeps its text, and the copy gets a SYID of its own.
    unsigned long copy = 0;
    ASSERT_TRUE(manager->finishEditCard(&copy));
    EXPECT_NE(copy, card);
    EXPECT_EQ(manager->readItem("NAME", copy), QStringLiteral("copy"));
    EXPECT_EQ(manager->readItem("NAME", card), QStringLiteral("five"));
    unsigned long copySync = 0;
    ASSERT_TRUE(manager->readUlongItem("SYID", &copySync, copy));
    EXPECT_NE(copySync, firstSync);
}

TEST_F(DataManagerEditTest, TheResumeCard)
{
    ASSERT_TRUE(manager->editNewCard());
    EXPECT_TRUE(manager->writeItem("NAME", QStringLiteral("resume here")));
    // Naming this id as the target stores the new card in a fixed place, 0xFF10, instead of under
    // the next free id. CTTM and SYID can be read there as on an ordinary card.
    unsigned long card = manager->resumeCardId();
    ASSERT_TRUE(manager->finishEditCard(&card));
    EXPECT_EQ(card, 0xFF10u);
    EXPECT_EQ(manager->readItem("NAME", card), QStringLiteral("resume here"));
    EXPECT_TRUE(manager->readTimeItem("CTTM", card, true).isValid());
    unsigned long sync = 0;
    EXPECT_TRUE(manager->readUlongItem("SYID", &sync, card));
    EXPECT_EQ(manager->expectedCardId(), 1u) << "the resume card takes no ordinary id";
}

// A failing stamp or copy-back cancels the whole edit: nothing reaches the box.
TEST_F(DataManagerEditTest, FailuresCancelTheEdit)
{
    struct Case
    {
        const char *function;
        const char *message;
    };
    // A null message means that the call must fail without the finish error line. The 50 closing
    // the third message is the forced code.
    const Case cases[] = {{"DtmGetSyncId", nullptr},
                          {"DtmUpdateSyncId", nullptr},
                          {"_CardCopy", "finish card error 50"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        MessageLog log;
        ASSERT_TRUE(manager->editNewCard());
        EXPECT_TRUE(manager->writeItem("NAME", QStringLiteral("lost")));
        // Read before the code is forced, since syncId() calls DtmGetSyncId itself and would take
        // the forced result; for the same reason the codes are cleared before it is called again.
        const unsigned long sync = syncId();
        DtmTestForceResult(c.function, DTM_ERR_IO, 1);
        unsigned long card = 0;
        EXPECT_FALSE(manager->finishEditCard(&card));
        DtmTestClearForcedResults();
        EXPECT_EQ(card, 0u);
        EXPECT_EQ(syncId(), sync) << "the id advances with a stored card only";
        EXPECT_EQ(log.contains(QLatin1String("finish card error")), c.message != nullptr);
        if (c.message) {
            EXPECT_TRUE(log.contains(QLatin1String(c.message)));
        }
        EXPECT_EQ(manager->readItem("NAME", 1), QString());
        EXPECT_TRUE(manager->editNewCard()) << "the edit was closed";
        EXPECT_TRUE(manager->cancelEditCard());
    }
}

TEST_F(DataManagerEditTest, StartingAnEditCanFail)
{
    // Creating the card and writing to it are made to fail in turn, then an unknown card is tried.
    // The last call succeeds only if none of these failures left an edit open.
    DtmTestForceResult("_CardCreate", DTM_ERR_FULL, 1);
    EXPECT_FALSE(manager->editNewCard());
    DtmTestForceResult("_CardWrite", DTM_ERR_IO, 1);
    EXPECT_FALSE(manager->editNewCard());
    EXPECT_FALSE(manager->startEditCard(77)) << "no such card";
    EXPECT_TRUE(manager->editNewCard());
}

TEST_F(DataManagerEditTest, AttributeWrites)
{
    const unsigned long card = newCard([](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("NAME", QStringLiteral("a"))); });
    const QDateTime modified = manager->readTimeItem("MDTM", card, true);
    // The last argument sets or clears the given bits and leaves the others: 0x40, then 0x45 with
    // 0x05 added, then 0x05 once 0x40 is cleared. MDTM must not move, as with an edit of ATTR
    // alone.
    EXPECT_TRUE(manager->writeAttribute(card, 0x40, true));
    EXPECT_EQ(manager->readUcharItem("ATTR", card), 0x40);
    EXPECT_TRUE(manager->writeAttribute(card, 0x05, true));
    EXPECT_TRUE(manager->writeAttribute(card, 0x40, false));
    EXPECT_EQ(manager->readUcharItem("ATTR", card), 0x05);
    EXPECT_EQ(manager->readTimeItem("MDTM", card, true), modified);
    EXPECT_FALSE(manager->writeAttribute(99, 0x40, true));
    EXPECT_FALSE(manager->writeAttribute(0, 0x40, true)) << "no cursor card yet";

    ASSERT_TRUE(manager->startEditCard(card));
    EXPECT_TRUE(manager->writeItem("NAME", QStringLiteral("b")));
    EXPECT_FALSE(manager->writeAttribute(card, 0x40, true)) << "it would end the open edit";
    EXPECT_TRUE(manager->writeItem("NAME", QStringLiteral("c")));
    unsigned long target = card;
    EXPECT_TRUE(manager->finishEditCard(&target));
    EXPECT_EQ(manager->readItem("NAME", card), QStringLiteral("c"));
    EXPECT_EQ(manager->readUcharItem("ATTR", card), 0x05);
}

// Local and UTC time items under a zone east and a zone west of UTC.
TEST_F(DataManagerEditTest, UtcAndLocalTimes)
{
    struct Case
    {
        const char *zone;
        QTime utcOfLocalTen;  // a local item holding 10:00, read as UTC
        QTime localOfUtcTen;  // a UTC item holding 10:00, read as local
    };
    // Tokyo is nine hours ahead, so 10:00 there is 01:00 UTC and 10:00 UTC is 19:00 there. New
    // York is five hours behind in winter, giving 15:00 and 05:00.
    const Case cases[] = {{"Asia/Tokyo", QTime(1, 0), QTime(19, 0)},
                          {"America/New_York", QTime(15, 0), QTime(5, 0)}};
    // A January day keeps New York on winter time; in summer the offset would be four hours and
    // the table wrong.
    const QDate day(2026, 1, 15);
    const QDateTime ten(day, QTime(10, 0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        setTimeZone(c.zone);
        // Marking TIME as UTC stays with this manager, so the fixture's manager still reads the
        // item as local. A fresh one per row also starts unmarked again.
        OzPDataManager local(box);
        const unsigned long card = newCard([&](OzPDataManager &m) { EXPECT_TRUE(m.writeItem("TIME", ten)); });
        EXPECT_EQ(local.readTimeItem("TIME", card, false), QDateTime(day, QTime(10, 0), Qt::LocalTime));
        EXPECT_EQ(local.readTimeItem("TIME", card, true), QDateTime(day, c.utcOfLocalTen, Qt::UTC));

        // The stored bytes stay the same; from here on they are taken as UTC, so a UTC read gives
        // 10:00 and a local read is shifted.
        ASSERT_TRUE(local.setInternalUtc("TIME"));
        EXPECT_EQ(local.readTimeItem("TIME", card, true), QDateTime(day, QTime(10, 0), Qt::UTC));
        const QDateTime asLocal = local.readTimeItem("TIME", card, false);
        EXPECT_EQ(asLocal.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(asLocal.time(), c.localOfUtcTen);
        EXPECT_EQ(manager->readTimeItem("TIME", card, false).time(), QTime(10, 0)) << "the marking is per manager";

        // The creation stamp is a UTC item of every box.
        const QDateTime created = local.readTimeItem("CTTM", card, true);
        EXPECT_EQ(local.readTimeItem("CTTM", card, false), created.toLocalTime());
    }
}

TEST_F(DataManagerEditTest, OnlyTimeItemsCanBeMarkedUtc)
{
    EXPECT_FALSE(manager->setInternalUtc("NAME"));
    EXPECT_FALSE(manager->setInternalUtc("NONE"));
    EXPECT_TRUE(manager->setInternalUtc("TIME"));
}

// The garbage rule through the public calls. How much garbage an edit leaves is the store's
// business, so each case measures it with a trial edit first and builds its figures on it.
class DataManagerGarbageTest : public DataManagerEditTest
{
protected:
    // A fresh box holding one card of a thousand item bytes, and a manager of it.
    unsigned long freshBoxWithACard()
    {
        // The manager lets go of the old box before the file is deleted. Starting from a new box
        // keeps garbage of the previous case out of the figures.
        manager.reset();
        OzPDataManager::deleteFile(box);
        EXPECT_TRUE(createTestBox());
        const unsigned short card = addRawCard(1000);
        manager = std::make_unique<OzPDataManager>(box);
        EXPECT_TRUE(manager->isOpened());
        return card;
    }
    // Finishes an edit of card that changes nothing; true when it succeeded.
    bool editUnchanged(unsigned long card)
    {
        unsigned long target = card;
        // Finishing runs only if the edit started, and target begins as card so that the edit is
        // written back in place rather than copied.
        return manager->startEditCard(card) && manager->finishEditCard(&target) && target == card;
    }
    // The garbage one unchanged edit of card leaves.
    unsigned long garbageOfAnEdit(unsigned long card)
    {
        // Counts on the trial edit not being collected: a fresh box has little garbage, so neither
        // limit should be reached. A collection could bring the count below the earlier figure,
        // and the unsigned difference would wrap.
        const unsigned long before = garbage();
        EXPECT_TRUE(editUnchanged(card));
        return garbage() - before;
    }
    // Brings the box's garbage up to bytes.
    void fillGarbageTo(unsigned long bytes)
    {
        // The helper can add garbage but not take it away, and with more than the wanted amount
        // already there the unsigned difference in the next line would wrap.
        ASSERT_LE(garbage(), bytes);
        addGarbage(bytes - garbage());
        ASSERT_EQ(garbage(), bytes);
    }
    static bool collectionLogged(const MessageLog &log)
    {
        return log.contains(QStringLiteral("OzPDataManager: auto garbage collection"));
    }
};

// More than 102400 bytes after an edit collect the box, closed and opened again without a word
// on "QPE/System"; 102400 do not.
TEST_F(DataManagerGarbageTest, AnEditCollectsAboveTheLimit)
{
    struct Case
    {
        unsigned long after;
        bool collected;
    };
    for (const Case &c : {Case{102400, false}, Case{102401, true}}) {
        SCOPED_TRACE(c.after);
        const unsigned long card = freshBoxWithACard();
        const unsigned long step = garbageOfAnEdit(card);
        ASSERT_GT(step, 0u);
        ASSERT_LE(step, 20480u) << "the growth rule would decide instead";
        // The measured edit adds step once more and ends on the figure exactly: with a step of
        // 1100 the box is filled to 101300 and the edit brings it to 102400.
        fillGarbageTo(c.after - step);

        OzTest::QCopRecorder recorder;
        MessageLog log;
        ASSERT_TRUE(editUnchanged(card));
        EXPECT_EQ(garbage(), c.collected ? 0 : c.after);
        EXPECT_EQ(collectionLogged(log), c.collected);
        EXPECT_TRUE(recorder.messages().isEmpty());
        EXPECT_TRUE(manager->isOpened());
        EXPECT_EQ(manager->readItemType("NAME"), DTM_TYPE_TEXT);
        EXPECT_TRUE(editUnchanged(card)) << "the card outlives the collection";
    }
}

// The growth rule counts from the start of the edit, so garbage that another handle makes
// while the edit is open counts too: 20480 bytes more leave the box alone, 20481 collect it.
TEST_F(DataManagerGarbageTest, GrowthDuringAnEditCountsFromItsStart)
{
    struct Case
    {
        unsigned long growth;
        bool collected;
    };
    for (const Case &c : {Case{20480, false}, Case{20481, true}}) {
        SCOPED_TRACE(c.growth);
        const unsigned long card = freshBoxWithACard();
        const unsigned long step = garbageOfAnEdit(card);
        // Starting this low keeps the total far from the 102400 limit, so growth alone decides:
        // with a step of 1100 the larger case ends at 1000 + 1100 + 20481 = 22581.
        fillGarbageTo(1000 + step);
        const unsigned long atStart = garbage();

        MessageLog log;
        ASSERT_TRUE(manager->startEditCard(card));
        // The edit contributes its own step at the end, so the other handle adds the rest: for a
        // step of 1100, 19380 or 19381 bytes.
        addGarbage(c.growth - step);
        unsigned long target = card;
        ASSERT_TRUE(manager->finishEditCard(&target));
        EXPECT_EQ(garbage(), c.collected ? 0 : atStart + c.growth);
        EXPECT_EQ(collectionLogged(log), c.collected);
    }
}

// Only a finished edit collects: a cancelled edit and an attribute change leave any amount of
// garbage where it is.
TEST_F(DataManagerGarbageTest, CancelAndAttributeWritesNeverCollect)
{
    freshBoxWithACard();
    // Made before the box is filled, because finishing a card above the limit would collect the
    // box.
    const unsigned long card = newCard([](OzPDataManager &m) { m.writeItem("NAME", QStringLiteral("kept")); });
    ASSERT_NE(card, 0u);
    fillGarbageTo(200000);
    MessageLog log;

    ASSERT_TRUE(manager->startEditCard(card));
    ASSERT_TRUE(manager->writeItem("NAME", QStringLiteral("dropped")));
    EXPECT_TRUE(manager->cancelEditCard());
    ASSERT_TRUE(manager->editNewCard());
    EXPECT_TRUE(manager->cancelEditCard());
    EXPECT_GE(garbage(), 200000u);

    EXPECT_TRUE(manager->writeAttribute(card, 0x01, true));
    EXPECT_TRUE(manager->writeAttribute(card, 0x01, false));
    EXPECT_GE(garbage(), 200000u);
    EXPECT_FALSE(collectionLogged(log));
}

TEST_F(DataManagerEditTest, AFailedReopenAfterCollectionIsAFailure)
{
    // Already above the limit when the edit starts, so finishing it must trigger a collection.
    addGarbage(102401);
    const unsigned long sent = manager->expectedCardId();
    ASSERT_TRUE(manager->editNewCard());
    EXPECT_TRUE(manager->writeItem("NAME", QStringLiteral("saved")));
    // Forced after the box and the edit are open, so it strikes the opening that follows the
    // collection.
    DtmTestForceResult("_BoxOpenRwMode", DTM_ERR_IO, 1);
    unsigned long card = 0;
    // False here does not mean that nothing was stored: the card id is filled in and the
    // collection has run, but the manager is left closed. A caller needs the id and isOpened() to
    // tell this from a cancelled edit.
    EXPECT_FALSE(manager->finishEditCard(&card));
    EXPECT_EQ(card, sent) << "the card itself was saved before the collection";
    EXPECT_FALSE(manager->isOpened());
    EXPECT_EQ(garbage(), 0u);
}

} // namespace

} // namespace PimTest
