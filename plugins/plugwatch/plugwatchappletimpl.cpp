/*
 * Hands the taskbar a reference-counted object that makes its widget on the first applet() call
 * and returns the same one while it lives. The count starts at 0, and the release() that brings it
 * back to 0 deletes the object and any widget still left.
 */
#include "plugwatchappletimpl.h"

#include "plugwatchapplet.h"

#include <cstdio>

PlugwatchAppletImpl::PlugwatchAppletImpl()
{
    std::printf("PlugwatchAppletImpl::PlugwatchAppletImpl()\n");
}

PlugwatchAppletImpl::~PlugwatchAppletImpl()
{
    delete m_applet;
}

QRESULT PlugwatchAppletImpl::queryInterface(const QUuid &id, QUnknownInterface **iface)
{
    std::printf("PlugwatchAppletImpl::queryInterface()\n");
    *iface = nullptr;
    if (id != IID_QUnknown && id != IID_TaskbarApplet)
        return QS_FALSE;
    *iface = this;
    addRef();
    return QS_OK;
}

unsigned long PlugwatchAppletImpl::addRef()
{
    // Returns the count before the addition, so 0 the first time, while release() returns what is
    // left.
    return m_ref++;
}

unsigned long PlugwatchAppletImpl::release()
{
    if (--m_ref == 0) {
        delete this;
        return 0;
    }
    return m_ref;
}

QWidget *PlugwatchAppletImpl::applet(QWidget *parent)
{
    std::printf("PlugwatchAppletImpl::applet()\n");
    if (!m_applet)
        m_applet = new PlugwatchApplet(parent, nullptr); // deleted with this object or its parent
    return m_applet;
}

int PlugwatchAppletImpl::position() const
{
    std::printf("PlugwatchAppletImpl::position()\n");
    return 8;
}

Q_EXPORT_INTERFACE()
{
    // The object owns itself through its reference count.
    auto *impl = new PlugwatchAppletImpl;
    QUnknownInterface *iface = nullptr;
    // Takes the first reference, so the caller receives the object with a count of 1.
    impl->queryInterface(IID_QUnknown, &iface);
    return iface;
}
