/*
 * Two tasks are equal only if their Record parts match too; m_dueDate counts even when
 * m_hasDueDate is false on both.
 */
#include "qpe/task.h"

bool Task::operator==(const Task &other) const
{
    return Record::operator==(other) && m_completed == other.m_completed && m_priority == other.m_priority
        && m_description == other.m_description && m_notes == other.m_notes && m_hasDueDate == other.m_hasDueDate
        && m_dueDate == other.m_dueDate && m_startDate == other.m_startDate && m_endDate == other.m_endDate;
}
