/*
 * Passes parent and name on to the base validator, adding nothing.
 */
#include "oz/ozfilenamevalidator.h"

#include <QWidget>

OzFileNameValidator::OzFileNameValidator(QWidget *parent, const char *name)
    : OzFileSelectorRenameValidator(parent, name)
{
}

OzFileNameValidator::~OzFileNameValidator() = default;
