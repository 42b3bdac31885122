#ifndef OZ_OZPDATAMANAGERITEMINFO_H
#define OZ_OZPDATAMANAGERITEMINFO_H

#include <oz/ozglobal.h>

#include <pdtm/pdtm.h>

#include <QList>
#include <QString>

#include <vector>

namespace OzPDtm {

// One item of a box: its four-letter name, type code, kind code and label.
struct OZ_EXPORT ItemInfoEntry
{
    char name[4];
    quint8 type;
    qint32 kind;
    QString label;
};

// The items with which a box is described when it is created; an implicitly shared list.
class OZ_EXPORT OzPDataManagerItemInfo : public QList<ItemInfoEntry>
{
public:
    OzPDataManagerItemInfo() = default;

    // Each appends one entry and returns true. Names shorter than four characters are
    // padded with blanks.
    bool addTextItem(const char *name, const QString &label);
    bool addUcharItem(const char *name, const QString &label);
    bool addBitItem(const char *name, const QString &label);
    // variant false: type 8, true: type 10.
    bool addUshortItem(const char *name, const QString &label, bool variant);
    bool addUlongItem(const char *name, const QString &label);
    // Always "CTGR" with the label "category".
    bool addCategoryItem();
    bool addColorItem(const char *name, const QString &label);
    bool addTimeItem(const char *name, const QString &label);
    bool addBinaryItem(const char *name, const QString &label);

    // One library record per entry, in list order: the low byte of the kind, and the
    // label's UTF-8 bytes cut to 37 on a character boundary.
    std::vector<BoxItemRecord> toBoxItemRecords() const;

private:
    bool add(const char *name, quint8 type, qint32 kind, const QString &label);
};

} // namespace OzPDtm

#endif
