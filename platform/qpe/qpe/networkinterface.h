#ifndef QPE_NETWORKINTERFACE_H
#define QPE_NETWORKINTERFACE_H

#include "qpe/qpeglobal.h"

#include <qpe/qcom.h>

#include <QPixmap>
#include <QString>

class Config;
class QWidget;

// The id of NetworkInterface.
inline constexpr QUuid IID_Network(0x8a3e2f61, 0x52c4, 0x4b0e, 0x9d, 0x1a, 0x6f, 0x0b, 0x33, 0xc7, 0x12, 0x5e);

// What the platform asks of a network plug-in, for one network setting (its Config file) at
// a time. The defaults read the setting's group "Properties".
class QPE_EXPORT NetworkInterface : public QUnknownInterface
{
public:
    // The kind of network the plug-in drives, for the user ("Ethernet", "Dial-up").
    virtual QString name(Config &cfg) const = 0;
    virtual QPixmap icon(Config &cfg) const = 0;
    // Shows the setting's dialog; true when the user accepted it.
    virtual bool doProperties(QWidget *parent, Config &cfg) = 0;

    // The network device of the setting: "Device" (empty when unset).
    virtual QString device(Config &cfg) const;
    // The PCMCIA card classes the setting needs, separated by blanks: "CardType" (empty for
    // a setting without a card).
    virtual QString cardType(Config &cfg) const;
    // Whether the setting's connection is up: false unless the plug-in knows better.
    virtual bool isActive(Config &cfg) const;
    // Whether the setting can be started now: true unless the plug-in knows better.
    virtual bool isAvailable(Config &cfg) const;
    // Fills in what a new setting needs before it is first saved.
    virtual bool create(Config &cfg) = 0;
    // Starts the connection; the default starts nothing and says so.
    virtual bool start(Config &cfg, const QString &password);
    virtual bool stop(Config &cfg) = 0;
    // Whether start needs a password the user types each time: "NeedPassword".
    virtual bool needPassword(Config &cfg) const;
    // A widget showing the connection's state, made as a child of parent; none by default.
    virtual QWidget *addStateWidget(QWidget *parent, Config &cfg) const;
    // Writes the files other programs read (a resolver or dialler configuration) for the setting.
    virtual bool writeSystemFiles(Config &cfg) = 0;

protected:
    ~NetworkInterface() = default;
};

#endif
