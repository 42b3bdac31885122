#ifndef QPE_QCOM_H
#define QPE_QCOM_H

#include "qpe/qpeglobal.h"

#include <QUuid>

// The component interface of the platform's plug-ins: a plug-in module exports one factory,
// ucm_instantiate, whose object hands out the interfaces it implements by id and counts its users.

// The result of queryInterface.
using QRESULT = unsigned long;
// The object implements the interface; the out-pointer holds it with one more reference.
constexpr QRESULT QS_OK = 0;
// The object does not implement the interface; the out-pointer is null.
constexpr QRESULT QS_FALSE = 1;

// The id of QUnknownInterface, which every plug-in object implements.
inline constexpr QUuid IID_QUnknown(0x4d1a3ff7, 0x3fa3, 0x480d, 0xbc, 0xf4, 0x5e, 0xb5, 0xf5, 0x11, 0xb6, 0x02);

// The base of every plug-in interface: lookup by id and reference counting.
class QPE_EXPORT QUnknownInterface
{
public:
    // Stores the object's implementation of id in *iface and adds a reference (QS_OK),
    // or stores null (QS_FALSE).
    virtual QRESULT queryInterface(const QUuid &id, QUnknownInterface **iface) = 0;
    // Adds a reference; returns the count as it was before.
    virtual unsigned long addRef() = 0;
    // Drops a reference; the last one deletes the object. Returns the new count.
    virtual unsigned long release() = 0;

protected:
    // Only release() ends an object's life.
    ~QUnknownInterface() = default;
};

// The factory a plug-in module exports: a new object holding one reference, or null.
using QUnknownInstantiateFunction = QUnknownInterface *(*)();

// Declares the exported factory of a plug-in module.
#define Q_EXPORT_INTERFACE() extern "C" Q_DECL_EXPORT QUnknownInterface *ucm_instantiate()

#endif
