/*
 * Builds search expressions as byte strings, and sort conditions. where() writes a comparison on a
 * named item, andSame() adds another for that same item, and bytes() closes the result with the
 * end byte. The helpers from text() to timeRange() run this chain on a temporary and return
 * finished bytes, while sortCondition() writes into a caller's buffer instead.
 */
#include <oz/ozpdatamanagerexpression.h>

#include "ozpdtmname_p.h"

namespace OzPDtm {

namespace {

QByteArray nameBytes(const char *item)
{
    char name[4];
    // A null or empty name becomes DTM_ANY_TEXT_ITEM. The copied name has no terminator, hence the
    // explicit length of 4 below.
    copyItemName(name, item && *item ? item : DTM_ANY_TEXT_ITEM);
    return QByteArray(name, 4);
}

void appendComparison(QByteArray &out, quint8 op, quint8 type, const QByteArray &value)
{
    out.append(char(DTM_EXP_SEP));
    out.append(char(op));
    out.append(char(type));
    out.append(value);
}

QByteArray t5Bytes(const unsigned char t5[5])
{
    return QByteArray(reinterpret_cast<const char *>(t5), 5);
}

} // namespace

OzPDataManagerExpression &OzPDataManagerExpression::where(const char *item, quint8 op, quint8 type,
                                                          const QByteArray &value, bool exactLabel)
{
    // The AND joins this term to an earlier one, so the first term goes without it.
    if (!m_bytes.isEmpty()) {
        m_bytes.append(char(DTM_EXP_SEP));
        m_bytes.append(char(DTM_OP_AND));
    }
    m_bytes.append(nameBytes(item));
    if (exactLabel) {
        m_bytes.append(char(DTM_EXP_SEP));
        m_bytes.append(char(DTM_OP_EXACT));
    }
    appendComparison(m_bytes, op, type, value);
    return *this;
}

// Needs a where() before it: no item name is written here, so the comparison relies on the
// preceding one.
OzPDataManagerExpression &OzPDataManagerExpression::andSame(quint8 op, quint8 type, const QByteArray &value)
{
    m_bytes.append(char(DTM_EXP_SEP));
    m_bytes.append(char(DTM_OP_AND_SAME));
    appendComparison(m_bytes, op, type, value);
    return *this;
}

// The end byte goes on a copy, so m_bytes stays open for more terms.
QByteArray OzPDataManagerExpression::bytes() const
{
    return m_bytes + char(DTM_EXP_END);
}

QByteArray OzPDataManagerExpression::text(const char *item, quint8 op, const QString &text)
{
    return OzPDataManagerExpression().where(item, op, DTM_TYPE_TEXT, text.toUtf8()).bytes();
}

QByteArray OzPDataManagerExpression::category(int id)
{
    return OzPDataManagerExpression().where("CTGR", DTM_OP_CONTAINS, DTM_TYPE_CATEGORY, QByteArray(1, char(id))).bytes();
}

QByteArray OzPDataManagerExpression::categoryLabel(const QString &label)
{
    return OzPDataManagerExpression().where("TITL", DTM_OP_EQUAL, DTM_TYPE_TEXT, label.toUtf8(), true).bytes();
}

QByteArray OzPDataManagerExpression::uchar(const char *item, quint8 op, quint8 value)
{
    return OzPDataManagerExpression().where(item, op, DTM_TYPE_UCHAR, QByteArray(1, char(value))).bytes();
}

QByteArray OzPDataManagerExpression::time(const char *item, quint8 op, const unsigned char t5[5])
{
    return OzPDataManagerExpression().where(item, op, DTM_TYPE_TIME, t5Bytes(t5)).bytes();
}

QByteArray OzPDataManagerExpression::timeRange(const char *item, const unsigned char from[5], const unsigned char to[5])
{
    return OzPDataManagerExpression()
        .where(item, DTM_OP_GREATER_EQUAL, DTM_TYPE_TIME, t5Bytes(from))
        .andSame(DTM_OP_LESS_EQUAL, DTM_TYPE_TIME, t5Bytes(to))
        .bytes();
}

// Sorts by item, then breaks ties by its companion item or, without one, by the default sort item.
// No size is passed: buffer must hold both conditions and the end byte, which the returned length
// counts.
int OzPDataManagerExpression::sortCondition(const ExtBoxInfo *info, unsigned char item, unsigned char *buffer,
                                            bool ascending)
{
    int length = PioSetSortCond(buffer, info, item, ascending);
    if (length <= 0)
        return -1;
    // Item numbers start at 1, so item 1 reads items[0].
    const ExtItemInfo &entry = info->items[item - 1];
    const int companion = entry.companionWord == DTM_ITEM_COMPANION && entry.extension
        ? _PioExtGetItemNo(info, entry.extension->companion) : 0;
    if (companion) {
        length += PioSetSortCond(buffer + length, info, companion, ascending);
    } else {
        const int fallback = _PioExtGetItemNo(info, info->defaultSortItem);
        if (fallback && fallback != item) {
            // A zero defaultSortDirection reverses the caller's choice: ascending true gives false
            // here.
            const bool direction = info->defaultSortDirection ? ascending : !ascending;
            length += PioSetSortCond(buffer + length, info, fallback, direction);
        }
    }
    buffer[length] = DTM_EXP_END;
    return length + 1;
}

} // namespace OzPDtm
