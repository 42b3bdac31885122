#ifndef OZ_OZPDTMNAME_P_H
#define OZ_OZPDTMNAME_P_H

#include <cstring>

namespace OzPDtm {

// Copies a four-letter item name: its first four characters, blank-padded when shorter.
inline void copyItemName(char out[4], const char *name)
{
    std::memset(out, ' ', 4);
    if (name)
        std::memcpy(out, name, strnlen(name, 4));
}

} // namespace OzPDtm

#endif
