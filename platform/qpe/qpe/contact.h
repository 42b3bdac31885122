#ifndef QPE_CONTACT_H
#define QPE_CONTACT_H

#include "qpe/qpeglobal.h"
#include "qpe/record.h"

#include <QMap>
#include <QString>

// An address-book record: texts under the keys of Field.
class QPE_EXPORT Contact : public Qtopia::Record
{
public:
    enum Field {
        Title = 2, FirstName, MiddleName, LastName, Suffix, FileAs,
        JobTitle, Department, Company, BusinessPhone, BusinessFax, BusinessMobile,
        DefaultEmail, Emails, HomePhone, HomeFax, HomeMobile,
        BusinessStreet, BusinessCity, BusinessState, BusinessZip, BusinessCountry, BusinessPager,
        BusinessWebPage, Office, Profession, Assistant, Manager,
        HomeStreet, HomeCity, HomeState, HomeZip, HomeCountry, HomeWebPage,
        Spouse, Gender, Birthday, Anniversary, Nickname, Children, Notes, Groups
    };

    Contact() = default;

    // The text under key; null when none was set.
    QString find(int key) const { return m_fields.value(key); }
    void replace(int key, const QString &value) { m_fields.insert(key, value); }

    // Title, first, middle and last name and suffix, those that are set, joined by blanks.
    QString fullName() const;

    QString emails() const { return find(Emails); }
    void setEmails(const QString &emails) { replace(Emails, emails); }
    QString children() const { return find(Children); }
    void setChildren(const QString &children) { replace(Children, children); }

    bool operator==(const Contact &other) const { return Record::operator==(other) && m_fields == other.m_fields; }

private:
    QMap<int, QString> m_fields;
};

#endif
