/*
 * Holds one process-wide pointer; setting it returns the previous one and deletes neither.
 */
#include "qtext/qwsfep.h"

namespace {

QWSFepIF *currentFep = nullptr;

} // namespace

QWSFepIF::~QWSFepIF() = default;

QWSFepIF *qwsGetFepIF()
{
    return currentFep;
}

QWSFepIF *qwsSetFepIF(QWSFepIF *fep)
{
    QWSFepIF *const previous = currentFep;
    currentFep = fep;
    return previous;
}
