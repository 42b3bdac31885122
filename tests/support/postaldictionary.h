#ifndef OZTEST_POSTALDICTIONARY_H
#define OZTEST_POSTALDICTIONARY_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace OzTest {

// Writes postal dictionaries (type 2) and patches (type 3) for tests and benchmarks.
//
// Where the layout can be read two ways, writer and engine keep to one reading:
// - Shared text holds text bytes 109-255 only, so "it ends at the first byte below 109" and "it runs
//   up to the first byte of 100 or below" find the same end; a municipality carries no spans.
// - Every header field and offset stays below 16 MiB, so the address search's 24-bit reading of the
//   fields at 24, 40, 44 and 48 and the code searches' 32-bit reading agree.
// - "A byte below 100 always begins a record" does not hold for the three code bytes of a
//   full-address record: readers step over 'i' and its three bytes as one unit.
// - The level-2 read bound (field 80) is the largest area's level-2 bytes plus 6 plus one, so the
//   bytes and their terminator fit and "plus 6 must be smaller than this value" holds.
// - The area index is exactly 202 bytes (101 entries); its last entry is the number of runs. Runs
//   never cross an area, and a run holds only codes with a listed record.
// - Patch code table flags: 1 an added code, 2 a removed code, 0 an unchanged neighbour of either.
//   A gap between two entries is settled by the patch unless both ends carry 0, so the table holds
//   the nearest existing codes around every change. A removed or changed code also gets exclusion
//   copies of the dictionary's records: the code search finds the code in the patch and lists only
//   the patch's records, and the address search cancels the dictionary's equal candidates.
// - Rows whose prefecture is not the area's, or whose municipality is not the block's shared text or
//   cannot be named in the address index (two characters, or up to 17 ending in 市, 区, 町 or 村),
//   are written as full-address records.
// - The address index names each municipality of a prefecture once per 63 groups: blocks of its
//   shared text and its full-address records. Names beginning 鹿島 also form the special range.
// - The separator ／ is never an ask1ji character; a full-address text writes it as 0xA1 0xBF.
struct PostalRow
{
    enum Kind { Listed, FullAddress, Unlisted, Exclusion };

    QByteArray code;      // seven ASCII digits
    int prefecture = 0;   // JIS X 0401, 1-47
    QString municipality; // the shared text of the row's block
    // Empty: a prefix-only record. "{...}" is a span the code search hides, "[...]" a span it shows but
    // the address search skips. ASCII letters, digits and '-' are written full width.
    QString town;
    Kind kind = Listed;
};

struct PostalFileOptions
{
    int version = 1;
    int base = 0;          // patch: the dictionary version it applies to
    int sequence = 0;      // patch: a later patch of the same versions has a higher number
    int blockBytes = 2048; // a block is split at a code boundary when it grows past this
};

class PostalDictionaryWriter
{
public:
    // A dictionary of rows; empty, with *error set, when the rows cannot be written.
    static QByteArray dictionary(const QList<PostalRow> &rows, const PostalFileOptions &options,
                                 QString *error = nullptr);
    // A patch for the dictionary of dictionaryRows: rows replace its records of their codes, removed
    // codes cease to exist.
    static QByteArray patch(const QList<PostalRow> &rows, const QList<QByteArray> &removed,
                            const QList<PostalRow> &dictionaryRows, const PostalFileOptions &options,
                            QString *error = nullptr);

    // The record the code search lists for a listed row (7-bit JIS pairs, at most 80 bytes).
    static QByteArray listedText(const PostalRow &row);
    // text (without spans) as 7-bit JIS pairs; empty when a character is outside JIS X 0208.
    static QByteArray jis(const QString &text);
    // The prefecture's name in JIS, as the engine lists it.
    static QByteArray prefectureName(int prefecture);
};

} // namespace OzTest

#endif
