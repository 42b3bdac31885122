/*
 * Holds one to-do entry as plain values on top of the uid, categories and custom fields inherited
 * from Qtopia::Record. Each setter stores its argument unchecked and touches no other field, so
 * completing a task does not fill in its end date, and giving it a due date does not raise the
 * flag that makes the date count.
 */
#ifndef QPE_TASK_H
#define QPE_TASK_H

#include "qpe/qpeglobal.h"
#include "qpe/record.h"

#include <QDate>
#include <QString>

// A to-do record.
class QPE_EXPORT Task : public Qtopia::Record
{
public:
    Task() = default;

    bool isCompleted() const { return m_completed; }
    void setCompleted(bool completed) { m_completed = completed; }
    int priority() const { return m_priority; }
    void setPriority(int priority) { m_priority = priority; }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    QString notes() const { return m_notes; }
    void setNotes(const QString &notes) { m_notes = notes; }

    // The due date counts only while hasDueDate() is true.
    bool hasDueDate() const { return m_hasDueDate; }
    // Clearing the flag keeps the stored date, which counts again once the flag is set.
    void setHasDueDate(bool hasDueDate) { m_hasDueDate = hasDueDate; }
    QDate dueDate() const { return m_dueDate; }
    void setDueDate(const QDate &date) { m_dueDate = date; }

    QDate startDate() const { return m_startDate; }
    void setStartDate(const QDate &date) { m_startDate = date; }
    // The day the task was finished.
    QDate endDate() const { return m_endDate; }
    void setEndDate(const QDate &date) { m_endDate = date; }

    bool operator==(const Task &other) const;

private:
    bool m_completed = false;
    int m_priority = 3;
    QString m_description;
    QString m_notes;
    bool m_hasDueDate = false;
    // The dates start as null QDates, for which isValid() is false.
    QDate m_dueDate;
    QDate m_startDate;
    QDate m_endDate;
};

#endif
