#ifndef PIMTEST_DATAMANAGER_FIXTURE_H
#define PIMTEST_DATAMANAGER_FIXTURE_H

#include "environment.h"
#include "messagelog.h"

#include <oz/ozpdatamanager.h>

#include <pdtm/pdtm.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace PimTest {

// Runs the event loop until condition holds; false when it did not within the time.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 15000);

using OzTest::MessageLog;

// A home with a record-store folder, and a test box "F0:TEST.BOX" with one item of every
// type the system creates, sorted by "NAME" in its main index "F0:TEST.IDX".
class DataManagerTest : public OzTest::Environment
{
protected:
    void SetUp() override;
    void TearDown() override;

    static constexpr const char *box = "F0:TEST.BOX";
    static constexpr const char *mainIndex = "F0:TEST.IDX";

    // $HOME/Applications/dtm, the folder of "F0:".
    QString dtmDir() const;
    QByteArray realBox() const;

    static OzPDtm::OzPDataManagerItemInfo testItems();
    bool createTestBox(const OzPDtm::OzPDataManagerIndexInfo &extra = OzPDtm::OzPDataManagerIndexInfo(),
                       const char *boxPath = box, const char *indexPath = mainIndex);

    // A card written straight through the library, holding length bytes in "BINA".
    unsigned short addRawCard(unsigned long length, const char *boxPath = box);
    // Gives the box exactly bytes of garbage more, through the library.
    void addGarbage(unsigned long bytes, const char *boxPath = box);
    unsigned long garbage(const char *boxPath = box) const;

    // The index files a manager loaded, from its slot dump.
    static QStringList loadedIndexes(const OzPDtm::OzPDataManager &manager);
};

} // namespace PimTest

#endif
