#ifndef OZ_OZIPVALIDATOR_H
#define OZ_OZIPVALIDATOR_H

#include <oz/ozglobal.h>

#include <QValidator>

class QWidget;

// Accepts a dotted-quad IPv4 address ("192.168.1.1") and every valid beginning of one.
class OZ_EXPORT OZIPValidator : public QValidator
{
    Q_OBJECT

public:
    explicit OZIPValidator(QWidget *parent = nullptr, const char *name = nullptr);
    ~OZIPValidator() override;

    // Parses text as a dotted quad: Acceptable for four numbers of 0 to 255, Intermediate for
    // a valid beginning of one (the empty text, "192.168."), Invalid otherwise. ip receives the
    // value read so far, the first number in bits 31-24.
    int str2ip(const QString &text, int &ip) const;

    State validate(QString &text, int &pos) const override;
};

#endif
