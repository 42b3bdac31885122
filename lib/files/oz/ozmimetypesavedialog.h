#ifndef OZ_OZMIMETYPESAVEDIALOG_H
#define OZ_OZMIMETYPESAVEDIALOG_H

#include <oz/ozglobal.h>
#include <oz/ozmimetypesavedialogbase.h>

#include <QString>

#include <memory>

class OzMimeTypeSaveDialogPrivate;
class QTreeWidgetItem;

// Asks on which storage volume a new document goes: the home folder or a memory card, one
// radio row each. Cards not mounted writable are greyed out and cannot be chosen.
class OZ_EXPORT OzMimeTypeSaveDialog : public OzMimeTypeSaveDialogBase
{
    Q_OBJECT
public:
    explicit OzMimeTypeSaveDialog(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags f = Qt::WindowFlags());
    ~OzMimeTypeSaveDialog() override;

    // The number of volume rows (1 without cards).
    int volumeNum() const;
    // Switches on the row of the writable volume that holds path, the home row for "".
    void setDefaultVolume(const QString &path);
    // The chosen volume's "Documents" folder, made when missing; "" when no row is on.
    QString selectedVolume();

private Q_SLOTS:
    void slotCurrentChanged(QTreeWidgetItem *current);

private:
    std::unique_ptr<OzMimeTypeSaveDialogPrivate> d;
};

#endif
