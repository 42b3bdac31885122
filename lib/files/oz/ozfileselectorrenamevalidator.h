#ifndef OZ_OZFILESELECTORRENAMEVALIDATOR_H
#define OZ_OZFILESELECTORRENAMEVALIDATOR_H

#include <oz/ozglobal.h>

#include <QValidator>

// Refuses every text holding a character that file names may not hold (the full stop
// included, so a rename keeps the extension); everything else is acceptable.
class OZ_EXPORT OzFileSelectorRenameValidator : public QValidator
{
public:
    explicit OzFileSelectorRenameValidator(QObject *parent = nullptr, const char *name = nullptr);
    ~OzFileSelectorRenameValidator() override;

    // Invalid or Acceptable; neither argument is changed.
    State validate(QString &input, int &pos) const override;
    // Repairs nothing.
    void fixup(QString &input) const override;
};

#endif
