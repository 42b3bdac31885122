#ifndef OZ_OZHOSTVALIDATOR_H
#define OZ_OZHOSTVALIDATOR_H

#include <oz/ozglobal.h>
#include <oz/oziphostvalidator.h>

// An IPv4 host address or a host name of letters, digits, hyphens and dots.
class OZ_EXPORT OZHostValidator : public OZIPhostValidator
{
    Q_OBJECT

public:
    explicit OZHostValidator(QWidget *parent = nullptr, const char *name = nullptr);
    ~OZHostValidator() override;

    // An address being typed is Intermediate; a host name is Acceptable or Invalid. A text of
    // digits and dots only is judged as an address.
    State validate(QString &text, int &pos) const override;
};

#endif
