/*
 * Turns a file entry into strings whose character order is the sort order of a column. build()
 * makes the key for one kind; Entry calls it on first demand and caches the result per kind.
 * setTitleText() must therefore come before the first request for the Title key, as a later text
 * does not reach a cached key.
 */
#include "ozfilesortkey_p.h"

#include "oz/ozfilelistitem.h"

#include <qpe/sortkey.h>

namespace {

constexpr qint64 maxDigits = 999999999999999LL; // fifteen nines

// The slot of a kind in a cache: Title (and every unknown kind), Type, Date, Size.
int slotOf(int kind)
{
    switch (kind) {
    case OzFileListItem::Type:
        return 1;
    case OzFileListItem::Date:
        return 2;
    case OzFileListItem::Size:
        return 3;
    default:
        return 0;
    }
}

} // namespace

namespace OzFileSortKey {

QString dateKey(const QDateTime &modified)
{
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
    // Negative after 1970. One day after the epoch gives -86400 and the key -000000000086400; one
    // day before gives 86400 and +999999999913599.
    const qint64 secondsBack = qBound(-maxDigits, modified.secsTo(epoch), maxDigits);
    if (secondsBack < 0)
        return QString::asprintf("%016lld", static_cast<long long>(secondsBack));
    return QString::asprintf("+%015lld", static_cast<long long>(maxDigits - secondsBack));
}

QString sizeKey(qint64 size)
{
    return QString::asprintf("%016lld", static_cast<long long>(qMax<qint64>(0, size)));
}

QString build(const OzFileListItem &item, int kind, const QString &typeText, const QString &titleText)
{
    switch (kind) {
    case OzFileListItem::Type:
        return Qtopia::buildFileSortKey(typeText);
    case OzFileListItem::Date:
        return dateKey(item.file().lastModified());
    case OzFileListItem::Size:
        // The empty key puts folders before all files in ascending order.
        return item.file().isDir() ? QString() : sizeKey(item.file().size());
    default:
        break;
    }
    // An entry's own sort key wins even for a folder, which then gets no leading 0x01.
    const QString sortKey = item.sortKey();
    if (!sortKey.isEmpty())
        return Qtopia::buildFileSortKey(sortKey);
    if (item.file().isDir())
        return Qtopia::buildFileSortKey(QChar(0x01) + titleText);
    return Qtopia::buildFileSortKey(titleText);
}

Entry::Entry(OzFileListItem *item) : m_item(item), m_typeText(item->typeString()) {}

OzFileListItem *Entry::fileItem() const
{
    return m_item;
}

void Entry::setTitleText(const QString &text)
{
    m_titleText = text;
}

const QString &Entry::key(int kind) const
{
    const int slot = slotOf(kind);
    if (!m_built[slot]) {
        m_keys[slot] = build(*m_item, kind, m_typeText, m_titleText);
        m_built[slot] = true;
    }
    return m_keys[slot];
}

} // namespace OzFileSortKey
