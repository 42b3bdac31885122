#ifndef OZ_OZFILESORTKEY_P_H
#define OZ_OZFILESORTKEY_P_H

#include <QDateTime>
#include <QString>

#include <array>

class OzFileListItem;

// The sort keys of both file views. Keys are compared as plain strings in character-code
// order; folders come before files in the Title column through a leading 0x01.
namespace OzFileSortKey {

// Sixteen characters whose string order is the time order: after 1970 a minus sign and the
// seconds back to 1970 (local time) in fifteen digits; at or before it a "+", which sorts
// first, and digits that grow with the time.
QString dateKey(const QDateTime &modified);
// The size in sixteen digits.
QString sizeKey(qint64 size);
// The key of a column kind (OzFileListItem::ColumnItem; other kinds sort by Title). typeText
// is the Type text taken when the row was made, titleText the text the Title key is built
// from when the entry has no sort key of its own.
QString build(const OzFileListItem &item, int kind, const QString &typeText, const QString &titleText);

// What a row of the list view and a cell of the icon view keep to sort by: their entry (not
// owned), the texts taken when they were made, and each kind's key, built once (a row's texts
// never change).
class Entry
{
public:
    // Takes the entry's Type text now.
    explicit Entry(OzFileListItem *item);

    OzFileListItem *fileItem() const;
    // The Type text taken when the entry was made.
    const QString &typeText() const { return m_typeText; }
    // The text the Title key is built from when the entry has no sort key of its own.
    void setTitleText(const QString &text);
    const QString &key(int kind) const;

private:
    OzFileListItem *m_item;
    QString m_typeText;
    QString m_titleText;
    mutable std::array<QString, 4> m_keys;
    mutable std::array<bool, 4> m_built{};
};

} // namespace OzFileSortKey

#endif
