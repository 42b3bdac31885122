#ifndef OZ_QLISTVALIDATOR_H
#define OZ_QLISTVALIDATOR_H

#include <oz/ozglobal.h>

#include <QString>
#include <QValidator>

#include <memory>

class QListValidatorPrivate;
class QWidget;

// A list of items separated by a separator (with any white space around it), each item
// judged by another validator. Only the last item may be Intermediate.
class OZ_EXPORT QListValidator : public QValidator
{
    Q_OBJECT

public:
    // item is not owned; separator is taken as plain text.
    QListValidator(QWidget *parent, QValidator *item, const QString &separator, const char *name = nullptr);
    ~QListValidator() override;

    State validate(QString &text, int &pos) const override;

private:
    std::unique_ptr<QListValidatorPrivate> d;
};

#endif
