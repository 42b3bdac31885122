#ifndef QPE_QPEMESSAGEBOX_H
#define QPE_QPEMESSAGEBOX_H

#include "qpe/qpeglobal.h"

#include <QCoreApplication>
#include <QString>

class QWidget;

// The platform's ready-made questions, shown through the modal seam.
class QPE_EXPORT QPEMessageBox
{
    Q_DECLARE_TR_FUNCTIONS(QPEMessageBox)
public:
    // Asks whether object (a file name, say) is to be deleted; true when the user says Yes.
    static bool confirmDelete(QWidget *parent, const QString &caption, const QString &object);
};

#endif
