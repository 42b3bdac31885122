/*
 * Checks a text that holds a list: it is split at a separator and each piece goes to another
 * validator, whose verdicts are combined into one. The constructor builds the split pattern once,
 * and validate() reads it with the item validator on each call.
 */
#include "oz/qlistvalidator.h"

#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

class QListValidatorPrivate
{
public:
    // Not owned; a validator deleted by its owner is noticed.
    QPointer<QValidator> itemValidator;
    QRegularExpression separator;
};

QListValidator::QListValidator(QWidget *parent, QValidator *item, const QString &separator, const char *name)
    : QValidator(parent)
    , d(std::make_unique<QListValidatorPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    d->itemValidator = item;
    // The separator is plain text: "." or "|" must not turn into a pattern.
    d->separator.setPattern(QLatin1String("\\s*") + QRegularExpression::escape(separator) + QLatin1String("\\s*"));
}

QListValidator::~QListValidator() = default;

QValidator::State QListValidator::validate(QString &text, int &) const
{
    if (!d->itemValidator)
        return Acceptable;
    const QStringList items = text.split(d->separator, Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString item = items.at(i);
        int pos = 0;
        const State state = d->itemValidator->validate(item, pos);
        if (state == Acceptable)
            continue;
        // An unfinished piece is accepted at the end alone: with "," and numbers from 10 to 99,
        // "12,3" is Intermediate but "3,12" is Invalid.
        if (state == Intermediate && i == items.size() - 1)
            return Intermediate;
        return Invalid;
    }
    return Acceptable;
}
