#ifndef QPE_RECORD_H
#define QPE_RECORD_H

#include "qpe/qpeglobal.h"

#include <QList>
#include <QMap>
#include <QString>

namespace Qtopia {

// The common part of the PIM records: a unique id, the category ids and custom fields.
class QPE_EXPORT Record
{
public:
    Record() = default;

    int uid() const { return m_uid; }
    void setUid(int uid) { m_uid = uid; }

    QList<int> categories() const { return m_categories; }
    void setCategories(const QList<int> &ids) { m_categories = ids; }

    // Named texts an application keeps with the record.
    QString customField(const QString &key) const { return m_custom.value(key); }
    void setCustomField(const QString &key, const QString &value) { m_custom.insert(key, value); }
    void removeCustomField(const QString &key) { m_custom.remove(key); }

    // Category ids as the platform writes them: "1;-3;7".
    static QString idsToString(const QList<int> &ids);
    // The ids of such a text; parts that are no numbers are left out.
    static QList<int> idsFromString(const QString &text);

    bool operator==(const Record &other) const;
    bool operator!=(const Record &other) const { return !(*this == other); }

private:
    int m_uid = 0;
    QList<int> m_categories;
    QMap<QString, QString> m_custom;
};

} // namespace Qtopia

#endif
