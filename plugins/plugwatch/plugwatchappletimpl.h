#ifndef PLUGWATCHAPPLETIMPL_H
#define PLUGWATCHAPPLETIMPL_H

#include <qpe/taskbarappletinterface.h>

#include <QPointer>

class PlugwatchApplet;

// The plug-in object the taskbar gets from ucm_instantiate: hands out the applet widget.
class PlugwatchAppletImpl final : public TaskbarAppletInterface
{
public:
    PlugwatchAppletImpl();

    QRESULT queryInterface(const QUuid &id, QUnknownInterface **iface) override;
    unsigned long addRef() override;
    unsigned long release() override;
    QWidget *applet(QWidget *parent) override;
    int position() const override;

private:
    // Only the last release() deletes the object.
    ~PlugwatchAppletImpl();

    // Guarded: the taskbar may delete its child widgets before it releases this object.
    QPointer<PlugwatchApplet> m_applet;
    unsigned long m_ref = 0;
};

#endif
