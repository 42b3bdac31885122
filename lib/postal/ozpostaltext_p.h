#ifndef OZ_OZPOSTALTEXT_P_H
#define OZ_OZPOSTALTEXT_P_H

#include <QtGlobal>

namespace OzPostal {

// The JIS X 0208 code (two 7-bit bytes) of a Unicode character, after ASCII letters, digits and
// '-' become full width and the two spellings of the minus and the wave dash are taken alike;
// 0 when the character is outside JIS X 0208.
quint16 jisFromUnicode(char32_t ch);

} // namespace OzPostal

#endif
