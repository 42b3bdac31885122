#ifndef OZ_OZPDATAMANAGERINDEXINFO_H
#define OZ_OZPDATAMANAGERINDEXINFO_H

#include <oz/ozglobal.h>

#include <QList>

namespace OzPDtm {

// An extra index file of a box: its name and the expressions it is made with.
struct OZ_EXPORT IndexInfoEntry
{
    char indexFileName[256];
    quint32 sortLength;
    quint32 searchLength;
    char sortExp[50];
    char searchExp[50];
};

// The extra index files made with a box; an implicitly shared list.
class OZ_EXPORT OzPDataManagerIndexInfo : public QList<IndexInfoEntry>
{
public:
    OzPDataManagerIndexInfo() = default;

    // Appends copies of the name and both expressions. A name over 255 characters or an
    // expression over 50 bytes leaves the list unchanged and logs a warning.
    void addIndexInfo(const char *indexFileName, const char *searchExp, unsigned long searchLength,
                      const char *sortExp, unsigned long sortLength);
};

} // namespace OzPDtm

#endif
