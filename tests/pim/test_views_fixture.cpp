/*
 * Puts a manager over a newly made test box for each test and gives the tests ways to fill and
 * read it. Cards go in through the manager's edit, write and finish calls and come back by
 * stepping through a view, whereas attributes go to the box directly, past the manager.
 */
#include "test_views_fixture.h"

#include <QDir>

#include <cstring>

namespace PimTest {

void ViewsTest::SetUp()
{
    DataManagerTest::SetUp();
    ASSERT_TRUE(createTestBox());
    manager = std::make_unique<OzPDtm::OzPDataManager>(box);
    ASSERT_TRUE(manager->isOpened());
}

void ViewsTest::TearDown()
{
    // Goes before the base tear-down, the reverse of the set-up order, so the manager is gone
    // before the fixture it was built on.
    manager.reset();
    DataManagerTest::TearDown();
}

unsigned long ViewsTest::addCard(const CardSpec &spec)
{
    EXPECT_TRUE(manager->editNewCard());
    EXPECT_TRUE(manager->writeItem("NAME", QString::fromUtf8(spec.name)));
    // The cast keeps the low 8 bits, so a number of 300 would be stored as 44.
    EXPECT_TRUE(manager->writeItem("UCHR", (unsigned char)spec.number));
    EXPECT_TRUE(manager->writeItem("CTGR", spec.categories.constData(), (unsigned long)spec.categories.size()));
    unsigned long card = 0;
    EXPECT_TRUE(manager->finishEditCard(&card));
    return card;
}

QList<unsigned long> ViewsTest::addCards(const QList<CardSpec> &specs)
{
    QList<unsigned long> cards;
    for (const CardSpec &spec : specs)
        cards.append(addCard(spec));
    return cards;
}

QStringList ViewsTest::walk(const char *index)
{
    QStringList names;
    for (bool more = manager->first(index); more; more = manager->next(0, index))
        names.append(manager->readItem("NAME"));
    return names;
}

QStringList ViewsTest::temporaryFiles() const
{
    return QDir(dtmDir()).entryList({QStringLiteral("qpin*.tdx")}, QDir::Files, QDir::Name);
}

void ViewsTest::setAttribute(unsigned long card, unsigned char value) const
{
    const DtmHandle handle = _BoxOpen(box);
    DtmCardRef ref;
    ref.id = (unsigned short)card;
    // Copies the four letters without their terminating zero.
    std::memcpy(ref.name, "ATTR", 4);
    EXPECT_EQ(_CardWrite(handle, &ref, &value, 1), DTM_OK);
    _BoxClose(handle);
}

} // namespace PimTest
