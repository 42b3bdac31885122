#ifndef OZ_OZPDATAMANAGEREXPRESSION_H
#define OZ_OZPDATAMANAGEREXPRESSION_H

#include <oz/ozglobal.h>

#include <pdtm/pdtm.h>

#include <QByteArray>
#include <QString>

namespace OzPDtm {

// Builds record-store search expressions: conditions that a card must all meet, each an
// item name, an operator, a type code and a value, ended by 0x00.
class OZ_EXPORT OzPDataManagerExpression
{
public:
    OzPDataManagerExpression() = default;

    // A condition on another item (joined with 0xFE 0x86 after the first). exactLabel puts
    // the modifier 0xFE 0x95 before the comparison. A null or empty name is "    ".
    OzPDataManagerExpression &where(const char *item, quint8 op, quint8 type, const QByteArray &value,
                                    bool exactLabel = false);
    // A further condition on the item of the previous one (joined with 0xFE 0x84).
    OzPDataManagerExpression &andSame(quint8 op, quint8 type, const QByteArray &value);
    // The expression with its final 0x00.
    QByteArray bytes() const;

    // item 0xFE op 0x11 text 00; the text condition names "    " when item is null or empty.
    static QByteArray text(const char *item, quint8 op, const QString &text);
    // "CTGR" FE 92 0C id 00 for the low byte of id; callers check the id first.
    static QByteArray category(int id);
    // "TITL" FE 95 FE 90 11 label 00: the category card with that label.
    static QByteArray categoryLabel(const QString &label);
    // An 8-bit comparison: item FE op 0B value 00.
    static QByteArray uchar(const char *item, quint8 op, quint8 value);
    // A time comparison: item FE op 04 t5 00.
    static QByteArray time(const char *item, quint8 op, const unsigned char t5[5]);
    // A time range: item FE 98 04 from FE 84 FE 9A 04 to 00.
    static QByteArray timeRange(const char *item, const unsigned char from[5], const unsigned char to[5]);

    // The sort condition for sorting a box by item number `item`: its key, then the key of
    // its companion item or of the box's default sort item, then 0x00. Returns the length,
    // -1 when the first key cannot be written. buffer needs 13 bytes.
    static int sortCondition(const ExtBoxInfo *info, unsigned char item, unsigned char *buffer, bool ascending);

private:
    QByteArray m_bytes;
};

} // namespace OzPDtm

#endif
