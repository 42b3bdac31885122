#ifndef OZ_OZIPHOSTVALIDATOR_H
#define OZ_OZIPHOSTVALIDATOR_H

#include <oz/ozglobal.h>
#include <oz/ozipvalidator.h>

#include <QString>

// An IPv4 host address: a dotted quad whose first number is below 224 (no multicast or
// reserved address). Also checks a whole address, subnet mask and gateway set.
class OZ_EXPORT OZIPhostValidator : public OZIPValidator
{
    Q_OBJECT

public:
    explicit OZIPhostValidator(QWidget *parent = nullptr, const char *name = nullptr);
    ~OZIPhostValidator() override;

    State validate(QString &text, int &pos) const override;

    // Checks an address with an optional mask and gateway (an empty text is skipped).
    // 0 valid (msg: "Class A", "Class B" or "Class C"), 1 bad address, 2 multicast or
    // reserved address (empty msg), 3 broadcast address, 4 network address, 5 bad mask,
    // 6 mask narrower than the class's network, 7 bad gateway, 8 gateway outside the network.
    int ipsetValidate(const QString &ip, const QString &mask, const QString &gateway, QString &msg) const;
    // The same check on parsed values; a null mask or gateway is skipped.
    static int ipsetValidate(const int *ip, const int *mask, const int *gateway, QString &msg);
};

#endif
