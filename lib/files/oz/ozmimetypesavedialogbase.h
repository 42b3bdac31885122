#ifndef OZ_OZMIMETYPESAVEDIALOGBASE_H
#define OZ_OZMIMETYPESAVEDIALOGBASE_H

#include <oz/ozglobal.h>

#include <QDialog>

class QLabel;
class QTreeWidget;
class QVBoxLayout;

// The form of the save-volume dialog: a guide text above a list of volumes, 221 x 156
// pixels unscaled.
class OZ_EXPORT OzMimeTypeSaveDialogBase : public QDialog
{
    Q_OBJECT
public:
    explicit OzMimeTypeSaveDialogBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                      Qt::WindowFlags f = Qt::WindowFlags());
    ~OzMimeTypeSaveDialogBase() override;

    QLabel *guideLabel;
    QTreeWidget *volumeList;

protected:
    QVBoxLayout *OzMimeTypeSaveDialogBaseLayout;
};

#endif
