#ifndef QPE_DATEFORMAT_H
#define QPE_DATEFORMAT_H

#include "qpe/qpeglobal.h"

#include <QChar>
#include <QDate>
#include <QString>

// How the user writes a date in figures: the order of day, month and year and the separator.
class QPE_EXPORT DateFormat
{
public:
    enum Order { DayMonthYear = 0, MonthDayYear = 1, YearMonthDay = 2 };

    explicit DateFormat(QChar separator = QLatin1Char('/'), Order order = YearMonthDay)
        : m_separator(separator), m_order(order)
    {
    }

    QChar separator() const { return m_separator; }
    Order order() const { return m_order; }

    // The date in figures, such as 2000/12/30; "" for an invalid date.
    QString numberDate(const QDate &date) const;

    bool operator==(const DateFormat &other) const
    {
        return m_separator == other.m_separator && m_order == other.m_order;
    }
    bool operator!=(const DateFormat &other) const { return !(*this == other); }

private:
    QChar m_separator;
    Order m_order;
};

#endif
