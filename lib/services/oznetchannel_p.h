#ifndef OZ_OZNETCHANNEL_P_H
#define OZ_OZNETCHANNEL_P_H

#include <QString>
#include <QStringList>

class QWidget;

class OzNetChannelPrivate
{
public:
    // Asks the server to connect the setting name ("connectRequest(QString,QString)").
    static void sendConnectRequest(const QString &name);

    // How long the connection dialog waits before it gives up, in milliseconds (tests
    // shorten it).
    static int dialogTimeout;

    int state = 0;
    bool established = false;
    QStringList availableList;
    QWidget *dialogParent = nullptr;
};

#endif
