/*
 * Checks the validators for IP addresses, host addresses, host names and separated lists by the
 * state they return for whole texts. Two helpers run the state tables and also make sure that a
 * validator leaves the text and the cursor as they were. The rules build on each other: host
 * addresses narrow plain addresses, host names fall back on host addresses for texts of digits and
 * dots, and a list applies an item validator to each of its parts. Address sets are tested apart,
 * through a result code and a message.
 */
#include <oz/ozhostvalidator.h>
#include <oz/ozipvalidator.h>
#include <oz/oziphostvalidator.h>
#include <oz/qlistvalidator.h>

#include <QObject>

#include <gtest/gtest.h>

namespace {

// Plain ints, so that the tables can be compared with the int results of validate() and str2ip().
constexpr int Invalid = QValidator::Invalid;
constexpr int Intermediate = QValidator::Intermediate;
constexpr int Acceptable = QValidator::Acceptable;

struct StateCase
{
    const char *text;
    int state;
};

int validate(const QValidator &validator, const QString &input)
{
    // QValidator::validate() takes both arguments by non-const reference, so it gets copies, with
    // the cursor at the end as after typing.
    QString text = input;
    int pos = int(text.size());
    const int state = validator.validate(text, pos);
    // Validators judge; they never edit.
    EXPECT_EQ(text, input);
    EXPECT_EQ(pos, input.size());
    return state;
}

void expectStates(const QValidator &validator, std::initializer_list<StateCase> cases)
{
    // Texts are read as UTF-8, which the cases with digits of other scripts need. The failing text
    // is printed with the result.
    for (const StateCase &c : cases)
        EXPECT_EQ(validate(validator, QString::fromUtf8(c.text)), c.state) << c.text;
}

TEST(AddressValidators, DottedQuads)
{
    const OZIPValidator ip;
    // Intermediate means that further typing can still complete the address; Invalid means that it
    // cannot. Leading zeros are allowed in any number, but a part above 255, an empty part or a
    // fifth one is refused at once.
    expectStates(ip, {
        {"", Intermediate}, {"1", Intermediate}, {"192.168.", Intermediate}, {"192.168.1", Intermediate},
        {"192.168.1.1", Acceptable}, {"0.0.0.0", Acceptable}, {"255.255.255.255", Acceptable},
        {"010.001.000.001", Acceptable}, {"0000000001.2.3.4", Acceptable},
        {"256.1.1.1", Invalid}, {"1.2.3.256", Invalid}, {"1..2.3", Invalid}, {".1.2.3", Invalid},
        {"1.2.3.4.", Invalid}, {"1.2.3.4x", Invalid}, {"1.2.3.4 ", Invalid}, {"a", Invalid}, {"-1.2.3.4", Invalid},
        // Digits of other scripts are no address digits.
        {"\xd9\xa1.2.3.4", Invalid}, {"\xef\xbc\x91.2.3.4", Invalid},
    });
}

TEST(AddressValidators, Str2ipGivesTheValueReadSoFar)
{
    const OZIPValidator ip;
    struct Case
    {
        const char *text;
        int state;
        quint32 value;
    };
    // The first part goes into the highest byte, and parts not yet read stay 0: "10.2" gives
    // 0x0a020000. After a bad part the value keeps what came before it, so "1.2.300" leaves
    // 0x01020000.
    const Case cases[] = {
        {"192.168.1.2", Acceptable, 0xc0a80102u},
        {"255.255.255.255", Acceptable, 0xffffffffu},
        {"10.2", Intermediate, 0x0a020000u},
        {"172.", Intermediate, 0xac000000u},
        {"1.2.300", Invalid, 0x01020000u},
    };
    for (const Case &c : cases) {
        int value = 0;
        EXPECT_EQ(ip.str2ip(QString::fromLatin1(c.text), value), c.state) << c.text;
        EXPECT_EQ(quint32(value), c.value) << c.text;
    }
}

TEST(AddressValidators, HostAddressesRefuseMulticastAndReserved)
{
    const OZIPhostValidator host;
    // A first part of 224 or more settles the matter before the other parts are typed. "22" stays
    // open, since 22.x or 223.x can still follow.
    expectStates(host, {
        {"224", Invalid}, {"224.0.0.1", Invalid}, {"240.1.1.1", Invalid}, {"255.255.255.255", Invalid},
        {"223.255.255.255", Acceptable}, {"22", Intermediate}, {"2", Intermediate}, {"10.0.0.1", Acceptable},
    });
}

TEST(AddressValidators, HostNamesOrAddresses)
{
    const OZHostValidator host;
    expectStates(host, {
        {"ab.c-d.e", Acceptable}, {"ab-", Acceptable}, {"example.com.", Acceptable}, {"a1", Acceptable},
        {"ab-.cd", Invalid}, {"-ab", Invalid}, {"a..b", Invalid}, {".ab", Invalid}, {"a_b", Invalid},
        {"a b", Invalid},
        {"10.0.0", Intermediate}, {"10.0.0.1", Acceptable}, {"", Intermediate},
        // A text of digits and dots is an address, never a host name made of numbers.
        {"256.1.1.1", Invalid}, {"1.2.3.4.5", Invalid}, {"224.0.0.1", Invalid}, {"1..2", Invalid},
        {"1.2.3.4a", Acceptable}, {"1a.2.3.4", Acceptable},
    });
}

TEST(AddressValidators, AddressSets)
{
    const OZIPhostValidator host;
    struct Case
    {
        const char *ip;
        const char *mask;
        const char *gateway;
        // 0 means the set is usable, and the message then names the address class. Any other value
        // tells which check failed.
        int code;
        QString message;
    };
    const Case cases[] = {
        {"192.168.1.0", "255.255.255.0", "", 4, QObject::tr("Invalid IP address\nthat's network address.")},
        {"192.168.1.255", "255.255.255.0", "", 3, QObject::tr("Invalid IP address,\nthat's broadcast address.")},
        {"10.1.2.3", "255.255.0.0", "", 0, QStringLiteral("Class A")},
        {"172.16.0.1", "255.0.0.0", "", 6, QObject::tr("Invalid subnet mask,\nit must be into %1.").arg(QStringLiteral("Class B"))},
        {"192.168.1.5", "255.255.255.0", "192.168.2.1", 8, QObject::tr("Gateway is unreachable.")},
        {"192.168.1.5", "255.255.255.0", "192.168.1.1", 0, QStringLiteral("Class C")},
        {"230.1.1.1", "", "", 2, QString()},
        {"172.16.0.1", "", "", 0, QStringLiteral("Class B")},
        // Without a mask the class's own network applies.
        {"10.0.0.0", "", "", 4, QObject::tr("Invalid IP address\nthat's network address.")},
        {"10.255.255.255", "", "", 3, QObject::tr("Invalid IP address,\nthat's broadcast address.")},
        {"10.1.1.1", "", "11.0.0.1", 8, QObject::tr("Gateway is unreachable.")},
        // A wider mask than the class's: the given mask counts.
        {"10.1.255.255", "255.255.0.0", "", 3, QObject::tr("Invalid IP address,\nthat's broadcast address.")},
        {"192.168.1", "", "", 1, QObject::tr("Invalid IP address.")},
        {"192.168.1.5", "255.255.", "", 5, QObject::tr("Invalid subnet mask.")},
        {"192.168.1.5", "255.255.255.0", "192.168.1.x", 7, QObject::tr("Invalid Gateway address.")},
    };
    for (const Case &c : cases) {
        // Starts with old text to show that each outcome replaces it, even code 2, which leaves
        // the message empty.
        QString message = QStringLiteral("stale");
        EXPECT_EQ(host.ipsetValidate(QString::fromLatin1(c.ip), QString::fromLatin1(c.mask),
                                     QString::fromLatin1(c.gateway), message),
                  c.code)
            << c.ip << " " << c.mask << " " << c.gateway;
        EXPECT_EQ(message, c.message) << c.ip;
    }
    // The value form skips a null mask and gateway.
    const int ip = int(0xc0a80105u);
    const int gateway = int(0xc0a80201u);
    QString message;
    EXPECT_EQ(OZIPhostValidator::ipsetValidate(&ip, nullptr, &gateway, message), 8);
    EXPECT_EQ(OZIPhostValidator::ipsetValidate(&ip, nullptr, nullptr, message), 0);
    EXPECT_EQ(message, QStringLiteral("Class C"));
}

TEST(AddressValidators, Lists)
{
    OZIPValidator ip;
    const QListValidator commas(nullptr, &ip, QStringLiteral(","));
    // Only the last item may be unfinished. A separator closes the item before it, so "1.2."
    // followed by a comma is Invalid and not Intermediate. Blanks around an item are ignored,
    // although the address validator alone refuses them.
    expectStates(commas, {
        {"1.2.3.4, 5.6.", Intermediate}, {"1.2., 5.6.7.8", Invalid}, {"1.2.3.4 ,5.6.7.8", Acceptable},
        {"1.2.3.4", Acceptable}, {"", Intermediate}, {"1.2.3.4,", Intermediate}, {"1.2.3.4,,5.6.7.8", Invalid},
        {"1.2.3.4;5.6.7.8", Invalid},
    });
    // The separator is text, not a pattern: "." would otherwise split every address apart.
    const QListValidator dots(nullptr, &ip, QStringLiteral("|"));
    // As a regular expression "|" would match the empty text between any two characters. In the
    // last case "1" is closed by the separator while still incomplete.
    expectStates(dots, {{"1.2.3.4|5.6.7.8", Acceptable}, {"1.2.3.4 | 5.6", Intermediate}, {"1|2", Invalid}});
    // The item validator is not owned; once it is gone every item passes.
    auto *item = new OZIPValidator;
    const QListValidator orphan(nullptr, item, QStringLiteral(","));
    EXPECT_EQ(validate(orphan, QStringLiteral("x,1.2")), Invalid);
    delete item;
    // The list has to notice the deletion and must not call through the old pointer. Both items
    // now pass, even "1.2", which was incomplete before.
    EXPECT_EQ(validate(orphan, QStringLiteral("x,1.2")), Acceptable);
}

} // namespace
