#ifndef OZ_OZDLGWAIT_H
#define OZ_OZDLGWAIT_H

#include <oz/ozglobal.h>

#include <QDialog>
#include <QString>

#include <memory>

class OzDlgWaitPrivate;

// A small frameless notice ("Please wait...") shown around long operations.
class OZ_EXPORT OzDlgWait : public QDialog
{
    Q_OBJECT

public:
    // autoClose: a modal notice whose exec() shows and paints it, then returns at once.
    OzDlgWait(QWidget *parent, const QString &message, bool showIcon = true, bool autoClose = true);
    ~OzDlgWait() override;

    // Self-closing form: shows and paints the notice and returns Accepted; it stays on the
    // screen while the caller works and until it is destroyed. Otherwise QDialog::exec().
    int exec() override;

private:
    std::unique_ptr<OzDlgWaitPrivate> d;
};

#endif
