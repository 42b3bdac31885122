#ifndef OZTEST_POSTALFIXTURE_H
#define OZTEST_POSTALFIXTURE_H

#include "environment.h"
#include "postaldictionary.h"

#include <oz/ydic.h>

#include <QList>

#include <set>

namespace OzTest {

// What a search gave: its result, the records it wrote and the nearest code.
struct PostalAnswer
{
    int result = 0;
    QList<QByteArray> records;
    QByteArray near;
};

// A test with dictionary files at the device's candidate places under its OZ_SYSROOT.
class PostalTest : public Environment
{
protected:
    void TearDown() override;

    void install(const char *devicePath, const QByteArray &bytes) const;
    // ZipInit into dic(); the handle is freed when the test ends.
    int open();
    ydic_info *dic() const { return m_dic; }
    // Zip2AdrSearch and Zip2AdrSearchNP, checking that nothing is written past max records.
    PostalAnswer search(const char *zip, int max = 20) const;
    PostalAnswer step(const char *zip, int direction, int max = 20) const;
    // Adr2ZipSearch of a JIS address: the codes found; *result receives its result.
    QList<QByteArray> addressCodes(const QByteArray &jis, int max = 20, int *result = nullptr) const;

private:
    ydic_info *m_dic = nullptr;
};

// The generated dictionary most tests search: several areas with gaps, several addresses per code,
// every record form.
QList<PostalRow> sampleRows();
// The patch over sampleRows: changed, added and removed codes.
QList<PostalRow> samplePatchRows();
QList<QByteArray> samplePatchRemoved();
// The codes with listed records, alone or after the patch.
std::set<quint32> existingCodes(const QList<PostalRow> &rows);
std::set<quint32> patchedCodes();
// The records a search lists for code among rows, in row order without repeats.
QList<QByteArray> listedRecords(const QList<PostalRow> &rows, const QByteArray &code);

QByteArray writeDictionary(const QList<PostalRow> &rows, int version, int blockBytes = 2048);
QByteArray writePatch(int base, int version, int sequence = 0, int blockBytes = 2048);

} // namespace OzTest

#endif
