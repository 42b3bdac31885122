/*
 * Collects sort keys and serialises them in insertion order, six bytes a key plus an end byte.
 */
#include <oz/ozpdatamanagersortkey.h>

#include "ozpdtmname_p.h"

#include <pdtm/pdtm.h>

namespace OzPDtm {

void OzPDataManagerSortKey::addSortKey(const char *name, bool keyFlag, bool ascending)
{
    SortKeyEntry entry;
    copyItemName(entry.name, name);
    entry.ascending = ascending;
    entry.keyFlag = keyFlag;
    append(entry);
}

unsigned long OzPDataManagerSortKey::createSortExp(char *buffer, unsigned long size) const
{
    const unsigned long length = 6 * static_cast<unsigned long>(this->size()) + 1;
    // Two keys need 13 bytes; a null or smaller buffer yields 0 and stays untouched.
    if (!buffer || length > size)
        return 0;
    char *p = buffer;
    for (const SortKeyEntry &key : *this) {
        std::memcpy(p, key.name, 4);
        p[4] = char(DTM_EXP_SEP);
        // Descending order is the ascending code with its lowest bit set.
        p[5] = char(DTM_KEY_ASCENDING | (key.keyFlag ? 0 : DTM_KEY_NOFLAG) | (key.ascending ? 0 : 0x01));
        p += 6;
    }
    *p = char(DTM_EXP_END);
    return length;
}

} // namespace OzPDtm
