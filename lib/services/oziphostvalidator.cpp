/*
 * Narrows address validation to addresses a host can have, and checks an address together with its
 * mask and gateway. The text form parses its three inputs and hands the numbers to the numeric
 * form, which applies the class, mask, broadcast, network and gateway rules in that order. Both
 * return 0 for success or a distinct code for the first rule broken.
 */
#include "oz/oziphostvalidator.h"

#include <QObject>

namespace {

// The first number is 224 or more: a multicast or reserved address.
bool isClassDOrE(quint32 ip)
{
    // The top three bits are all set from 224 on: 224 is 11100000 in binary, and shifting leaves
    // 7.
    return (ip >> 29) == 7;
}

} // namespace

OZIPhostValidator::OZIPhostValidator(QWidget *parent, const char *name)
    : OZIPValidator(parent, name)
{
}

OZIPhostValidator::~OZIPhostValidator() = default;

QValidator::State OZIPhostValidator::validate(QString &text, int &) const
{
    int ip = 0;
    const State state = State(str2ip(text, ip));
    // str2ip() fills in the number even for unfinished text, so "224" is Invalid at once, while
    // "22" stays Intermediate.
    return isClassDOrE(quint32(ip)) ? Invalid : state;
}

int OZIPhostValidator::ipsetValidate(const QString &ip, const QString &mask, const QString &gateway, QString &msg) const
{
    int address = 0;
    int maskValue = 0;
    int gatewayValue = 0;
    if (str2ip(ip, address) != Acceptable) {
        msg = QObject::tr("Invalid IP address.");
        return 1;
    }
    if (!mask.isEmpty() && str2ip(mask, maskValue) != Acceptable) {
        msg = QObject::tr("Invalid subnet mask.");
        return 5;
    }
    if (!gateway.isEmpty() && str2ip(gateway, gatewayValue) != Acceptable) {
        msg = QObject::tr("Invalid Gateway address.");
        return 7;
    }
    // An empty mask or gateway becomes a null pointer, which skips its check.
    return ipsetValidate(&address, mask.isEmpty() ? nullptr : &maskValue,
                         gateway.isEmpty() ? nullptr : &gatewayValue, msg);
}

int OZIPhostValidator::ipsetValidate(const int *ip, const int *mask, const int *gateway, QString &msg)
{
    msg.clear();
    const quint32 address = quint32(*ip);
    // This code leaves the message empty; the other failures set one, and success leaves the class
    // name in it.
    if (isClassDOrE(address))
        return 2;
    QString className;
    quint32 netMask = 0;
    if ((address >> 31) == 0) {
        className = QStringLiteral("Class A");
        netMask = 0xff000000u;
    } else if ((address >> 30) == 2) {
        className = QStringLiteral("Class B");
        netMask = 0xffff0000u;
    } else {
        className = QStringLiteral("Class C");
        netMask = 0xffffff00u;
    }
    msg = className;
    if (mask) {
        if ((quint32(*mask) & netMask) != netMask) {
            msg = QObject::tr("Invalid subnet mask,\nit must be into %1.").arg(className);
            return 6;
        }
        netMask = quint32(*mask);
    }
    if ((address | netMask) == 0xffffffffu) {
        msg = QObject::tr("Invalid IP address,\nthat's broadcast address.");
        return 3;
    }
    if ((address & ~netMask) == 0) {
        msg = QObject::tr("Invalid IP address\nthat's network address.");
        return 4;
    }
    if (gateway && (quint32(*gateway) & netMask) != (address & netMask)) {
        msg = QObject::tr("Gateway is unreachable.");
        return 8;
    }
    return 0;
}
