#ifndef OZ_OZFILENAMEVALIDATOR_H
#define OZ_OZFILENAMEVALIDATOR_H

#include <oz/ozglobal.h>
#include <oz/ozfileselectorrenamevalidator.h>

class QWidget;

// The Save-As dialog's name validator: a text holding a character that file names may not
// hold is Invalid, any other Acceptable; it repairs nothing.
class OZ_EXPORT OzFileNameValidator : public OzFileSelectorRenameValidator
{
    Q_OBJECT
public:
    explicit OzFileNameValidator(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzFileNameValidator() override;
};

#endif
