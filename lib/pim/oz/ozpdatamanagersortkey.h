#ifndef OZ_OZPDATAMANAGERSORTKEY_H
#define OZ_OZPDATAMANAGERSORTKEY_H

#include <oz/ozglobal.h>

#include <QList>

namespace OzPDtm {

// One key of a box's main sort order.
struct OZ_EXPORT SortKeyEntry
{
    char name[4];
    bool ascending;
    bool keyFlag;
};

// The sort keys of a box's main index; an implicitly shared list.
class OZ_EXPORT OzPDataManagerSortKey : public QList<SortKeyEntry>
{
public:
    OzPDataManagerSortKey() = default;

    void addSortKey(const char *name, bool keyFlag, bool ascending);
    // Writes the keys as a sort expression (six bytes a key, then 0x00) and returns its
    // length; 0, writing nothing, when the buffer is too small.
    unsigned long createSortExp(char *buffer, unsigned long size) const;
};

} // namespace OzPDtm

#endif
