#ifndef QTEXT_QWSFEP_H
#define QTEXT_QWSFEP_H

#include "qtext/qtextglobal.h"

// The application's view of the platform's Japanese input method (front-end processor).
class QTEXT_EXPORT QWSFepIF
{
public:
    virtual ~QWSFepIF();

    // True when the input method is on.
    virtual bool isFepOn() const = 0;
    // True when the input method may be switched on now.
    virtual bool canFepOn() const = 0;
};

// The application's front-end-processor interface, or null when the platform has none
// (the plain desktop). The application does not own it.
QTEXT_EXPORT QWSFepIF *qwsGetFepIF();

// Installs fep as the application's interface (null removes it) and returns the previous one;
// the caller keeps ownership. Tests install a fake.
QTEXT_EXPORT QWSFepIF *qwsSetFepIF(QWSFepIF *fep);

#endif
