#ifndef OZ_OZADDRESSITEM_H
#define OZ_OZADDRESSITEM_H

#include <oz/ozglobal.h>
#include <oz/ydic.h>

#include <QList>
#include <QString>

// One address of a postal lookup result.
class OZ_EXPORT OZAddressItem
{
public:
    QString state;        // the prefecture, the part before the first ／
    QString city;         // municipality and town, after it
    QString zip;          // "1000001" from a code search, "100-0001" from an address search
    bool showZip = false; // the row shows the code first (an address search that found several)
};

// A typed postal code in the engine's form: its digits (ASCII or full width), padded with '0' to
// seven; a null string when it holds no digit.
OZ_EXPORT QString EncodeZipStr(const QString &text);
// A postal code for display: full-width digits with a full-width hyphen after the third.
OZ_EXPORT QString EncodeZipLabel(const QString &text);
// An address as raw JIS X 0208 bytes, one byte per character; null when a character has no JIS form.
OZ_EXPORT QString EncodeAdrStr(const QString &address);
OZ_EXPORT QString UnicodeToYDicJis(const QString &text);
// A NUL-terminated JIS X 0208 record of the engine as Unicode.
OZ_EXPORT QString YDicJisToUnicode(const char *jis);

// The addresses of zip: mode 1 the code itself (or, when it does not exist, the next code that
// shares its first three digits, else the code of those three digits), 0 the next existing code,
// 255 the previous one. *foundZip receives the code listed, null when none.
OZ_EXPORT QList<OZAddressItem> GetOzAddressListFromZip(ydic_info *dic, const QString &zip, QString *foundZip, int mode);
// The addresses of the codes that fit jisAddress (from EncodeAdrStr); mode must be 1. *multi tells
// whether several codes were found.
OZ_EXPORT QList<OZAddressItem> GetOzAddressListFromAdr(ydic_info *dic, const QString &jisAddress, bool *multi,
                                                       int mode);

#endif
