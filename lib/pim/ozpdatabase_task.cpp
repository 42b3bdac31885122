// To-do cards to and from the platform's Task.
#include "ozpdatabase_p.h"

namespace {

// Writing a card's categories in editTodolistEntry() and reading them back in toTask() both pass
// this name, so the two must agree on it.
const QString todoList = QStringLiteral("Todo List");

// These numbers are handed to the database's field calls and to itemName(), so they have to match
// the database's own item numbering.
enum Field { StartDate = 1, DueDate = 2, FinishDate = 3, Mark = 4, Priority = 5, Title = 6, Notes = 7 };

// The stored mark runs opposite to Task's flag: 1 is open and 0 is done. On reading, a value other
// than 1 counts as completed, so 0 and 2 both give a finished task.
constexpr unsigned char notCompleted = 1;

// A date written as that day at 00:00:00, or the field cleared for an invalid date.
bool writeDay(OzPDataBase *db, int field, const QDate &date)
{
    return date.isValid() ? db->writeField(field, QDateTime(date, QTime(0, 0))) : db->clearField(field);
}

} // namespace

bool OzPDataBase::editTodolistEntry(OzPDataBase *db, unsigned long *card, const Task &task, CategoriesType categories)
{
    return OzPDataBaseInternal::writeRecord(db, card, task.categories(), categories, todoList, [&] {
        // A task that claims a due date it does not hold is not stored.
        const bool dueDate = task.hasDueDate() ? db->writeField(DueDate, QDateTime(task.dueDate(), QTime(0, 0)))
                                               : db->clearField(DueDate);
        // The due date was tried first but is tested last: its failure lets the other fields be
        // written and still makes the whole result false. The priority keeps its low byte, so 258
        // would be stored as 2.
        return db->writeField(Mark, (unsigned char)(task.isCompleted() ? 0 : notCompleted))
            && db->writeField(Priority, (unsigned char)(task.priority() & 0xFF))
            && db->writeField(Title, task.description()) && db->writeField(Notes, task.notes())
            && writeDay(db, StartDate, task.startDate()) && writeDay(db, FinishDate, task.endDate()) && dueDate;
    });
}

bool OzPDataBase::addTodolistEntry(OzPDataBase *db, unsigned long *card, const Task &task, CategoriesType categories)
{
    // The number is zeroed so that a leftover value in the caller's variable does not reach
    // editTodolistEntry() as the card to work on.
    if (card)
        *card = 0;
    return editTodolistEntry(db, card, task, categories);
}

bool OzPDataBase::addTodolistEntry(OzPDataBase *db, unsigned long *card, OzPDtm::OzPDataManager *source,
                                   unsigned long sourceCard, OzCategory::OzCategories *sourceStore)
{
    return OzPDataBaseInternal::copyCard(db, card, source, sourceCard, sourceStore, [&](unsigned long from) {
        // The item name is looked up in the destination and then used to read the source, so the
        // two boxes are matched by name and not by field number.
        const auto copyByte = [&](int field) {
            return db->writeField(field, (unsigned char)source->readUcharItem(db->itemName(field).toLatin1().constData(), from));
        };
        const auto copyText = [&](int field) {
            return db->writeField(field, source->readItem(db->itemName(field).toLatin1().constData(), from));
        };
        // Only the day survives the copy: 14:30 on 3 May arrives as 3 May 00:00:00, and an invalid
        // date clears the field.
        const auto copyDay = [&](int field) {
            return writeDay(db, field, source->readTimeItem(db->itemName(field).toLatin1().constData(), from).date());
        };
        return copyByte(Mark) && copyByte(Priority) && copyText(Title) && copyText(Notes) && copyDay(DueDate)
            && copyDay(StartDate) && copyDay(FinishDate);
    });
}

Task OzPDataBase::toTask(OzPDataBase *db, unsigned long card, CategoriesType categories)
{
    Task task;
    if (!db)
        return task;
    task.setCompleted(db->readUcharField(Mark, card) != notCompleted);
    task.setPriority(db->readUcharField(Priority, card));
    task.setDescription(db->readField(Title, card));
    task.setNotes(db->readField(Notes, card));
    const QDate due = db->readTimeField(DueDate, card, false).date();
    // The flag is set both ways because editTodolistEntry() uses it to choose between writing and
    // clearing the due date.
    task.setHasDueDate(due.isValid());
    if (due.isValid())
        task.setDueDate(due);
    // Start and finish have no such flag, so an invalid date leaves the value a new Task starts
    // with.
    const QDate start = db->readTimeField(StartDate, card, false).date();
    if (start.isValid())
        task.setStartDate(start);
    const QDate finish = db->readTimeField(FinishDate, card, false).date();
    if (finish.isValid())
        task.setEndDate(finish);
    task.setCategories(OzPDataBaseInternal::recordCategories(db, card, categories, todoList));
    return task;
}
