#ifndef PIMTEST_VIEWS_FIXTURE_H
#define PIMTEST_VIEWS_FIXTURE_H

#include "test_datamanager_fixture.h"

#include <QList>

#include <memory>

namespace PimTest {

// One card of the test box: its name, its 8-bit number and its category bytes.
struct CardSpec
{
    const char *name;
    int number;
    QByteArray categories;
};

// The test box opened by a manager, with helpers to fill it and to read its views.
class ViewsTest : public DataManagerTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    unsigned long addCard(const CardSpec &spec);
    QList<unsigned long> addCards(const QList<CardSpec> &specs);
    // The names of the cards of a view, walked with first and next.
    QStringList walk(const char *index = nullptr);
    // The temporary index files of the box folder.
    QStringList temporaryFiles() const;
    // Sets or clears ATTR bits straight through the library.
    void setAttribute(unsigned long card, unsigned char value) const;

    std::unique_ptr<OzPDtm::OzPDataManager> manager;
};

} // namespace PimTest

#endif
