#ifndef PLUGWATCHTEST_H
#define PLUGWATCHTEST_H

#include <qpe/taskbarappletinterface.h>

// Holds one reference to an interface for a test's scope.
template<typename Interface>
class InterfaceRef
{
public:
    explicit InterfaceRef(QUnknownInterface *iface = nullptr) : m_iface(static_cast<Interface *>(iface)) {}
    ~InterfaceRef()
    {
        if (m_iface)
            m_iface->release();
    }
    InterfaceRef(const InterfaceRef &) = delete;
    InterfaceRef &operator=(const InterfaceRef &) = delete;

    Interface *get() const { return m_iface; }
    Interface *operator->() const { return m_iface; }
    explicit operator bool() const { return m_iface != nullptr; }
    // Gives up the reference without releasing it.
    Interface *take()
    {
        Interface *iface = m_iface;
        m_iface = nullptr;
        return iface;
    }

private:
    Interface *m_iface;
};

#endif
